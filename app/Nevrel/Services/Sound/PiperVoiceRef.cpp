#include "Services/Sound/PiperVoiceRef.h"

#include "Services/Sound/PiperVoiceCatalog.h"

#include <QHashFunctions>

PiperVoiceRef::PiperVoiceRef(QString voiceId_, int speaker_)
    : voiceId(std::move(voiceId_))
    , speaker(std::max(0, speaker_))
{
}

PiperVoiceRef::PiperVoiceRef(const PiperVoice& voice)
    : PiperVoiceRef(voice.id, voice.defaultSpeaker)
{
}

PiperVoiceRef PiperVoiceRef::standard()
{
    return PiperVoiceRef(PiperVoiceCatalog::defaultVoiceId, 0);
}

std::optional<PiperVoiceRef> PiperVoiceRef::fromIdentifier(const std::optional<QString>& identifier)
{
    if (!identifier || !identifier->startsWith(prefix)) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(*identifier).mid(prefix.size());
    const qsizetype hash = rest.indexOf(u'#');
    const QStringView id = hash < 0 ? rest : rest.left(hash);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    if (hash < 0) {
        return PiperVoiceRef(id.toString(), 0);
    }
    const QStringView number = rest.mid(hash + 1);
    // Optional sign and digits only.
    if (number.isEmpty()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number[i];
        const bool sign = i == 0 && (c == u'+' || c == u'-') && number.size() > 1;
        if (!sign && !(c >= u'0' && c <= u'9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int speaker = number.toInt(&ok, 10);
    if (!ok || speaker < 0) {
        return std::nullopt;
    }
    return PiperVoiceRef(id.toString(), speaker);
}

QString PiperVoiceRef::identifier() const
{
    return prefix + voiceId + u'#' + QString::number(speaker);
}

std::optional<PiperVoiceRef::Resolved> PiperVoiceRef::resolved(const PiperVoiceCatalog& catalog) const
{
    auto voice = catalog.voice(voiceId);
    if (!voice) {
        return std::nullopt;
    }
    const int chosen = speaker < voice->speakerCount ? speaker : voice->defaultSpeaker;
    return Resolved{std::move(*voice), chosen};
}

std::optional<PiperVoiceRef> PiperVoiceRef::normalized(const PiperVoiceCatalog& catalog) const
{
    const auto found = resolved(catalog);
    if (!found) {
        return std::nullopt;
    }
    return PiperVoiceRef(found->voice.id, found->speaker);
}

QString PiperVoiceRef::label(const PiperVoiceCatalog& catalog) const
{
    const auto found = resolved(catalog);
    if (!found) {
        return QStringLiteral("Unbekannte Stimme");
    }
    QString text = found->voice.label();
    if (const auto speakerName = found->voice.speakerLabel(found->speaker)) {
        text += QStringLiteral(" \u00B7 ") + *speakerName;
    }
    return text;
}

size_t qHash(const PiperVoiceRef& ref, size_t seed) noexcept
{
    return qHashMulti(seed, ref.voiceId, ref.speaker);
}
