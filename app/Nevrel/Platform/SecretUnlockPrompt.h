#pragma once

#include "Platform/SecretBackend.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class SecretJobThread;
class SecretPromptAnswers;

// The Secret Service's own unlock prompt, shown and followed by the backend
// (qtkeychain would show one it can't take down), and what the person
// answered.
//
// A person who dismisses it is not asked again until a keyring is unlocked
// (unlockedElsewhere) or the person asks for it (allowAgain). While another
// program's prompt shows, none of ours joins it (that unlock is ours too).
// A prompt nobody waits for any more is taken down, as its close button
// does and never through the service (see KeyringPromptWindow), until the
// service says that the program's own prompt has ended; the keyring's
// prompt windows do not say whose they are (see takeDown).
//
// The prompt is asked for on the backend's own bus connection (`bus`): a
// prompt belongs to the connection that asked for it, and its answer comes
// there. Unlike the process's shared connection, it hands over signals
// before the main thread's event loop has turned. The answer is taken on
// the job thread by a receiver of this file (SecretPromptAnswers).
//
// Threads: unlock waits on the caller's thread (one at a time, see
// SecretBackend); abandon, stopPrompting and allowAgain may come from any
// other, also while unlock waits; waitsForAnUnlock and unlockedElsewhere
// come from the job thread. Taking a window down blocks the calling thread
// for up to some seconds. Held by a shared pointer: the receiver keeps it
// until it is gone from the job thread.
class SecretUnlockPrompt {
public:
    explicit SecretUnlockPrompt(QString bus);
    SecretUnlockPrompt(const SecretUnlockPrompt&) = delete;
    SecretUnlockPrompt& operator=(const SecretUnlockPrompt&) = delete;

    // Makes the receiver of the answers on the job thread (and deletes it
    // there, with the thread's context when the thread ends first); stop
    // deletes it after the owner is done.
    static std::shared_ptr<SecretUnlockPrompt> start(SecretJobThread& jobs, QString bus);
    void stop();

    // Shows the prompt that unlocks `collections` and waits for the answer.
    // Nothing when the call may go on; its outcome when it may not (the
    // prompt was dismissed, the person already said no, a prompt is still
    // open, or no prompt may be shown any more; unavailable when not
    // answered within SecretServiceBus::callTimeout or abandoned).
    std::optional<SecretStatus> unlock(const QStringList& collections);

    bool abandoned();
    // For the end of the process: unlock answers unavailable, at once also
    // when it waits; a prompt still open is taken down.
    void abandon();
    // For the end of the process, when secrets may still be written: a
    // prompt still open is taken down (its unlock answers locked), and no
    // unlock shows one any more.
    void stopPrompting();
    // The person asks to unlock: the next unlock shows the prompt again.
    void allowAgain();

    // The person said no, or a prompt is open: an unlock elsewhere matters.
    bool waitsForAnUnlock();
    // A collection was unlocked elsewhere: the person may be asked again,
    // and an open prompt for it lets its unlock go on and is taken down.
    void unlockedElsewhere(const QString& collection);

private:
    friend class SecretPromptAnswers;

    // From the receiver: `dismissed` is none when the prompt never showed.
    void answer(const QString& prompt, std::optional<bool> dismissed);
    QString openPrompt();
    // Under m_lock, as the open prompt is given up: its end is followed.
    void followEnd(const QString& prompt);
    // Takes down the prompt windows that show until the given-up prompt
    // has ended.
    void takeDown(const QString& prompt);
    // Whether the given-up prompt has ended, asked of the service.
    bool promptEnded();
    // Whether the given-up prompt has ended, as far as its signal came.
    bool answersTaken();

    const QString m_bus;
    // Lives on the job thread; set once by start.
    QPointer<QObject> m_answers;

    std::mutex m_lock; // guards everything below
    std::condition_variable m_answered;
    bool m_abandoned = false;
    // The prompt shown and not answered yet; empty when none is open.
    QString m_prompt;
    // The collections that prompt unlocks.
    QStringList m_promptCollections;
    // The answer to the prompt last shown: whether it was dismissed.
    std::optional<bool> m_promptDismissed;
    // The person dismissed a prompt: no other one is shown until a keyring
    // has been unlocked, or the person asks for it.
    bool m_declined = false;
    // The end of the process: nobody answers a prompt any more.
    bool m_noPrompts = false;
    // The prompt given up and being taken down, and whether the service
    // has said that it ended.
    QString m_takingDown;
    bool m_takenDown = false;
};
