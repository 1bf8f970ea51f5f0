#include "Support/LogCapture.h"

namespace {
// Worker threads may still log while a capture goes away, so the handler
// reaches a capture only under this lock, which guards activeCapture.
std::mutex captureLock;
LogCapture* activeCapture = nullptr;
} // namespace

LogCapture::LogCapture()
{
    std::lock_guard guard(captureLock);
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    std::lock_guard guard(captureLock);
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

void LogCapture::handle(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard guard(captureLock);
    if (activeCapture) {
        std::lock_guard own(activeCapture->m_mutex);
        activeCapture->m_lines.append(message);
    }
}

QStringList LogCapture::lines() const
{
    std::lock_guard guard(m_mutex);
    return m_lines;
}

QStringList LogCapture::linesStartingWith(const QString& prefix) const
{
    QStringList matching;
    for (const QString& line : lines()) {
        if (line.startsWith(prefix)) {
            matching.append(line);
        }
    }
    return matching;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString& text) const
{
    int found = 0;
    for (const QString& line : lines()) {
        found += line.contains(text) ? 1 : 0;
    }
    return found;
}

void LogCapture::clear()
{
    std::lock_guard guard(m_mutex);
    m_lines.clear();
}
