/*
 * Builds the German sentence shown to the user from an error's kind and the one value that kind
 * carries: seconds, a code or a text. Texts from outside are fitted into the sentence so that its
 * punctuation stays right.
 */
#include "Services/Sound/PiperError.h"

#include "Models/UserText.h"

#include <cmath>

namespace {

bool isStopOrBlank(QChar c)
{
    return c == u'.' || c.isSpace();
}

} // namespace

QString PiperError::errorDescription() const
{
    switch (m_kind) {
    case Kind::timeout: {
        // Whole seconds, rounded down: a time-out of 24.95 is shown as 24. Infinity and NaN become
        // 0 first, because converting them to an integer is undefined.
        const double whole = std::isfinite(m_seconds) ? std::trunc(m_seconds) : 0;
        return QStringLiteral("Piper hat nach %1 Sekunden keinen Ton geliefert und wurde beendet.")
            .arg(static_cast<qint64>(whole));
    }
    case Kind::crashed:
        return QStringLiteral("Piper ist abgest\u00FCrzt (Signal %1).").arg(m_code);
    case Kind::failed:
        // The colon appears only with a detail text; without one the sentence ends right after the
        // exit status.
        return QStringLiteral("Piper ist mit Fehler %1 beendet").arg(m_code) +
               (m_text.isEmpty() ? QString() : QStringLiteral(": ") + m_text) + u'.';
    case Kind::voiceNotInstalled:
        return QStringLiteral("Die Stimme \u201E") + m_text + QStringLiteral("\u201C ist nicht geladen.");
    case Kind::download:
        // The sentence goes on with its own full stop, so one at the end of the message is trimmed
        // to avoid two in a row.
        return QStringLiteral("Die Stimme konnte nicht geladen werden: ") +
               UserText::trimmedWhere(m_text, isStopOrBlank) +
               QStringLiteral(
                   ". Sie wird beim ersten Gebrauch aus dem Internet geladen \u2013 pr\u00FCf die Verbindung "
                   "und versuch es noch einmal.");
    case Kind::checksum:
        return QStringLiteral("Die geladene Stimme \u201E") + m_text +
               QStringLiteral("\u201C ist besch\u00E4digt (Pr\u00FCfsumme stimmt nicht). Versuch es noch einmal.");
    case Kind::missing:
        return QStringLiteral("Die Sprachausgabe (Piper) ist nicht installiert. Sie geh\u00F6rt in den Ordner "
                              "\u201Elib/nevrel/piper\u201C unter dem Installationsort der App (zu /usr/bin/nevrel: "
                              "/usr/lib/nevrel/piper/); die README erkl\u00E4rt, wie.");
    case Kind::noAudio:
        return QStringLiteral("Piper hat keinen Ton erzeugt. Steht im Text etwas Sprechbares?");
    }
    // Each named kind returns above; this serves a value outside the enumeration.
    return {};
}
