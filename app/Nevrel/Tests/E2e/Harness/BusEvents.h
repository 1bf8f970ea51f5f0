#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class AppSession;

// One event of the running application that a screen reader hears on the
// accessibility bus.
struct HeardEvent {
    QString event; // "object:state-changed:selected"
    int detail = 0; // for a state change: 1 it holds now, 0 it does not
    QString role; // of the node it is about; "gone" when the node had gone when asked
    QString name;
};

// Listens on the sandbox's accessibility bus, as a screen reader does, for
// events of the running application (Harness/read-screen.py): what a
// reader is told as it happens, not what a later reading finds. The
// application must run with the screen reader's environment
// (ScreenReader::environment()). Listens from `start` until it goes.
class BusEvents {
public:
    BusEvents(AppSession& session, const QStringList& events);
    ~BusEvents();

    BusEvents(const BusEvents&) = delete;
    BusEvents& operator=(const BusEvents&) = delete;

    // Starts listening; true once the listener hears.
    bool start();
    // What was heard since the last `forget`.
    QList<HeardEvent> heard();
    void forget();
    // The events as lines, for failure messages.
    static QString describe(const QList<HeardEvent>& events);

private:
    void take();

    AppSession& m_session;
    QStringList m_events;
    QProcess m_reader;
    QByteArray m_pending;
    bool m_listening = false;
    QList<HeardEvent> m_heard;
};
