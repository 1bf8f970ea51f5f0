#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

// The one diagnostic log of the sound side: talkback, microphone,
// announcements, voices and speech each write German lines through it. Every
// text goes to the system log at once and, time-stamped, to the log file,
// which is appended on a thread of its own so no caller waits for the disk.
// Above 512 KiB the file becomes `talkback.old.log` (one older generation)
// before the next line goes into a new file. The file and its folder are
// the owner's only (0600, 0700). File errors end silently.
class TalkbackLog {
public:
    // A file above this size is rotated before the next line.
    static constexpr qint64 rotationSize = 524288;

    explicit TalkbackLog(QString filePath);
    // Writes what is still queued, then ends the writer thread (m_writer,
    // which asks it to stop and joins it as it goes).
    ~TalkbackLog() = default;
    TalkbackLog(const TalkbackLog&) = delete;
    TalkbackLog& operator=(const TalkbackLog&) = delete;

    // `$XDG_STATE_HOME/nevrel/talkback.log`, the state home defaulting to
    // `~/.local/state`.
    static QString defaultFilePath();
    // The one older generation beside the log: `talkback.old.log`.
    static QString rotatedFilePath(const QString& filePath);

    // Any thread; returns at once. The text is written as one line (see
    // `escaped`), so text from outside (console replies, network errors,
    // names) cannot start a line of its own.
    void write(const QString& text);
    const QString& filePath() const { return m_filePath; }

    // CR and LF as the two characters "\r" and "\n", so text from outside
    // cannot start a log line of its own.
    static QString escaped(QStringView text);
    // ISO 8601 with milliseconds and the date's offset, "Z" at offset 0:
    // 2026-03-01T14:05:09.042+01:00.
    static QString timestamp(const QDateTime& moment);
    // The file step for one finished line: create the folder, rotate when
    // the file is above `rotationSize`, append.
    static void appendLine(const QString& filePath, const QByteArray& line);

private:
    // Until asked to stop and nothing is queued.
    void run(const std::stop_token& stop);

    QString m_filePath;
    // Guards m_lines, shared with the writer thread.
    std::mutex m_mutex;
    // Also wakes the writer when it is asked to stop.
    std::condition_variable_any m_wake;
    std::deque<QByteArray> m_lines;
    // Last: it ends before the members above go.
    std::jthread m_writer;
};
