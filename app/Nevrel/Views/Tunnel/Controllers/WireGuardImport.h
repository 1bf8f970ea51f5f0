#pragma once

#include "Services/Tunnel/Store/WireGuardFile.h"
#include "Views/Tunnel/Controllers/ImportFeedback.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TunnelSetup;

// The three ways a WireGuard configuration reaches the application (a file
// by path, the file panel, the clipboard), each ending in the tunnel
// setup's import and reported as one ImportFeedback. Main thread only.
class WireGuardImport {
public:
    using Done = std::function<void(const ImportFeedback&)>;

    // Where the file panel and the clipboard come from (tests script them).
    struct Sources {
        // The path the user picked; none when the panel was cancelled.
        std::function<std::optional<QString>()> pickFile;
        // The clipboard's text; empty when it holds none.
        std::function<QString()> clipboardText;
    };

    // One byte more than a configuration may hold, so an oversized file is
    // told apart without reading all of it.
    static constexpr qsizetype readLimit = WireGuardFile::maxBytes + 1;
    inline static const QString unreadable = QStringLiteral("Die Datei lässt sich nicht lesen.");

    // "Datei auswählen …" (index 0) and "Aus Zwischenablage einfügen".
    static const QStringList& menuTitles();

    // The first `readLimit` bytes of a regular file (checked on the opened
    // file, not the name); none for anything else or when it cannot be
    // read. An empty file gives empty bytes.
    static std::optional<QByteArray> readBounded(const QString& path);

    WireGuardImport(TunnelSetup& setup, Sources sources);

    // Always reports once (while `context` exists). Oversized files are
    // refused here without reaching the import.
    void importFile(const QString& path, QObject* context, Done done);
    // Opens the file panel; reports nothing when it is cancelled.
    void pickFile(QObject* context, Done done);
    // Imports the clipboard's text; always reports.
    void importClipboard(QObject* context, Done done);
    // A choice of the menu of `menuTitles`: 0 the file panel, any other
    // index the clipboard.
    void choose(int index, QObject* context, Done done);

private:
    TunnelSetup& m_setup;
    Sources m_sources;
};
