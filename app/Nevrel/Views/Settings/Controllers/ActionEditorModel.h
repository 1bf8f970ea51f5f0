#pragma once

#include "Models/Announcement.h"
#include "Models/CameraAction.h"
#include "Views/Settings/Controllers/WebhookEditorModel.h"
#include "Views/Settings/Controllers/WebhookEditorRules.h"

#include <QList>
#include <QString>

#include <optional>

// The popup button editor without widgets: a private copy of one button,
// the texts and enabled states the sheet shows, and its webhook test. The
// copy reaches the entry only through the sheet's "Sichern".
class ActionEditorModel final : public WebhookEditorModel {
public:
    ActionEditorModel(CameraAction action, bool isNew, QList<Announcement> sounds, bool canPlaySound);

    CameraAction draft;
    // The button as it is stored: the copy as it stands.
    const CameraAction& result() const { return draft; }

    // The stored caption, trimmed; empty for a new button.
    const QString& originalTitle() const { return m_originalTitle; }
    // "Button „…“", or "Neuer Button".
    QString heading() const;
    bool canPlaySound() const override { return m_canPlaySound; }
    const QList<Announcement>& sounds() const { return m_sounds; }
    void setSounds(QList<Announcement> sounds) { m_sounds = std::move(sounds); }
    QList<WebhookEditorRules::SoundOption> soundOptions() const override;
    QString addressPlaceholder() const override;
    std::optional<QString> warning() const override;

    bool canSave() const override;
    bool canTest() const override;
    // Marks the test as running and returns the button as it is now.
    CameraAction startTest() override;

private:
    QString m_originalTitle;
    QList<Announcement> m_sounds;
    bool m_canPlaySound;
};
