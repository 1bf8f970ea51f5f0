#include "App/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcInstance, "nevrel.app")

// How long a start waits for another one to decide (that one may be making
// its application object meanwhile).
constexpr int startLockWaitMs = 10000;
// A copy that goes waits this long for a start that is deciding.
constexpr int releaseLockWaitMs = 1000;
// Calls the socket keeps waiting until the copy takes them.
constexpr int listenBacklog = 64;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_startLock(m_socketPath + QStringLiteral(".lock"))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::standardSocketPath()
{
    QString folder;
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt checks that the folder is the user's own and private.
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/nevrel/run");
        QDir().mkpath(folder);
        // Narrowed also when it was made before with a looser mode.
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    return QDir(folder).filePath(QStringLiteral("nevrel.sock"));
}

bool SingleInstance::lockStart()
{
    if (m_startLock.isLocked()) {
        return true;
    }
    if (m_startLock.tryLock(startLockWaitMs)) {
        return true;
    }
    qCWarning(lcInstance).noquote() << "The start lock" << m_startLock.fileName()
                                    << "stays taken; this start decides without it.";
    return false;
}

SingleInstance::Found SingleInstance::knock(const char* message, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        // Still connecting: a socket listens there, but its copy takes no
        // calls and its queue is full. Any other failure (no file, or a
        // file nobody listens on) means nobody holds the name.
        const bool waiting = socket.state() == QLocalSocket::ConnectingState;
        socket.abort();
        return waiting ? Found::unanswered : Found::nobody;
    }
    if (message != nullptr) {
        socket.write(message);
        socket.waitForBytesWritten(timeoutMs);
        socket.disconnectFromServer();
    } else {
        socket.abort();
    }
    return Found::answered;
}

SingleInstance::Start SingleInstance::begin(Holder holder, int timeoutMs)
{
    lockStart();
    if (holder == Holder::takeOver) {
        // The copy that still holds the name is on its way out; asking it
        // to show itself would leave the user with none.
        m_decided = true;
        return Start::first;
    }
    switch (knock(showMessage, timeoutMs)) {
    case Found::nobody:
        m_decided = true;
        return Start::first;
    case Found::answered:
        m_startLock.unlock();
        return Start::handedOver;
    case Found::unanswered:
        break;
    }
    m_startLock.unlock();
    return Start::unanswered;
}

bool SingleInstance::waitUntilReleased(int timeoutMs) const
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        if (knock(nullptr, 200) == Found::nobody) {
            return true;
        }
        if (elapsed.elapsed() >= timeoutMs) {
            return false;
        }
        QThread::msleep(100);
    }
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    return knock(showMessage, timeoutMs) == Found::answered;
}

int SingleInstance::publish()
{
    // A name of this copy's own beside the socket's; only the rename below
    // makes the socket reachable under the shared name.
    const QByteArray name = QFile::encodeName(m_socketPath);
    const QByteArray bound = name + '.' + QByteArray::number(::getpid()) + '.' +
                             QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bound.size() >= qsizetype(sizeof(address.sun_path))) {
        qCWarning(lcInstance).noquote() << "The socket path" << m_socketPath << "is too long.";
        return -1;
    }
    std::memcpy(address.sun_path, bound.constData(), std::size_t(bound.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    struct stat made { };
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                    ::chmod(bound.constData(), 0600) == 0 && ::listen(fd, listenBacklog) == 0 &&
                    ::stat(bound.constData(), &made) == 0 && ::rename(bound.constData(), name.constData()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(bound.constData());
        ::close(fd);
        qCWarning(lcInstance).noquote() << "Could not make the socket" << m_socketPath << "-"
                                        << QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    m_device = made.st_dev;
    m_inode = made.st_ino;
    return fd;
}

bool SingleInstance::listen()
{
    if (m_server) {
        return true;
    }
    if (!m_decided) {
        lockStart();
        if (knock(nullptr, 1000) != Found::nobody) {
            m_startLock.unlock();
            return false;
        }
    }
    m_decided = false;
    const int fd = publish();
    if (fd < 0) {
        m_startLock.unlock();
        return false;
    }
    m_server = new QLocalServer(this);
    if (!m_server->listen(qintptr(fd))) {
        ::close(fd);
        delete m_server;
        m_server = nullptr;
        m_startLock.unlock();
        return false;
    }
    m_startLock.unlock();
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one known message counts; anything else is dropped.
                const QByteArray line = socket->readLine(64);
                if (line == showMessage) {
                    emit showRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

void SingleInstance::release()
{
    if (m_decided) {
        // Decided to listen but never did (the start ended before).
        m_decided = false;
        m_startLock.unlock();
    }
    if (!m_server) {
        return;
    }
    // A start that takes the name over does so under the start lock; the
    // look and the removal happen under it too.
    const bool locked = m_startLock.tryLock(releaseLockWaitMs);
    const QByteArray name = QFile::encodeName(m_socketPath);
    struct stat current { };
    if (::lstat(name.constData(), &current) == 0 && current.st_dev == m_device && current.st_ino == m_inode) {
        ::unlink(name.constData());
    }
    // Qt removes only the name the socket was bound to, which the rename
    // took away.
    m_server->close();
    delete m_server;
    m_server = nullptr;
    if (locked) {
        m_startLock.unlock();
    }
}
