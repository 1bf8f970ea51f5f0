#pragma once

#include "Platform/ProcessLauncher.h"

#include <QStringList>

// Starts no program; notes what it was to start ("program arguments…")
// and answers `succeeds`.
class FakeProcessLauncher : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return succeeds;
    }
    QStringList started;
    bool succeeds = true;
};
