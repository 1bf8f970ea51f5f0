#pragma once

#include "Models/Announcement.h"
#include "Models/WebhookMapping.h"

#include "AppCore/EventRule.h"
#include "AppCore/TriggerKind.h"
#include "DurududOzo/ProtectCamera.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The event rules of one camera entry as the detail page lists them: the
// kinds a rule may name, the row texts, the limit of ten, and how a saved
// or deleted rule changes the entry. Pure functions, no widgets.
class EventRulesModel {
public:
    EventRulesModel() = delete;

    inline static const QString addTitle = QStringLiteral("Regel hinzufügen …");
    inline static const QString note =
        QStringLiteral("Regeln laufen auch ohne Popup und während einer Stummschaltung.");

    // "Höchstens 10 Regeln."
    static QString limitText();
    static bool isFull(const WebhookMapping& entry) { return entry.eventRules.size() >= EventRule::maxPerCamera; }

    // Without a listed camera the six common kinds; with one, its enabled
    // kinds in display order (possibly none).
    static QList<TriggerKind> kinds(const std::optional<ProtectCamera>& camera);
    // The kind's German label, or the stored text when it names no kind.
    static QString kindLabel(const QString& rawKind);
    // "adresse + „Gong“ · nach 5 s", "Keine Aktion", …
    static QString summary(const EventRule& rule, const QList<Announcement>& sounds);

    // A fresh rule of the first offered kind ("ring" without one).
    static EventRule newRule(const QList<TriggerKind>& kinds);
    // Replaces the rule with the same id in place, else appends it while
    // the entry has room; false when the entry is unchanged (full).
    static bool save(WebhookMapping& entry, const EventRule& rule);
    static void remove(WebhookMapping& entry, const QUuid& id);
};
