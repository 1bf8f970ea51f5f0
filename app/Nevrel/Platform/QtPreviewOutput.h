#pragma once

#include "Platform/PreviewOutput.h"

#include <QBuffer>
#include <QObject>
#include <QTimer>

#include <memory>

class QAudioSink;

// The preview output on the default audio output device through a Qt audio
// sink, fed 32-bit float frames from memory. Paused, it holds no stream on
// the sound server: a preview heard to its end leaves nothing open there.
class QtPreviewOutput
    : public QObject
    , public PreviewOutput {
    Q_OBJECT
public:
    explicit QtPreviewOutput(QObject* parent = nullptr);
    ~QtPreviewOutput() override;

    bool connect(const PcmFormat& format, QString* error) override;
    bool isRunning() const override { return m_running; }
    bool start(QString* error) override;
    void pause() override;
    void schedule(const PcmBuffer& buffer, std::function<void()> playedBack) override;
    void stopPlayback() override;

private:
    void heard();

    std::unique_ptr<QAudioSink> m_sink;
    QBuffer m_data;
    std::function<void()> m_playedBack;
    // Runs from when the sink has taken the last frame until what it still
    // held has been played.
    QTimer m_tail;
    bool m_running = false;
};
