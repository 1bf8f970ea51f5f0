#pragma once

#include "Views/Settings/Controllers/SettingsDialogs.h"

#include <QPointer>
#include <QWidget>

// Modal alerts and file panels over a window.
class QtSettingsDialogs : public SettingsDialogs {
public:
    explicit QtSettingsDialogs(QWidget* window);

    std::optional<int> ask(const Alert& alert) override;
    std::optional<QString> chooseSavePath(const QString& suggestedName) override;
    std::optional<QString> chooseSavePathTitled(const QString& suggestedName, const QString& title) override;
    std::optional<QString> chooseOpenPath() override;

private:
    QPointer<QWidget> m_window;
};
