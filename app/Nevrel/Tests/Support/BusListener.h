#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// One event of a process that a screen reader hears on the accessibility
// bus.
struct HeardEvent {
    QString event; // "object:state-changed:selected"
    int detail = 0; // for a state change: 1 it holds now, 0 it does not
    QString role; // of the node it is about; "gone" when the node had gone when asked
    QString name;
    // The node it lies in (a menu item's menu); empty when none was told.
    QString parentRole;
    QString parentName;
};

// Listens on the desktop's accessibility bus, as a screen reader does, for
// events of one process (the end-to-end tests' reader, Debian's python3
// with pyatspi): what is told to a reader as it happens, not what a later
// reading finds. Listens from when it is made until it goes.
class BusListener {
public:
    // Events of this process, on its own desktop; or of the process `pid`,
    // with the reader in `environment` (that process's desktop and bus).
    explicit BusListener(const QStringList& events, qint64 pid = QCoreApplication::applicationPid(),
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~BusListener();

    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;

    // Waits until the listener hears; false when it never did.
    bool listening();
    // Waits until an event for which `wanted` holds was heard since the
    // last `forget`.
    bool waitFor(const std::function<bool(const HeardEvent&)>& wanted, int timeoutMs = 30000);
    // The same for the state change of `state` of the node named `name`
    // (with `role`) to `holds`.
    bool waitForState(const QString& state, const QString& name, const QString& role, bool holds,
                      int timeoutMs = 30000);
    void forget();
    // What was heard since the last `forget`.
    QList<HeardEvent> heard();
    // The same, for failure messages.
    QString describe();

private:
    void take();

    QProcess m_reader;
    QByteArray m_pending;
    bool m_listening = false;
    QList<HeardEvent> m_heard;
};
