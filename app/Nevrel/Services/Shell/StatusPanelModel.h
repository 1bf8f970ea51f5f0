#pragma once

#include "AppCore/Date.h"
#include "AppCore/MuteSchedule.h"
#include "Models/ConnectionStatus.h"
#include "Models/PopupPosition.h"
#include "Models/WebhookMapping.h"
#include "Services/Update/UpdateMenuEntries.h"
#include "Services/Update/UpdateState.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

// What the status panel shows, worked out without widgets.
namespace StatusPanelModel {

// How the chip is coloured: grey, while connecting, or connected.
enum class ChipTone { neutral, connecting, connected };

struct Chip {
    QString text;
    ChipTone tone = ChipTone::neutral;
    friend bool operator==(const Chip&, const Chip&) = default;
};

// The header's status chip: the console stream when the session has a
// client, else "Schlüsselbund gesperrt" while the console's key lies in a
// locked keyring ("Kein Schlüsselbund-Dienst" while no keyring service
// runs), else the relay when some camera uses webhook triggering.
Chip chip(bool protectHasClient, ConnectionStatus protect, bool anyWebhookTrigger, ConnectionStatus relay,
          bool viaTunnel, bool keyringLocked = false, bool keyringServiceMissing = false);

// Why the console cannot be used: the router's problem while neither the
// direct path nor the tunnel reaches it, else the session's error as the
// general settings page says it, with the way to fix it where there is one
// (a changed certificate, a refused key); none while neither has one.
std::optional<QString> connectionHint(const std::optional<QString>& sessionError,
                                      const std::optional<QString>& routeProblem = std::nullopt);
// The tray icon's tool tip: the application's name, the status line and
// the hint on a line of its own.
QString trayToolTip(const QString& statusLine, const std::optional<QString>& hint);
inline const QString confirmCertificateText =
    QStringLiteral("Bestätige das Zertifikat deiner Konsole: Einstellungen › Allgemein › Konsole › Ändern …");

struct MuteRow {
    QString title;
    Date end;
    std::optional<QUuid> entryId; // none for the global row
};

// Whether the mute section shows, and its rows at `now` (global first, then
// cameras whose entry still exists, earliest end first).
bool showsMuteSection(const MuteSchedule& schedule, Date now);
QList<MuteRow> muteRows(const MuteSchedule& schedule, const QList<WebhookMapping>& mappings, Date now);

// The update button's title, or nothing when there is no button.
std::optional<QString> updateButtonTitle(const UpdateState& state, bool manifestKnown,
                                         const std::optional<QString>& targetShort, const QString& currentShort);

// The update row: the panel's own button in a copy that installs its
// updates; in any other copy the menu's update entry as it stands, so the
// panel offers nothing the copy cannot do.
struct UpdateRow {
    std::optional<QString> title; // none: no row
    bool enabled = true;
};
UpdateRow updateRow(bool installs, const UpdateState& state, bool manifestKnown,
                    const std::optional<QString>& targetShort, const QString& currentShort, bool busy,
                    const UpdateMenuEntries& menu);

// Where the panel goes: its right edge under the anchor's right edge, 8
// points below it (above it when a bottom tray leaves no room below), kept
// 8 points inside the visible frame on every side (the right and the top
// margin win); y-down screen coordinates. Without a tray geometry the
// anchor is the pointer.
QRectF placement(const QRectF& anchor, const QSizeF& size, const std::optional<QRectF>& visibleFrame);
// Where the panel goes when no tray icon holds it: popups stack from the
// top of their screen at their side, so the panel takes the bottom corner
// of the other side, 8 points inside the visible frame.
QRectF placementAwayFromPopups(const QSizeF& size, const QRectF& visibleFrame, PopupPosition popupSide);

// Whether a toggle opens the panel: more than 0.3 s after the last close.
bool opensAfter(double secondsSinceLastClose);

inline constexpr double width = 338;
inline constexpr double clockTickSeconds = 15;

} // namespace StatusPanelModel
