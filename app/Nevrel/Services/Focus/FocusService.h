#pragma once

#include "Models/FocusState.h"

#include <QList>
#include <QObject>

class DoNotDisturbSource;
class SettingsStore;

// Whether popups are held back because the user asked for quiet: the
// "disable during do-not-disturb" setting and the desktop's do-not-disturb
// state, asked from the first source that knows it.
class FocusService : public QObject {
    Q_OBJECT
public:
    // `sources` in order of preference; all must outlive the service.
    FocusService(SettingsStore& settings, QList<DoNotDisturbSource*> sources, QObject* parent = nullptr);

    // Read anew on every call. With no source that knows the state it is
    // inactive (logged once).
    FocusState state() const;
    // Event popups are held back now.
    bool isSuppressed() const;

signals:
    // The state or the setting changed; `suppressed` is the new answer.
    void suppressionChanged(bool suppressed);

private:
    void reevaluate();

    SettingsStore& m_settings;
    QList<DoNotDisturbSource*> m_sources;
    mutable bool m_loggedNoSource = false;
    bool m_lastSuppressed = false;
};
