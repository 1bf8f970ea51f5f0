/*
 * Turns the result of one webhook test request into a test state and derives the German result and
 * button texts from its phase, status and message.
 */
#include "Views/Settings/Controllers/WebhookTestState.h"

WebhookTestState WebhookTestState::of(const CameraActionRunner::Result& result)
{
    return result.ok() ? succeeded(result.status()) : failed(result.error().errorDescription());
}

std::optional<QString> WebhookTestState::resultText() const
{
    switch (m_phase) {
    case Phase::idle:
    case Phase::running:
        return std::nullopt;
    case Phase::succeeded:
        return QStringLiteral("Test erfolgreich · HTTP ") + QString::number(m_status);
    case Phase::failed:
        return m_message;
    }
    // Reached only by a value outside the enum.
    return std::nullopt;
}

QString WebhookTestState::buttonTitle() const
{
    return m_phase == Phase::running ? QStringLiteral("Teste …") : QStringLiteral("Testen");
}
