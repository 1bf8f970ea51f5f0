#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Collects every Qt log message written while it lives (from any thread)
// and puts the previous handler back afterwards. One at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // The lines that start with `prefix`.
    QStringList linesStartingWith(const QString& prefix) const;
    // Whether / how many lines contain `text`.
    bool contains(const QString& text) const;
    int count(const QString& text) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex m_mutex; // guards m_lines
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
