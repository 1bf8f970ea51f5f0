#pragma once

#include "Views/Settings/Controllers/WebhookTestState.h"

#include <QWidget>

class KitLabel;
class QLabel;

// The outcome of an editor's webhook test: nothing while idle or running;
// a green box with a check mark and the status on success; an orange box
// with the message on failure.
class WebhookTestResult : public QWidget {
    Q_OBJECT
public:
    explicit WebhookTestResult(QWidget* parent = nullptr);

    void setState(const WebhookTestState& state);
    const WebhookTestState& state() const { return m_state; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    WebhookTestState m_state = WebhookTestState::idle();
    QLabel* m_icon;
    KitLabel* m_text;
};
