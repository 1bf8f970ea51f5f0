#include "Views/Kit/TemplateIcon.h"

#include "Views/Common/IconSet.h"

namespace {

struct IconEntry {
    TemplateIcon icon;
    const char* raw;
    const char* drawing;
};

constexpr std::array<IconEntry, 25> table{{
    {TemplateIcon::tabGeneral, "tabGeneral", "switches-two"},
    {TemplateIcon::tabCameras, "tabCameras", "video-camera"},
    {TemplateIcon::tabSound, "tabSound", "sound-waves"},
    {TemplateIcon::tabRemote, "tabRemote", "globe-network"},
    {TemplateIcon::tabAppearance, "tabAppearance", "paint-palette"},
    {TemplateIcon::chevronUpDown, "chevronUpDown", "chevron-up-down"},
    {TemplateIcon::chevronRight, "chevronRight", "chevron-right"},
    {TemplateIcon::chevronDown, "chevronDown", "chevron-down"},
    {TemplateIcon::close, "close", "xmark"},
    {TemplateIcon::bellSlash, "bellSlash", "bell-slash"},
    {TemplateIcon::speakerMute, "speakerMute", "speaker-mute"},
    {TemplateIcon::check, "check", "checkmark"},
    {TemplateIcon::play, "play", "play-triangle"},
    {TemplateIcon::shieldCheck, "shieldCheck", "shield-check"},
    {TemplateIcon::gear, "gear", "gear-cog"},
    {TemplateIcon::actionDoor, "actionDoor", "door-open"},
    {TemplateIcon::actionBulb, "actionBulb", "light-bulb"},
    {TemplateIcon::actionHouse, "actionHouse", "house-roof"},
    {TemplateIcon::actionBolt, "actionBolt", "lightning-bolt"},
    {TemplateIcon::fileDownload, "fileDownload", "file-arrow-down"},
    {TemplateIcon::mic, "mic", "microphone"},
    {TemplateIcon::soundPlay, "soundPlay", "speaker-waves"},
    {TemplateIcon::megaphone, "megaphone", "megaphone"},
    {TemplateIcon::speakerOff, "speakerOff", "speaker-xmark"},
    {TemplateIcon::gripVertical, "gripVertical", "grip-dots-vertical"},
}};

const IconEntry& entryOf(TemplateIcon icon)
{
    return table[static_cast<size_t>(icon)];
}

} // namespace

QString TemplateIcons::rawValue(TemplateIcon icon)
{
    return QString::fromLatin1(entryOf(icon).raw);
}

std::optional<TemplateIcon> TemplateIcons::fromRawValue(const QString& raw)
{
    for (const IconEntry& entry : table) {
        if (raw == QLatin1String(entry.raw)) {
            return entry.icon;
        }
    }
    return std::nullopt;
}

QString TemplateIcons::iconSetName(TemplateIcon icon)
{
    return QString::fromLatin1(entryOf(icon).drawing);
}

std::optional<TemplateIcon> TemplateIcons::actionIcon(int choice)
{
    if (choice < 0 || choice > 3) {
        return std::nullopt;
    }
    return allCases[static_cast<size_t>(static_cast<int>(TemplateIcon::actionDoor) + choice)];
}

QPixmap TemplateIcons::pixmap(TemplateIcon icon, int size, const QColor& tint, qreal devicePixelRatio)
{
    QPixmap drawn = IconSet::pixmap(iconSetName(icon), QSize(size, size), tint, devicePixelRatio);
    if (drawn.isNull() && size > 0) {
        const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
        drawn = QPixmap(QSize(size, size) * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
    }
    return drawn;
}
