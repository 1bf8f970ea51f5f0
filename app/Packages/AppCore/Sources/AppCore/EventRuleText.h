#pragma once

#include <QString>

#include <optional>

// German texts about event rules: the editor's one-line summary and the
// title of one run in the event history.
class EventRuleText {
public:
    // "ADDR + „NAME“ · nach 5 s"; "Keine Aktion" without address and sound.
    static QString actionSummary(const std::optional<QString>& webhookAddress, const std::optional<QString>& soundName,
                                 int delaySeconds);
    // "Person → Webhook + „NAME“", "Glasbruch → nichts", "… (fehlgeschlagen)".
    static QString logTitle(const QString& kindLabel, bool webhook, const std::optional<QString>& soundName,
                            bool failed);
};
