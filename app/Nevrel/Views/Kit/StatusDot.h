#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A filled 8 x 8 circle in a colour resolved at every paint (status dots of
// connections).
class StatusDot : public QWidget {
    Q_OBJECT
public:
    using ColourSource = std::function<QColor(const QWidget*)>;

    explicit StatusDot(ColourSource colour = {}, QWidget* parent = nullptr);

    void setColourSource(ColourSource colour);
    QColor currentColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColourSource m_colour;
};
