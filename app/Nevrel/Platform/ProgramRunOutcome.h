#pragma once

#include <QByteArray>

// How one run of a child program ended.
struct ProgramRunOutcome {
    enum class Ending {
        notStarted, // absent, not executable, or the start failed
        exited, // ended by itself; `code` is its exit status
        signalled, // ended by a signal we did not send; `code` is the signal
        timedOut, // outlived its time-out and was stopped
        cancelled, // stopped because its caller cancelled it
    };

    Ending ending = Ending::notStarted;
    int code = 0;
    // The tail of its error output.
    QByteArray errorOutput;

    bool operator==(const ProgramRunOutcome&) const = default;
};
