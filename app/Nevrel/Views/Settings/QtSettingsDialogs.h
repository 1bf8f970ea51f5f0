#pragma once

#include "Views/Settings/Controllers/SettingsDialogs.h"

#include <QPointer>
#include <QWidget>

// Modal alerts and file panels over the window of a widget, as it is when
// one opens: a page made before it is put in its window asks over that
// window all the same, and the dialog stays while the page goes.
class QtSettingsDialogs : public SettingsDialogs {
public:
    explicit QtSettingsDialogs(QWidget* widget);

    std::optional<int> ask(const Alert& alert) override;
    std::optional<QString> chooseSavePath(const QString& suggestedName) override;
    std::optional<QString> chooseSavePathTitled(const QString& suggestedName, const QString& title) override;
    std::optional<QString> chooseOpenPath(const QString& title) override;

private:
    QWidget* window() const;

    QPointer<QWidget> m_widget;
};
