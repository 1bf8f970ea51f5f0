#pragma once

#include <QPointer>
#include <QWidget>

// A layer over the popup's picture that lets clicks through. With
// `passesAll` nothing in it is ever hit. Otherwise its child widgets (the
// overlay buttons) are hit as usual, and mouse input on the layer itself
// (its empty parts) is handed on to the view set with `passTo` (the
// popup's click catcher below it), as if the layer were not there.
class PassthroughView : public QWidget {
    Q_OBJECT

public:
    explicit PassthroughView(bool passesAll, QWidget* parent = nullptr);

    bool passesAll() const { return m_passesAll; }
    void passTo(QWidget* below) { m_below = below; }

protected:
    bool event(QEvent* event) override;

private:
    bool m_passesAll;
    QPointer<QWidget> m_below;
};
