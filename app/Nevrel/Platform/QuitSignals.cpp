#include "Platform/QuitSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcQuitSignals, "nevrel.app")

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

// Read end [0], written by the handler [1]; -1 while none is installed.
int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Nothing else is safe in a handler; a full pipe already carries a quit.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

void closePipe()
{
    for (int& fd : signalPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}
} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(signalPipe[0] < 0);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcQuitSignals) << "No pipe for the quit signals; they end the program without its shutdown.";
        return;
    }
    struct sigaction action { };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks; a second one ends the program the default way.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : quitSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            qCWarning(lcQuitSignals) << "Could not handle signal" << number;
        }
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier) {
        return;
    }
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : quitSignals) {
        ::sigaction(number, &action, nullptr);
    }
    delete m_notifier;
    m_notifier = nullptr;
    closePipe();
}

void QuitSignals::onReadable()
{
    unsigned char number = 0;
    int last = 0;
    while (::read(signalPipe[0], &number, 1) == 1) {
        last = number;
    }
    if (last == 0) {
        return;
    }
    qCInfo(lcQuitSignals).noquote() << QStringLiteral("Signal %1 received: quitting.").arg(last);
    emit quitRequested(last);
}
