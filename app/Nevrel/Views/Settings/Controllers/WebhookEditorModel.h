#pragma once

#include "Models/CameraAction.h"
#include "Views/Settings/Controllers/WebhookEditorRules.h"
#include "Views/Settings/Controllers/WebhookTestState.h"

#include <QList>

#include <QString>

#include <optional>

// What the popup button and event rule editors share: whether the record
// is new, the limit of the entry it goes into, and the webhook test. A new
// record is never dropped silently: while the entry is full, "Sichern"
// stays disabled and the limit text is shown.
class WebhookEditorModel {
public:
    bool isNew() const { return m_isNew; }
    void setEntryFull(bool full) { m_entryFull = full; }
    std::optional<QString> limitText() const;

    const WebhookTestState& test() const { return m_test; }
    void finishTest(const WebhookTestState& outcome) { m_test = outcome; }

    virtual bool canPlaySound() const = 0;
    virtual QList<WebhookEditorRules::SoundOption> soundOptions() const = 0;
    virtual QString addressPlaceholder() const = 0;
    virtual std::optional<QString> warning() const = 0;
    virtual bool canSave() const = 0;
    virtual bool canTest() const = 0;
    // Marks the test as running and returns the request as it is now.
    virtual CameraAction startTest() = 0;

protected:
    ~WebhookEditorModel() = default;
    WebhookEditorModel(const WebhookEditorModel&) = default;
    WebhookEditorModel(WebhookEditorModel&&) = default;
    WebhookEditorModel& operator=(const WebhookEditorModel&) = default;
    WebhookEditorModel& operator=(WebhookEditorModel&&) = default;

    WebhookEditorModel(bool isNew, QString limitText)
        : m_isNew(isNew)
        , m_limitText(std::move(limitText))
    {
    }

    void beginTest() { m_test = WebhookTestState::running(); }

private:
    bool m_isNew;
    QString m_limitText;
    bool m_entryFull = false;
    WebhookTestState m_test = WebhookTestState::idle();
};
