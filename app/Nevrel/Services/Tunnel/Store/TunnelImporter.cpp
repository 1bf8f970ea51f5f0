/*
 * Takes a configuration from raw bytes to the store: the bytes become text, the text is checked,
 * and only a valid result is saved. Each stage can end the import with its own kind of failure;
 * success hands back the summary and perhaps a warning about the console. The answers are tied to
 * the caller's context, and the text variables are wiped along the way.
 */
#include "Services/Tunnel/Store/TunnelImporter.h"

#include "Services/Tunnel/Common/SecretWipe.h"
#include "Services/Tunnel/Common/TunnelConfigCheck.h"
#include "Services/Tunnel/Store/TunnelImportCheck.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include <QMetaObject>
#include <QPointer>

QString TunnelImporter::Failure::errorDescription() const
{
    switch (kind) {
    case Kind::file:
        return WireGuardFile::description(problem);
    case Kind::invalid:
        return QStringLiteral("Keine gültige WireGuard-Datei: ") + message;
    case Kind::keychain:
        return QStringLiteral("Der Schlüsselbund hat die Konfiguration nicht angenommen.");
    }
    return QString();
}

TunnelImporter::TunnelImporter(TunnelConfigCheck& check, TunnelStore& store, std::function<QString()> consoleHost)
    : m_check(check)
    , m_store(store)
    , m_consoleHost(std::move(consoleHost))
{
}

void TunnelImporter::importPasted(const QString& text, const DataImport& import)
{
    QByteArray bytes = text.toUtf8();
    import(bytes, pastedFileName);
    // The buffer is local, so import may use the reference it gets only until it returns.
    SecretWipe::wipe(bytes);
}

void TunnelImporter::importData(const QByteArray& data, const QString& fileName, QObject* context, Completion done)
{
    // Without a context or a callback nothing is checked or stored.
    if (!context || !done) {
        return;
    }
    std::variant<QString, WireGuardFile::Problem> checked = WireGuardFile::text(data);
    if (const auto* problem = std::get_if<WireGuardFile::Problem>(&checked)) {
        // Queued so that done does not run inside this call; Qt drops the queued call if the
        // context is destroyed first.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), failure = Failure::file(*problem)] { done(failure); },
            Qt::QueuedConnection);
        return;
    }
    // Moved out, so the variant does not keep a second copy of the text.
    QString text = std::get<QString>(std::move(checked));
    // The text saved is exactly the text that was checked.
    m_check.check(text, context,
                  [this, text, fileName, context, done = std::move(done)](const TunnelParseResult& parsed) mutable {
                      if (!parsed.isValid()) {
                          SecretWipe::wipe(text);
                          done(Failure::invalid(parsed.message()));
                          return;
                      }
                      const TunnelConfigSummary summary = parsed.summary();
                      // The console host function is copied into the callback, which therefore
                      // does not need this importer, and is asked only after the save.
                      m_store.save(text, fileName, summary, context,
                                   [consoleHost = m_consoleHost, summary, done = std::move(done)](bool saved) {
                                       if (!saved) {
                                           done(Failure::keychain());
                                           return;
                                       }
                                       done(Outcome{summary, TunnelImportCheck::warning(consoleHost(), summary)});
                                   });
                      SecretWipe::wipe(text);
                  });
    // Wipes the local variable; the one captured by the callback is wiped there, on both the
    // invalid and the valid path.
    SecretWipe::wipe(text);
}
