/*
 * Builds the German sentence the user sees for a talkback error. The kind selects the sentence,
 * and the text or number stored with the error is spliced into it where that kind has one;
 * encoder(-22), for instance, ends in "(Fehler -22)." The other kinds give a fixed sentence.
 */
#include "Media/Audio/TalkbackError.h"

QString TalkbackError::errorDescription() const
{
    // There is no default label, so a compiler that checks enum switches can point out a new kind
    // that still lacks its sentence.
    switch (m_kind) {
    case Kind::unsupportedCodec:
        return QStringLiteral("Die Kamera verlangt das Tonformat „") + m_text +
               QStringLiteral("“ – das kann die App nicht senden.");
    case Kind::unsupportedSampleRate:
        return QStringLiteral("Die Kamera verlangt ") + QString::number(m_number) +
               QStringLiteral(" Hz – das kann die App nicht senden.");
    case Kind::invalidAddress:
        return QStringLiteral("Die Kamera nannte keine gültige Adresse für den Ton („") + m_text +
               QStringLiteral("“).");
    case Kind::encoder:
        return QStringLiteral("Der Ton konnte nicht kodiert werden (Fehler ") + QString::number(m_number) +
               QStringLiteral(").");
    case Kind::network:
        return QStringLiteral("Senden an die Kamera fehlgeschlagen (") + m_text + QStringLiteral(").");
    case Kind::audioFile:
        return QStringLiteral("Die Ansage konnte nicht gelesen werden (") + m_text + QStringLiteral(").");
    case Kind::notConnected:
        return QStringLiteral("Keine Verbindung zu Protect.");
    case Kind::microphoneDenied:
        return QStringLiteral("Kein Zugriff aufs Mikrofon. Erlaube ihn in den Einstellungen deines Desktops "
                              "unter Datenschutz › Mikrofon.");
    case Kind::microphoneUnavailable:
        return QStringLiteral("Kein Mikrofon gefunden.");
    case Kind::fileTooLong:
        return QStringLiteral("Die Datei ist länger als 5 Minuten.");
    }
    // Reached only with a value outside the enumerators, since every listed kind returns above.
    return {};
}
