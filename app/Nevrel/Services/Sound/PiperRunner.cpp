/*
 * Runs the speech program through a ProgramRunner and translates the way it ended into a
 * PiperRunResult. start() queues the blocking run() on a thread pool and hands back a PiperRun,
 * which shares the cancellation object with that task. run() passes the runner's outcome to
 * resultOf(), which picks the error and uses lastLine() to quote the program's error output.
 */
#include "Services/Sound/PiperRunner.h"

#include "Models/UserText.h"
#include "Platform/ProgramRunner.h"

#include <QPromise>

#include <algorithm>

namespace {

constexpr qsizetype lastLineLength = 200;

} // namespace

double PiperRunner::timeoutForCharacters(qsizetype characters)
{
    // A negative count is taken as 0, so the result never falls below 20 s. 100 characters give 35
    // s, 1000 give 170 s.
    return defaultTimeout + 0.15 * static_cast<double>(std::max<qsizetype>(characters, 0));
}

QString PiperRunner::lastLine(const QByteArray& stderrData)
{
    const QString text = QString::fromUtf8(stderrData);
    QString last;
    QString current;
    auto isNewline = [](QChar c) {
        return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) ||
               c == QChar(0x2029);
    };
    for (const QChar c : text) {
        if (isNewline(c)) {
            // An empty line does not replace the last one found. This also covers "\r\n", where
            // the line feed ends an empty line right after the carriage return.
            if (!current.isEmpty()) {
                last = current;
            }
            current.clear();
        } else {
            current.append(c);
        }
    }
    // Output that stops without a line break still has its final line in `current`.
    if (!current.isEmpty()) {
        last = current;
    }
    // Horizontal white space: blanks of every width and tabs.
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // Trimmed before it is cut, so leading blanks do not use up the 200 characters.
    return UserText::firstCharacters(UserText::trimmedWhere(last, isBlank), lastLineLength);
}

PiperRun PiperRunner::start(QThreadPool& threads, const ProgramRunner& runner, const QString& executable,
                            const QStringList& arguments, const QString& input, double timeoutSeconds)
{
    auto cancellation = std::make_shared<ProgramCancellation>();
    // Shared, because QPromise can only be moved while the task given to the pool must be
    // copyable.
    auto promise = std::make_shared<QPromise<PiperRunResult>>();
    QFuture<PiperRunResult> future = promise->future();
    // Marked as started before the task is queued, so the future already counts as running while
    // it waits for a free thread.
    promise->start();
    // The runner is captured by reference and the other values as copies, so the caller's strings
    // may go once start() returns.
    threads.start([&runner, executable, arguments, input, timeoutSeconds, cancellation, promise] {
        promise->addResult(run(runner, executable, arguments, input, timeoutSeconds, cancellation));
        promise->finish();
    });
    return PiperRun(std::move(future), std::move(cancellation));
}

PiperRunResult PiperRunner::run(const ProgramRunner& runner, const QString& executable, const QStringList& arguments,
                                const QString& input, double timeoutSeconds,
                                const std::shared_ptr<ProgramCancellation>& cancellation)
{
    return resultOf(runner.run(executable, arguments, input, timeoutSeconds, cancellation), timeoutSeconds);
}

PiperRunResult PiperRunner::resultOf(const ProgramRunOutcome& outcome, double timeoutSeconds)
{
    switch (outcome.ending) {
    case ProgramRunOutcome::Ending::exited:
        if (outcome.code == 0) {
            return PiperRunResult(std::monostate());
        }
        // For a program that exited, the code is its exit status; for one ended by a signal,
        // further down, it is the signal number.
        return PiperRunResult(PiperError::failed(outcome.code, lastLine(outcome.errorOutput)));
    case ProgramRunOutcome::Ending::signalled:
        return PiperRunResult(PiperError::crashed(outcome.code));
    case ProgramRunOutcome::Ending::timedOut:
        // The error names the limit that was set, not a measured running time.
        return PiperRunResult(PiperError::timeout(timeoutSeconds));
    case ProgramRunOutcome::Ending::cancelled:
        return PiperRunResult(SpeechFailure::cancelled());
    case ProgramRunOutcome::Ending::notStarted:
        break;
    }
    return PiperRunResult(PiperError::missing());
}
