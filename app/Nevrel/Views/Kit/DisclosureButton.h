#pragma once

#include "Views/Kit/Binding.h"

#include <QAbstractButton>

// A chevron and a 12-pt title; a click writes the negation of `expanded`.
// Expanded: chevron down, semibold, `Tokens.fg`; collapsed: chevron right,
// regular, `Tokens.muted`. Accessible value "aufgeklappt" or "zugeklappt".
class DisclosureButton : public QAbstractButton {
    Q_OBJECT
public:
    DisclosureButton(const QString& title, Binding<bool> expanded, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded.get(); }
    void refresh();
    QString accessibleValue() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont currentFont() const;

    Binding<bool> m_expanded;
};
