#include "VideoTestKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>


// The widgets need an application object; one for the whole binary.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "NevrelVideoTests";
            static char* argv[] = {name, nullptr};
            m_application = new QApplication(argc, argv);
        }
    }

private:
    QApplication* m_application = nullptr;
};

static const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment());

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void runEventLoop(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Decode threads may still log while a capture goes away, so the handler
// only reaches a capture under this lock.
static std::mutex captureMutex;
static LogCapture* activeCapture = nullptr;

LogCapture::LogCapture()
{
    std::lock_guard lock(captureMutex);
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(captureMutex);
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(captureMutex);
    if (activeCapture) {
        std::lock_guard own(activeCapture->m_mutex);
        activeCapture->m_lines << message;
    }
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString& text) const
{
    std::lock_guard lock(m_mutex);
    int found = 0;
    for (const QString& line : m_lines)
        found += line.contains(text) ? 1 : 0;
    return found;
}
