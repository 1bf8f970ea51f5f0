#pragma once

#include "Models/PcmBuffer.h"
#include "Platform/ChimeOutput.h"
#include "Platform/PreviewOutput.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// A chime output without a device: notes every sound it was to play.
class FakeChimeOutput : public ChimeOutput {
public:
    void play(const PcmBuffer& sound) override { played << sound; }

    QList<PcmBuffer> played;
};

// A preview output without a device: notes what the player asks of it and
// keeps every buffer's "played back" call for the test to make. Made
// plainly it takes every buffer and plays none; `missing()` is a computer
// without a sound output.
class FakePreviewOutput : public PreviewOutput {
public:
    // What the output was asked; it may outlive the output, which the
    // player owns.
    struct Log {
        int connects = 0;
        std::optional<PcmFormat> format;
        bool running = false;
        // When set, connecting or starting fails with this error.
        std::optional<QString> connectRefusal;
        std::optional<QString> startRefusal;
        QList<std::function<void()>> completions;
    };

    FakePreviewOutput()
        : m_log(m_ownLog)
    {
    }
    explicit FakePreviewOutput(Log& log)
        : m_log(log)
    {
    }
    // Its log may be its own: a copy would write to the original's.
    FakePreviewOutput(const FakePreviewOutput&) = delete;
    FakePreviewOutput& operator=(const FakePreviewOutput&) = delete;

    static std::unique_ptr<FakePreviewOutput> missing()
    {
        auto output = std::make_unique<FakePreviewOutput>();
        output->m_log.connectRefusal = QStringLiteral("Kein Audioausgang gefunden");
        output->m_log.startRefusal = QStringLiteral("Kein Audioausgang verbunden");
        return output;
    }

    bool connect(const PcmFormat& format, QString* error) override
    {
        ++m_log.connects;
        if (m_log.connectRefusal) {
            *error = *m_log.connectRefusal;
            return false;
        }
        m_log.format = format;
        return true;
    }
    bool isRunning() const override { return m_log.running; }
    bool start(QString* error) override
    {
        if (m_log.startRefusal) {
            *error = *m_log.startRefusal;
            return false;
        }
        m_log.running = true;
        return true;
    }
    void pause() override { m_log.running = false; }
    void schedule(const PcmBuffer&, std::function<void()> playedBack) override
    {
        m_log.completions << std::move(playedBack);
    }
    void stopPlayback() override { }

private:
    Log m_ownLog;
    Log& m_log;
};
