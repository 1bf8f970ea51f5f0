#pragma once

#include "Views/Settings/Cameras/WebhookEditorSheetFor.h"
#include "Views/Settings/Controllers/EventRuleEditorModel.h"

class MenuRunner;
class PopUpField;
class TokenTextField;

// The sheet that creates or edits one event rule: the event kind, the
// webhook (method, address, token in a password field), the announcement
// and the delay, with a webhook test. "Sichern" hands the finished rule
// to the owner; nothing else stores anything.
class EventRuleEditorSheet : public WebhookEditorSheetFor<EventRuleEditorModel> {
    Q_OBJECT
public:
    // The fields' menus drop through `menus`, which must outlive the sheet.
    EventRuleEditorSheet(EventRuleEditorModel model, Callbacks callbacks, Tester tester, MenuRunner& menus,
                         QWidget* parent = nullptr);

    struct Fields : RequestFields {
        PopUpField* kind;
        TokenTextField* delay;
    };
    const Fields& fields() const { return m_fields; }

protected:
    void refreshFields() override;

private:
    Fields m_fields{};
};
