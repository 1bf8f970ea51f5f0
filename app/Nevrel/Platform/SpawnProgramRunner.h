#pragma once

#include "Platform/ProgramRunner.h"

// Runs the program as a child process: no shell, an argument vector, an
// environment of only PATH and LANG, the input on standard input, standard
// output discarded and the tail of standard error kept. A run that outlives
// its time-out, or is cancelled, gets SIGTERM and one second later SIGKILL,
// both sent through a pidfd, so a signal can never reach a process that
// merely reuses the number.
class SpawnProgramRunner : public ProgramRunner {
public:
    // Seconds to wait after SIGTERM before SIGKILL.
    static constexpr double killDelay = 1.0;

    ProgramRunOutcome run(const QString& executable, const QStringList& arguments, const QString& input,
                          double timeoutSeconds,
                          const std::shared_ptr<ProgramCancellation>& cancellation) const override;
};
