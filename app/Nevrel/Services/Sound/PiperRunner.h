#pragma once

#include "Platform/ProgramCancellation.h"
#include "Platform/ProgramRunOutcome.h"
#include "Services/Sound/PiperRunResult.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class ProgramRunner;

// One started run of the speech program.
class PiperRun {
public:
    PiperRun(QFuture<PiperRunResult> result, std::shared_ptr<ProgramCancellation> cancellation)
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
    std::shared_ptr<ProgramCancellation> m_cancellation;
};

// Runs the speech program once through a program runner (the text on its
// standard input, the tail of its error output kept for the error message)
// and tells how the run went in the speech feature's terms.
class PiperRunner {
public:
    static constexpr double defaultTimeout = 20.0;

    // 20 s plus 0.15 s per character of the text.
    static double timeoutForCharacters(qsizetype characters);

    // Starts the run on a thread of `threads`, whose owner cancels what
    // still runs and waits for it before it goes (the runner outlives
    // them); the result arrives once.
    static PiperRun start(QThreadPool& threads, const ProgramRunner& runner, const QString& executable,
                          const QStringList& arguments, const QString& input, double timeoutSeconds);
    // The same, blocking the calling thread until the run has ended. A
    // cancellation already set launches nothing.
    static PiperRunResult run(const ProgramRunner& runner, const QString& executable, const QStringList& arguments,
                              const QString& input, double timeoutSeconds,
                              const std::shared_ptr<ProgramCancellation>& cancellation = {});
    // The result of a run that ended so, given the time-out it had.
    static PiperRunResult resultOf(const ProgramRunOutcome& outcome, double timeoutSeconds);

    // The last non-empty line of the error output, blanks and tabs trimmed,
    // at most 200 characters.
    static QString lastLine(const QByteArray& stderrData);
};
