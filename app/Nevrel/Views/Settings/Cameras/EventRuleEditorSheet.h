#pragma once

#include "Views/Settings/Cameras/WebhookEditorSheet.h"
#include "Views/Settings/Controllers/EventRuleEditorModel.h"

class MenuRunner;
class PopUpField;
class TokenTextField;

// The sheet that creates or edits one event rule: the event kind, the
// webhook (method, address, token in a password field), the announcement
// and the delay, with a webhook test. "Sichern" hands the finished rule
// to the owner; nothing else stores anything.
class EventRuleEditorSheet : public WebhookEditorSheet {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const EventRule&)> onSave;
        // None for a new rule.
        std::function<void()> onDelete;
    };

    // The fields' menus drop through `menus`, which must outlive the sheet.
    EventRuleEditorSheet(EventRuleEditorModel model, Callbacks callbacks, Tester tester, MenuRunner& menus,
                         QWidget* parent = nullptr);

    EventRuleEditorModel& model() { return m_model; }

    struct Fields : RequestFields {
        PopUpField* kind;
        TokenTextField* delay;
    };
    const Fields& fields() const { return m_fields; }

protected:
    WebhookEditorModel& editorModel() override { return m_model; }
    void refreshFields() override;
    void save() override;

private:
    EventRuleEditorModel m_model;
    Callbacks m_callbacks;
    Fields m_fields{};
};
