#pragma once

#include "Fixtures.h"
#include "Services/Sound/PiperVoiceCatalog.h"

#include <QDir>
#include <QString>

// Paths and data shared by the sound-core tests.
namespace SpeechTestKit {

inline QString sourceRoot()
{
    return QDir::cleanPath(Fixtures::path(QStringLiteral("../..")));
}

inline QString resourcesDir()
{
    return sourceRoot() + QStringLiteral("/app/Nevrel/Resources");
}

// The espeak-ng stand-in for the speech program.
inline QString espeakStandIn()
{
    return sourceRoot() + QStringLiteral("/tests/support/piper-espeak");
}

// The catalog the application ships.
inline const PiperVoiceCatalog& shippedCatalog()
{
    static const PiperVoiceCatalog catalog = [] {
        QString error;
        auto loaded = PiperVoiceCatalog::load(resourcesDir() + QStringLiteral("/piper-voices.json"), &error);
        if (!loaded) {
            qFatal("shipped voice catalog unreadable: %s", qPrintable(error));
        }
        return *loaded;
    }();
    return catalog;
}

} // namespace SpeechTestKit
