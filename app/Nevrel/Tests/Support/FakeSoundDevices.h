#pragma once

#include "Platform/ChimeOutput.h"
#include "Platform/PreviewOutput.h"

#include <QList>
#include <QUrl>

// A chime output without a device: notes every sound it was to play.
class FakeChimeOutput : public ChimeOutput {
public:
    void play(const QUrl& source) override { played << source; }

    QList<QUrl> played;
};

// A preview output without a device: takes every buffer and plays none.
class SilentPreviewOutput : public PreviewOutput {
public:
    bool connect(const PcmFormat&, QString*) override { return true; }
    bool isRunning() const override { return m_running; }
    bool start(QString*) override
    {
        m_running = true;
        return true;
    }
    void pause() override { m_running = false; }
    void schedule(const PcmBuffer&, std::function<void()>) override { ++scheduled; }
    void stopPlayback() override { }

    int scheduled = 0;

private:
    bool m_running = false;
};
