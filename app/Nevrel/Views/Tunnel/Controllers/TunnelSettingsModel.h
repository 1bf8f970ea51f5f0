#pragma once

#include "Services/Tunnel/Common/TunnelMode.h"
#include "Services/Tunnel/Common/TunnelPhase.h"
#include "Services/Tunnel/Policy/TunnelText.h"
#include "Services/Tunnel/Router/TunnelTestOutcome.h"
#include "Views/Tunnel/Controllers/ImportFeedback.h"

#include "AppCore/Date.h"

#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

class TunnelSetup;
class WireGuardImport;

// What the "Unterwegs" page shows and does, without widgets: everything it
// shows is read from the tunnel setup at the time of asking, every change
// goes to it; the only state of its own is the last import's feedback.
class TunnelSettingsModel : public QObject {
    Q_OBJECT

public:
    struct TestLine {
        QString text;
        // Green for a working tunnel, orange for every other outcome.
        bool ok = false;
    };

    // `now` and `timeZone` date the last connection.
    TunnelSettingsModel(TunnelSetup& setup, WireGuardImport& import, std::function<Date()> now,
                        QTimeZone timeZone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);

    TunnelSetup& setup() const { return m_setup; }
    WireGuardImport& import() const { return m_import; }

    // Status card and details card when true, otherwise the empty state.
    bool hasConfiguration() const;
    TunnelPhase phase() const;
    TunnelText::Status status() const;
    // The stored file name, "–" when there is none.
    QString fileNameText() const;
    QString endpoint() const;
    // "noch nie", or "<day and time> · über <network>".
    QString lastConnectionText() const;
    TunnelMode mode() const;
    // "Jetzt testen", or "Teste …" while a test runs (and then disabled).
    QString testButtonTitle() const;
    bool canTest() const;
    std::optional<TestLine> testLine() const;
    // Why the tunnel does not carry the console (and whether the console is
    // reached directly), as the tunnel setup says it.
    std::optional<QString> routeProblem() const;
    const std::optional<ImportFeedback>& feedback() const { return m_feedback; }

    // Stores the mode, also the one already stored.
    void chooseMode(TunnelMode mode);
    void test();
    // The "Ersetzen …" menu: 0 the file panel, any other index the
    // clipboard. A cancelled panel keeps the feedback.
    void replace(int index);
    // An import from the drop zone reported this.
    void setFeedback(const ImportFeedback& feedback);
    // "Entfernen" in the confirmation.
    void remove();

signals:
    void changed();

private:
    TunnelSetup& m_setup;
    WireGuardImport& m_import;
    std::function<Date()> m_now;
    QTimeZone m_timeZone;
    std::optional<ImportFeedback> m_feedback;
};
