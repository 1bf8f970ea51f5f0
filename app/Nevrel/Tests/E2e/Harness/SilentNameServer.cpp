#include "SilentNameServer.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>

bool SilentNameServer::start(const QString& folder, QString* error)
{
    if (!m_socket.bind(QHostAddress::LocalHost, 53)) {
        *error = QStringLiteral("cannot listen on port 53: ") + m_socket.errorString();
        return false;
    }
    m_resolvConf = folder + QStringLiteral("/resolv.conf");
    QFile conf(m_resolvConf);
    if (!conf.open(QIODevice::WriteOnly) ||
        conf.write(QStringLiteral("nameserver 127.0.0.1\noptions timeout:%1 attempts:%2\n")
                       .arg(tryTimeoutSeconds)
                       .arg(tries)
                       .toUtf8()) < 0) {
        *error = QStringLiteral("cannot write the resolver's configuration");
        return false;
    }
    conf.close();
    m_mounted = run({QStringLiteral("--bind"), m_resolvConf, QStringLiteral("/etc/resolv.conf")});
    if (!m_mounted)
        *error = QStringLiteral("cannot put the resolver's configuration in place (mount --bind)");
    return m_mounted;
}

SilentNameServer::~SilentNameServer()
{
    if (m_mounted)
        run({QStringLiteral("/etc/resolv.conf")}, QStringLiteral("umount"));
}

QHash<QPair<quint16, quint16>, int> SilentNameServer::queries(const QByteArray& name)
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QByteArray data = datagram.data();
        // The question follows the 12-byte header: the name in labels,
        // then its type.
        QByteArray asked;
        qsizetype at = 12;
        while (at < data.size() && data.at(at) != 0) {
            const int length = static_cast<unsigned char>(data.at(at));
            asked += (asked.isEmpty() ? QByteArray() : QByteArray(".")) + data.mid(at + 1, length);
            at += 1 + length;
        }
        if (at + 2 >= data.size())
            continue;
        const quint16 type =
            quint16((static_cast<unsigned char>(data.at(at + 1)) << 8) | static_cast<unsigned char>(data.at(at + 2)));
        if (asked.compare(name, Qt::CaseInsensitive) == 0)
            ++m_queries[{quint16(datagram.senderPort()), type}];
    }
    return m_queries;
}

bool SilentNameServer::run(const QStringList& arguments, const QString& program)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}
