#pragma once

#include "Platform/SecretBackend.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SecretJobThread;

namespace QKeychain {
class Job;
}

// Secrets in the desktop's secret store through qtkeychain (on a freedesktop
// desktop: the Secret Service, e.g. GNOME Keyring), without the plain-text
// fallback. Items are qtkeychain's: attributes "server" = service and
// "user" = account, the data stored as text.
//
// qtkeychain works asynchronously with signals. Its jobs run on the
// process's SecretJobThread (shared by all instances: qtkeychain keeps
// process-wide state), which must outlive the backend; a caller blocks on
// the result, so no caller ever spins a nested event loop. Needs a
// QCoreApplication.
//
// "Not found" is only trusted once the Secret Service confirms that no such
// item exists, also not a locked one: a locked keyring answers a lookup with
// nothing, and must read as locked, never as "no secret". Listing the items
// of a service also goes to the Secret Service, which qtkeychain can't do.
//
// A locked item, or for a write the locked collection new items go to, is
// unlocked through the Secret Service's own prompt, which the backend shows
// and follows itself (qtkeychain would show one it can't take down). A
// person who dismisses it is not asked again by later calls, which answer
// locked, until a keyring is unlocked or the person asks for the prompt
// (allowPromptAgain); the backend watches the service for unlocks and
// tells its handler. A keyring unlocked elsewhere while the prompt is open
// lets the waiting call go on and takes the prompt down; while another
// program's prompt shows, none of ours joins it (that unlock is ours too).
// At the end of the process a prompt still open is taken down. Prompts go
// as their close button does, never through the service (see
// KeyringPromptWindow), and only when the window on screen can only be
// ours.
//
// A call that finds no Secret Service at all (none runs, and the bus has
// none to start) tells serviceMissing; the backend watches the bus for one
// to come up and tells the unlocked handler then.
//
// A restart of the Secret Service (a new session, an updated package) is
// followed: the next call connects to the new instance, and a call that
// failed because the service went away meanwhile is made once more there,
// so only the service's own refusal reaches the caller.
//
// Long (with its file) because one call weaves four mechanisms into one
// answer, each deciding what the next does for that call: the qtkeychain
// job on the job thread, the Secret Service's own answers over D-Bus (is
// the item there at all, is its collection locked), the unlock prompt the
// call waits on, and the second try on a restarted service. What needs no
// part of the call's state is a free function of the file, and the
// prompt's and unlocks' watcher on the job thread is a class of the file
// (UnlockWatch); what stays in the class is the order of those steps and
// the waits of its callers.
class SecretServiceBackend : public SecretBackend {
public:
    // How long one call may take, including an unlock prompt the desktop
    // may show; after that it counts as unavailable.
    static constexpr std::chrono::seconds callTimeout{60};

    explicit SecretServiceBackend(SecretJobThread& jobs);
    ~SecretServiceBackend() override;
    SecretServiceBackend(const SecretServiceBackend&) = delete;
    SecretServiceBackend& operator=(const SecretServiceBackend&) = delete;

    SecretRead read(const QString& service, const QString& account) override;
    SecretStatus add(const QString& service, const QString& account, const QByteArray& data) override;
    SecretStatus update(const QString& service, const QString& account, const QByteArray& data) override;
    SecretStatus remove(const QString& service, const QString& account) override;
    SecretAccounts accounts(const QString& service) override;
    void abandon() override;
    void stopPrompting() override;
    void allowPromptAgain() override;
    void setUnlockedHandler(std::function<void()> unlocked) override;
    bool serviceMissing() override;

    // Shared with the jobs and the unlock watch.
    struct Waits;

private:
    struct JobResult {
        SecretStatus status = SecretStatus::unavailable;
        QByteArray data;
    };
    JobResult run(const std::function<QKeychain::Job*()>& makeJob);
    JobResult runOnce(const std::function<QKeychain::Job*()>& makeJob);
    // When another instance of the Secret Service answers than the one the
    // process's connection was made with, drops that connection and says so.
    bool followRestart();
    // Before a call: when the item is locked (or, `writing`, the collection
    // a new item goes to), shows the Secret Service's unlock prompt and
    // waits for the answer. Nothing when the call may go on; its outcome
    // when it may not (the prompt was dismissed, the person already said
    // no, the prompt is still open, or no prompt may be shown any more).
    std::optional<SecretStatus> unlockFor(const QString& service, const QString& account, bool writing);
    SecretStatus store(const QString& service, const QString& account, const QByteArray& data);

    SecretJobThread& m_jobs;
    // Shared with the jobs, which may answer after the backend is gone.
    std::shared_ptr<Waits> m_waits;
    // Lives on the job thread, deleted there after the backend (or with the
    // thread's context when the thread ends first).
    QPointer<QObject> m_watch;
};
