#pragma once

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

class QNetworkAccessManager;
class QObject;

// The network settings every connection to a console shares: no cookies,
// no cache, redirects never followed, and a TLS configuration without any
// trusted authority, so that no certificate passes on its own and each
// handshake ends in the owner's own certificate check.
class ConsoleNetwork {
public:
    static QNetworkAccessManager* makeManager(QObject* parent, int transferTimeoutMs);
    static QSslConfiguration tlsConfiguration();
    static QNetworkRequest request(const QUrl& url);
};
