#pragma once

#include <QLayout>
#include <QList>

// Lays out one popup-button row in four columns that line up across the
// rows of a card: title (1 part of the flexible width), badge (46), target
// (1.6 parts) and the "Ändern" link (44), with 8 between the columns. Each
// item is placed at its column's left edge, centred vertically.
class ActionRowLayout : public QLayout {
public:
    static constexpr double badgeWidth = 46;
    static constexpr double buttonWidth = 44;
    static constexpr double gap = 8;
    // Width when none is proposed.
    static constexpr double defaultWidth = 480;

    explicit ActionRowLayout(QWidget* parent = nullptr);
    ~ActionRowLayout() override;

    // Title, badge, target and button widths for a total width.
    static QList<double> columnWidths(double width);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    bool hasHeightForWidth() const override { return false; }

private:
    QList<QLayoutItem*> m_items;
};
