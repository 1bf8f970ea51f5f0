#pragma once

#include <QAccessibleWidget>

#include <functional>

// What assistive technology sees of a popup control drawn by hand: a role
// (button, menu item) and the press action, which runs `press`.
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QWidget* widget, QAccessible::Role role, std::function<void()> press);

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    std::function<void()> m_press;
};
