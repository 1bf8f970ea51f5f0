/*
 * Turns the desktop's do-not-disturb state and the user's setting into one yes or no for popups. A
 * change of a source or of the setting leads to reevaluate(), which works out the answer anew and
 * emits only when it differs from the last one.
 */
#include "Services/Focus/FocusService.h"

#include "Platform/DoNotDisturbSource.h"
#include "Services/Settings/SettingsStore.h"

#include <QDebug>

FocusService::FocusService(SettingsStore& settings, QList<DoNotDisturbSource*> sources, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_sources(std::move(sources))
{
    for (DoNotDisturbSource* source : std::as_const(m_sources)) {
        connect(source, &DoNotDisturbSource::changed, this, &FocusService::reevaluate);
    }
    connect(&m_settings, &SettingsStore::disableDuringDNDChanged, this, &FocusService::reevaluate);
    // Sets the starting answer without a signal.
    m_lastSuppressed = isSuppressed();
}

FocusState FocusService::state() const
{
    for (const DoNotDisturbSource* source : m_sources) {
        // A source that says "off" ends the search too; only one without an answer passes the
        // question on.
        if (const auto on = source->isOn()) {
            return *on ? FocusState::active : FocusState::inactive;
        }
    }
    if (!m_loggedNoSource) {
        m_loggedNoSource = true;
        qInfo().noquote() << "Focus: no do-not-disturb state found on this desktop; popups are never held back.";
    }
    return FocusState::inactive;
}

bool FocusService::isSuppressed() const
{
    return m_settings.disableDuringDND() && state() == FocusState::active;
}

void FocusService::reevaluate()
{
    const bool suppressed = isSuppressed();
    if (suppressed != m_lastSuppressed) {
        // Stored before the signal, so a slot that leads back here compares with the new answer.
        m_lastSuppressed = suppressed;
        emit suppressionChanged(suppressed);
    }
}
