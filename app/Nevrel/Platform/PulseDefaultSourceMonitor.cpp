#include "Platform/PulseDefaultSourceMonitor.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

PulseDefaultSourceMonitor::PulseDefaultSourceMonitor(QObject* parent)
    : QObject(parent)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        return;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Nevrel");
    if (!m_context) {
        return;
    }
    pa_context_set_state_callback(m_context, &PulseDefaultSourceMonitor::onContextState, this);
    pa_context_set_subscribe_callback(m_context, &PulseDefaultSourceMonitor::onServerEvent, this);
    // No server of its own is spawned: without one there is nothing to follow.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return;
    }
    pa_threaded_mainloop_set_name(m_loop, "nevrel-pulse");
    pa_threaded_mainloop_start(m_loop);
}

PulseDefaultSourceMonitor::~PulseDefaultSourceMonitor()
{
    if (m_loop) {
        // Stopping joins the server thread, so no callback runs afterwards.
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
    }
}

QString PulseDefaultSourceMonitor::defaultSource() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultSource;
}

void PulseDefaultSourceMonitor::onContextState(pa_context* context, void* self)
{
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        return;
    }
    if (pa_operation* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
    static_cast<PulseDefaultSourceMonitor*>(self)->askForServerInfo();
}

void PulseDefaultSourceMonitor::onServerEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void* self)
{
    // The server's properties, among them its default input, changed.
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER) {
        static_cast<PulseDefaultSourceMonitor*>(self)->askForServerInfo();
    }
}

void PulseDefaultSourceMonitor::askForServerInfo()
{
    if (pa_operation* operation =
            pa_context_get_server_info(m_context, &PulseDefaultSourceMonitor::onServerInfo, this)) {
        pa_operation_unref(operation);
    }
}

void PulseDefaultSourceMonitor::onServerInfo(pa_context*, const pa_server_info* info, void* self)
{
    if (!info) {
        return;
    }
    auto* monitor = static_cast<PulseDefaultSourceMonitor*>(self);
    const QString name = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
    {
        std::lock_guard lock(monitor->m_mutex);
        const bool first = !monitor->m_answered;
        monitor->m_answered = true;
        if (name == monitor->m_defaultSource) {
            return;
        }
        monitor->m_defaultSource = name;
        if (first) {
            return;
        }
    }
    // Handed to the monitor's own thread; dropped when the monitor is gone.
    QMetaObject::invokeMethod(
        monitor, [monitor, name] { emit monitor->defaultSourceChanged(name); }, Qt::QueuedConnection);
}
