/*
 * Keeps a record of the lookups and failures reported to it, so a test can check what was asked as
 * well as choose the answer. Host lookups answer at once; webhook answers arrive through the event
 * loop, which the test has to keep running.
 */
#pragma once

#include "Services/Tunnel/ConnectionRouter.h"

#include <QList>
#include <QMetaObject>
#include <QUrl>

#include <functional>
#include <optional>

// A connection router whose answers the test chooses. By default it is the
// direct route: every address stays as it is.
class ScriptedRouter : public ConnectionRouter {
    Q_OBJECT

public:
    std::optional<QString> apiHost(const QString& configuredHost) override
    {
        apiHostLookups << configuredHost;
        return apiHostAnswer ? apiHostAnswer(configuredHost) : std::optional(configuredHost);
    }

    void webhookURL(const QUrl& address, QObject* context, WebhookCompletion completion) override
    {
        webhookLookups << address;
        const std::optional<WebhookRoute> route =
            webhookAnswer ? webhookAnswer(address) : std::optional(WebhookRoute{address, std::nullopt});
        // The answer is already fixed, but the completion never runs inside this call, and it is
        // dropped if context is destroyed first.
        QMetaObject::invokeMethod(
            context, [completion = std::move(completion), route] { completion(route); }, Qt::QueuedConnection);
    }

    void noteConnectionFailure() override { ++connectionFailures; }

    void switchRoute(ProtectRoute route) { setRoute(route); }

    std::function<std::optional<QString>(const QString&)> apiHostAnswer;
    std::function<std::optional<WebhookRoute>(const QUrl&)> webhookAnswer;
    QStringList apiHostLookups;
    QList<QUrl> webhookLookups;
    int connectionFailures = 0;
};
