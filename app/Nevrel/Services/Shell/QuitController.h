#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class KeychainSecretStore;
class SettingsStore;

// "Beenden" as the person chooses it. Ends the program at once when the
// keychain holds every secret as the program has it; else tells which
// changes it does not hold yet (a keyring locked meanwhile refused them)
// and lets the person unlock the keyring through its own prompt (the
// program then ends once they are written), end without them, or stay.
// Where no keyring service runs, it says so and offers no unlock; a
// service started while it asks takes the changes, and the program ends.
// The session's request to end (a signal) does not come here: it ends the
// program without asking. Main thread only; shows nothing itself.
class QuitController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        KeychainSecretStore& secrets;
        SettingsStore& settings;
        // Ends the program.
        std::function<void()> quit;
    };

    enum class Answer { unlock, quitWithout, cancel };

    inline static const QString questionTitle = QStringLiteral("\u00C4nderungen nicht gespeichert");
    inline static const QString unlockButton = QStringLiteral("Entsperren \u2026");
    inline static const QString quitWithoutButton = QStringLiteral("Ohne sie beenden");
    inline static const QString cancelButton = QStringLiteral("Abbrechen");

    explicit QuitController(Environment environment, QObject* parent = nullptr);

    // "Beenden". A change whose write is still on its way counts as not
    // taken; the question then goes as soon as the keychain takes it, and
    // the program ends.
    void requestQuit();
    // The person's answer to the question.
    void answer(Answer answer);

    // The changes the keychain does not hold yet, one line each, in German;
    // empty when it holds everything.
    QStringList unsavedChanges() const;
    // The question's text, naming `unsavedChanges`.
    QString questionText() const;
    // Whether the question offers to unlock the keyring: not where no
    // keyring service runs, which nothing can unlock.
    bool offersUnlock() const;
    // The keyring is being unlocked for the quit; the program ends once the
    // changes are written.
    bool unlocking() const { return m_unlocking; }

signals:
    // The question is to be shown (again, after an unlock that did not
    // let the changes through).
    void questionNeeded();

private:
    // After the keychain answered: quits when everything is written,
    // asks again when the unlock did not help.
    void keychainAnswered();

    Environment m_env;
    bool m_unlocking = false;
    // The question is on the screen, unanswered.
    bool m_asking = false;
    // What the question on the screen offers.
    bool m_askedWithUnlock = true;
};
