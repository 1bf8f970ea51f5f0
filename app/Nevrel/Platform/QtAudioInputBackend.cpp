#include "Platform/QtAudioInputBackend.h"

#include "Platform/OwnedThread.h"
#include "Platform/QtAudioCaptureWorker.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

AudioInputDevice describe(const QAudioDevice& device)
{
    return {QString::fromUtf8(device.id()), device.description()};
}

QAudioDevice listedInput(const QString& uid)
{
    for (const QAudioDevice& candidate : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(candidate.id()) == uid) {
            return candidate;
        }
    }
    return {};
}

class QtAudioCapture : public AudioCapture {
public:
    QtAudioCapture(const QAudioDevice& device, const QAudioFormat& format, AudioInputBackend::BufferCallback onBuffer,
                   std::function<void()> onConfigurationChange, std::chrono::milliseconds releaseWait)
        : m_uid(QString::fromUtf8(device.id()))
        , m_onConfigurationChange(std::move(onConfigurationChange))
    {
        m_worker = new QtAudioCaptureWorker(device, format, std::move(onBuffer), releaseWait);
        m_thread.adopt(m_worker);
        m_thread.start();
    }

    ~QtAudioCapture() override
    {
        // The capture stops before the thread ends (m_thread, the last
        // member, goes first) and deletes the worker there.
        QMetaObject::invokeMethod(m_worker, &QtAudioCaptureWorker::stop, Qt::BlockingQueuedConnection);
    }

    QString start(PulseDefaultSourceMonitor* followedDefault)
    {
        QString reason;
        QMetaObject::invokeMethod(
            m_worker, [this, &reason]() { reason = m_worker->start(); }, Qt::BlockingQueuedConnection);
        if (!reason.isEmpty()) {
            return reason;
        }
        QObject::connect(
            m_worker, &QtAudioCaptureWorker::stoppedByItself, &m_devices, [this]() { m_onConfigurationChange(); },
            Qt::QueuedConnection);
        QObject::connect(&m_devices, &QMediaDevices::audioInputsChanged, &m_devices, [this]() {
            for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
                if (QString::fromUtf8(device.id()) == m_uid) {
                    return;
                }
            }
            m_onConfigurationChange();
        });
        if (followedDefault) {
            QObject::connect(followedDefault, &PulseDefaultSourceMonitor::defaultSourceChanged, &m_devices,
                             [this](const QString& name) {
                                 if (name != m_uid) {
                                     m_onConfigurationChange();
                                 }
                             });
        }
        return {};
    }

private:
    QString m_uid;
    std::function<void()> m_onConfigurationChange;
    QtAudioCaptureWorker* m_worker = nullptr;
    QMediaDevices m_devices;
    OwnedThread m_thread{QStringLiteral("nevrel-microphone")};
};

} // namespace

QtAudioInputBackend::QtAudioInputBackend(std::chrono::milliseconds releaseWait)
    : m_releaseWait(releaseWait)
{
}

QList<AudioInputDevice> QtAudioInputBackend::inputDevices() const
{
    QList<AudioInputDevice> devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.maximumChannelCount() >= 1) {
            devices.append(describe(device));
        }
    }
    return devices;
}

// The device with this uid, or the default input.
QAudioDevice QtAudioInputBackend::deviceFor(const std::optional<AudioInputDevice>& device) const
{
    if (device) {
        if (QAudioDevice listed = listedInput(device->uid); !listed.isNull()) {
            return listed;
        }
    }
    if (const QString name = m_defaultSource.defaultSource(); !name.isEmpty()) {
        if (QAudioDevice listed = listedInput(name); !listed.isNull()) {
            return listed;
        }
    }
    return QMediaDevices::defaultAudioInput();
}

std::optional<AudioInputDevice> QtAudioInputBackend::defaultInputDevice() const
{
    const QAudioDevice device = deviceFor(std::nullopt);
    if (device.isNull()) {
        return std::nullopt;
    }
    return describe(device);
}

QAudioFormat QtAudioInputBackend::inputFormat(const std::optional<AudioInputDevice>& device) const
{
    const QAudioDevice chosen = deviceFor(device);
    return chosen.isNull() ? QAudioFormat() : chosen.preferredFormat();
}

std::unique_ptr<AudioCapture> QtAudioInputBackend::open(const std::optional<AudioInputDevice>& device,
                                                        const QAudioFormat& format, BufferCallback onBuffer,
                                                        std::function<void()> onConfigurationChange, QString* error)
{
    const QAudioDevice chosen = deviceFor(device);
    if (chosen.isNull()) {
        *error = QStringLiteral("kein Eingabeger\u00E4t");
        return nullptr;
    }
    auto capture = std::make_unique<QtAudioCapture>(chosen, format, std::move(onBuffer),
                                                    std::move(onConfigurationChange), m_releaseWait);
    // Only a capture on the default input follows it.
    const bool onDefault = !device || QString::fromUtf8(chosen.id()) != device->uid;
    const QString reason = capture->start(onDefault ? &m_defaultSource : nullptr);
    if (!reason.isEmpty()) {
        *error = reason;
        return nullptr;
    }
    return capture;
}
