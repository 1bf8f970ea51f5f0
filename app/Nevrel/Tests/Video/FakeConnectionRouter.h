#pragma once

#include "Services/Tunnel/ConnectionRouter.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

// A router whose answers the test chooses: by default the direct route
// (the address itself, later); `answer` may rewrite or refuse an address;
// with `holdAnswers` set, lookups wait until `resolvePending()`.
class FakeConnectionRouter : public ConnectionRouter {
    Q_OBJECT

public:
    void playableStreamURL(const QString& address, QObject* context,
                           StreamURLCompletion completion) override
    {
        lookups << address;
        const std::optional<QString> result = answer ? answer(address) : std::optional(address);
        if (holdAnswers) {
            m_pending.append({QPointer<QObject>(context), std::move(completion), result});
            return;
        }
        QMetaObject::invokeMethod(
            context, [completion = std::move(completion), result] { completion(result); },
            Qt::QueuedConnection);
    }

    void resolvePending()
    {
        const auto pending = std::exchange(m_pending, {});
        for (const auto& lookup : pending) {
            if (lookup.context)
                lookup.completion(lookup.result);
        }
    }

    void announceRouteChange() { emit routeDidChange(); }

    QStringList lookups;
    std::function<std::optional<QString>(const QString&)> answer;
    bool holdAnswers = false;

private:
    struct Pending {
        QPointer<QObject> context;
        StreamURLCompletion completion;
        std::optional<QString> result;
    };
    QList<Pending> m_pending;
};
