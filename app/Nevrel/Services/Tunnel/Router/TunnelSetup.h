#pragma once

#include "Services/Tunnel/Common/ProtectRoute.h"
#include "Services/Tunnel/Common/TunnelMode.h"
#include "Services/Tunnel/Common/TunnelRunState.h"
#include "Services/Tunnel/Router/TunnelTestOutcome.h"
#include "Services/Tunnel/Store/TunnelImporter.h"
#include "Services/Tunnel/Store/TunnelRecord.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// What the tunnel pages (settings and wizard) read of the tunnel and the
// route, and the changes they ask for. They keep no tunnel data of their
// own: the stored record, the route, the run state and the last test come
// from here, and every change goes through here. Main thread only.
class TunnelSetup : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual TunnelRecord record() const = 0;
    virtual ProtectRoute route() const = 0;
    virtual TunnelRunState runState() const = 0;
    virtual bool isTesting() const = 0;
    // The last test's outcome; none while a test runs and after a removal.
    virtual std::optional<TunnelTestOutcome> testOutcome() const = 0;
    // Why the tunnel does not carry the console, true to whether the
    // console is reached directly; none while nothing fails.
    virtual std::optional<QString> routeProblem() const = 0;
    // The tunnel's own reason inside `routeProblem`; none while nothing
    // fails.
    virtual std::optional<QString> tunnelFailure() const { return std::nullopt; }

    // Stores the mode (also the one already stored), persists the record
    // and has the route decided again at once.
    virtual void chooseMode(TunnelMode mode) = 0;
    // Starts the one-off connection test; does nothing while one runs.
    virtual void testNow() = 0;
    // Checks and stores a configuration. The import runs to its end even
    // when `context` goes away; the answer comes later on this thread and
    // only while `context` exists.
    virtual void importData(const QByteArray& data, const QString& fileName, QObject* context,
                            TunnelImporter::Completion done) = 0;
    // Pasted text, stored as TunnelImporter::pastedFileName.
    void importText(const QString& text, QObject* context, TunnelImporter::Completion done)
    {
        TunnelImporter::importPasted(text, [&](const QByteArray& data, const QString& fileName) {
            importData(data, fileName, context, std::move(done));
        });
    }
    // Forgets the stored configuration and the last test.
    virtual void removeTunnel() = 0;

signals:
    // After any change of what the getters answer.
    void changed();
};
