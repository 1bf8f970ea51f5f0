#pragma once

#include "Views/Popup/PopupMenuRow.h"

class PaddedLabel;

// One row of the popup's mute menu: its title, white while highlighted.
class MuteMenuRow : public PopupMenuRow {
    Q_OBJECT

public:
    explicit MuteMenuRow(const QString& title, QWidget* parent = nullptr);

    QString title() const;

protected:
    void hoverChanged() override;

private:
    PaddedLabel* m_content;
};
