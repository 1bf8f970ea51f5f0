#pragma once

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUdpSocket>

// A name server on the test's private network that takes every query and
// never answers, as one behind a dead link does. The system's resolver is
// pointed at it (a resolv.conf of the test's own mount namespace, with the
// lookup's time-outs it names) while this lives.
class SilentNameServer {
public:
    // Each try of a lookup waits this long for an answer, and a lookup
    // tries this often: it ends only after both.
    static constexpr int tryTimeoutSeconds = 30;
    static constexpr int tries = 2;

    bool start(const QString& folder, QString* error);

    ~SilentNameServer();

    // The queries received so far: the name's queries of each lookup (its
    // socket, by the source port) and query type. A lookup that asks again
    // for the same type has waited out a whole try.
    QHash<QPair<quint16, quint16>, int> queries(const QByteArray& name);

private:
    static bool run(const QStringList& arguments, const QString& program = QStringLiteral("mount"));

    QUdpSocket m_socket;
    QString m_resolvConf;
    bool m_mounted = false;
    QHash<QPair<quint16, quint16>, int> m_queries;
};
