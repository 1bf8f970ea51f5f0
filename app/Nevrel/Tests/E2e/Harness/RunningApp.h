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
    // The resident memory of the process in bytes (VmRSS), 0 when gone.
    qint64 residentBytes() const;
    // Its proportional share (Pss: shared library pages divided among the
    // processes that map them) and its private dirty memory, in bytes.
    qint64 proportionalBytes() const;
    qint64 privateDirtyBytes() const;

private:
    void collect() const;
    // A "<field>: <n> kB" line of a /proc file of the process, in bytes.
    qint64 procField(const char* file, const QByteArray& field) const;

    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_output;
};
