#pragma once

#include "Platform/ProgramCancellation.h"
#include "Platform/ProgramRunOutcome.h"

#include <QString>
#include <QStringList>

#include <memory>

// Runs a program once as a child process and waits for its end.
class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;

    // Blocks the calling thread (any thread) until the run has ended. The
    // input goes to the program's standard input; a run that outlives
    // `timeoutSeconds`, or is cancelled, is stopped. A cancellation already
    // set launches nothing.
    virtual ProgramRunOutcome run(const QString& executable, const QStringList& arguments, const QString& input,
                                  double timeoutSeconds,
                                  const std::shared_ptr<ProgramCancellation>& cancellation) const = 0;
};
