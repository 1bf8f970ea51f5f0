#pragma once

#include "Models/PopupPosition.h"
#include "Models/ScreenTarget.h"
#include "Models/WebhookMapping.h"

#include "AppCore/AppearanceMode.h"
#include "AppCore/Date.h"
#include "AppCore/MuteDuration.h"
#include "AppCore/MuteSchedule.h"
#include "AppCore/PopupLayoutMode.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class JsonWriter;

// The settings base record ("nevrel.settings", and the "settings" of an
// exported configuration). Decoding is strict: a required key that is
// missing, or any value of the wrong type, refuses the whole record; an
// optional key that is missing or null is absent. Keys are written in the
// order of the fields below, absent optionals left out.
struct PersistedSettings {
    std::optional<QString> installationId;
    QList<WebhookMapping> mappings;
    PopupPosition defaultPosition = PopupPosition::right;
    // Only in records of older versions: the popup size every camera had.
    std::optional<double> defaultWidth;
    std::optional<double> defaultHeight;
    double edgeMargin = 16.0;
    double autoCloseTimeout = 30.0;
    ScreenTarget screenTarget = ScreenTarget::main;
    std::optional<bool> showAllActiveCameras;
    bool launchAtLogin = false;
    std::optional<bool> autoUpdate;
    std::optional<bool> disableDuringDND;
    // The global mute of versions before the mute schedule.
    std::optional<Date> muteUntil;
    std::optional<QString> protectHost;
    std::optional<QString> protectCertificateFingerprint;
    std::optional<MuteSchedule> muteSchedule;
    std::optional<MuteDuration> muteShort;
    std::optional<MuteDuration> muteLong;
    std::optional<AppearanceMode> appearance;
    std::optional<QString> protectConsoleName;
    std::optional<PopupLayoutMode> popupLayoutMode;
    std::optional<double> miniatureVolume;

    static std::optional<PersistedSettings> decode(QByteArrayView bytes);
    static std::optional<PersistedSettings> fromJson(const QJsonObject& object);

    // Button tokens are written only with `includeActionTokens`. A value
    // that cannot be written (a number that is not finite) fails the writer.
    void write(JsonWriter& writer, bool includeActionTokens = false) const;
    // Compact JSON, or nothing when a value cannot be written.
    std::optional<QByteArray> encoded(bool includeActionTokens = false) const;
};
