#pragma once

#include "Services/SecretPresence.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The secret operations the settings store needs, addressed by service and
// account. The application uses the keychain store behind it; tests put a
// counting or failing one in its place.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Nothing when there is no secret or the secrets cannot be read.
    virtual std::optional<QString> string(const QString& service, const QString& account) = 0;
    // False when the secret could not be stored.
    virtual bool set(const QString& value, const QString& service, const QString& account) = 0;
    // Stores the secret and answers whether the keychain holds it now:
    // later, on this thread, and only while `context` exists. A refused
    // secret changes nothing; what was stored before stays. Saves the user
    // sees go through here, so a refusal reaches the place they acted.
    using StoreDone = std::function<void(bool stored)>;
    virtual void store(const QString& value, const QString& service, const QString& account, QObject* context,
                       StoreDone done)
    {
        answerLater(context, std::move(done), set(value, service, account));
    }
    virtual void remove(const QString& service, const QString& account) = 0;

    // Where the secret as `string` reads it stands with the keychain: held
    // there, on its way, or refused by the last write that carried it (it
    // stays in memory and goes with the next write). A store that writes
    // when asked holds everything `set` accepted.
    enum class WriteState { stored, pending, refused };
    virtual WriteState writeState(const QString& service, const QString& account)
    {
        Q_UNUSED(service)
        Q_UNUSED(account)
        return WriteState::stored;
    }
    // Sorted; empty when the secrets cannot be read.
    virtual QStringList accounts(const QString& service) = 0;

    // Whether the secret is there. Only a store that can tell an unreadable
    // store from a missing secret answers notFound; this default cannot and
    // never does, so no caller drops data on a guess.
    virtual SecretPresence presence(const QString& service, const QString& account)
    {
        return string(service, account) ? SecretPresence::found : SecretPresence::unreadable;
    }
    // Lets the next call read the secrets afresh when they could not be
    // read so far (a keyring unlocked meanwhile, a secret service that came
    // up after the application).
    virtual void retryUnreadable() { }
    // The secrets cannot be read or written because no keyring service runs
    // on the desktop (rather than because the keyring is locked), also one
    // that went away after the start: unlocking cannot help, starting one
    // can.
    virtual bool serviceMissing() const { return false; }

protected:
    static void answerLater(QObject* context, StoreDone done, bool stored)
    {
        if (!context || !done) {
            return;
        }
        QMetaObject::invokeMethod(
            context, [done = std::move(done), stored] { done(stored); }, Qt::QueuedConnection);
    }
};
