#include "DurududOzo/ConsoleNetwork.h"

#include <QNetworkAccessManager>

QNetworkAccessManager* ConsoleNetwork::makeManager(QObject* parent, int transferTimeoutMs)
{
    auto* manager = new QNetworkAccessManager(parent);
    manager->setCookieJar(nullptr);
    manager->setCache(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setTransferTimeout(transferTimeoutMs);
    return manager;
}

QSslConfiguration ConsoleNetwork::tlsConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

QNetworkRequest ConsoleNetwork::request(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(tlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}
