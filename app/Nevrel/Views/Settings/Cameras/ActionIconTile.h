#pragma once

#include "Models/ActionIcon.h"

#include <QAbstractButton>

// One 30 x 30 tile of the button editor's symbol row: the icon at 16 in
// white on the accent when chosen, else in the text colour on the
// secondary fill. Checkable; accessible by the icon's German name.
class ActionIconTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActionIconTile(ActionIcon icon, QWidget* parent = nullptr);

    ActionIcon icon() const { return m_icon; }
    // "Tür", "Licht", "Haus", "Blitz".
    static QString spokenName(ActionIcon icon);

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ActionIcon m_icon;
};
