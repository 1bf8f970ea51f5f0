#pragma once

#include <QObject>
#include <QString>

#include <mutex>

#include <pulse/def.h>

struct pa_context;
struct pa_server_info;
struct pa_threaded_mainloop;

// Follows the sound server's default input over the PulseAudio protocol
// (PulseAudio itself and PipeWire's PulseAudio service). Qt's device list
// learns of a new default only when a device comes or goes, so a default
// changed in the desktop's sound settings would otherwise go unnoticed.
// Talks to the server on a thread of its own; reports on the thread it
// lives on.
class PulseDefaultSourceMonitor : public QObject {
    Q_OBJECT
public:
    explicit PulseDefaultSourceMonitor(QObject* parent = nullptr);
    ~PulseDefaultSourceMonitor() override;
    PulseDefaultSourceMonitor(const PulseDefaultSourceMonitor&) = delete;
    PulseDefaultSourceMonitor& operator=(const PulseDefaultSourceMonitor&) = delete;

    // The default input's source name; empty until the server has answered
    // (or when there is no server).
    QString defaultSource() const;

signals:
    // The server named another default input.
    void defaultSourceChanged(const QString& name);

private:
    static void onContextState(pa_context* context, void* self);
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    void askForServerInfo();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    // Guards m_defaultSource and m_answered, written on the sound server's
    // thread and read on the caller's.
    mutable std::mutex m_mutex;
    QString m_defaultSource;
    bool m_answered = false;
};
