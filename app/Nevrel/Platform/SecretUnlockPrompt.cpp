#include "Platform/SecretUnlockPrompt.h"

#include "Platform/KeyringPromptWindow.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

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

// Taking a prompt down: how long it waits for the prompt's window to show,
// how long it asks a window that shows to close, and how often it looks.
constexpr std::chrono::milliseconds promptShowWait{3000};
constexpr std::chrono::milliseconds promptCloseWait{20000};
constexpr std::chrono::milliseconds promptPoll{100};

// The prompt is the Secret Service's window; once nobody waits for its
// answer, it must not stay on the screen. Never through Prompt.Dismiss (see
// KeyringPromptWindow): its window is asked to close, which the keyring
// takes for a cancel, until it has gone. A prompt just asked for may not
// show yet; one that never shows is left alone, and so is a prompt of
// another program that shows once ours has gone.
//
// The keyring's prompt windows do not say whose they are (the prompter
// takes no caller's window), so a window is only taken down when no other
// program's prompt can be waiting ahead of ours (see
// otherPromptMayWaitAhead); else it stays on the screen, whoever's it is.
//
// The keyring's prompter does not always heed the first requests: right
// after the keyring was unlocked elsewhere, on a loaded desktop, its window
// stayed through seconds of requests, and a later one closed it at once.
// So the window that showed is asked again until it has gone, for longer
// than it is waited for to show.
void takeDownPromptWindow()
{
    using Clock = std::chrono::steady_clock;
    const auto asked = Clock::now();
    QList<std::uint32_t> ours;
    Clock::time_point closeBy;
    for (;;) {
        const QList<std::uint32_t> shown = KeyringPromptWindow::shown();
        const auto now = Clock::now();
        if (ours.isEmpty()) {
            if (shown.isEmpty()) {
                if (now - asked >= promptShowWait) {
                    return;
                }
                std::this_thread::sleep_for(promptPoll);
                continue;
            }
            ours = shown;
            closeBy = now + promptCloseWait;
        }
        const bool showsStill =
            std::any_of(ours.cbegin(), ours.cend(), [&](std::uint32_t window) { return shown.contains(window); });
        if (!showsStill) {
            return;
        }
        if (now >= closeBy) {
            qCWarning(lcSecretService).noquote() << "Secret Service: the unlock prompt could not be taken down";
            return;
        }
        KeyringPromptWindow::close(ours);
        std::this_thread::sleep_for(promptPoll);
    }
}

// Whether another program's unlock prompt may wait at the keyring ahead of
// one asked for now: a prompt window shows, or the keyring's prompter runs
// (it shows a prompt, is about to, or has just shown one). The keyring
// shows its prompts one after the other, and a window shows nothing of
// whose prompt it is.
bool otherPromptMayWaitAhead()
{
    static const QString prompter = QStringLiteral("org.gnome.keyring.SystemPrompter");
    QDBusConnection bus = QDBusConnection::sessionBus();
    return !KeyringPromptWindow::shown().isEmpty() ||
           (bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(prompter).value());
}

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
    // only wait behind it.
    if (!KeyringPromptWindow::shown().isEmpty()) {
        return SecretStatus::locked;
    }
    // Asked before the request: a prompt asked for after it waits behind
    // ours.
    const bool windowOurs = !otherPromptMayWaitAhead();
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
        m_promptWindowOurs = windowOurs;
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
    bool windowOurs = false;
    {
        const std::lock_guard guard(m_lock);
        m_abandoned = true;
        prompt = std::exchange(m_prompt, QString());
        windowOurs = m_promptWindowOurs;
    }
    m_answered.notify_all();
    if (!prompt.isEmpty() && windowOurs) {
        takeDownPromptWindow();
    }
}

void SecretUnlockPrompt::stopPrompting()
{
    QString prompt;
    bool windowOurs = false;
    {
        const std::lock_guard guard(m_lock);
        m_noPrompts = true;
        prompt = std::exchange(m_prompt, QString());
        windowOurs = m_promptWindowOurs;
        if (!prompt.isEmpty()) {
            m_promptDismissed = true;
        }
    }
    m_answered.notify_all();
    if (!prompt.isEmpty() && windowOurs) {
        takeDownPromptWindow();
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
    bool windowOurs = false;
    {
        const std::lock_guard guard(m_lock);
        m_declined = false;
        // Unlocked elsewhere while our prompt waits for the same keyring:
        // the waiting call goes on, and the prompt is of no use any more.
        if (!m_prompt.isEmpty() && m_promptCollections.contains(collection)) {
            unneeded = std::exchange(m_prompt, QString());
            windowOurs = m_promptWindowOurs;
            m_promptDismissed = false;
        }
    }
    if (!unneeded.isEmpty()) {
        m_answered.notify_all();
        if (windowOurs) {
            takeDownPromptWindow();
        }
    }
}

void SecretUnlockPrompt::answer(const QString& prompt, std::optional<bool> dismissed)
{
    {
        const std::lock_guard guard(m_lock);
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

QString SecretUnlockPrompt::openPrompt()
{
    const std::lock_guard guard(m_lock);
    return m_prompt;
}

#include "SecretUnlockPrompt.moc"
