#pragma once

#include "Platform/SecretBackend.h"

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class SecretJobThread;

namespace QKeychain {
class Job;
}

// Runs one qtkeychain job for a caller and waits for its answer. qtkeychain
// works asynchronously with signals; its jobs run on the process's
// SecretJobThread (shared by all: qtkeychain keeps process-wide state), and
// the caller blocks on a condition, so no caller ever spins a nested event
// loop.
//
// A restart of the Secret Service is followed (LibsecretConnection): a job
// that failed because the service went away meanwhile is made once more on
// a new connection, so only the service's own refusal reaches the caller.
//
// Threads: run may come from any thread (one at a time, see SecretBackend);
// abandon from any other, also while run waits. The jobs answer on the job
// thread, possibly after their caller gave up, into state they share.
class SecretJobRunner {
public:
    struct Result {
        SecretStatus status = SecretStatus::unavailable;
        QByteArray data;
    };

    explicit SecretJobRunner(SecretJobThread& jobs);
    SecretJobRunner(const SecretJobRunner&) = delete;
    SecretJobRunner& operator=(const SecretJobRunner&) = delete;

    // `makeJob` runs on the job thread, maybe after run has given up
    // waiting, so it must own everything it uses. Waits at most
    // SecretServiceBus::callTimeout for each try (an unlock prompt keeps a
    // job waiting as long as nobody answers it).
    Result run(const std::function<QKeychain::Job*()>& makeJob);
    // For the end of the process: a run still waiting answers unavailable at
    // once, and so does every later one.
    void abandon();

    // Outcomes after which the call may have gone to a Secret Service that
    // is no longer there, or found none. A locked keyring, a refusal or a
    // missing item are real answers of the service and are never asked
    // twice (an unlock prompt the person dismissed must not come back at
    // once).
    static bool mayHaveMissedTheService(SecretStatus status);

private:
    struct Waits {
        std::mutex lock; // guards abandoned and every job's answer
        std::condition_variable answered;
        bool abandoned = false;
    };

    Result runOnce(const std::function<QKeychain::Job*()>& makeJob);

    SecretJobThread& m_jobs;
    // Shared with the jobs, which may answer after the runner is gone.
    const std::shared_ptr<Waits> m_waits;
};
