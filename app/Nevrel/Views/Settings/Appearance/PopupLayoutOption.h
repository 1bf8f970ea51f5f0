#pragma once

#include "Views/Kit/Binding.h"

#include "AppCore/PopupLayoutMode.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QVariantAnimation>

class KitLabel;
class PopupLayoutPreview;

// One card of the layout chooser: the animated preview of its mode with a
// ring around it, a radio mark, the mode's title and description. The whole
// card is one button; a click writes its mode (also when already chosen).
// The ring and the mark change over 0.15 s (ease-out).
class PopupLayoutOption : public QAbstractButton {
    Q_OBJECT
public:
    PopupLayoutOption(PopupLayoutMode mode, Binding<PopupLayoutMode> selection, QDateTime start, bool mirrored,
                      QWidget* parent = nullptr);

    static QString description(PopupLayoutMode mode);

    PopupLayoutMode mode() const { return m_mode; }
    bool isSelected() const { return m_selection.get() == m_mode; }
    void setMirrored(bool mirrored);
    // Takes a change of the bound selection (animated).
    void refresh();

    PopupLayoutPreview* preview() const { return m_preview; }
    // 0 unselected ... 1 selected, moving during the change.
    qreal selectedFraction() const { return m_fraction; }
    // The ring's stroke width and the radio mark's, now.
    qreal ringWidth() const;
    qreal radioWidth() const;
    QColor ringColour() const;
    QColor radioColour() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QRectF radioRect() const;

    PopupLayoutMode m_mode;
    Binding<PopupLayoutMode> m_selection;
    PopupLayoutPreview* m_preview;
    KitLabel* m_title;
    KitLabel* m_description;
    qreal m_fraction;
    QVariantAnimation m_animation;
};
