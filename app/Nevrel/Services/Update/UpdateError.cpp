/*
 * Turns an error into German text for display, chosen by its kind; the detail is appended only for
 * InstallFailed and UnsafeArchive and is ignored for the other kinds.
 */
#include "Services/Update/UpdateError.h"

QString UpdateError::description() const
{
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new kind without a text.
    switch (kind) {
    case UpdateErrorKind::InstallFailed:
        return QStringLiteral("Installation fehlgeschlagen: ") + detail;
    case UpdateErrorKind::BadResponse:
        return QStringLiteral("Server antwortete unerwartet.");
    case UpdateErrorKind::ChecksumMismatch:
        return QStringLiteral("Prüfsumme der heruntergeladenen Datei stimmt nicht.");
    case UpdateErrorKind::InvalidPublicKey:
        return QStringLiteral("Update-Signaturschlüssel ist ungültig.");
    case UpdateErrorKind::SignatureInvalid:
        return QStringLiteral("Signatur der heruntergeladenen Datei ist ungültig.");
    case UpdateErrorKind::NoAppInArchive:
        return QStringLiteral("Im Update-Archiv wurde keine App gefunden.");
    case UpdateErrorKind::BundleIdentifierMismatch:
        return QStringLiteral("Das Update gehört nicht zu dieser App.");
    case UpdateErrorKind::Downgrade:
        return QStringLiteral("Das Update-Paket enthält keine neuere Version.");
    case UpdateErrorKind::InsecureAddress:
        return QStringLiteral("Ungültige Download-URL.");
    case UpdateErrorKind::UnsafeArchive:
        return QStringLiteral("Das Update-Archiv ist beschädigt oder unsicher: ") + detail;
    }
    // Reached only for a value outside the enumerators.
    return {};
}
