#include "Models/ConfigTransferError.h"

QString ConfigTransferError::description() const
{
    switch (m_kind) {
    case Kind::unreadable:
        return QStringLiteral("Die Datei ist keine gültige Konfiguration.");
    case Kind::unsupportedVersion:
        return QStringLiteral("Die Konfiguration wurde mit einer neueren App-Version erstellt (Format %1). "
                              "Bitte aktualisiere die App und versuche es erneut.")
            .arg(m_version);
    }
    return {};
}
