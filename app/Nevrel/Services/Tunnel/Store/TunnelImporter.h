#pragma once

#include "Services/Tunnel/Common/TunnelConfigSummary.h"
#include "Services/Tunnel/Store/WireGuardFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class TunnelConfigCheck;
class TunnelStore;

// Turns a picked, dropped or pasted WireGuard configuration into the one
// stored configuration: checks the bytes, has the tunnel library check the
// text, saves it and warns when the console lies outside the tunnel.
// Lives on the main thread.
class TunnelImporter {
public:
    struct Outcome {
        TunnelConfigSummary summary;
        // The console-address warning; none when there is nothing to say.
        std::optional<QString> warning;

        bool operator==(const Outcome&) const = default;
    };

    struct Failure {
        enum class Kind {
            file, // the bytes are no usable text: `problem`
            invalid, // the library rejected it: `message`
            keychain, // the secret store refused the text
        };
        Kind kind = Kind::keychain;
        WireGuardFile::Problem problem = WireGuardFile::Problem::empty;
        QString message;

        static Failure file(WireGuardFile::Problem problem) { return {Kind::file, problem, {}}; }
        static Failure invalid(QString message) { return {Kind::invalid, {}, std::move(message)}; }
        static Failure keychain() { return {Kind::keychain, {}, {}}; }

        // The German text the views show.
        QString errorDescription() const;
        bool operator==(const Failure&) const = default;
    };

    using Result = std::variant<Outcome, Failure>;
    using Completion = std::function<void(Result)>;
    using DataImport = std::function<void(const QByteArray& data, const QString& fileName)>;

    // The file name pasted text is stored under.
    inline static const QString pastedFileName = QStringLiteral("Eingefügte Konfiguration");

    // Hands pasted text to `import` as its UTF-8 bytes under
    // `pastedFileName`, and overwrites those bytes once `import` returned.
    static void importPasted(const QString& text, const DataImport& import);

    // `consoleHost` gives the console address as configured now (empty
    // when none).
    TunnelImporter(TunnelConfigCheck& check, TunnelStore& store, std::function<QString()> consoleHost);

    // Imports the bytes under `fileName` (a file's last path component, or
    // the label of pasted text). Always answers later on this thread, and
    // only while `context` exists. Nothing is stored unless the answer is
    // an Outcome; the warning never stops an import.
    void importData(const QByteArray& data, const QString& fileName, QObject* context, Completion done);

private:
    TunnelConfigCheck& m_check;
    TunnelStore& m_store;
    std::function<QString()> m_consoleHost;
};
