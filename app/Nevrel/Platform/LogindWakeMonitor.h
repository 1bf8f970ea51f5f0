#pragma once

#include "Platform/SystemWakeMonitor.h"

#include <QElapsedTimer>

#include <memory>

// Tells of a wake from sleep as soon as logind announces it
// (PrepareForSleep(false) on the system bus), and keeps a second monitor
// for systems without logind or a wake it missed. A report of the second
// monitor shortly after logind's is the same wake and is dropped.
class LogindWakeMonitor : public SystemWakeMonitor {
    Q_OBJECT

public:
    // Reports of `fallback` within this many ms after logind's are dropped.
    static constexpr qint64 duplicateWindowMs = 30'000;

    explicit LogindWakeMonitor(std::unique_ptr<SystemWakeMonitor> fallback, QObject* parent = nullptr);
    ~LogindWakeMonitor() override;

    // Whether the system bus delivers logind's signal to this monitor.
    bool isListening() const { return m_listening; }

public slots:
    // logind's PrepareForSleep: true before sleep, false after wake.
    void prepareForSleep(bool sleeping);

private:
    void fallbackWoke();

    std::unique_ptr<SystemWakeMonitor> m_fallback;
    QElapsedTimer m_sinceLogindWake;
    bool m_listening = false;
};
