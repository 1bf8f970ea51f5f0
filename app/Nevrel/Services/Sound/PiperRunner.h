#pragma once

#include "Services/Sound/PiperCancellation.h"
#include "Services/Sound/PiperRunResult.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

// One started run of the speech program.
class PiperRun {
public:
    PiperRun(QFuture<PiperRunResult> result, std::shared_ptr<PiperCancellation> cancellation)
        : m_result(std::move(result))
        , m_cancellation(std::move(cancellation))
    {
    }

    QFuture<PiperRunResult> result() const { return m_result; }
    // Stops the program like a time-out does; the result is then
    // "cancelled". Any thread.
    void cancel() const { m_cancellation->cancel(); }

private:
    QFuture<PiperRunResult> m_result;
    std::shared_ptr<PiperCancellation> m_cancellation;
};

// Runs the speech program once as a child process: no shell, an argument
// vector, an environment of only PATH and LANG, the text on standard
// input, standard output discarded and the tail of standard error kept for
// the error message. A run that outlives its time-out, or is cancelled, gets
// SIGTERM and one second later SIGKILL, both sent through a pidfd, so a
// signal can never reach a process that merely reuses the number.
class PiperRunner {
public:
    static constexpr double defaultTimeout = 20.0;
    // Seconds to wait after SIGTERM before SIGKILL.
    static constexpr double killDelay = 1.0;

    // 20 s plus 0.15 s per character of the text.
    static double timeoutForCharacters(qsizetype characters);

    // Starts the run on a thread of `threads`, whose owner cancels what
    // still runs and waits for it before it goes; the result arrives once.
    static PiperRun start(QThreadPool& threads, const QString& executable, const QStringList& arguments,
                          const QString& input, double timeoutSeconds);
    // The same, blocking the calling thread until the run has ended. A
    // cancellation already set launches nothing.
    static PiperRunResult run(const QString& executable, const QStringList& arguments, const QString& input,
                              double timeoutSeconds, const std::shared_ptr<PiperCancellation>& cancellation = {});

    // The last non-empty line of the error output, blanks and tabs trimmed,
    // at most 200 characters.
    static QString lastLine(const QByteArray& stderrData);
};
