#include "Platform/SecretUnlockPrompt.h"

#include "Platform/KeyringPromptWindow.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

// Lives on the job thread: asks the Secret Service to show a prompt and
// takes its answer, which comes as a signal, which only an object with an
// event loop receives.
class SecretPromptAnswers
    : public QObject
    , protected QDBusContext {
    Q_OBJECT

public:
    SecretPromptAnswers(std::shared_ptr<SecretUnlockPrompt> prompt, QObject* parent)
        : QObject(parent)
        , m_prompt(std::move(prompt))
    {
        // The slot's argument types are found by their names; a process
        // that has not used them yet has not registered those names.
        qRegisterMetaType<QDBusVariant>();
    }

    void show(const QString& prompt)
    {
        // The answer comes to this connection alone; it is taken from
        // whoever owns the service's name when it comes (see completed).
        bus().connect(QString(), prompt, SecretServiceBus::promptInterface(), QStringLiteral("Completed"), this,
                      SLOT(completed(bool, QDBusVariant)));
        QDBusMessage call = QDBusMessage::createMethodCall(
            SecretServiceBus::busName(), prompt, SecretServiceBus::promptInterface(), QStringLiteral("Prompt"));
        // No window of ours to stand on: the prompt is a window of its own.
        call << QString();
        if (!bus().callWithCallback(call, this, SLOT(shown()), SLOT(notShown(QDBusError)),
                                    SecretServiceBus::callTimeoutMs())) {
            answer(prompt, std::nullopt);
        }
    }

private slots:
    void shown() { }

    // The prompt could not be shown; the keyring stays locked, and nobody
    // said no.
    void notShown(const QDBusError& error)
    {
        qCWarning(lcSecretService).noquote()
            << QStringLiteral("Secret Service: the unlock prompt could not be shown (%1)").arg(error.name());
        answer(m_prompt->openPrompt(), std::nullopt);
    }

    void completed(bool dismissed, const QDBusVariant& result)
    {
        Q_UNUSED(result)
        if (message().service() != SecretServiceBus::instance()) {
            return;
        }
        answer(message().path(), dismissed);
    }

private:
    QDBusConnection bus() const { return QDBusConnection(m_prompt->m_bus); }

    void answer(const QString& prompt, std::optional<bool> dismissed)
    {
        bus().disconnect(QString(), prompt, SecretServiceBus::promptInterface(), QStringLiteral("Completed"), this,
                         SLOT(completed(bool, QDBusVariant)));
        m_prompt->answer(prompt, dismissed);
    }

    const std::shared_ptr<SecretUnlockPrompt> m_prompt;
};

namespace {

// Taking a prompt down: how long it waits for a prompt window to show, how
// long it asks the windows that show to close, and how often it looks.
constexpr std::chrono::milliseconds promptShowWait{3000};
constexpr std::chrono::milliseconds promptCloseWait{20000};
constexpr std::chrono::milliseconds promptPoll{100};
// How long the service may take to answer a ping while a prompt is taken
// down.
constexpr int pingTimeoutMs = 5000;

} // namespace

SecretUnlockPrompt::SecretUnlockPrompt(QString bus)
    : m_bus(std::move(bus))
{
}

std::shared_ptr<SecretUnlockPrompt> SecretUnlockPrompt::start(SecretJobThread& jobs, QString bus)
{
    auto prompt = std::make_shared<SecretUnlockPrompt>(std::move(bus));
    QMetaObject::invokeMethod(
        &jobs.context(), [&jobs, prompt] { prompt->m_answers = new SecretPromptAnswers(prompt, &jobs.context()); },
        Qt::BlockingQueuedConnection);
    return prompt;
}

void SecretUnlockPrompt::stop()
{
    if (m_answers) {
        m_answers->deleteLater();
    }
}

std::optional<SecretStatus> SecretUnlockPrompt::unlock(const QStringList& collections)
{
    {
        const std::lock_guard guard(m_lock);
        if (m_abandoned) {
            return SecretStatus::unavailable;
        }
        // A person who said no is not asked again until the keyring opens;
        // nor while the last prompt still waits for an answer, nor once the
        // process ends.
        if (m_declined || !m_prompt.isEmpty() || m_noPrompts) {
            return SecretStatus::locked;
        }
    }
    // Another program's prompt is up: the person is asked already, and its
    // unlock is ours too (followed through CollectionChanged). Ours would
    // only wait behind it, and could not be told from it.
    if (!KeyringPromptWindow::shown().isEmpty()) {
        return SecretStatus::locked;
    }
    QList<QDBusObjectPath> locked;
    for (const QString& collection : collections) {
        locked.append(QDBusObjectPath(collection));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(SecretServiceBus::busName(), SecretServiceBus::servicePath(),
                                                       SecretServiceBus::serviceInterface(), QStringLiteral("Unlock"));
    call << QVariant::fromValue(locked);
    const QDBusMessage reply = QDBusConnection(m_bus).call(call, QDBus::Block, SecretServiceBus::callTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return std::nullopt;
    }
    const QString prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
    if (prompt.isEmpty() || prompt == QStringLiteral("/")) {
        // Unlocked without asking.
        return std::nullopt;
    }
    auto* answers = static_cast<SecretPromptAnswers*>(m_answers.data());
    {
        const std::lock_guard guard(m_lock);
        if (m_abandoned || answers == nullptr) {
            return SecretStatus::unavailable;
        }
        if (m_noPrompts) {
            return SecretStatus::locked;
        }
        m_prompt = prompt;
        m_promptCollections = collections;
        m_promptDismissed.reset();
    }
    QMetaObject::invokeMethod(
        answers, [answers, prompt] { answers->show(prompt); }, Qt::QueuedConnection);
    std::unique_lock guard(m_lock);
    const bool answered = m_answered.wait_for(guard, SecretServiceBus::callTimeout,
                                              [&] { return m_promptDismissed.has_value() || m_abandoned; });
    if (!answered || !m_promptDismissed.has_value()) {
        // Not answered in time: the prompt stays until the person answers
        // it (or the process ends), and no second one joins it.
        return SecretStatus::unavailable;
    }
    return *m_promptDismissed ? std::optional(SecretStatus::locked) : std::nullopt;
}

bool SecretUnlockPrompt::abandoned()
{
    const std::lock_guard guard(m_lock);
    return m_abandoned;
}

void SecretUnlockPrompt::abandon()
{
    QString prompt;
    {
        const std::lock_guard guard(m_lock);
        m_abandoned = true;
        prompt = std::exchange(m_prompt, QString());
        followEnd(prompt);
    }
    m_answered.notify_all();
    if (!prompt.isEmpty()) {
        takeDown(prompt);
    }
}

void SecretUnlockPrompt::stopPrompting()
{
    QString prompt;
    {
        const std::lock_guard guard(m_lock);
        m_noPrompts = true;
        prompt = std::exchange(m_prompt, QString());
        if (!prompt.isEmpty()) {
            m_promptDismissed = true;
        }
        followEnd(prompt);
    }
    m_answered.notify_all();
    if (!prompt.isEmpty()) {
        takeDown(prompt);
    }
}

void SecretUnlockPrompt::allowAgain()
{
    const std::lock_guard guard(m_lock);
    m_declined = false;
}

bool SecretUnlockPrompt::waitsForAnUnlock()
{
    const std::lock_guard guard(m_lock);
    return m_declined || !m_prompt.isEmpty();
}

void SecretUnlockPrompt::unlockedElsewhere(const QString& collection)
{
    QString unneeded;
    {
        const std::lock_guard guard(m_lock);
        m_declined = false;
        // Unlocked elsewhere while our prompt waits for the same keyring:
        // the waiting call goes on, and the prompt is of no use any more.
        if (!m_prompt.isEmpty() && m_promptCollections.contains(collection)) {
            unneeded = std::exchange(m_prompt, QString());
            m_promptDismissed = false;
            followEnd(unneeded);
        }
    }
    if (!unneeded.isEmpty()) {
        m_answered.notify_all();
        takeDown(unneeded);
    }
}

void SecretUnlockPrompt::answer(const QString& prompt, std::optional<bool> dismissed)
{
    {
        const std::lock_guard guard(m_lock);
        if (!prompt.isEmpty() && prompt == m_takingDown) {
            m_takenDown = true;
        }
        if (prompt.isEmpty() || m_prompt != prompt) {
            return;
        }
        m_prompt.clear();
        m_promptDismissed = dismissed.value_or(true);
        if (dismissed.value_or(false)) {
            m_declined = true;
        }
    }
    m_answered.notify_all();
}

void SecretUnlockPrompt::followEnd(const QString& prompt)
{
    if (!prompt.isEmpty()) {
        m_takingDown = prompt;
        m_takenDown = false;
    }
}

QString SecretUnlockPrompt::openPrompt()
{
    const std::lock_guard guard(m_lock);
    return m_prompt;
}

// The keyring's prompt windows do not say whose they are, and the service
// cannot take one down (see KeyringPromptWindow); what it does say is when
// the program's own prompt has ended: its Completed signal. So every prompt
// window that shows while the program's prompt is still open is asked to
// close, as its close button does, until that signal has come.
//
// A window that shows then is the program's own, or one of another program
// that asked just before it and whose window had not shown yet (the
// program's prompt waits behind it): the keyring shows its prompts one
// after the other, in the order they were asked for. The two cannot be told
// apart, and of the two it is the program's prompt that would outlive the
// program, with nobody to answer it; so that one goes too. A prompt still
// waiting behind another when the program ends never shows.
//
// A window that shows once the program's prompt has ended is another
// program's that asked later, and is left alone: the service sent the
// signal before it went on to that prompt, so a round trip to the service
// (promptEnded) brings the signal in first.
//
// The keyring's prompter does not always heed the first requests: right
// after the keyring was unlocked elsewhere, on a loaded desktop, its window
// stayed through seconds of requests, and a later one closed it at once.
// So a window is asked again until it has gone.
void SecretUnlockPrompt::takeDown(const QString& prompt)
{
    using Clock = std::chrono::steady_clock;
    const auto asked = Clock::now();
    auto lastShown = asked;
    QList<std::uint32_t> asking;
    for (;;) {
        if (answersTaken()) {
            break;
        }
        const QList<std::uint32_t> shown = KeyringPromptWindow::shown();
        const auto now = Clock::now();
        if (shown.isEmpty()) {
            // None shows (any more): the prompt never showed, or it ended
            // and the signal is late.
            if (now - lastShown >= promptShowWait) {
                break;
            }
            std::this_thread::sleep_for(promptPoll);
            continue;
        }
        lastShown = now;
        if (now - asked >= promptCloseWait) {
            qCWarning(lcSecretService).noquote() << "Secret Service: the unlock prompt could not be taken down";
            break;
        }
        const bool newWindow =
            std::any_of(shown.cbegin(), shown.cend(), [&](std::uint32_t window) { return !asking.contains(window); });
        if (newWindow) {
            if (promptEnded()) {
                break;
            }
            asking = shown;
        }
        KeyringPromptWindow::close(shown);
        std::this_thread::sleep_for(promptPoll);
    }
    const std::lock_guard guard(m_lock);
    if (m_takingDown == prompt) {
        m_takingDown.clear();
    }
}

bool SecretUnlockPrompt::promptEnded()
{
    // The service answers after everything it sent before: the Completed
    // signal of a prompt it ended, among others.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(SecretServiceBus::busName(), SecretServiceBus::servicePath(),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusConnection(m_bus).call(ping, QDBus::Block, pingTimeoutMs);
    return answersTaken();
}

bool SecretUnlockPrompt::answersTaken()
{
    // The signals that came are handed to the receiver on the job thread;
    // it takes what it was handed so far before this returns.
    QObject* answers = m_answers.data();
    if (answers != nullptr) {
        if (QThread::currentThread() == answers->thread()) {
            QCoreApplication::sendPostedEvents(answers);
        } else {
            QMetaObject::invokeMethod(
                answers, [] {}, Qt::BlockingQueuedConnection);
        }
    }
    const std::lock_guard guard(m_lock);
    return m_takenDown;
}

#include "SecretUnlockPrompt.moc"
