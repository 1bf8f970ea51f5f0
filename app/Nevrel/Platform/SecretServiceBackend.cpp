#include "Platform/SecretServiceBackend.h"

#include "Platform/SecretServiceWatch.h"
#include "Platform/SecretUnlockPrompt.h"
#include "Platform/SecretUnlockWatch.h"
#include "Platform/SecretUnlockedHandler.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QStringDecoder>

namespace {

bool isUtf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(data);
    return !decoder.hasError();
}

} // namespace

SecretServiceBackend::SecretServiceBackend(SecretJobThread& jobs)
    : m_bus(QStringLiteral("nevrel-secret-prompts-%1").arg(quintptr(this), 0, 16))
    , m_jobs(jobs)
    , m_unlocked(std::make_shared<SecretUnlockedHandler>())
{
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_bus);
    m_prompt = SecretUnlockPrompt::start(jobs, m_bus);
    m_unlocks = SecretUnlockWatch::start(jobs, m_bus, m_prompt, m_unlocked);
    m_service = SecretServiceWatch::start(jobs, m_bus, m_unlocked);
}

SecretServiceBackend::~SecretServiceBackend()
{
    setUnlockedHandler({});
    m_service->stop();
    m_unlocks->stop();
    m_prompt->stop();
    QDBusConnection::disconnectFromBus(m_bus);
}

void SecretServiceBackend::abandon()
{
    m_jobs.abandon();
    m_prompt->abandon();
}

void SecretServiceBackend::stopPrompting()
{
    m_prompt->stopPrompting();
}

void SecretServiceBackend::allowPromptAgain()
{
    m_prompt->allowAgain();
}

void SecretServiceBackend::setUnlockedHandler(std::function<void()> unlocked)
{
    m_unlocked->set(std::move(unlocked));
}

bool SecretServiceBackend::serviceMissing()
{
    return SecretServiceBus::missing();
}

std::optional<SecretStatus> SecretServiceBackend::unlockFor(const QString& service, const QString& account,
                                                            bool writing)
{
    const QStringList collections = SecretServiceBus::collectionsToUnlock(service, account, writing);
    if (collections.isEmpty()) {
        return std::nullopt;
    }
    if (m_prompt->abandoned()) {
        return SecretStatus::unavailable;
    }
    m_unlocks->expectUnlock();
    return m_prompt->unlock(collections);
}

SecretJobRunner::Result SecretServiceBackend::run(const std::function<QKeychain::Job*()>& makeJob)
{
    SecretJobRunner::Result result = m_jobs.run(makeJob);
    if (SecretJobRunner::mayHaveMissedTheService(result.status)) {
        m_service->expectService();
    }
    return result;
}

SecretRead SecretServiceBackend::read(const QString& service, const QString& account)
{
    // The unlock prompt is ours, not the job's, so that the process can
    // take it down and knows when the person said no.
    if (const std::optional<SecretStatus> refused = unlockFor(service, account, false)) {
        return {*refused, std::nullopt};
    }
    const SecretJobRunner::Result result = run([service, account] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (result.status == SecretStatus::success) {
        return {SecretStatus::success, result.data};
    }
    if (result.status == SecretStatus::itemNotFound) {
        return {SecretServiceBus::confirmAbsent(service, account), std::nullopt};
    }
    return {result.status, std::nullopt};
}

SecretStatus SecretServiceBackend::store(const QString& service, const QString& account, const QByteArray& data)
{
    // Like a read, a write unlocks through the backend's own prompt, never
    // through one that libsecret would show.
    if (const std::optional<SecretStatus> refused = unlockFor(service, account, true)) {
        return *refused;
    }
    // Storing replaces an item with the same service and account, so add and
    // update are the same call here.
    return run([service, account, data] {
               auto* job = new QKeychain::WritePasswordJob(service);
               job->setKey(account);
               if (isUtf8(data)) {
                   job->setTextData(QString::fromUtf8(data));
               } else {
                   job->setBinaryData(data);
               }
               return job;
           })
        .status;
}

SecretStatus SecretServiceBackend::add(const QString& service, const QString& account, const QByteArray& data)
{
    return store(service, account, data);
}

SecretStatus SecretServiceBackend::update(const QString& service, const QString& account, const QByteArray& data)
{
    return store(service, account, data);
}

SecretStatus SecretServiceBackend::remove(const QString& service, const QString& account)
{
    if (const std::optional<SecretStatus> refused = unlockFor(service, account, false)) {
        return *refused;
    }
    const SecretJobRunner::Result result = run([service, account] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (result.status != SecretStatus::success && result.status != SecretStatus::itemNotFound) {
        return result.status;
    }
    // A locked item is skipped without an error; make sure it is gone.
    const SecretStatus left = SecretServiceBus::confirmAbsent(service, account);
    return left == SecretStatus::itemNotFound ? result.status : left;
}

SecretAccounts SecretServiceBackend::accounts(const QString& service)
{
    return SecretServiceBus::accounts(service);
}
