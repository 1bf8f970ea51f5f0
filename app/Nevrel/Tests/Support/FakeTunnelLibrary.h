#pragma once

#include "Services/Tunnel/Common/TunnelLibrary.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>

// A tunnel library whose answers the test scripts. Records every call (the
// configuration texts only as "<config>") and may be called from any thread.
class FakeTunnelLibrary : public TunnelLibrary {
public:
    // The reply to a configuration check; by default a valid summary.
    std::function<QByteArray(const QString&)> parseReply = [](const QString&) {
        return QByteArray(R"({"ok":true,"summary":{"endpoint":"vpn.example.org:51820",)"
                          R"("addresses":["10.8.0.2/32"],"allowedIPs":["10.8.0.0/24"],"dns":[],"warnings":[]}})");
    };
    std::optional<QString> startReply;
    QByteArray statusReply = R"({"up":false})";
    QByteArray reresolveReply = R"({"updates":[]})";
    // Runs on the caller's thread inside reresolve(), before it answers.
    std::function<void()> onReresolve;
    // Runs on the caller's thread inside stop().
    std::function<void()> onStop;
    std::optional<QString> rebindReply;
    int forwardReply = 40000;
    int releaseReply = 0;
    std::optional<QString> lastErrorReply;

    QStringList calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    QStringList parsedTexts() const
    {
        QMutexLocker locker(&m_mutex);
        return m_parsed;
    }

    QByteArray parse(const QString& config) override
    {
        note("parse <config>");
        {
            QMutexLocker locker(&m_mutex);
            m_parsed.append(config);
        }
        return parseReply(config);
    }
    std::optional<QString> start(const QString&) override
    {
        note("start <config>");
        return startReply;
    }
    void stop() override
    {
        note("stop");
        if (onStop) {
            onStop();
        }
    }
    QByteArray status() override
    {
        note("status");
        return statusReply;
    }
    int resetConnections() override
    {
        note("resetConnections");
        return 0;
    }
    std::optional<QString> rebind() override
    {
        note("rebind");
        return rebindReply;
    }
    QByteArray reresolve() override
    {
        note("reresolve");
        if (onReresolve) {
            onReresolve();
        }
        return reresolveReply;
    }
    int addForward(int localPort, const QString& host, int remotePort) override
    {
        note(QStringLiteral("addForward %1 %2 %3").arg(localPort).arg(host).arg(remotePort));
        return forwardReply;
    }
    int addUDPForward(int localPort, const QString& ip, int remotePort) override
    {
        note(QStringLiteral("addUDPForward %1 %2 %3").arg(localPort).arg(ip).arg(remotePort));
        return forwardReply;
    }
    int releaseUDPForward(int localPort) override
    {
        note(QStringLiteral("releaseUDPForward %1").arg(localPort));
        return releaseReply;
    }
    std::optional<QString> lastError() override
    {
        note("lastError");
        return lastErrorReply;
    }

private:
    void note(const QString& call)
    {
        QMutexLocker locker(&m_mutex);
        m_calls.append(call);
    }

    mutable QMutex m_mutex; // guards m_calls and m_parsed
    QStringList m_calls;
    QStringList m_parsed;
};
