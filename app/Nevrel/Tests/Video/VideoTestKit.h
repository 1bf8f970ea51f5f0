#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <mutex>

// Runs the Qt event loop until `condition` holds or `timeoutMs` passed;
// returns whether it holds.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Lets the event loop run for `ms`.
void runEventLoop(int ms);

// Collects every log line written while it exists (from any thread).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& text) const;
    int count(const QString& text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
