#pragma once

#include "Services/Update/WhatsNewService.h"

#include <QWidget>

#include <functional>

class QPushButton;

// What changed since the version that last ran: a header naming both
// versions, one block per changelog entry, and "Alles klar".
class WhatsNewView : public QWidget {
    Q_OBJECT
public:
    WhatsNewView(const WhatsNewInfo& info, std::function<void()> onDismiss, bool dark, QWidget* parent = nullptr);

    QPushButton* dismissButton() const { return m_button; }
    // The changes, named by the heading: where the keyboard starts.
    QWidget* changes() const { return m_changes; }
    static QString subtitle(const WhatsNewInfo& info);

private:
    QPushButton* m_button;
    QWidget* m_changes = nullptr;
};
