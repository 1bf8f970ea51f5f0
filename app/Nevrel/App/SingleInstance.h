#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running copy per user. The first start listens on a local socket in
// the user's runtime folder; a later start finds it there, asks it to show
// itself and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath`: see `standardSocketPath()`.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Asks a running copy to show itself; true when one answered.
    bool notifyRunning(int timeoutMs = 1000) const;
    // Starts listening (removing a socket file left by a crashed copy);
    // false when the socket could not be made.
    bool listen();
    // Stops listening at once, so that a copy started now finds nobody.
    void release();
    // Waits (at most `timeoutMs`) until no copy answers on the socket any
    // more; true when none does. A build an update started gives the copy
    // it replaces the time to let go.
    bool waitUntilReleased(int timeoutMs) const;

    const QString& socketPath() const { return m_socketPath; }

    // <runtime folder>/nevrel.sock: $XDG_RUNTIME_DIR, or without one a
    // folder of the user's own (mode 0700) in the cache folder, never a
    // shared temporary folder where another user could take the name.
    static QString standardSocketPath();

    // The message a later start sends.
    static constexpr const char* showMessage = "show\n";

signals:
    // A later start asked this copy to show its status panel.
    void showRequested();

private:
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};
