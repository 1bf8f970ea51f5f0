#pragma once

#include "Models/Announcement.h"

#include <QList>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

class SoundMenuRow;

// The announcement menu above a popup's button row: one row per
// announcement of the sound library in its order, a separator, and
// "MP3 hinzufügen …". A card between 190 and 330 px wide, from its rows,
// with a soft shadow like the popup's other menus in a margin around it.
class SoundMenuView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumContentWidth = 180;
    static constexpr int maximumContentWidth = 320;
    static inline const QString addTitle = QStringLiteral("MP3 hinzufügen …");
    // Room around the card for its shadow.
    static constexpr int shadowMargin = 14;

    explicit SoundMenuView(QWidget* parent = nullptr);

    void reload(const QList<Announcement>& announcements);
    // The menu's width for rows that want these widths.
    static int widthFor(const QList<int>& naturalWidths);

    QList<SoundMenuRow*> rows() const { return m_rows; }
    bool hasSeparator() const { return m_separator != nullptr; }
    // The card's width, and where it lies in the view.
    int menuWidth() const { return m_width; }
    QRect cardRect() const;

    std::function<void(const Announcement&)> onPick;
    std::function<void()> onAdd;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_stack;
    QList<SoundMenuRow*> m_rows;
    QWidget* m_separator = nullptr;
    int m_width = minimumContentWidth + 10;
};
