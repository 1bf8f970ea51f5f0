#pragma once

#include "Views/Kit/Binding.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

// A segmented control over options (value, title) in display order. The
// segment whose value equals the bound selection is drawn selected
// (`Tokens.segOn` with a soft shadow, semibold `Tokens.fg` title); clicking a
// segment writes its value, also when it is already selected. With a width
// the segments share it equally; without one each is its title plus 12 at
// both sides. 2 of `Tokens.segBg` around the segments, radius 7.
//
// From the keyboard it is one Tab stop, as a radio group is: the arrow keys
// choose the neighbouring segment (not past either end; from no choice the
// first or the last), Space chooses the selected one again (the first while
// none is). A screen reader is told of each segment as a button labelled
// with its title, the chosen one selected and holding the keyboard.
class TokenSegmented : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString title;
    };

    TokenSegmented(Binding<QVariant> selection, QList<Option> options, std::optional<qreal> width = std::nullopt,
                   QWidget* parent = nullptr);

    // Takes a change of the bound selection; a screen reader hears the
    // segment that is chosen now.
    void refresh();
    const QList<Option>& options() const { return m_options; }
    // The index of the selected segment, none when no option matches.
    std::optional<int> selectedIndex() const;
    // Each segment's rectangle in widget coordinates.
    QList<QRectF> segmentRects() const;
    // Acts as a click on segment `index`.
    void choose(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    qreal naturalWidth(int index) const;
    // Tells a screen reader which segment holds the keyboard now.
    void announceFocus();

    Binding<QVariant> m_selection;
    QList<Option> m_options;
    std::optional<qreal> m_width;
    int m_pressed = -1;
    std::optional<int> m_announced;
};
