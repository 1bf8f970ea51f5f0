#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <QList>

// A network access manager that reaches no network: notes every request's
// address and answers each with an error ("protocol unknown") at once.
class FakeNetworkAccess : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    QList<QUrl> requested;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override
    {
        requested << request.url();
        QNetworkRequest refused(request);
        refused.setUrl(QUrl(QStringLiteral("nowhere:refused")));
        return QNetworkAccessManager::createRequest(operation, refused, outgoingData);
    }
};
