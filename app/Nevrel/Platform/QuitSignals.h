#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals a desktop session, a terminal or a service manager ends
// a program with (SIGTERM, SIGINT, SIGHUP) into `quitRequested` on the event
// loop, so that they end the program the same ordered way as its own quit
// command. The handler only writes one byte into a pipe; a second signal
// while the first is handled ends the program the default way (a hanging
// shutdown can still be ended). One per process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe or the handlers could not be set up; the signals
    // then keep their default action.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // The signal's number.
    void quitRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
