/*
 * Reads the crawler's output and the application's log as text and turns them into verdicts: the
 * one fault of a run, a crawl short of its floor, controls pressed too often, and a command to
 * repeat the run. Most questions go through the crawler's lines with their time head cut off and
 * then match fixed wordings, so a changed message in the crawler needs the same change here.
 * Steps, durations and the ending work on the raw output, where times and foreign lines are kept.
 * No results are kept between calls, so they can come in any order.
 */
#include "CrawlReport.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// Log lines that fail a run: sanitizer reports, and Qt's warnings about
// objects used while or after they are deleted.
const QRegularExpression
    findingLine(QStringLiteral("(ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
                               "deleted while|was deleted|being deleted|being destroyed|destroyed while|dangling|"
                               "invalid nullptr parameter|Unexpected nullptr parameter|Unexpected null receiver)"));
const QRegularExpression crawlerLine(QStringLiteral("^crawl: \\[[0-9.]+\\] (.*)$"));

// The crawler's lines without their "crawl: [t] " head.
QStringList crawlerLines(const QByteArray& output)
{
    QStringList lines;
    for (const QByteArray& raw : output.split('\n')) {
        const QRegularExpressionMatch match = crawlerLine.match(QString::fromUtf8(raw));
        // Lines without the head, such as an application's stack, are dropped here.
        if (match.hasMatch())
            lines.append(match.captured(1));
    }
    return lines;
}

// Returns what follows the head: with "finding: ", the line "finding: x" gives "x".
QStringList linesStartingWith(const QByteArray& output, const QString& head)
{
    QStringList found;
    for (const QString& line : crawlerLines(output)) {
        if (line.startsWith(head))
            found.append(line.mid(head.size()));
    }
    return found;
}

} // namespace

std::optional<QString> CrawlReport::logReport(const QString& log)
{
    const QRegularExpressionMatch match = findingLine.match(log);
    if (!match.hasMatch())
        return std::nullopt;
    // Goes back to the start of the line, so that whatever stands before the match is kept. On the
    // first line lastIndexOf gives -1, and the added 1 makes it 0.
    const qsizetype start = log.lastIndexOf(QLatin1Char('\n'), match.capturedStart()) + 1;
    const QStringList lines = log.mid(start).split(QLatin1Char('\n'));
    // A sanitizer's report runs to its summary; a warning is one line, with
    // the stack lines that may follow it.
    const bool sanitizer = match.captured(1).startsWith(QStringLiteral("ERROR:"));
    QStringList report{lines.first()};
    // The limit of 120 lines, the first included, ends a report whose summary never comes.
    for (qsizetype i = 1; i < lines.size() && report.size() < 120; ++i) {
        const QString& line = lines.at(i);
        // "runtime error:" lines take this path too, as just the two "ERROR:" patterns count as
        // sanitizer here: they keep their line and the "#" lines right after it.
        if (!sanitizer && !line.trimmed().startsWith(QLatin1Char('#')))
            break;
        report.append(line);
        if (line.startsWith(QStringLiteral("SUMMARY:")))
            break;
    }
    return report.join(QLatin1Char('\n'));
}

std::optional<QString> CrawlReport::fault(const Run& run)
{
    const QString ending = crawlerEnding(run.crawlOutput);
    // The last step as it began (its first line names what it pressed).
    static const QRegularExpression number(QStringLiteral("\\] step (\\d+): "));
    QString lastStep = QStringLiteral("before the first step");
    QString lastNumber;
    // A step can write several lines with the same number; only a change of number moves lastStep.
    // Lines of steps 4, 4, 5, 5 leave the first line of step 5.
    for (const QString& line : steps(run.crawlOutput)) {
        const QString current = number.match(line).captured(1);
        if (current != lastNumber)
            lastStep = line;
        lastNumber = current;
    }
    // Findings met before the fault that ended the run are told with it.
    const QStringList met = findings(run.crawlOutput);
    const QString metBefore = met.isEmpty() ? QString()
                                            : QStringLiteral("\n--- and before it, findings of the crawl ---\n") +
                                                  met.join(QLatin1Char('\n'));
    // Asked first, because a crash also upsets the crawler and the exit code, and those would hide
    // the cause. All texts go in with one arg() call, so a "%1" inside a log line is not taken for
    // a placeholder.
    if (const std::optional<QString> report = logReport(run.appLog))
        return QStringLiteral("the application reported (seen after %1):\n%2\n--- what the crawler saw then ---\n%3%4")
            .arg(lastStep, *report, ending, metBefore);
    // An empty status compares unequal to 1, so a crawler that ran out of time passes on to the
    // checks below.
    if (run.crawlerExit == 1)
        return QStringLiteral("the crawler met a finding:\n") + ending + metBefore;
    // Comes before the time-out check, since a crawler may hang just because its application is
    // gone.
    if (!run.appRanToTheEnd)
        return QStringLiteral("the application ended during the crawl (after %1):\n%2%3")
            .arg(lastStep, ending, metBefore);
    if (run.appExitCode != 0)
        return QStringLiteral("the application did not end cleanly (exit code %1)").arg(run.appExitCode);
    // Must stay ahead of the next check, which dereferences the status.
    if (!run.crawlerExit)
        return QStringLiteral("the crawler did not end in time:\n") + ending;
    if (*run.crawlerExit != 0)
        return QStringLiteral("the crawler failed itself:\n") + ending;
    return std::nullopt;
}

QStringList CrawlReport::findings(const QByteArray& crawlOutput)
{
    // The match is case-sensitive: these are the lower-case findings the crawl went on after, not
    // the "FINDING" that crawlerEnding looks for.
    return linesStartingWith(crawlOutput, QStringLiteral("finding: "));
}

QStringList CrawlReport::unnamed(const QByteArray& crawlOutput)
{
    return linesStartingWith(crawlOutput, QStringLiteral("unnamed "));
}

QStringList CrawlReport::steps(const QByteArray& crawlOutput)
{
    QStringList found;
    for (const QByteArray& raw : crawlOutput.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // The time head is kept, because fault shows these lines and its number pattern starts at
        // the "]".
        if (line.contains(QStringLiteral("] step ")))
            found.append(line);
    }
    return found;
}

QStringList CrawlReport::pressedAgain(const QByteArray& crawlOutput)
{
    static const QRegularExpression press(QStringLiteral("^step \\d+: press (.*)$"));
    // The reason in parentheses is skipped up to its first ")"; just the control's key is counted.
    static const QRegularExpression way(QStringLiteral("^step \\d+: again \\([^)]*\\): (.*)$"));
    QHash<QString, int> presses;
    QHash<QString, int> ways;
    for (const QString& line : crawlerLines(crawlOutput)) {
        if (const QRegularExpressionMatch match = press.match(line); match.hasMatch())
            ++presses[match.captured(1)];
        else if (const QRegularExpressionMatch again = way.match(line); again.hasMatch())
            ++ways[again.captured(1)];
    }
    QStringList again;
    for (auto p = presses.cbegin(); p != presses.cend(); ++p) {
        if (p.value() > 1)
            again.append(QStringLiteral("%1 (%2 times)").arg(p.key()).arg(p.value()));
    }
    for (auto w = ways.cbegin(); w != ways.cend(); ++w) {
        // With wayPresses at 3, a fourth press is the first one told. Tray icon keys are exempt in
        // this loop, not in the one above.
        if (w.value() > wayPresses && !w.key().startsWith(QStringLiteral("tray icon > ")))
            again.append(QStringLiteral("%1 (%2 times again on a way back)").arg(w.key()).arg(w.value()));
    }
    // QHash has no fixed order; sorting makes the result the same from run to run.
    again.sort();
    return again;
}

QString CrawlReport::replayCommand(const QString& state, int seed, int seconds, const std::optional<QString>& prefer,
                                   const QString& road)
{
    // Quotes for a POSIX shell: inside single quotes a quote has to be closed, escaped and
    // reopened, so it's becomes 'it'\''s'.
    const auto quoted = [](QString text) {
        text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    };
    QString command;
    if (!road.isEmpty())
        command += QStringLiteral("NEVREL_CRAWL_ROAD=%1 ").arg(quoted(road));
    // Tests for a set value, not for a non-empty one: an empty string still writes the variable,
    // as ''.
    if (prefer)
        command += QStringLiteral("NEVREL_CRAWL_PREFER=%1 ").arg(quoted(*prefer));
    // The script takes seed, seconds, state, another order than this function's parameters. The
    // variables are joined on in front instead of passing through these arg() calls, so a "%" in a
    // road survives.
    return command + QStringLiteral("scripts/crawl %1 %2 %3").arg(seed).arg(seconds).arg(state);
}

QString CrawlReport::crawlerEnding(const QByteArray& crawlOutput)
{
    const QStringList lines = QString::fromUtf8(crawlOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Stands for the last line unless a finding turns up; the search runs backwards, so the last
    // finding counts.
    qsizetype finding = lines.size() - 1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).contains(QStringLiteral("] FINDING"))) {
            finding = i;
            break;
        }
    }
    // With 100 lines and a finding at index 30 this keeps 20 to 74. Without a finding the last 11
    // lines remain, and empty output gives an empty text, as both bounds become 0.
    const qsizetype start = std::max<qsizetype>(finding - 10, 0);
    const qsizetype end = std::min<qsizetype>(finding + 45, lines.size());
    return lines.mid(start, end - start).join(QLatin1Char('\n'));
}

std::optional<CrawlReport::Reach> CrawlReport::reach(const QByteArray& crawlOutput)
{
    // The page list runs to the last ")" of the line, so page names may contain parentheses
    // themselves.
    static const QRegularExpression line(
        QStringLiteral("^reached (\\d+) pages and (\\d+) distinct controls \\(pages: (.*)\\)$"));
    const QStringList lines = crawlerLines(crawlOutput);
    // Searched from the end, so the latest such line wins.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QRegularExpressionMatch match = line.match(*it);
        if (!match.hasMatch())
            continue;
        return Reach{match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).split(QStringLiteral(" | "), Qt::SkipEmptyParts)};
    }
    return std::nullopt;
}

std::optional<QString> CrawlReport::shortOfFloor(const QByteArray& crawlOutput, Floor floor)
{
    const std::optional<Reach> reached = reach(crawlOutput);
    // Only controls decide; pages are told but not judged. Output without a "reached" line is
    // short of any floor, even one of 0.
    if (reached && reached->controls >= floor.controls)
        return std::nullopt;
    const QString what =
        reached ? QStringLiteral("%1 pages and %2 distinct controls").arg(reached->pages).arg(reached->controls)
                : QStringLiteral("nothing it told (no \"reached\" line)");
    QString text = QStringLiteral("the crawl reached %1, below its floor of %2 controls").arg(what).arg(floor.controls);
    if (reached)
        text += QStringLiteral("\npages reached:\n  ") + reached->pageNames.join(QStringLiteral("\n  "));
    text += QStringLiteral("\nits longest steps:\n  ") + longestSteps(crawlOutput, 5).join(QStringLiteral("\n  "));
    return text;
}

bool CrawlReport::tookItsRoadToItsEnd(const QByteArray& crawlOutput)
{
    static const QRegularExpression end(QStringLiteral("^the recorded road ends after \\d+ actions$"));
    const QStringList lines = crawlerLines(crawlOutput);
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) { return end.match(line).hasMatch(); });
}

QStringList CrawlReport::longestSteps(const QByteArray& crawlOutput, int count)
{
    static const QRegularExpression timed(QStringLiteral("^crawl: \\[([0-9.]+)\\] (.*)$"));
    static const QRegularExpression stepHead(QStringLiteral("^step (\\d+): "));
    // Each step's first line and when it began; the crawler's last time.
    QList<std::pair<double, QString>> begun;
    QString current;
    double last = 0.0;
    for (const QByteArray& raw : crawlOutput.split('\n')) {
        const QRegularExpressionMatch match = timed.match(QString::fromUtf8(raw));
        if (!match.hasMatch())
            continue;
        // Taken from every timed line, before the step test below, so that after the loop it holds
        // the crawler's last time and can end the last step.
        last = match.captured(1).toDouble();
        const QString text = match.captured(2);
        const QString number = stepHead.match(text).captured(1);
        // Skips lines outside the step wording and the further lines of a step already begun.
        if (number.isEmpty() || number == current)
            continue;
        current = number;
        begun.append({last, text});
    }
    QList<std::pair<double, QString>> lasted;
    for (qsizetype i = 0; i < begun.size(); ++i) {
        // Steps begun at 1.0 and 4.5 with a last line at 6.0 lasted 3.5 and 1.5 seconds.
        const double end = i + 1 < begun.size() ? begun.at(i + 1).first : last;
        lasted.append({end - begun.at(i).first, begun.at(i).second});
    }
    // Stable, so steps of equal length stay in the order of the crawl.
    std::stable_sort(lasted.begin(), lasted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList longest;
    for (qsizetype i = 0; i < std::min<qsizetype>(count, lasted.size()); ++i)
        longest.append(QStringLiteral("%1 s: %2").arg(lasted.at(i).first, 0, 'f', 1).arg(lasted.at(i).second));
    return longest;
}
