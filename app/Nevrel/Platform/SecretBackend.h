#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Outcome of one call into the place secrets are kept. Log lines show the
// number. Not found and duplicate carry the numbers keychains commonly use;
// the others are ours.
enum class SecretStatus : int {
    success = 0,
    itemNotFound = -25300,
    duplicateItem = -25299,
    // The secret exists but its keyring is locked and was not unlocked.
    locked = -25308,
    // No secret service answered (no session bus, no provider, time-out).
    unavailable = -25291,
    accessDenied = -25293,
    failed = -26276,
};

inline int statusCode(SecretStatus status)
{
    return static_cast<int>(status);
}

struct SecretRead {
    SecretStatus status = SecretStatus::failed;
    // Set only on success; may still be empty.
    std::optional<QByteArray> data;
};

struct SecretAccounts {
    SecretStatus status = SecretStatus::failed;
    QStringList accounts;
};

// One secret per (service, account), the way a desktop keyring keeps
// generic passwords. Calls are synchronous and may come from any thread,
// but never from two at once: the keychain store serialises them.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    virtual SecretRead read(const QString& service, const QString& account) = 0;
    // `add` may answer duplicateItem when the item exists, `update`
    // itemNotFound when it does not.
    virtual SecretStatus add(const QString& service, const QString& account, const QByteArray& data) = 0;
    virtual SecretStatus update(const QString& service, const QString& account, const QByteArray& data) = 0;
    virtual SecretStatus remove(const QString& service, const QString& account) = 0;
    // The account names of every item of the service; success with an empty
    // list (or itemNotFound) when there is none.
    virtual SecretAccounts accounts(const QString& service) = 0;
    // For the end of the process: a call still waiting for its answer (an
    // unlock prompt nobody answers) returns unavailable at once, and so does
    // every later call. An unlock prompt of the backend still on screen is
    // taken down.
    virtual void abandon() { }
    // For the end of the process too, when secrets may still be written: an
    // unlock prompt of the backend still on screen is taken down (its call
    // answers locked), and no call shows one any more; a call that needs an
    // unlock answers locked at once, the others go on as before.
    virtual void stopPrompting() { }
    // The person asks to unlock: the next call that finds its keyring
    // locked shows the unlock prompt again, also after a prompt was
    // dismissed.
    virtual void allowPromptAgain() { }
    // Calls `unlocked`, on a thread of the backend's, when a keyring that a
    // call found locked has been unlocked since (by the person, anywhere on
    // the desktop), or when a keyring service came up on the desktop after
    // a call could not reach one: secrets that could not be read or written
    // may be now. An empty function stops the calls; once it returns, none is under
    // way. Like abandon, stopPrompting and allowPromptAgain, it may be
    // called from another thread while a call runs.
    virtual void setUnlockedHandler(std::function<void()> /*unlocked*/) { }
    // After a call could not reach the secrets: whether that is because no
    // keyring service runs on the desktop, and none can be started there
    // (rather than a locked keyring). Unlocking cannot help then; one that
    // comes up later is told to the unlocked handler like an unlock.
    virtual bool serviceMissing() { return false; }
};
