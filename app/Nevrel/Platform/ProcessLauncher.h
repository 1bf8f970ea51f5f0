#pragma once

#include <QString>
#include <QStringList>

// Starts a program that outlives the application.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts it without waiting for it; false when it did not start.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};
