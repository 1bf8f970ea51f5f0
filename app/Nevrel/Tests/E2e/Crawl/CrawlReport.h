#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What one crawl came to, read from the crawler's output and the
// application's log: the one fault it shows (a crash is one finding, not a
// sanitizer report, a crawler that could not go on and an exit code), and
// the crawl's own checks (controls pressed again, findings that did not end
// the crawl, controls without a name).
class CrawlReport {
public:
    struct Run {
        QByteArray crawlOutput;
        QString appLog;
        // The crawler's exit status; nothing when it did not end in time.
        std::optional<int> crawlerExit;
        // Whether the application still ran when the crawler ended, and
        // how it ended when the test ended it.
        bool appRanToTheEnd = true;
        int appExitCode = 0;
    };

    // The fault the run shows, first of: a sanitizer report or a Qt warning
    // about a deleted object in the log (the whole report, then what the
    // crawler saw of it), the crawler's finding, the application's end, the
    // crawler's own failure; with the findings the crawl met before it.
    // Nothing when the run is clean.
    static std::optional<QString> fault(const Run& run);
    // The first sanitizer report or deleted-object warning in the log:
    // its lines up to the report's summary.
    static std::optional<QString> logReport(const QString& log);
    // Findings that did not end the crawl ("crawl: [t] finding: ...").
    static QStringList findings(const QByteArray& crawlOutput);
    // Controls without an accessible name ("crawl: [t] unnamed ...").
    static QStringList unnamed(const QByteArray& crawlOutput);
    // Controls pressed more than once ("step N: press KEY"), and those
    // pressed again on a way back more often than the crawler allows
    // ("step N: again (...): KEY"); the tray icon's presses may come again.
    static QStringList pressedAgain(const QByteArray& crawlOutput);
    // The crawler's steps from its output (one line each, with its time).
    static QStringList steps(const QByteArray& crawlOutput);
    // The command that runs the same crawl again: the same state, seed and
    // budget, the road recorded when one is given, and the way it followed
    // first when one was chosen by hand (set, also empty, it replaces the
    // state's own).
    static QString replayCommand(const QString& state, int seed, int seconds, const std::optional<QString>& prefer,
                                 const QString& road = {});
    // What a crawl reached, from its last line: the pages it read (a window
    // with the tab, camera or step it showed) and the distinct controls it
    // pressed.
    struct Reach {
        int pages = 0;
        int controls = 0;
        QStringList pageNames;
    };
    static std::optional<Reach> reach(const QByteArray& crawlOutput);
    // The least a state's crawl presses in its budget: distinct controls,
    // however they lie over pages (a state whose controls lie on few pages
    // reaches as much as one whose lie on many).
    struct Floor {
        int controls = 0;
    };
    // Why a crawl fell short of its floor (what it reached, the floor, and
    // the steps its time went into), or nothing when it reached it.
    static std::optional<QString> shortOfFloor(const QByteArray& crawlOutput, Floor floor);
    // Whether a replay took its recorded road to its end ("the recorded
    // road ends after N actions").
    static bool tookItsRoadToItsEnd(const QByteArray& crawlOutput);
    // The crawl's `count` longest steps, longest first: "12.3 s: step 5:
    // keyboard walk of ..." (a step lasts until the next one begins, the
    // last one until the crawler's last line).
    static QStringList longestSteps(const QByteArray& crawlOutput, int count);
    // How the crawler ended: its finding with the steps before it and the
    // application's stack that may follow it, or else its last lines.
    static QString crawlerEnding(const QByteArray& crawlOutput);

    // How often the crawler presses a control again on a way back.
    static constexpr int wayPresses = 3;
};
