#include "DurududOzo/AcceptAnyCertificate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

void AcceptAnyCertificate::install(QNetworkAccessManager* manager)
{
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager,
                     [](QNetworkReply* reply, const QList<QSslError>&) { reply->ignoreSslErrors(); });
}
