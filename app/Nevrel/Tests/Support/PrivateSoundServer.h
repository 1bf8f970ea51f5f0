#pragma once

#include "Support/RealTimeTone.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// A sound server of this process's own, with a sine tone as its only and
// default microphone, for tests and benchmarks that record through the
// desktop's real audio stack. The tone comes through a pipe source fed in
// real time in 10 ms pieces (`RealTimeTone`), as a microphone delivers. PulseAudio runs alone; PipeWire runs with its
// PulseAudio service and session manager on a private session bus. The
// constructor points this process's PulseAudio clients (PULSE_SERVER) at
// it, so make it before anything opens audio; the destructor ends what it
// started.
class PrivateSoundServer {
public:
    enum class Kind { pulseAudio, pipeWire };

    explicit PrivateSoundServer(Kind kind);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Whether the server answers with the sine tone as its default input;
    // when not, `error()` says why.
    bool isRunning() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    static QString name(Kind kind);

    // A second microphone that stays silent (nobody feeds its pipe).
    bool addSilentSource(const QString& name);
    // A speaker that plays into nothing, made the default output; what it
    // plays can be recorded from its monitor, "<name>.monitor"
    // (SpeakerRecording). False when the server did not take it.
    bool addSpeaker(const QString& name);
    bool setDefaultSource(const QString& name);
    // The sources that record streams are attached to, by name.
    QStringList recordingSources();
    // Streams that play to a speaker now, by the names their programs gave
    // them; nothing when the server does not answer.
    std::optional<QStringList> playbackStreams();
    RealTimeTone& tone() { return m_tone; }

private:
    QProcess* launch(const QString& program, const QStringList& arguments);
    bool startPulseAudio();
    bool startPipeWire();
    bool waitForPipeWireCore();
    bool waitForSineDefault();
    QString logTail(const QString& program) const;
    QString pipeSourceModule(const QString& name, const QString& pipe) const;
    bool pactl(const QStringList& arguments, QString* output);

    QTemporaryDir m_folder;
    QString m_socket;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess* m_sessionManager = nullptr;
    QString m_pipe;
    bool m_loadsPipeSource = false;
    QString m_error;
    // Last, so it is destroyed first: its thread ends before the folder
    // with its pipe goes.
    RealTimeTone m_tone;
};
