#pragma once

#include "Platform/ProcessLauncher.h"

// Starts detached programs through QProcess.
class QtProcessLauncher : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override;
};
