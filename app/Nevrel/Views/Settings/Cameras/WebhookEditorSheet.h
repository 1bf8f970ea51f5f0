#pragma once

#include "Models/CameraAction.h"
#include "Services/Events/CameraActionRunner.h"
#include "Views/Kit/Binding.h"
#include "Views/Settings/Controllers/WebhookEditorModel.h"

#include <QDialog>

#include <functional>
#include <optional>

class KitButton;
class KitLabel;
class MenuRunner;
class PopUpField;
class TokenSegmented;
class TokenTextField;
class WebhookTestResult;
class QVBoxLayout;

// The frame both editor sheets share: a window-modal dialog 480 wide on the
// sheet background with a heading, the editor's own lines, the warning and
// limit lines, the test result and the button row ("Testen", "Entfernen"
// for a stored record, "Abbrechen", "Sichern"). Return presses "Sichern"
// only while it is enabled; Escape cancels. Nothing is stored unless
// "Sichern" or "Entfernen" is pressed.
class WebhookEditorSheet : public QDialog {
    Q_OBJECT
public:
    // Sends a test request; `done` runs later on the main thread. The
    // request is not cancelled when the sheet closes.
    using Tester =
        std::function<void(const CameraAction&, std::function<void(const CameraActionRunner::Result&)> done)>;

    struct Buttons {
        KitButton* test;
        KitButton* remove; // none for a new record
        KitButton* cancel;
        KitButton* save;
    };
    const Buttons& buttons() const { return m_buttons; }
    KitLabel* heading() const { return m_heading; }
    KitLabel* warningLabel() const { return m_warning; }
    KitLabel* limitLabel() const { return m_limit; }
    WebhookTestResult* testResult() const { return m_result; }

    // The request's lines, the same in both editors.
    struct RequestFields {
        TokenSegmented* method;
        TokenTextField* address;
        TokenTextField* token;
        PopUpField* sound; // none when the camera cannot play sound
    };

    // Shows the editor's state again.
    void refresh();
    // The entry filled up (or made room) while the sheet is open.
    void setEntryFull(bool full);
    // "Testen": sends the record as it is now.
    void runTest();

protected:
    // `onDelete`: none for a new record.
    WebhookEditorSheet(std::function<void()> onDelete, Tester tester, QWidget* parent);

    // The content at its natural width at the leading edge of a form line,
    // with an optional second widget 6 after it.
    static QWidget* leading(QWidget* content, QWidget* trailing = nullptr);
    // The editor's lines go here, in order.
    QVBoxLayout* form() const { return m_form; }
    // Names the sheet by its heading, for the eye and for a screen reader.
    void setHeading(const QString& text);
    // Adds "Methode", "Adresse", "Token" with its hint, and "Ton" when the
    // camera can play sound, at this place of the form; a change through a
    // binding shows the sheet again. The pickers' menus drop through
    // `menus`, which must outlive the sheet.
    void addRequestLines(RequestFields& fields, MenuRunner& menus, Binding<CameraAction::Method> method,
                         Binding<QString> address, Binding<QString> token, Binding<std::optional<QUuid>> sound);
    void refreshRequestFields(const RequestFields& fields);
    // Adds the warning and limit lines at this place of the form.
    void addWarningLines();
    // Adds the test result and the button row; call once after the lines.
    void finishLayout();

    virtual WebhookEditorModel& editorModel() = 0;
    virtual void refreshFields() = 0;
    virtual void save() = 0;

    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void testFinished(const WebhookTestState& outcome);

    std::function<void()> m_onDelete;
    Tester m_tester;
    KitLabel* m_heading;
    QVBoxLayout* m_form;
    QWidget* m_warningLine = nullptr;
    KitLabel* m_warning = nullptr;
    QWidget* m_limitLine = nullptr;
    KitLabel* m_limit = nullptr;
    WebhookTestResult* m_result = nullptr;
    Buttons m_buttons{};
};
