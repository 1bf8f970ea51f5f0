#pragma once

#include "Platform/OwnedThread.h"

#include <QObject>

// The one thread on which every qtkeychain job of the process runs, with its
// own event loop. qtkeychain keeps its job queue for the whole process, and
// jobs started on a second thread never finish, so a process has one of
// these, made before the first job (in main, before the application
// context) and handed to every SecretServiceBackend; it must outlive them
// all. Destroying it quits the thread's event loop and joins the thread
// (OwnedThread), after the last secret write.
class SecretJobThread {
public:
    SecretJobThread();
    SecretJobThread(const SecretJobThread&) = delete;
    SecretJobThread& operator=(const SecretJobThread&) = delete;

    // The object the jobs are queued to; it lives on the thread.
    QObject& context();

private:
    OwnedThread m_thread{QStringLiteral("SecretJobs")};
};
