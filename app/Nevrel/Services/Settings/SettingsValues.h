/*
 * Bundles the user settings into one plain value whose member initialisers are the defaults, so a
 * newly made object is complete except for the installation id, which starts empty. It has no
 * methods and checks nothing, so whoever fills it must keep the numbers finite and in range.
 */
#pragma once

#include "Models/PopupPosition.h"
#include "Models/ScreenTarget.h"
#include "Models/WebhookMapping.h"

#include "AppCore/AppearanceMode.h"
#include "AppCore/MuteDuration.h"
#include "AppCore/MuteSchedule.h"
#include "AppCore/PopupLayoutMode.h"

#include <QList>
#include <QString>

#include <optional>

// Every published user setting, as one value: what loading hands to the
// settings store.
struct SettingsValues {
    static constexpr double defaultEdgeMargin = 16.0;
    static constexpr double defaultAutoCloseTimeout = 30.0;
    static constexpr double defaultMiniatureVolume = 50.0;

    QString installationId;
    QList<WebhookMapping> mappings;
    QString protectHost;
    // No value means that none is set; an empty string would count as a value here.
    std::optional<QString> protectCertificateFingerprint;
    std::optional<QString> protectConsoleName;
    PopupPosition defaultPosition = PopupPosition::right;
    double edgeMargin = defaultEdgeMargin;
    double autoCloseTimeout = defaultAutoCloseTimeout;
    ScreenTarget screenTarget = ScreenTarget::main;
    bool showAllActiveCameras = false;
    bool launchAtLogin = false;
    bool autoUpdate = true;
    bool disableDuringDND = false;
    MuteSchedule muteSchedule;
    MuteDuration muteShort = MuteDuration::defaultShort();
    MuteDuration muteLong = MuteDuration::defaultLong();
    AppearanceMode appearance = AppearanceMode::system;
    PopupLayoutMode popupLayoutMode = PopupLayoutMode::miniature;
    double miniatureVolume = defaultMiniatureVolume;
};
