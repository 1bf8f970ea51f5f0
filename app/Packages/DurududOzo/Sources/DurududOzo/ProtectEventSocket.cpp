/*
 * Opens the event connection under the certificate check it shares with the client, and refuses to
 * start once that check is invalidated.
 */
#include "DurududOzo/ProtectEventSocket.h"

#include "DurududOzo/ConsoleNetwork.h"

#include <QMetaObject>

ProtectEventSocket::ProtectEventSocket(QNetworkRequest request, std::shared_ptr<PinnedCertificateCheck> check,
                                       QObject* parent)
    : QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent)
    , m_request(std::move(request))
    , m_check(std::move(check))
{
    setSslConfiguration(ConsoleNetwork::tlsConfiguration());
    setMaxAllowedIncomingMessageSize(maxMessageSize);
    setMaxAllowedIncomingFrameSize(maxMessageSize);
    connect(this, &QWebSocket::sslErrors, this, [this](const QList<QSslError>&) {
        // The verdict must fall inside this directly called handler: the handshake goes on only if
        // ignoreSslErrors() is called before the signal returns.
        if (m_check->admit(sslConfiguration().peerCertificate())) {
            ignoreSslErrors();
        } else {
            abort();
        }
    });
}

bool ProtectEventSocket::start()
{
    if (m_check->isInvalidated()) {
        // Queued, so the caller has the false result before error() arrives.
        QMetaObject::invokeMethod(
            this, [this] { emit error(QAbstractSocket::OperationError); }, Qt::QueuedConnection);
        return false;
    }
    open(m_request);
    return true;
}
