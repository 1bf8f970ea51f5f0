#include "Platform/SecretJobRunner.h"

#include "Platform/LibsecretConnection.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBus.h"

#include <qt6keychain/keychain.h>

#include <optional>
#include <utility>

namespace {

SecretStatus statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecretStatus::success;
    case QKeychain::EntryNotFound:
        return SecretStatus::itemNotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretStatus::accessDenied;
    case QKeychain::NoBackendAvailable:
        return SecretStatus::unavailable;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    return SecretStatus::failed;
}

} // namespace

SecretJobRunner::SecretJobRunner(SecretJobThread& jobs)
    : m_jobs(jobs)
    , m_waits(std::make_shared<Waits>())
{
}

bool SecretJobRunner::mayHaveMissedTheService(SecretStatus status)
{
    return status == SecretStatus::failed || status == SecretStatus::unavailable;
}

void SecretJobRunner::abandon()
{
    {
        const std::lock_guard guard(m_waits->lock);
        m_waits->abandoned = true;
    }
    m_waits->answered.notify_all();
}

SecretJobRunner::Result SecretJobRunner::run(const std::function<QKeychain::Job*()>& makeJob)
{
    LibsecretConnection::followRestart(m_jobs);
    Result result = runOnce(makeJob);
    // Restarted while the call ran (or started by it through the bus): the
    // call went to the old instance; once more on a new connection.
    if (mayHaveMissedTheService(result.status) && LibsecretConnection::followRestart(m_jobs)) {
        result = runOnce(makeJob);
    }
    return result;
}

SecretJobRunner::Result SecretJobRunner::runOnce(const std::function<QKeychain::Job*()>& makeJob)
{
    const std::shared_ptr<Waits> waits = m_waits;
    auto answer = std::make_shared<std::optional<Result>>();
    {
        const std::lock_guard guard(waits->lock);
        if (waits->abandoned) {
            return {};
        }
    }
    const bool queued = QMetaObject::invokeMethod(
        &m_jobs.context(),
        [makeJob, waits, answer] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [waits, answer](QKeychain::Job* done) {
                Result outcome{statusOf(done->error()), {}};
                if (const auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                    outcome.data = reader->binaryData();
                }
                {
                    const std::lock_guard guard(waits->lock);
                    *answer = std::move(outcome);
                }
                waits->answered.notify_all();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (!queued) {
        return {};
    }
    std::unique_lock guard(waits->lock);
    // The end of the process does not wait for an unanswered prompt.
    if (!waits->answered.wait_for(guard, SecretServiceBus::callTimeout,
                                  [&] { return answer->has_value() || waits->abandoned; }) ||
        !answer->has_value()) {
        return {};
    }
    return std::move(**answer);
}
