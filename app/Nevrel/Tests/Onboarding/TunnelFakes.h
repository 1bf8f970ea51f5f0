#pragma once

#include "Services/Secrets/SecretStore.h"
#include "Services/Tunnel/Router/TunnelSetup.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>

// The tunnel pages' access as plain fields: the test sets what the pages
// read and looks at what they asked for. Imports wait until the test
// answers them.
class FakeTunnelSetup : public TunnelSetup {
public:
    struct PendingImport {
        QByteArray data;
        QString fileName;
        QPointer<QObject> context;
        TunnelImporter::Completion done;
    };

    TunnelRecord record() const override { return stored; }
    ProtectRoute route() const override { return currentRoute; }
    TunnelRunState runState() const override { return state; }
    bool isTesting() const override { return testing; }
    std::optional<TunnelTestOutcome> testOutcome() const override { return outcome; }
    std::optional<QString> routeProblem() const override { return problem; }

    void chooseMode(TunnelMode mode) override
    {
        chosenModes.append(mode);
        stored.mode = mode;
        emit changed();
    }
    void testNow() override { ++tests; }
    void importData(const QByteArray& data, const QString& fileName, QObject* context,
                    TunnelImporter::Completion done) override
    {
        imports.append({data, fileName, context, std::move(done)});
    }
    void removeTunnel() override
    {
        ++removals;
        stored = TunnelRecord(stored.mode);
        outcome.reset();
        emit changed();
    }

    // Answers the oldest pending import later on the event loop, as the
    // importer does; a success stores the summary first.
    void answer(const TunnelImporter::Result& result)
    {
        PendingImport pending = imports.takeFirst();
        if (const auto* outcomeValue = std::get_if<TunnelImporter::Outcome>(&result)) {
            stored = TunnelRecord(stored.mode, pending.fileName, outcomeValue->summary);
            emit changed();
        }
        if (pending.context)
            QMetaObject::invokeMethod(
                pending.context.data(), [done = pending.done, result] { done(result); }, Qt::QueuedConnection);
    }

    // Announces a change of the fields.
    void set(const std::function<void(FakeTunnelSetup&)>& change)
    {
        change(*this);
        emit changed();
    }

    TunnelRecord stored;
    ProtectRoute currentRoute = ProtectRoute::direct;
    TunnelRunState state;
    bool testing = false;
    std::optional<TunnelTestOutcome> outcome;
    std::optional<QString> problem;

    QList<TunnelMode> chosenModes;
    QList<PendingImport> imports;
    int tests = 0;
    int removals = 0;
};

inline TunnelConfigSummary fakeSummary(const QString& endpoint = QStringLiteral("vpn.example.net:51820"))
{
    return TunnelConfigSummary{endpoint, {QStringLiteral("10.8.0.2/32")}, {QStringLiteral("192.168.1.0/24")}, {}, {}};
}
