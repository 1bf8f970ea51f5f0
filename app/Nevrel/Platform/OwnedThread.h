#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <vector>

// A thread with an event loop of its own and the one owner that ends it:
// the destructor quits the loop and waits for the thread, so no such thread
// outlives its owner. Declare it as the owner's last member: it then ends
// before any member its work uses is destroyed.
//
// Work reaches the thread as queued calls to an object living there: the
// thread's own plain `context()`, or a worker handed over with `adopt`,
// which is deleted on the thread as the thread ends (its timers and
// sockets belong there). `end` does not wait for the work still queued
// (what the loop has not reached is dropped); `endAfterQueued` runs all of
// it first.
//
// Start, adopt and end it on the owner's thread; `isCurrent` and
// `isRunning` answer on any thread.
class OwnedThread {
public:
    // `name`: the thread's name in debuggers and system tools.
    explicit OwnedThread(const QString& name);
    // Ends the thread as `end` does.
    ~OwnedThread();
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // Starts the thread's event loop; once, and not after `end`.
    void start(QThread::Priority priority = QThread::InheritPriority);
    // A plain object living on the thread, for queued calls. It is
    // destroyed with the owned thread, after the thread has ended.
    QObject& context();
    // Moves `worker` (without a parent) onto the thread and deletes it
    // there as the thread ends; when the thread never ran, `end` deletes
    // it.
    void adopt(QObject* worker);

    // Quits the event loop without waiting for the work still queued, and
    // waits for the thread. Later calls do nothing.
    void end();
    // Runs the work queued to the thread's objects so far, then ends the
    // thread as `end` does.
    void endAfterQueued();

    // Started and not yet ended.
    bool isRunning() const;
    // Whether the caller runs on this thread.
    bool isCurrent() const;

private:
    QThread m_thread;
    QObject m_context;
    std::vector<QPointer<QObject>> m_adopted;
    bool m_ended = false;
};
