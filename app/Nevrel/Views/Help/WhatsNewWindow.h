#pragma once

#include "Views/Help/WhatsNewView.h"

#include <QWidget>

// The window around it ("Was ist neu – Nevrel"), hidden when closed.
class WhatsNewWindow : public QWidget {
    Q_OBJECT
public:
    WhatsNewWindow(const WhatsNewInfo& info, bool dark, QWidget* parent = nullptr);
    void present();
    WhatsNewView& view() { return *m_view; }

private:
    WhatsNewView* m_view;
};
