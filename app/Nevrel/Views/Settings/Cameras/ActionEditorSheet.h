#pragma once

#include "Views/Settings/Cameras/WebhookEditorSheetFor.h"
#include "Views/Settings/Controllers/ActionEditorModel.h"

#include <QList>

class ActionIconTile;
class MenuRunner;
class RovingFocus;
class TokenSwitch;
class TokenTextField;

// The sheet that creates or edits one popup button: caption, symbol,
// method, address, token (a password field), announcement and the
// ask-first switch, with a webhook test. Works on the model's copy; the
// button reaches its owner only through "Sichern".
class ActionEditorSheet : public WebhookEditorSheetFor<ActionEditorModel> {
    Q_OBJECT
public:
    // The fields' menus drop through `menus`, which must outlive the sheet.
    ActionEditorSheet(ActionEditorModel model, Callbacks callbacks, Tester tester, MenuRunner& menus,
                      QWidget* parent = nullptr);

    struct Fields : RequestFields {
        TokenTextField* title;
        QList<ActionIconTile*> icons;
        TokenSwitch* confirm;
    };
    const Fields& fields() const { return m_fields; }

protected:
    void refreshFields() override;

private:
    Fields m_fields{};
    // The symbol tiles are one choice: one Tab stop, arrows move it.
    RovingFocus* m_iconKeys = nullptr;
};
