#pragma once

#include "Platform/SecretBackend.h"
#include "Platform/SecretJobRunner.h"
#include "Platform/SecretServiceBus.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SecretJobThread;
class SecretServiceWatch;
class SecretUnlockPrompt;
class SecretUnlockWatch;
class SecretUnlockedHandler;

// Secrets in the desktop's secret store through qtkeychain (on a freedesktop
// desktop: the Secret Service, e.g. GNOME Keyring), without the plain-text
// fallback. Items are qtkeychain's: attributes "server" = service and
// "user" = account, the data stored as text. Needs a QCoreApplication, and
// the process's SecretJobThread, which must outlive the backend.
//
// "Not found" is only trusted once the Secret Service confirms that no such
// item exists, also not a locked one: a locked keyring answers a lookup with
// nothing, and must read as locked, never as "no secret". Listing the items
// of a service also goes to the Secret Service, which qtkeychain can't do.
//
// A locked item, or for a write the locked collection new items go to, is
// unlocked through the Secret Service's own prompt, which the backend shows
// and follows itself. A person who dismisses it is not asked again by later
// calls, which answer locked, until a keyring is unlocked or the person asks
// for the prompt (allowPromptAgain); the backend watches the service for
// unlocks and tells its handler. A keyring unlocked elsewhere while the
// prompt is open lets the waiting call go on and takes the prompt down. At
// the end of the process a prompt still open is taken down.
//
// A call that finds no Secret Service at all (none runs, and the bus has
// none to start) tells serviceMissing; the backend watches the bus for one
// to come up and tells the unlocked handler then. A restart of the service
// is followed, and a call that failed because it went away meanwhile is
// made once more.
//
// One call goes through these parts, each a class of its own:
//   SecretServiceBus     what the Secret Service answers over D-Bus (is
//                        the item there at all, is its collection locked);
//   SecretUnlockPrompt   the unlock prompt the call may wait on first;
//   SecretJobRunner      the qtkeychain job on the job thread, tried once
//                        more on a restarted service (LibsecretConnection);
// and these follow the desktop between calls, on the job thread, and tell
// the handler (SecretUnlockedHandler):
//   SecretUnlockWatch    keyrings unlocked anywhere on the desktop;
//   SecretServiceWatch   a keyring service coming up on the bus.
// The backend keeps the order of those steps.
//
// Threads: as SecretBackend; the parts write down their own.
class SecretServiceBackend : public SecretBackend {
public:
    // How long one call may take, including an unlock prompt the desktop
    // may show; after that it counts as unavailable.
    static constexpr std::chrono::seconds callTimeout = SecretServiceBus::callTimeout;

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

private:
    SecretJobRunner::Result run(const std::function<QKeychain::Job*()>& makeJob);
    // Before a call: when the item is locked (or, `writing`, the collection
    // a new item goes to), shows the unlock prompt and waits for the answer.
    // Nothing when the call may go on; its outcome when it may not.
    std::optional<SecretStatus> unlockFor(const QString& service, const QString& account, bool writing);
    SecretStatus store(const QString& service, const QString& account, const QByteArray& data);

    // The backend's own connection to the session bus, for its prompts and
    // its watches (see SecretUnlockPrompt); open while the backend lives.
    const QString m_bus;
    SecretJobRunner m_jobs;
    // Shared with the parts on the job thread, which may outlive the backend.
    const std::shared_ptr<SecretUnlockedHandler> m_unlocked;
    std::shared_ptr<SecretUnlockPrompt> m_prompt;
    std::shared_ptr<SecretUnlockWatch> m_unlocks;
    std::shared_ptr<SecretServiceWatch> m_service;
};
