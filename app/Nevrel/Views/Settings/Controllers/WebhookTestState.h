#pragma once

#include "Services/Events/CameraActionRunner.h"

#include <QString>

#include <optional>

// Where the webhook test of an editor sheet stands: not run since the sheet
// opened, under way, answered with a status from 200 to 299, or failed with
// a description the user can read.
class WebhookTestState {
public:
    enum class Phase { idle, running, succeeded, failed };

    static WebhookTestState idle() { return WebhookTestState(Phase::idle); }
    static WebhookTestState running() { return WebhookTestState(Phase::running); }
    static WebhookTestState succeeded(int status) { return WebhookTestState(Phase::succeeded, status); }
    static WebhookTestState failed(const QString& message) { return WebhookTestState(Phase::failed, 0, message); }
    // The outcome of one request.
    static WebhookTestState of(const CameraActionRunner::Result& result);

    Phase phase() const { return m_phase; }
    bool isRunning() const { return m_phase == Phase::running; }
    int status() const { return m_status; }
    const QString& message() const { return m_message; }

    // The text of the result box; nothing while idle or running.
    std::optional<QString> resultText() const;
    // "Testen", or "Teste …" while running.
    QString buttonTitle() const;

    bool operator==(const WebhookTestState&) const = default;

private:
    explicit WebhookTestState(Phase phase, int status = 0, QString message = {})
        : m_phase(phase)
        , m_status(status)
        , m_message(std::move(message))
    {
    }

    Phase m_phase;
    int m_status;
    QString m_message;
};
