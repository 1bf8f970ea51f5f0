/*
 * Builds both texts the same way: the actions present are collected in a list and joined with " +
 * ", so the separator appears only between two of them, and a fixed German text stands in when the
 * list is empty.
 */
#include "AppCore/EventRuleText.h"

#include "AppCore/DisplayText.h"

#include <QStringList>

QString EventRuleText::actionSummary(const std::optional<QString>& webhookAddress,
                                     const std::optional<QString>& soundName, int delaySeconds)
{
    QStringList parts;
    // An empty address counts as no webhook, while a sound name only has to be set: an empty one
    // is still quoted and shown.
    if (webhookAddress && !webhookAddress->isEmpty()) {
        parts.append(*webhookAddress);
    }
    if (soundName) {
        parts.append(DisplayText::quoted(*soundName));
    }
    QString text = parts.isEmpty() ? QStringLiteral("Keine Aktion") : parts.join(u" + ");
    // A delay of zero or less adds no suffix.
    if (delaySeconds > 0) {
        text += QStringLiteral(" \u00B7 nach ") + QString::number(delaySeconds) + QStringLiteral(" s");
    }
    return text;
}

QString EventRuleText::logTitle(const QString& kindLabel, bool webhook, const std::optional<QString>& soundName,
                                bool failed)
{
    QStringList parts;
    if (webhook) {
        parts.append(QStringLiteral("Webhook"));
    }
    if (soundName) {
        parts.append(DisplayText::quoted(*soundName));
    }
    QString text =
        kindLabel + QStringLiteral(" \u2192 ") + (parts.isEmpty() ? QStringLiteral("nichts") : parts.join(u" + "));
    if (failed) {
        text += QStringLiteral(" (fehlgeschlagen)");
    }
    return text;
}
