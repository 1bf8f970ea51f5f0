#pragma once

#include <QString>

// The errors of the whole speech feature; the description is shown to the
// user.
class PiperError {
public:
    enum class Kind {
        timeout, // ran longer than the time-out
        crashed, // ended by a signal we did not send
        failed, // exit status other than 0
        voiceNotInstalled, // the voice's files are not on disk
        download, // a voice download failed
        checksum, // a downloaded voice file does not match the catalog
        missing, // the program is absent or cannot be started
        noAudio, // nothing speakable, or no sound produced
    };

    static PiperError timeout(double seconds) { return PiperError(Kind::timeout, seconds); }
    static PiperError crashed(int signal) { return PiperError(Kind::crashed, 0, signal); }
    static PiperError failed(int status, QString detail)
    {
        return PiperError(Kind::failed, 0, status, std::move(detail));
    }
    static PiperError voiceNotInstalled(QString voice)
    {
        return PiperError(Kind::voiceNotInstalled, 0, 0, std::move(voice));
    }
    static PiperError download(QString message) { return PiperError(Kind::download, 0, 0, std::move(message)); }
    static PiperError checksum(QString voice) { return PiperError(Kind::checksum, 0, 0, std::move(voice)); }
    static PiperError missing() { return PiperError(Kind::missing); }
    static PiperError noAudio() { return PiperError(Kind::noAudio); }

    Kind kind() const { return m_kind; }
    // The time-out of `timeout`, seconds.
    double seconds() const { return m_seconds; }
    // The signal of `crashed`, the exit status of `failed`.
    int code() const { return m_code; }
    // The last error line of `failed`, the voice or message of the others.
    const QString& text() const { return m_text; }

    QString errorDescription() const;

    bool operator==(const PiperError&) const = default;

private:
    explicit PiperError(Kind kind, double seconds = 0, int code = 0, QString text = {})
        : m_kind(kind)
        , m_seconds(seconds)
        , m_code(code)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    double m_seconds;
    int m_code;
    QString m_text;
};
