/*
 * Turns a camera entry and the list of console cameras into texts, picker options and warnings,
 * without keeping any state. An entry refers to its camera by an optional id that may be absent
 * from the list, so several functions tell three cases apart: no id, an id that is not listed, and
 * a listed camera. applyDefaultTriggers is the one function that changes its argument.
 */
#include "Views/Settings/Controllers/CameraDetailModel.h"

#include <cmath>

// An entry without an id and an id that is not listed both give an empty result; a caller that
// must tell them apart looks at protectCameraId itself, as subtitle does.
std::optional<ProtectCamera> CameraDetailModel::camera(const WebhookMapping& entry, const QList<ProtectCamera>& cameras)
{
    if (!entry.protectCameraId) {
        return std::nullopt;
    }
    for (const ProtectCamera& candidate : cameras) {
        if (candidate.id == *entry.protectCameraId) {
            return candidate;
        }
    }
    return std::nullopt;
}

QString CameraDetailModel::subtitle(const WebhookMapping& entry, const std::optional<ProtectCamera>& camera)
{
    if (!entry.protectCameraId) {
        return QStringLiteral("nur Webhook");
    }
    if (!camera) {
        return {};
    }
    QStringList items;
    if (camera->modelName && !camera->modelName->isEmpty()) {
        items.append(*camera->modelName);
    }
    if (camera->hasSpeaker) {
        items.append(QStringLiteral("Lautsprecher"));
    }
    // Joining leaves no stray separator when there is just one item: a camera without a model name
    // but with a speaker reads "Lautsprecher".
    return items.join(QStringLiteral(" · "));
}

QString CameraDetailModel::triggerHint(const WebhookMapping& entry, const std::optional<QString>& lastError)
{
    if (!entry.protectCameraId) {
        return QStringLiteral("Diese Kamera meldet sich nur per Webhook (siehe „Erweitert“).");
    }
    // An error goes before the loading text; with neither cameras nor an error the list counts as
    // still on its way.
    return lastError ? *lastError : QStringLiteral("Kamera wird geladen …");
}

std::optional<QString> CameraDetailModel::hotkeyConflictMessage(const WebhookMapping& entry,
                                                                const QList<WebhookMapping>& all)
{
    // A hotkey without steps counts as none. Otherwise all entries with empty steps would match
    // each other below.
    if (!entry.hotkey || entry.hotkey->steps.isEmpty()) {
        return std::nullopt;
    }
    const auto& steps = entry.hotkey->steps;
    // The entry itself is expected to be in the list with these same steps, so one match means no
    // conflict and two or more mean a shared hotkey. The message then names the entry along with
    // the others.
    QList<WebhookMapping> same;
    for (const WebhookMapping& other : all) {
        if (other.hotkey && other.hotkey->steps == steps) {
            same.append(other);
        }
    }
    if (same.size() > 1) {
        return conflictNamesMessage(QStringLiteral("Dieses Tastenkürzel haben mehrere Kameras:"), same);
    }
    // No shared hotkey is left at this point, so what remains is a single key that equals the
    // first key of a sequence. With steps A, an entry with A, B clashes, and the reverse too; A, B
    // and A, C do not clash, although both start with A.
    QList<WebhookMapping> clashing;
    for (const WebhookMapping& other : all) {
        if (other.entryId == entry.entryId || !other.hotkey || other.hotkey->steps.isEmpty()) {
            continue;
        }
        const auto& otherSteps = other.hotkey->steps;
        const bool clash = steps.size() > 1 ? (otherSteps.size() == 1 && otherSteps.first() == steps.first())
                                            : (otherSteps.size() > 1 && otherSteps.first() == steps.first());
        if (clash) {
            clashing.append(other);
        }
    }
    if (clashing.isEmpty()) {
        return std::nullopt;
    }
    return conflictNamesMessage(steps.size() > 1
                                    ? QStringLiteral("Die erste Taste kollidiert mit dem Einzel-Shortcut von")
                                    : QStringLiteral("Dieser Shortcut blockiert die Sequenz von"),
                                clashing);
}

// Labels are trimmed and blank ones left out: " Tor " and "Hof" end the sentence with "Tor, Hof.".
// If no name is left, the wording depends on whether the prefix ends in a colon.
QString CameraDetailModel::conflictNamesMessage(const QString& prefix, const QList<WebhookMapping>& entries)
{
    QStringList names;
    for (const WebhookMapping& entry : entries) {
        const QString name = entry.label.trimmed();
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    if (names.isEmpty()) {
        // "… mehrere Kameras:" names them when it can; otherwise it ends there.
        if (prefix.endsWith(QLatin1Char(':'))) {
            return prefix.chopped(1) + QLatin1Char('.');
        }
        return prefix + QStringLiteral(" mehreren Kameras.");
    }
    return prefix + QLatin1Char(' ') + names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QList<CameraDetailModel::CameraOption> CameraDetailModel::cameraOptions(const WebhookMapping& entry,
                                                                        const QList<ProtectCamera>& cameras)
{
    QList<CameraOption> options{{std::nullopt, QStringLiteral("Keine (nur Webhook)")}};
    bool listed = false;
    for (const ProtectCamera& candidate : cameras) {
        options.append({candidate.id, candidate.name});
        listed = listed || (entry.protectCameraId && candidate.id == *entry.protectCameraId);
    }
    // Keeps the stored id among the choices when the list lacks it. With an empty list the picker
    // offers "Keine (nur Webhook)" and "Unbekannte Kamera", and the entry's choice is still there.
    if (entry.protectCameraId && !listed) {
        options.append({entry.protectCameraId, QStringLiteral("Unbekannte Kamera")});
    }
    return options;
}

std::optional<QString> CameraDetailModel::streamURLWarning(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString lower = trimmed.toLower();
    if (lower.contains(QStringLiteral("rtsps://"))) {
        return QStringLiteral("RTSPS wird nicht unterstützt. Bitte rtsp:// verwenden.");
    }
    if (trimmed.contains(QStringLiteral(":7441"))) {
        return QStringLiteral("Port 7441 wird nicht unterstützt. Bitte Port 7447 verwenden.");
    }
    if (lower.contains(QStringLiteral("enablesrtp"))) {
        return QStringLiteral("?enableSrtp wird nicht unterstützt. Bitte entfernen.");
    }
    return std::nullopt;
}

QString CameraDetailModel::sizeText(const std::optional<double>& side)
{
    // Checked before any conversion: a value outside a 64-bit whole number
    // would make the conversion undefined.
    if (!side || !std::isfinite(*side) || std::fabs(*side) >= 9.0e18) {
        return {};
    }
    // The fraction is cut, not rounded: 639.9 reads "639". The bound above lies below 2^63, about
    // 9.22e18, so the value fits the cast.
    return QString::number(static_cast<qint64>(std::trunc(*side)));
}

QString CameraDetailModel::placeholderText(double value)
{
    return sizeText(value);
}

bool CameraDetailModel::applyDefaultTriggers(WebhookMapping& entry, const std::optional<QString>& newCameraId,
                                             const QList<ProtectCamera>& cameras)
{
    // Kinds the entry already has are left alone, and moving to no camera sets none.
    if (!entry.triggers.isEmpty() || !newCameraId) {
        return false;
    }
    for (const ProtectCamera& candidate : cameras) {
        if (candidate.id != *newCameraId) {
            continue;
        }
        TriggerKindSet kinds;
        for (TriggerKind kind : {TriggerKind::ring, TriggerKind::person, TriggerKind::personLine}) {
            if (candidate.enabledTriggers.contains(kind)) {
                kinds.insert(kind);
            }
        }
        // Reached for the first camera with the new id. If it has ring and some kind outside the
        // three enabled, the entry gets ring alone. With none of the three the set stays empty as
        // it was, hence the false.
        entry.triggers = kinds;
        return !kinds.isEmpty();
    }
    return false;
}
