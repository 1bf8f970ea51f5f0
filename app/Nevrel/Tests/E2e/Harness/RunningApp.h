#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// The real application executable, started in a sandbox: its output (the
// log, on standard error) is collected, and it is ended the way a desktop
// session ends it (SIGTERM, killed only when it hangs).
class RunningApp {
public:
    // The built executable.
    static QString executable();

    RunningApp();
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool start(const QProcessEnvironment& environment, QString* error, const QStringList& arguments = {});
    bool isRunning() const;
    qint64 pid() const;
    // Ends the application with `signalNumber` (SIGTERM unless given); its
    // exit code, or -1 when the signal ended it or it had to be killed.
    int stop(int signalNumber = 0);

    // Everything it has written so far.
    QString log() const;
    // Log lines that contain `text`.
    QStringList linesWith(const QString& text) const;
    // The memory of the process in bytes, 0 when gone, from one reading of
    // its smaps_rollup: resident (Rss, which counts every shared library
    // page it maps), proportional (Pss: shared pages divided among the
    // processes that map them) and private (clean and dirty pages no other
    // process maps).
    struct Memory {
        qint64 resident = 0;
        qint64 proportional = 0;
        qint64 privateBytes = 0;
        qint64 privateDirty = 0;
    };
    Memory memory() const;

private:
    void collect() const;

    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_output;
};
