/*
 * Builds the rule form from top to bottom: event kind, request lines, delay, warnings. Each field
 * reads and writes the sheet's own model through a getter and a setter, so edits stay in this
 * model's draft while the sheet is open. The kind and delay setters call refresh(), and
 * refreshFields() brings the heading and the fields back in line with the model.
 */
#include "Views/Settings/Cameras/EventRuleEditorSheet.h"

#include "Views/Kit/FormLine.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenTextField.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

EventRuleEditorSheet::EventRuleEditorSheet(EventRuleEditorModel model, Callbacks callbacks, Tester tester,
                                           MenuRunner& menus, QWidget* parent)
    : WebhookEditorSheetFor(std::move(model), std::move(callbacks), std::move(tester), parent)
{
    QList<PopUpField::Option> kinds;
    for (const auto& option : m_model.kindOptions()) {
        kinds.append({option.value, option.title});
    }
    m_fields.kind = new PopUpField(menus,
                                   {[this] { return QVariant(m_model.draft.kind()); },
                                    [this](const QVariant& value) {
                                        m_model.draft.setKind(value.toString());
                                        refresh();
                                    }},
                                   kinds);
    form()->addWidget(new FormLine(QStringLiteral("Ereignis"), leading(m_fields.kind)));

    // Refers to the member, not to the constructor's moved-from parameter, so the lambdas below
    // may hold it for as long as the sheet lives.
    EventRule& draft = m_model.draft;
    addRequestLines(
        m_fields, menus, Binding<CameraAction::Method>::to(m_model.method), Binding<QString>::to(m_model.address),
        {[&draft] { return draft.bearerToken(); }, [&draft](const QString& text) { draft.setBearerToken(text); }},
        {[&draft] { return draft.soundId(); }, [&draft](const std::optional<QUuid>& id) { draft.setSoundId(id); }});

    // Bound to the model's text rather than to a number, so even an empty or half-typed delay
    // reaches the model as it stands.
    m_fields.delay = new TokenTextField(QStringLiteral("0"),
                                        {[this] { return m_model.delayText; },
                                         [this](const QString& text) {
                                             m_model.delayText = text;
                                             refresh();
                                         }},
                                        {12, 5, 8, 6});
    m_fields.delay->setFixedWidth(64);
    form()->addWidget(
        new FormLine(QStringLiteral("Verzögerung"),
                     leading(m_fields.delay, new KitLabel(QStringLiteral("Sekunden (0–600)"), 12, Tokens::muted))));

    addWarningLines();
    finishLayout();
    // Comes last because refreshFields() dereferences the kind and delay fields, which are null
    // until created above.
    refresh();
}

void EventRuleEditorSheet::refreshFields()
{
    setHeading(m_model.title());
    m_fields.kind->refresh();
    refreshRequestFields(m_fields);
    m_fields.delay->refresh();
}
