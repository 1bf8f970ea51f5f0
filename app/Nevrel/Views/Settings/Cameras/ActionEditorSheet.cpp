#include "Views/Settings/Cameras/ActionEditorSheet.h"

#include "Views/Kit/FormLine.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/RovingFocus.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Cameras/ActionIconTile.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ActionEditorSheet::ActionEditorSheet(ActionEditorModel model, Callbacks callbacks, Tester tester, MenuRunner& menus,
                                     QWidget* parent)
    : WebhookEditorSheetFor(std::move(model), std::move(callbacks), std::move(tester), parent)
{
    const auto bind = [this](QString CameraAction::*field) {
        return Binding<QString>{[this, field] { return m_model.draft.*field; },
                                [this, field](const QString& text) {
                                    m_model.draft.*field = text;
                                    refresh();
                                }};
    };
    m_fields.title = new TokenTextField(QStringLiteral("z. B. Tür öffnen"), bind(&CameraAction::title), {13, 5, 8, 6});
    form()->addWidget(new FormLine(QStringLiteral("Beschriftung"), m_fields.title));

    auto* tiles = new QWidget;
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(6);
    for (ActionIcon icon : ActionIcons::allCases) {
        auto* tile = new ActionIconTile(icon);
        connect(tile, &QAbstractButton::clicked, this, [this, icon] {
            m_model.draft.icon = icon;
            refresh();
        });
        tileRow->addWidget(tile);
        m_fields.icons.append(tile);
    }
    tileRow->addStretch(1);
    QList<QAbstractButton*> tileButtons(m_fields.icons.cbegin(), m_fields.icons.cend());
    m_iconKeys = new RovingFocus(
        tileButtons,
        [this] {
            for (int i = 0; i < m_fields.icons.size(); ++i) {
                if (m_fields.icons[i]->icon() == m_model.draft.icon) {
                    return i;
                }
            }
            return -1;
        },
        RovingFocus::Return::passesOn, tiles);
    form()->addWidget(new FormLine(QStringLiteral("Symbol"), tiles));

    CameraAction& draft = m_model.draft;
    addRequestLines(m_fields, menus, Binding<CameraAction::Method>::to(draft.method), Binding<QString>::to(draft.url),
                    Binding<QString>::to(draft.bearerToken), Binding<std::optional<QUuid>>::to(draft.soundId));
    if (m_fields.sound) {
        auto* hint = new KitLabel(
            QStringLiteral("Spielt die Ansage an der Kamera ab. Mit Adresse laufen Ton und Webhook gleichzeitig."), 11,
            Tokens::muted);
        hint->setWrapping(true);
        form()->addWidget(new FormLine(QString(), hint));
    }

    addWarningLines();

    auto* confirmRow = new QHBoxLayout;
    confirmRow->setSpacing(10);
    const QString confirmTitle = QStringLiteral("Vor dem Ausführen nachfragen");
    confirmRow->addWidget(new KitLabel(confirmTitle, 13), 1);
    m_fields.confirm = new TokenSwitch({[this] { return m_model.draft.confirmBeforeRun; },
                                        [this](const bool& on) {
                                            m_model.draft.confirmBeforeRun = on;
                                            refresh();
                                        }},
                                       confirmTitle);
    confirmRow->addWidget(m_fields.confirm);
    form()->addLayout(confirmRow);

    finishLayout();
    refresh();
}

void ActionEditorSheet::refreshFields()
{
    setHeading(m_model.heading());
    for (ActionIconTile* tile : m_fields.icons) {
        tile->setChecked(tile->icon() == m_model.draft.icon);
    }
    if (m_iconKeys != nullptr) {
        m_iconKeys->refresh();
    }
    m_fields.title->refresh();
    refreshRequestFields(m_fields);
    m_fields.confirm->refresh();
}
