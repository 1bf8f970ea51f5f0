#pragma once

#include "Views/Settings/Cameras/WebhookEditorSheet.h"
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
class ActionEditorSheet : public WebhookEditorSheet {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const CameraAction&)> onSave;
        // None for a new button.
        std::function<void()> onDelete;
    };

    // The fields' menus drop through `menus`, which must outlive the sheet.
    ActionEditorSheet(ActionEditorModel model, Callbacks callbacks, Tester tester, MenuRunner& menus,
                      QWidget* parent = nullptr);

    ActionEditorModel& model() { return m_model; }

    struct Fields : RequestFields {
        TokenTextField* title;
        QList<ActionIconTile*> icons;
        TokenSwitch* confirm;
    };
    const Fields& fields() const { return m_fields; }

protected:
    WebhookEditorModel& editorModel() override { return m_model; }
    void refreshFields() override;
    void save() override;

private:
    ActionEditorModel m_model;
    Callbacks m_callbacks;
    Fields m_fields{};
    // The symbol tiles are one choice: one Tab stop, arrows move it.
    RovingFocus* m_iconKeys = nullptr;
};
