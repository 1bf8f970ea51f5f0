#pragma once

#include "Models/CameraAction.h"

#include <QList>
#include <QWidget>

#include <functional>

class CircleIconButton;

// The capsule at the bottom of a popup that holds the talk controls and the
// camera's action buttons: first the given leading views, then a round
// button for each of the first three actions.
class ActionPillView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumActions = 3;
    // Room around the capsule for its shadow.
    static constexpr int shadowMargin = 10;

    ActionPillView(const QList<CameraAction>& actions, const QList<QWidget*>& leadingViews, QWidget* parent = nullptr);

    std::function<void(const CameraAction&, CircleIconButton*)> onAction;

    struct Entry {
        CircleIconButton* button;
        CameraAction action;
    };
    const QList<Entry>& buttons() const { return m_buttons; }

    // The icon-set name of an action's symbol.
    static QString iconName(ActionIcon icon);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tapped(CircleIconButton* sender);

    QList<Entry> m_buttons;
};
