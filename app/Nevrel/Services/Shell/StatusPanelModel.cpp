#include "Services/Shell/StatusPanelModel.h"

#include "AppCore/DisplayText.h"
#include "DurududOzo/ProtectError.h"

#include <algorithm>

namespace StatusPanelModel {

Chip chip(bool protectHasClient, ConnectionStatus protect, bool anyWebhookTrigger, ConnectionStatus relay,
          bool viaTunnel, bool keyringLocked, bool keyringServiceMissing)
{
    if (!protectHasClient && keyringLocked) {
        return {keyringServiceMissing ? QStringLiteral("Kein Schlüsselbund-Dienst")
                                      : QStringLiteral("Schlüsselbund gesperrt"),
                ChipTone::neutral};
    }
    if (!protectHasClient && !anyWebhookTrigger) {
        return {QStringLiteral("Nicht eingerichtet"), ChipTone::neutral};
    }
    switch (protectHasClient ? protect : relay) {
    case ConnectionStatus::connecting:
        return {QStringLiteral("Verbinde …"), ChipTone::connecting};
    case ConnectionStatus::connected:
        return {viaTunnel ? QStringLiteral("Unterwegs") : QStringLiteral("Zu Hause"), ChipTone::connected};
    case ConnectionStatus::disconnected:
    case ConnectionStatus::outdated:
        break;
    }
    return {QStringLiteral("Getrennt"), ChipTone::neutral};
}

std::optional<QString> connectionHint(const std::optional<QString>& sessionError,
                                      const std::optional<QString>& routeProblem)
{
    // Neither path reaches the console: the session's own error only
    // follows from that.
    if (routeProblem && !routeProblem->isEmpty()) {
        return *routeProblem;
    }
    if (!sessionError || sessionError->isEmpty()) {
        return std::nullopt;
    }
    if (*sessionError == ProtectError::certificateChanged().errorDescription()) {
        return *sessionError + QStringLiteral(" Abhilfe: Einstellungen › Allgemein › Neuem Zertifikat vertrauen");
    }
    if (*sessionError == ProtectError::unauthorized().errorDescription()) {
        return *sessionError + QStringLiteral(" Abhilfe: Einstellungen › Allgemein › API-Schlüssel › Ersetzen …");
    }
    return *sessionError;
}

QString trayToolTip(const QString& statusLine, const std::optional<QString>& hint)
{
    QString tip = QStringLiteral("Nevrel – ") + statusLine;
    if (hint) {
        tip += QLatin1Char('\n') + *hint;
    }
    return tip;
}

bool showsMuteSection(const MuteSchedule& schedule, Date now)
{
    const bool global = schedule.globalUntil() && schedule.globalUntil()->secondsSince(now) > 0;
    return global || !schedule.activeCameraMutes(now).isEmpty();
}

QList<MuteRow> muteRows(const MuteSchedule& schedule, const QList<WebhookMapping>& mappings, Date now)
{
    QList<MuteRow> rows;
    if (schedule.globalUntil() && schedule.globalUntil()->secondsSince(now) > 0) {
        rows.append({QStringLiteral("Alle Kameras"), *schedule.globalUntil(), std::nullopt});
    }
    for (const MuteSchedule::CameraMute& mute : schedule.activeCameraMutes(now)) {
        const QUuid id = QUuid::fromString(mute.entry);
        if (id.isNull()) {
            continue;
        }
        for (const WebhookMapping& mapping : mappings) {
            if (mapping.entryId == id) {
                rows.append({mapping.displayName(), mute.until, id});
                break;
            }
        }
    }
    return rows;
}

std::optional<QString> updateButtonTitle(const UpdateState& state, bool manifestKnown,
                                         const std::optional<QString>& targetShort, const QString& currentShort)
{
    if (state.kind == UpdateState::Kind::Downloading) {
        return QStringLiteral("Lade neue Version …");
    }
    if (state.kind == UpdateState::Kind::Installing) {
        return QStringLiteral("Installiere …");
    }
    if (manifestKnown) {
        return DisplayText::updateButton(targetShort, currentShort);
    }
    return std::nullopt;
}

UpdateRow updateRow(bool installs, const UpdateState& state, bool manifestKnown,
                    const std::optional<QString>& targetShort, const QString& currentShort, bool busy,
                    const UpdateMenuEntries& menu)
{
    if (!installs) {
        return {menu.updateVisible ? std::optional<QString>(menu.updateTitle) : std::nullopt, menu.updateEnabled};
    }
    return {updateButtonTitle(state, manifestKnown, targetShort, currentShort), !busy};
}

QRectF placement(const QRectF& anchor, const QSizeF& size, const std::optional<QRectF>& visibleFrame)
{
    double x = anchor.right() - size.width();
    if (visibleFrame) {
        if (x <= visibleFrame->left() + 8) {
            x = visibleFrame->left() + 8;
        }
        if (x > visibleFrame->right() - size.width() - 8) {
            x = visibleFrame->right() - size.width() - 8;
        }
    }
    // Below the anchor (y-down coordinates); a tray at the bottom of the
    // screen leaves no room there, so the panel then opens above it.
    double y = anchor.bottom() + 8;
    if (visibleFrame && y + size.height() > visibleFrame->bottom() &&
        anchor.top() - 8 - size.height() >= visibleFrame->top()) {
        y = anchor.top() - 8 - size.height();
    }
    // An anchor in the middle of the screen (the pointer) leaves room on
    // neither side: the panel moves up until its last line shows, but never
    // past the top, where its header is.
    if (visibleFrame) {
        y = std::max(std::min(y, visibleFrame->bottom() - 8 - size.height()), visibleFrame->top() + 8);
    }
    return QRectF(x, y, size.width(), size.height());
}

QRectF placementAwayFromPopups(const QSizeF& size, const QRectF& visibleFrame, PopupPosition popupSide)
{
    const double x =
        popupSide == PopupPosition::right ? visibleFrame.left() + 8 : visibleFrame.right() - 8 - size.width();
    const double y = std::max(visibleFrame.bottom() - 8 - size.height(), visibleFrame.top() + 8);
    return QRectF(x, y, size.width(), size.height());
}

bool opensAfter(double secondsSinceLastClose)
{
    return secondsSinceLastClose > 0.3;
}

} // namespace StatusPanelModel
