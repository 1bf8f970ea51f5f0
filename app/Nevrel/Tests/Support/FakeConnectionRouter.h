#pragma once

#include "Services/Tunnel/Router/ConnectionRouter.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// A connection router whose answers the test chooses. By default it is the
// direct route: every address stays as it is, answered later on the main
// thread. Each kind of lookup is recorded; with `holdAnswers` set, stream
// lookups wait until `resolvePending()`.
class FakeConnectionRouter : public ConnectionRouter {
    Q_OBJECT

public:
    void playableStreamURL(const QString& address, QObject* context, StreamURLCompletion completion) override;
    // Every stream address goes through `playableStreamURL`, so the test
    // decides each answer and when it comes.
    std::optional<QString> immediateStreamURL(const QString&) const override { return std::nullopt; }
    std::optional<QString> apiHost(const QString& configuredHost) override;
    void webhookURL(const QUrl& address, const QString& writtenAddress, QObject* context,
                    WebhookCompletion completion) override;
    void talkbackTarget(const TalkbackTarget& target, QObject* context, TalkbackCompletion completion) override;
    void noteConnectionFailure() override { ++connectionFailures; }

    // Answers the held stream lookups whose context still exists.
    void resolvePending();
    // Takes another route (announced when it differs).
    void switchRoute(ProtectRoute route) { setRoute(route); }
    // Announces a route change without changing the route.
    void announceRouteChange() { emit routeDidChange(); }

    std::function<std::optional<QString>(const QString&)> streamAnswer;
    std::function<std::optional<QString>(const QString&)> apiHostAnswer;
    std::function<std::optional<WebhookRoute>(const QUrl&)> webhookAnswer;
    // None: the forward through the tunnel failed.
    std::function<std::optional<TalkbackTarget>(const TalkbackTarget&)> talkbackAnswer;
    bool holdAnswers = false;

    QStringList streamLookups;
    QStringList apiHostLookups;
    QList<QUrl> webhookLookups;
    QList<TalkbackTarget> talkbackLookups;
    int connectionFailures = 0;

private:
    struct Pending {
        QPointer<QObject> context;
        StreamURLCompletion completion;
        std::optional<QString> result;
    };
    QList<Pending> m_pending;
};
