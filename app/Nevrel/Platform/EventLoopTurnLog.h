#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// Writes down each time the main thread's event loop did not turn for a
// while, as it happened: a program that drives this one from outside (the
// crawl of the end-to-end tests) learns of every stall, also one that no
// call of its own waited for. Off unless NEVREL_LOOP_TURNS names a file.
//
// A timer ticks every few milliseconds; a tick that comes late by more than
// the limit is one line appended to the file:
//   <began> <ended> <held> <waited>
// in milliseconds: the previous tick and this one on the system's monotonic
// clock (CLOCK_MONOTONIC, the same for every process of the machine), the
// time the loop was held (the delay less the time the main thread waited
// for a processor while the machine ran others) and that wait.
class EventLoopTurnLog : public QObject {
public:
    // Started when the environment names a file that can be opened.
    static std::optional<QString> requestedPath();
    explicit EventLoopTurnLog(const QString& path, QObject* parent = nullptr);
    ~EventLoopTurnLog() override;
    EventLoopTurnLog(const EventLoopTurnLog&) = delete;
    EventLoopTurnLog& operator=(const EventLoopTurnLog&) = delete;

private:
    void tick();

    int m_file = -1;
    QTimer* m_timer;
    double m_lastMs = 0;
    double m_lastWaitedMs = 0;
};
