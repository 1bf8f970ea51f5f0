#include "Platform/SecretServiceBackend.h"

#include "Platform/KeyringPromptWindow.h"
#include "Platform/SecretJobThread.h"

#include <qt6keychain/keychain.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMap>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcSecretService, "nevrel.secretservice")

namespace {

const QString busName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Taking a prompt down: how long it waits for the prompt's window to show,
// how long it asks a window that shows to close, and how often it looks.
constexpr std::chrono::milliseconds promptShowWait{3000};
constexpr std::chrono::milliseconds promptCloseWait{20000};
constexpr std::chrono::milliseconds promptPoll{100};

using Attributes = QMap<QString, QString>;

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

int busTimeoutMs()
{
    return static_cast<int>(std::chrono::milliseconds(SecretServiceBackend::callTimeout).count());
}

// The Secret Service is on the session bus (qtkeychain may be using another
// store, such as KWallet, when it is not).
bool secretServiceRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(busName).value();
}

// No Secret Service is on the session bus, and the bus has none to start
// when asked for one (or there is no session bus at all).
bool secretServiceMissing()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return true;
    }
    if (bus.interface()->isServiceRegistered(busName).value()) {
        return false;
    }
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    return startable.isValid() && !startable.value().contains(busName);
}

struct Search {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

std::optional<Search> searchItems(const Attributes& attributes)
{
    static std::once_flag registered;
    std::call_once(registered, [] { qDBusRegisterMetaType<Attributes>(); });

    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, servicePath, serviceInterface, QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, busTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return std::nullopt;
    }
    return Search{qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)),
                  qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1))};
}

std::optional<Attributes> itemAttributes(const QDBusObjectPath& item)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, item.path(), propertiesInterface, QStringLiteral("Get"));
    call << itemInterface << QStringLiteral("Attributes");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, busTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    if (!value.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    return qdbus_cast<Attributes>(value.value<QDBusArgument>());
}

// Whether a collection of the Secret Service is locked; nothing when it
// cannot be told.
std::optional<bool> collectionLocked(const QDBusConnection& bus, const QString& collection)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, collection, propertiesInterface, QStringLiteral("Get"));
    call << collectionInterface << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(call, QDBus::Block, busTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toBool();
}

// The collection new items go to (the "default" alias), when it is locked:
// a write would have to unlock it.
std::optional<QDBusObjectPath> lockedDefaultCollection()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, servicePath, serviceInterface, QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, busTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QDBusObjectPath collection = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0));
    if (collection.path().isEmpty() || collection.path() == QStringLiteral("/")) {
        return std::nullopt;
    }
    return collectionLocked(QDBusConnection::sessionBus(), collection.path()).value_or(false)
               ? std::optional(collection)
               : std::nullopt;
}

// The collection an item of the Secret Service lies in; a collection is its
// own.
QString collectionOf(const QDBusObjectPath& object)
{
    static const QString collections = QStringLiteral("/org/freedesktop/secrets/collection/");
    const QString& path = object.path();
    if (!path.startsWith(collections)) {
        return path;
    }
    const qsizetype end = path.indexOf(QLatin1Char('/'), collections.size());
    return end < 0 ? path : path.left(end);
}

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

// What the Secret Service holds for (service, account) after qtkeychain
// found nothing, or after it removed the item: itemNotFound only when no
// item, locked or not, is left.
SecretStatus confirmAbsent(const QString& service, const QString& account)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        return SecretStatus::unavailable;
    }
    if (!secretServiceRunning()) {
        return SecretStatus::itemNotFound;
    }
    const auto search = searchItems({{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    if (!search) {
        return SecretStatus::unavailable;
    }
    if (!search->locked.isEmpty()) {
        return SecretStatus::locked;
    }
    return search->unlocked.isEmpty() ? SecretStatus::itemNotFound : SecretStatus::failed;
}

bool isUtf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(data);
    return !decoder.hasError();
}

// Outcomes after which the call may have gone to a Secret Service that is
// no longer there. A locked keyring, a refusal or a missing item are real
// answers of the service and are never asked twice (an unlock prompt the
// person dismissed must not come back at once).
bool mayBeStaleConnection(SecretStatus status)
{
    return status == SecretStatus::failed || status == SecretStatus::unavailable;
}

// The unique bus name of the Secret Service answering now; empty when none
// owns the name.
QString serviceInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return {};
    }
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(busName);
    return owner.isValid() ? owner.value() : QString();
}

// libsecret, which qtkeychain loads at run time, keeps one connection to the
// Secret Service for the whole process, with the session every secret
// travels in. A restarted service knows neither that session nor anything
// else of the old one, so each later call fails ("The session wrapping the
// secret does not exist") while the service itself answers, and libsecret
// does not notice. The process therefore remembers which instance of the
// service (its unique name on the bus) that connection belongs to.
struct ConnectedInstance {
    std::mutex lock; // guards name and called
    // Empty until a call found the service running (a first call may start
    // it through the bus).
    QString name;
    bool called = false;
};

ConnectedInstance& connectedInstance()
{
    static ConnectedInstance instance;
    return instance;
}

// Drops libsecret's connection; its next call connects afresh, opens a new
// session and looks the collection up again. Nothing when qtkeychain works
// without libsecret.
void dropLibsecretConnection()
{
    using Disconnect = void (*)();
    static const auto disconnect =
        reinterpret_cast<Disconnect>(QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (disconnect != nullptr) {
        disconnect();
    }
}

} // namespace

// The callers' waits for their jobs' answers, and whether they are over;
// the unlock prompt of the backend and what the person answered.
struct SecretServiceBackend::Waits {
    // The backend's own connection to the session bus for its prompts: a
    // prompt belongs to the connection that asked for it, and the answer
    // comes there. Unlike the process's shared connection, it hands over
    // signals before the main thread's event loop has turned.
    QString promptBus;

    std::mutex lock; // guards everything below but `unlocked`
    std::condition_variable answered;
    bool abandoned = false;
    // The unlock prompt the backend showed and nobody answered yet; empty
    // when none is open.
    QString prompt;
    // The collections that prompt unlocks.
    QStringList promptCollections;
    // No other program's prompt could wait ahead of it when it was asked
    // for: the first prompt window to show is its own, and may be taken
    // down.
    bool promptWindowOurs = false;
    // The answer to the prompt last shown: whether it was dismissed.
    std::optional<bool> promptDismissed;
    // The person dismissed an unlock prompt: no other one is shown until a
    // keyring has been unlocked, or the person asks for it.
    bool declined = false;
    // The end of the process: nobody answers a prompt any more.
    bool noPrompts = false;
    // A call found a locked item; the next unlock is told.
    bool waitingForUnlock = false;
    // A call did not reach the Secret Service; the next one to come up on
    // the bus is told.
    bool waitingForService = false;

    std::mutex handlerLock; // guards unlocked
    std::function<void()> unlocked;
};

namespace {

// Lives on the job thread: shows the backend's unlock prompt and takes its
// answer, and follows keyrings being unlocked. Both come as signals of the
// Secret Service, which only an object with an event loop receives.
class UnlockWatch
    : public QObject
    , protected QDBusContext {
    Q_OBJECT

public:
    UnlockWatch(std::shared_ptr<SecretServiceBackend::Waits> waits, QObject* parent)
        : QObject(parent)
        , m_waits(std::move(waits))
    {
        // The slots' argument types are found by their names; a process
        // that has not used them yet has not registered those names.
        qRegisterMetaType<QDBusObjectPath>();
        qRegisterMetaType<QDBusVariant>();
        if (!bus().connect(busName, servicePath, serviceInterface, QStringLiteral("CollectionChanged"), this,
                           SLOT(collectionChanged(QDBusObjectPath)))) {
            qCWarning(lcSecretService).noquote() << "Secret Service: keyrings unlocked elsewhere cannot be followed";
        }
        auto* appearing = new QDBusServiceWatcher(busName, bus(), QDBusServiceWatcher::WatchForRegistration, this);
        connect(appearing, &QDBusServiceWatcher::serviceRegistered, this, &UnlockWatch::serviceRegistered);
    }

    // Asks the Secret Service to show `prompt`; its answer goes to the waits.
    void show(const QString& prompt)
    {
        // The answer comes to this connection alone; it is taken from
        // whoever owns the service's name when it comes (see completed).
        bus().connect(QString(), prompt, promptInterface, QStringLiteral("Completed"), this,
                      SLOT(completed(bool, QDBusVariant)));
        QDBusMessage call = QDBusMessage::createMethodCall(busName, prompt, promptInterface, QStringLiteral("Prompt"));
        // No window of ours to stand on: the prompt is a window of its own.
        call << QString();
        if (!bus().callWithCallback(call, this, SLOT(shown()), SLOT(notShown(QDBusError)), busTimeoutMs())) {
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
        QString prompt;
        {
            const std::lock_guard guard(m_waits->lock);
            prompt = m_waits->prompt;
        }
        answer(prompt, std::nullopt);
    }

    void completed(bool dismissed, const QDBusVariant& result)
    {
        Q_UNUSED(result)
        if (message().service() != serviceInstance()) {
            return;
        }
        answer(message().path(), dismissed);
    }

    void collectionChanged(const QDBusObjectPath& collection)
    {
        {
            const std::lock_guard guard(m_waits->lock);
            if (!m_waits->waitingForUnlock && !m_waits->declined && m_waits->prompt.isEmpty()) {
                return;
            }
        }
        if (collectionLocked(bus(), collection.path()).value_or(true)) {
            return;
        }
        QString unneeded;
        bool windowOurs = false;
        {
            const std::lock_guard guard(m_waits->lock);
            m_waits->declined = false;
            m_waits->waitingForUnlock = false;
            // Unlocked elsewhere while our prompt waits for the same keyring:
            // the waiting call goes on, and the prompt is of no use any more.
            if (!m_waits->prompt.isEmpty() && m_waits->promptCollections.contains(collection.path())) {
                unneeded = std::exchange(m_waits->prompt, QString());
                windowOurs = m_waits->promptWindowOurs;
                m_waits->promptDismissed = false;
            }
        }
        if (!unneeded.isEmpty()) {
            m_waits->answered.notify_all();
            if (windowOurs) {
                takeDownPromptWindow();
            }
        }
        tellUnlocked();
    }

    // A Secret Service came up (started by the person, or restarted) after
    // a call could not reach one.
    void serviceRegistered()
    {
        {
            const std::lock_guard guard(m_waits->lock);
            if (!std::exchange(m_waits->waitingForService, false)) {
                return;
            }
        }
        qCInfo(lcSecretService).noquote() << "Secret Service: a keyring service came up on the session bus";
        tellUnlocked();
    }

private:
    QDBusConnection bus() const { return QDBusConnection(m_waits->promptBus); }

    void tellUnlocked()
    {
        const std::lock_guard guard(m_waits->handlerLock);
        if (m_waits->unlocked) {
            m_waits->unlocked();
        }
    }

    // `dismissed` is none when the prompt never showed.
    void answer(const QString& prompt, std::optional<bool> dismissed)
    {
        bus().disconnect(QString(), prompt, promptInterface, QStringLiteral("Completed"), this,
                         SLOT(completed(bool, QDBusVariant)));
        {
            const std::lock_guard guard(m_waits->lock);
            if (prompt.isEmpty() || m_waits->prompt != prompt) {
                return;
            }
            m_waits->prompt.clear();
            m_waits->promptDismissed = dismissed.value_or(true);
            if (dismissed.value_or(false)) {
                m_waits->declined = true;
            }
        }
        m_waits->answered.notify_all();
    }

    const std::shared_ptr<SecretServiceBackend::Waits> m_waits;
};

} // namespace

SecretServiceBackend::SecretServiceBackend(SecretJobThread& jobs)
    : m_jobs(jobs)
    , m_waits(std::make_shared<Waits>())
{
    m_waits->promptBus = QStringLiteral("nevrel-secret-prompts-%1").arg(quintptr(this), 0, 16);
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_waits->promptBus);
    // Made and destroyed on the job thread, where its signals arrive.
    QMetaObject::invokeMethod(
        &m_jobs.context(), [this, waits = m_waits] { m_watch = new UnlockWatch(waits, &m_jobs.context()); },
        Qt::BlockingQueuedConnection);
}

SecretServiceBackend::~SecretServiceBackend()
{
    setUnlockedHandler({});
    if (m_watch) {
        m_watch->deleteLater();
    }
    QDBusConnection::disconnectFromBus(m_waits->promptBus);
}

namespace {

} // namespace

void SecretServiceBackend::abandon()
{
    QString prompt;
    bool windowOurs = false;
    {
        const std::lock_guard guard(m_waits->lock);
        m_waits->abandoned = true;
        prompt = std::exchange(m_waits->prompt, QString());
        windowOurs = m_waits->promptWindowOurs;
    }
    m_waits->answered.notify_all();
    if (!prompt.isEmpty() && windowOurs) {
        takeDownPromptWindow();
    }
}

void SecretServiceBackend::stopPrompting()
{
    QString prompt;
    bool windowOurs = false;
    {
        const std::lock_guard guard(m_waits->lock);
        m_waits->noPrompts = true;
        prompt = std::exchange(m_waits->prompt, QString());
        windowOurs = m_waits->promptWindowOurs;
        if (!prompt.isEmpty()) {
            m_waits->promptDismissed = true;
        }
    }
    m_waits->answered.notify_all();
    if (!prompt.isEmpty() && windowOurs) {
        takeDownPromptWindow();
    }
}

void SecretServiceBackend::allowPromptAgain()
{
    const std::lock_guard guard(m_waits->lock);
    m_waits->declined = false;
}

void SecretServiceBackend::setUnlockedHandler(std::function<void()> unlocked)
{
    const std::lock_guard guard(m_waits->handlerLock);
    m_waits->unlocked = std::move(unlocked);
}

bool SecretServiceBackend::serviceMissing()
{
    return secretServiceMissing();
}

std::optional<SecretStatus> SecretServiceBackend::unlockFor(const QString& service, const QString& account,
                                                            bool writing)
{
    if (!secretServiceRunning()) {
        return std::nullopt;
    }
    const auto search = searchItems({{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    if (!search) {
        return std::nullopt;
    }
    // The collections to unlock, each once: the keyring asks once for each
    // object it is given, also for two items of one collection.
    QStringList collections;
    for (const QDBusObjectPath& item : std::as_const(search->locked)) {
        collections.append(collectionOf(item));
    }
    if (writing) {
        // libsecret would unlock it with a prompt of its own.
        if (const auto collection = lockedDefaultCollection()) {
            collections.append(collection->path());
        }
    }
    collections.removeDuplicates();
    if (collections.isEmpty()) {
        return std::nullopt;
    }
    QList<QDBusObjectPath> locked;
    for (const QString& collection : std::as_const(collections)) {
        locked.append(QDBusObjectPath(collection));
    }
    {
        const std::lock_guard guard(m_waits->lock);
        if (m_waits->abandoned) {
            return SecretStatus::unavailable;
        }
        m_waits->waitingForUnlock = true;
        // A person who said no is not asked again until the keyring opens;
        // nor while the last prompt still waits for an answer, nor once the
        // process ends.
        if (m_waits->declined || !m_waits->prompt.isEmpty() || m_waits->noPrompts) {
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
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, servicePath, serviceInterface, QStringLiteral("Unlock"));
    call << QVariant::fromValue(locked);
    const QDBusMessage reply = QDBusConnection(m_waits->promptBus).call(call, QDBus::Block, busTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return std::nullopt;
    }
    const QString prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
    if (prompt.isEmpty() || prompt == QStringLiteral("/")) {
        // Unlocked without asking.
        return std::nullopt;
    }
    auto* watch = static_cast<UnlockWatch*>(m_watch.data());
    {
        const std::lock_guard guard(m_waits->lock);
        if (m_waits->abandoned || watch == nullptr) {
            return SecretStatus::unavailable;
        }
        if (m_waits->noPrompts) {
            return SecretStatus::locked;
        }
        m_waits->prompt = prompt;
        m_waits->promptCollections = collections;
        m_waits->promptWindowOurs = windowOurs;
        m_waits->promptDismissed.reset();
    }
    QMetaObject::invokeMethod(
        watch, [watch, prompt] { watch->show(prompt); }, Qt::QueuedConnection);
    std::unique_lock guard(m_waits->lock);
    const bool answered = m_waits->answered.wait_for(
        guard, callTimeout, [&] { return m_waits->promptDismissed.has_value() || m_waits->abandoned; });
    if (!answered || !m_waits->promptDismissed.has_value()) {
        // Not answered in time: the prompt stays until the person answers
        // it (or the process ends), and no second one joins it.
        return SecretStatus::unavailable;
    }
    return *m_waits->promptDismissed ? std::optional(SecretStatus::locked) : std::nullopt;
}

bool SecretServiceBackend::followRestart()
{
    const QString current = serviceInstance();
    ConnectedInstance& connected = connectedInstance();
    const std::lock_guard guard(connected.lock);
    const bool connectedBefore = std::exchange(connected.called, true);
    if (current.isEmpty() || connected.name == current) {
        return false;
    }
    const QString previous = std::exchange(connected.name, current);
    if (!connectedBefore) {
        // No call has been made yet; the first one connects to this instance.
        return false;
    }
    // Queued ahead of the next job on the one thread every job runs on.
    QMetaObject::invokeMethod(
        &m_jobs.context(), [] { dropLibsecretConnection(); }, Qt::QueuedConnection);
    if (!previous.isEmpty()) {
        qCInfo(lcSecretService).noquote()
            << QStringLiteral("Secret Service: the service was restarted \u2013 connecting to it again");
    }
    return true;
}

SecretServiceBackend::JobResult SecretServiceBackend::run(const std::function<QKeychain::Job*()>& makeJob)
{
    followRestart();
    JobResult result = runOnce(makeJob);
    // Restarted while the call ran (or started by it through the bus): the
    // call went to the old instance; once more on a new connection.
    if (mayBeStaleConnection(result.status) && followRestart()) {
        result = runOnce(makeJob);
    }
    if (mayBeStaleConnection(result.status)) {
        const std::lock_guard guard(m_waits->lock);
        m_waits->waitingForService = true;
    }
    return result;
}

SecretServiceBackend::JobResult SecretServiceBackend::runOnce(const std::function<QKeychain::Job*()>& makeJob)
{
    // The job may only start, or answer, after the caller has given up
    // waiting, so `makeJob` must own everything it uses and the answer goes
    // to a place the job shares.
    const std::shared_ptr<Waits> waits = m_waits;
    auto answer = std::make_shared<std::optional<JobResult>>();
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
                JobResult outcome{statusOf(done->error()), {}};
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
    // An unlock prompt keeps the job waiting as long as nobody answers it;
    // the end of the process does not wait for that.
    if (!waits->answered.wait_for(guard, callTimeout, [&] { return answer->has_value() || waits->abandoned; }) ||
        !answer->has_value()) {
        return {};
    }
    return std::move(**answer);
}

SecretRead SecretServiceBackend::read(const QString& service, const QString& account)
{
    // The unlock prompt is ours, not the job's, so that the process can
    // take it down and knows when the person said no.
    if (const std::optional<SecretStatus> refused = unlockFor(service, account, false)) {
        return {*refused, std::nullopt};
    }
    const JobResult result = run([service, account] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (result.status == SecretStatus::success) {
        return {SecretStatus::success, result.data};
    }
    if (result.status == SecretStatus::itemNotFound) {
        return {confirmAbsent(service, account), std::nullopt};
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
    const JobResult result = run([service, account] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (result.status != SecretStatus::success && result.status != SecretStatus::itemNotFound) {
        return result.status;
    }
    // A locked item is skipped without an error; make sure it is gone.
    const SecretStatus left = confirmAbsent(service, account);
    return left == SecretStatus::itemNotFound ? result.status : left;
}

SecretAccounts SecretServiceBackend::accounts(const QString& service)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        return {SecretStatus::unavailable, {}};
    }
    if (!secretServiceRunning()) {
        return {SecretStatus::success, {}};
    }
    const auto search = searchItems({{QStringLiteral("server"), service}});
    if (!search) {
        return {SecretStatus::unavailable, {}};
    }
    if (!search->locked.isEmpty()) {
        return {SecretStatus::locked, {}};
    }
    SecretAccounts listed{SecretStatus::success, {}};
    for (const QDBusObjectPath& item : search->unlocked) {
        const auto attributes = itemAttributes(item);
        if (!attributes) {
            return {SecretStatus::unavailable, {}};
        }
        const QString account = attributes->value(QStringLiteral("user"));
        // One account may have a text and a binary item; list it once.
        if (attributes->contains(QStringLiteral("user")) && !listed.accounts.contains(account)) {
            listed.accounts.append(account);
        }
    }
    return listed;
}

#include "SecretServiceBackend.moc"
