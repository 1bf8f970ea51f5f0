#pragma once

#include "Support/SoundOnsets.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

// What a sound server's speaker plays, recorded from its monitor while it
// plays, with the server's own recorder (parec), as 16-bit mono at 48 kHz.
// The recorder asks for 10 ms pieces, so the server mixes its speaker in
// steps that small and each sound lands in the recording when it was
// played: an idle speaker otherwise mixes seconds at a time, and sounds
// played a second apart would begin together. Reads what arrived whenever
// it is asked, so the test's event loop must turn (the waits do).
class SpeakerRecording {
public:
    static constexpr int sampleRate = 48000;

    // `monitor`: the speaker's monitor source; the server is the one
    // PULSE_SERVER names.
    explicit SpeakerRecording(const QString& monitor);
    ~SpeakerRecording();
    SpeakerRecording(const SpeakerRecording&) = delete;
    SpeakerRecording& operator=(const SpeakerRecording&) = delete;

    // Starts the recorder and waits until its sound comes (silence
    // counts); false with a reason in `error`.
    bool start(QString* error);

    double seconds();
    // Where sounds began, in seconds from the start (SoundOnsets).
    QList<double> onsets();
    // Whether a sound began after `seconds` of the recording.
    bool soundBeganAfter(double seconds);
    // Where sounds began and how much is recorded, for a failure's message.
    QString heard();
    // For a failure's message: empty while the recorder runs, else what it
    // said when it ended.
    QString recorderEnd();

private:
    void collect();

    QString m_monitor;
    QProcess m_recorder;
    QByteArray m_partial;
    qint64 m_samples = 0;
    SoundOnsets m_onsets{sampleRate};
};
