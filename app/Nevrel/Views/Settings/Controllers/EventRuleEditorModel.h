#pragma once

#include "Models/Announcement.h"
#include "Models/CameraAction.h"
#include "Views/Settings/Controllers/WebhookEditorModel.h"
#include "Views/Settings/Controllers/WebhookEditorRules.h"

#include "AppCore/EventRule.h"
#include "AppCore/TriggerKind.h"

#include <QList>
#include <QString>

#include <optional>

// The event rule editor without widgets: the rule as typed (kind, address,
// method, token, sound, delay text), the rule that "Sichern" stores and
// "Testen" sends, and the texts and enabled states the sheet shows.
class EventRuleEditorModel final : public WebhookEditorModel {
public:
    struct Setup {
        EventRule rule;
        bool isNew = false;
        QList<TriggerKind> kinds;
        QList<Announcement> sounds;
        bool canPlaySound = false;
        // The entry's camera is listed and has no speaker: a stored rule
        // then never carries a sound.
        bool knownWithoutSpeaker = false;
    };

    struct KindOption {
        QString value;
        QString title;
        bool operator==(const KindOption&) const = default;
    };

    explicit EventRuleEditorModel(Setup setup);

    // Edited directly: kind, bearer token and sound.
    EventRule draft;
    QString address;
    CameraAction::Method method;
    QString delayText;

    // "Neue Regel", or "Regel „<kind>“".
    QString title() const;
    // The offered kinds, plus the rule's own kind at the end when it is not
    // among them.
    QList<KindOption> kindOptions() const;
    QList<WebhookEditorRules::SoundOption> soundOptions() const override;
    bool canPlaySound() const override { return m_canPlaySound; }
    void setSounds(QList<Announcement> sounds) { m_sounds = std::move(sounds); }
    void setKinds(QList<TriggerKind> kinds) { m_kinds = std::move(kinds); }
    void setKnownWithoutSpeaker(bool known) { m_knownWithoutSpeaker = known; }

    // The rule as it would be stored: trimmed address and token, the
    // method only with an address, the delay read from its text.
    EventRule result() const;
    QString addressPlaceholder() const override;
    std::optional<QString> warning() const override;

    bool canSave() const override;
    bool canTest() const override;
    // Marks the test as running and returns the request of the rule as it
    // is now.
    CameraAction startTest() override;

private:
    QList<TriggerKind> m_kinds;
    QList<Announcement> m_sounds;
    bool m_canPlaySound;
    bool m_knownWithoutSpeaker;
};
