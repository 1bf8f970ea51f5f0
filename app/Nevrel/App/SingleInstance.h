#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <sys/types.h>

class QLocalServer;

// One running copy per user. The first start listens on a local socket in
// the user's runtime folder; a later start finds it there, asks it to show
// itself and exits.
//
// Starts decide one at a time: a lock file beside the socket is held from
// the look for a running copy until the socket listens, so two starts in the
// same moment never both find nobody. A copy publishes its socket by
// renaming a freshly bound one onto the name, and it removes the name only
// while the name is still its own socket: a copy that goes never takes the
// name of the one that replaced it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a start found on the socket.
    enum class Start {
        // Nobody holds the name (or only a file a crashed copy left): this
        // start goes on and listens. The start lock stays held until then.
        first,
        // A running copy took the call and was asked to show itself.
        handedOver,
        // A copy holds the name but does not take the call: it hangs or is
        // quitting.
        unanswered,
    };
    // What `begin` does about a copy that holds the name.
    enum class Holder {
        // Asks it to show itself; this start then ends.
        ask,
        // Takes the name from it: a build an update started, after the copy
        // it replaces did not let go in time.
        takeOver,
    };

    // `socketPath`: see `standardSocketPath()`.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the start lock and looks for a running copy (waiting at most
    // `timeoutMs` for it). Unless the answer is `first`, the lock is let go
    // again.
    Start begin(Holder holder = Holder::ask, int timeoutMs = 1000);
    // Asks a running copy to show itself; true when one took the call.
    bool notifyRunning(int timeoutMs = 1000) const;
    // Starts listening under the name (over a socket file left by a crashed
    // copy, and over a copy `begin` was told to take the name from) and lets
    // the start lock go; false when the socket could not be made. Without
    // `begin` before, it takes the lock itself and fails while a copy holds
    // the name.
    bool listen();
    // Stops listening at once, so that a copy started now finds nobody. The
    // name is removed only while it is still this copy's socket.
    void release();
    // Waits (at most `timeoutMs`) until no copy holds the socket any more;
    // true when none does. A copy that takes no calls (quitting, or hanging)
    // still holds it. A build an update started gives the copy it replaces
    // the time to let go.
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
    enum class Found { nobody, answered, unanswered };
    // Connects to the name and, when a copy takes the call, sends `message`.
    Found knock(const char* message, int timeoutMs) const;
    bool lockStart();
    // Binds a new socket, makes it listen and renames it onto the name; the
    // socket's descriptor, -1 on failure.
    int publish();

    QString m_socketPath;
    QLockFile m_startLock;
    // The start lock is held and this start has decided to listen.
    bool m_decided = false;
    QLocalServer* m_server = nullptr;
    // The socket file this copy made, to tell it from a later copy's.
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
