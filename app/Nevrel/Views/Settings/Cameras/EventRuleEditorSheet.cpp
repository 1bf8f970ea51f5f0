#include "Views/Settings/Cameras/EventRuleEditorSheet.h"

#include "Views/Kit/FormLine.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

EventRuleEditorSheet::EventRuleEditorSheet(EventRuleEditorModel model, Callbacks callbacks, Tester tester,
                                           MenuRunner& menus, QWidget* parent)
    : WebhookEditorSheet(std::move(callbacks.onDelete), std::move(tester), parent)
    , m_model(std::move(model))
    , m_callbacks(std::move(callbacks))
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

    QList<TokenSegmented::Option> methods;
    for (CameraAction::Method method : CameraAction::Methods::allCases) {
        methods.append({QVariant(static_cast<int>(method)), CameraAction::Methods::rawValue(method)});
    }
    m_fields.method = new TokenSegmented({[this] { return QVariant(static_cast<int>(m_model.method)); },
                                          [this](const QVariant& value) {
                                              m_model.method = static_cast<CameraAction::Method>(value.toInt());
                                              refresh();
                                          }},
                                         methods, 120);
    form()->addWidget(new FormLine(QStringLiteral("Methode"), leading(m_fields.method)));

    const auto bind = [this](QString EventRuleEditorModel::*field) {
        return Binding<QString>{[this, field] { return m_model.*field; },
                                [this, field](const QString& text) {
                                    m_model.*field = text;
                                    refresh();
                                }};
    };
    m_fields.address =
        new TokenTextField(m_model.addressPlaceholder(), bind(&EventRuleEditorModel::address), {12, 5, 8, 6});
    form()->addWidget(new FormLine(QStringLiteral("Adresse"), m_fields.address));
    m_fields.token = new TokenTextField(QString(),
                                        {[this] { return m_model.draft.bearerToken(); },
                                         [this](const QString& text) {
                                             m_model.draft.setBearerToken(text);
                                             refresh();
                                         }},
                                        {12, 5, 8, 6, true});
    form()->addWidget(new FormLine(QStringLiteral("Token"), m_fields.token));
    form()->addWidget(new FormLine(QString(), new KitLabel(WebhookEditorRules::tokenHint, 11, Tokens::muted)));

    if (m_model.canPlaySound()) {
        QList<PopUpField::Option> options;
        for (const auto& option : m_model.soundOptions()) {
            options.append({soundValue(option.id), option.title});
        }
        m_fields.sound = new PopUpField(menus,
                                        {[this] { return soundValue(m_model.draft.soundId()); },
                                         [this](const QVariant& value) {
                                             m_model.draft.setSoundId(soundId(value));
                                             refresh();
                                         }},
                                        options);
        form()->addWidget(new FormLine(QStringLiteral("Ton"), leading(m_fields.sound)));
    }

    m_fields.delay = new TokenTextField(QStringLiteral("0"), bind(&EventRuleEditorModel::delayText), {12, 5, 8, 6});
    m_fields.delay->setFixedWidth(64);
    form()->addWidget(
        new FormLine(QStringLiteral("Verzögerung"),
                     leading(m_fields.delay, new KitLabel(QStringLiteral("Sekunden (0–600)"), 12, Tokens::muted))));

    addWarningLines();
    finishLayout();
    refresh();
}

void EventRuleEditorSheet::refreshFields()
{
    heading()->setText(m_model.title());
    // The sheet has no title bar; a screen reader names it by its heading.
    setAccessibleName(m_model.title());
    m_fields.kind->refresh();
    m_fields.method->refresh();
    m_fields.address->refresh();
    m_fields.address->editor()->setPlaceholderText(m_model.addressPlaceholder());
    m_fields.token->refresh();
    if (m_fields.sound) {
        m_fields.sound->refresh();
    }
    m_fields.delay->refresh();
}

void EventRuleEditorSheet::save()
{
    if (m_callbacks.onSave) {
        m_callbacks.onSave(m_model.result());
    }
}
