/*
 * Builds a voice record and the German texts shown for it: menu titles, speaker names, download
 * progress, licence and hints. The texts are computed from the fields at each call. Those that
 * name a size go through sizeText, so the same voice shows the same size everywhere.
 */
#include "Models/PiperVoice.h"

#include <algorithm>
#include <cmath>

PiperVoice::PiperVoice(QString id_, QString name_, PiperQuality quality_, int sampleRate_, VoiceFile model_,
                       VoiceFile config_, VoiceLicense license_, QStringList speakerNames_,
                       std::optional<int> speakerCount_, int defaultSpeaker_)
    : id(std::move(id_))
    , name(std::move(name_))
    , quality(quality_)
    , sampleRate(sampleRate_)
    , model(std::move(model_))
    , config(std::move(config_))
    , license(std::move(license_))
    , speakerNames(std::move(speakerNames_))
    , defaultSpeaker(defaultSpeaker_)
{
    // An explicit count wins over the number of names. The test reads the member, since the
    // parameter `speakerNames_` has already been moved from.
    speakerCount = speakerCount_.value_or(speakerNames.isEmpty() ? 1 : static_cast<int>(speakerNames.size()));
}

QString PiperVoice::label() const
{
    return name + QStringLiteral(" \u00B7 ") + PiperQualities::label(quality);
}

std::optional<QString> PiperVoice::speakerLabel(int index) const
{
    if (speakerCount < 2 || index < 0 || index >= speakerCount) {
        return std::nullopt;
    }
    // Names may be fewer than speakers. With two names and a count of 4, index 2 gives "Sprecher
    // 3": indices start at 0, the shown number at 1.
    if (index < speakerNames.size()) {
        return speakerNames[index];
    }
    return QStringLiteral("Sprecher %1").arg(index + 1);
}

QString PiperVoice::sizeText() const
{
    const double megabytes = std::round(static_cast<double>(downloadSize()) / 1'000'000.0);
    // 63,200,000 bytes give "63 MB"; 400,000 round to 0 and are raised to 1.
    return QStringLiteral("%1 MB").arg(std::max<qint64>(1, static_cast<qint64>(megabytes)));
}

QString PiperVoice::menuTitle(VoiceAvailability availability) const
{
    if (availability == VoiceAvailability::downloaded) {
        return label() + QStringLiteral(" \u2013 geladen");
    }
    if (availability == VoiceAvailability::unavailable) {
        return label() + QStringLiteral(" \u2013 nicht ladbar");
    }
    return label() + QStringLiteral(" \u2013 ") + sizeText() + QStringLiteral(" laden");
}

QString PiperVoice::progressText(qint64 received) const
{
    const qint64 total = downloadSize();
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. The
    // division drops the fraction, so 12,900,000 bytes show as 12.
    const qint64 shown = std::clamp<qint64>(received, 0, std::max<qint64>(total, 0)) / 1'000'000;
    return QStringLiteral("Lade \u201E") + label() + QStringLiteral("\u201C \u2026 ") + QString::number(shown) +
           QStringLiteral(" von ") + sizeText();
}

QString PiperVoice::licenseText() const
{
    return QStringLiteral("Lizenz der Stimme: ") + license.name + QStringLiteral(" \u00B7 ") + license.dataset;
}

QString PiperVoice::downloadHint(bool isStandard) const
{
    const QString start =
        isStandard ? QStringLiteral("Die Standardstimme wird beim ersten Anh\u00F6ren oder \u00DCbernehmen geladen (")
                   : QStringLiteral("Wird beim ersten Anh\u00F6ren oder \u00DCbernehmen geladen (");
    return start + sizeText() +
           QStringLiteral(", einmalig, braucht Internet) \u2013 danach auf diesem Rechner erzeugt, ohne Internet.");
}
