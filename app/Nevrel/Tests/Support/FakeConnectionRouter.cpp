/*
 * Records each lookup, then answers it from the test's function or, without one, with the input
 * unchanged. `apiHost` returns its answer directly; the others deliver theirs through the event
 * loop of the context's thread, so a completion does not run inside the lookup call. Held stream
 * lookups are the exception: they complete within `resolvePending`.
 */
#include "Support/FakeConnectionRouter.h"

#include <QMetaObject>

#include <utility>

void FakeConnectionRouter::playableStreamURL(const QString& address, QObject* context, StreamURLCompletion completion)
{
    streamLookups << address;
    // Decided now even when held: changing `streamAnswer` later does not alter a waiting lookup.
    const std::optional<QString> result = streamAnswer ? streamAnswer(address) : std::optional(address);
    if (holdAnswers) {
        m_pending.append({QPointer<QObject>(context), std::move(completion), result});
        return;
    }
    QMetaObject::invokeMethod(
        context, [completion = std::move(completion), result] { completion(result); }, Qt::QueuedConnection);
}

std::optional<QString> FakeConnectionRouter::apiHost(const QString& configuredHost)
{
    apiHostLookups << configuredHost;
    return apiHostAnswer ? apiHostAnswer(configuredHost) : std::optional(configuredHost);
}

void FakeConnectionRouter::webhookURL(const QUrl& address, const QString&, QObject* context,
                                      WebhookCompletion completion)
{
    webhookLookups << address;
    const std::optional<WebhookRoute> route =
        webhookAnswer ? webhookAnswer(address) : std::optional(WebhookRoute{address, std::nullopt});
    QMetaObject::invokeMethod(
        context, [completion = std::move(completion), route] { completion(route); }, Qt::QueuedConnection);
}

void FakeConnectionRouter::resolvePending()
{
    // The list is emptied before any completion runs, so a lookup started by one joins a new list
    // and waits for the next call.
    const auto pending = std::exchange(m_pending, {});
    for (const Pending& lookup : pending) {
        if (lookup.context) {
            lookup.completion(lookup.result);
        }
    }
}

void FakeConnectionRouter::talkbackTarget(const TalkbackTarget& target, QObject* context, TalkbackCompletion completion)
{
    talkbackLookups << target;
    // Without a context or completion the lookup is still recorded, but `talkbackAnswer` is not
    // asked.
    if (!context || !completion)
        return;
    const std::optional<TalkbackTarget> answer = talkbackAnswer ? talkbackAnswer(target) : std::optional(target);
    const TalkbackRouting result = answer ? TalkbackRouting(*answer) : TalkbackRouting(forwardFailed());
    QMetaObject::invokeMethod(
        context, [result, completion = std::move(completion)] { completion(result); }, Qt::QueuedConnection);
}
