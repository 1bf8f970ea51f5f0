#pragma once

#include "Views/Settings/Cameras/WebhookEditorSheet.h"

#include <functional>
#include <type_traits>
#include <utility>

// An editor sheet over its own model: the model's private copy of the
// record, and what the owner hears. "Sichern" hands the model's result, the
// record as it would be stored, to `onSave`; "Entfernen" calls `onDelete`.
template <typename Model>
class WebhookEditorSheetFor : public WebhookEditorSheet {
public:
    using Record = std::decay_t<decltype(std::declval<const Model&>().result())>;

    struct Callbacks {
        std::function<void(const Record&)> onSave;
        // None for a new record.
        std::function<void()> onDelete;
    };

    Model& model() { return m_model; }

protected:
    WebhookEditorSheetFor(Model model, Callbacks callbacks, Tester tester, QWidget* parent)
        : WebhookEditorSheet(std::move(callbacks.onDelete), std::move(tester), parent)
        , m_model(std::move(model))
        , m_onSave(std::move(callbacks.onSave))
    {
    }

    WebhookEditorModel& editorModel() override { return m_model; }

    void save() override
    {
        if (m_onSave) {
            m_onSave(m_model.result());
        }
    }

    Model m_model;

private:
    std::function<void(const Record&)> m_onSave;
};
