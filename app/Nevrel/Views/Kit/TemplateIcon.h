#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <array>
#include <optional>

// The 25 single-colour icons of the settings window, the wizard, the tunnel
// pages, the status panel and the popups. Each case names a drawing of the
// application's icon set (IconSet); it is drawn in the colour of the text
// around it.
enum class TemplateIcon {
    tabGeneral,
    tabCameras,
    tabSound,
    tabRemote,
    tabAppearance,
    chevronUpDown,
    chevronRight,
    chevronDown,
    close,
    bellSlash,
    speakerMute,
    check,
    play,
    shieldCheck,
    gear,
    actionDoor,
    actionBulb,
    actionHouse,
    actionBolt,
    fileDownload,
    mic,
    soundPlay,
    megaphone,
    speakerOff,
    gripVertical,
};

class TemplateIcons {
public:
    TemplateIcons() = delete;

    static constexpr std::array<TemplateIcon, 25> allCases{
        TemplateIcon::tabGeneral,   TemplateIcon::tabCameras,    TemplateIcon::tabSound,
        TemplateIcon::tabRemote,    TemplateIcon::tabAppearance, TemplateIcon::chevronUpDown,
        TemplateIcon::chevronRight, TemplateIcon::chevronDown,   TemplateIcon::close,
        TemplateIcon::bellSlash,    TemplateIcon::speakerMute,   TemplateIcon::check,
        TemplateIcon::play,         TemplateIcon::shieldCheck,   TemplateIcon::gear,
        TemplateIcon::actionDoor,   TemplateIcon::actionBulb,    TemplateIcon::actionHouse,
        TemplateIcon::actionBolt,   TemplateIcon::fileDownload,  TemplateIcon::mic,
        TemplateIcon::soundPlay,    TemplateIcon::megaphone,     TemplateIcon::speakerOff,
        TemplateIcon::gripVertical,
    };

    // The case name ("shieldCheck").
    static QString rawValue(TemplateIcon icon);
    static std::optional<TemplateIcon> fromRawValue(const QString& raw);
    // The drawing in the icon set that shows it ("shield-check").
    static QString iconSetName(TemplateIcon icon);
    // The popup button icon for a button's icon choice 0...3 (door, bulb,
    // house, bolt); nothing outside that range.
    static std::optional<TemplateIcon> actionIcon(int choice);

    // A fresh pixmap of size x size logical pixels in `tint`; a transparent
    // pixmap of that size when the drawing is missing.
    static QPixmap pixmap(TemplateIcon icon, int size, const QColor& tint, qreal devicePixelRatio = 1.0);
};
