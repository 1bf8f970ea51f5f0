/*
 * Lays out the tunnel settings once in the constructor and from then on only shows, hides and
 * refills those widgets. User actions go to the TunnelSettingsModel, whose changed signal calls
 * refresh(), and refresh() reads the whole state back from the model. A stored configuration shows
 * the status and details cards, otherwise the empty state with the drop zone takes their place.
 * The widgets' callbacks keep a raw pointer to the model, so the destructor has to delete the
 * widgets before the members go.
 */
#include "Views/Tunnel/TunnelSettingsView.h"

#include "Services/Tunnel/Router/TunnelSetup.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/CardRow.h"
#include "Views/Kit/FixedLabelRow.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Tunnel/IconDisc.h"
#include "Views/Tunnel/ImportFeedbackView.h"
#include "Views/Tunnel/WireGuardDropZone.h"
#include "Views/Tunnel/WireGuardFilePanel.h"
#include "Views/Tunnel/WireGuardGuideView.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The rounded accent-soft panel behind the status row.
class StatusCard : public QWidget {
public:
    explicit StatusCard(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    // Fills the rounded shape alone; the corners outside the 12 pixel radius are left to whatever
    // lies behind the card. The colour is resolved at each paint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, ThemeResolver::color(Tokens::accSoft, this));
    }
};

// Each mode travels as an int inside a QVariant. The getter and setter given to the mode field in
// the constructor use the same form, and the three must stay alike for the field to find the
// current option.
QList<PopUpField::Option> modeOptions()
{
    QList<PopUpField::Option> options;
    for (TunnelMode mode : TunnelModes::allCases)
        options.append({QVariant(int(mode)), TunnelModes::label(mode)});
    return options;
}

} // namespace

TunnelSettingsView::Services TunnelSettingsView::services(TunnelSetup& setup)
{
    // The clock is handed over as a function, so the model can ask for the time whenever it needs
    // it instead of keeping the moment the page was built.
    return {setup, WireGuardFilePanel::sources(), [] { return Date::now(); }};
}

TunnelSettingsView::TunnelSettingsView(Services services, MenuRunner& menus, QWidget* parent)
    : QWidget(parent)
    , m_menus(menus)
    , m_import(services.setup, std::move(services.sources))
{
    // The model must exist before the widgets below, since their callbacks capture its pointer. It
    // is given m_import, which is declared before m_model and therefore is destroyed after it.
    m_model = std::make_unique<TunnelSettingsModel>(services.setup, m_import, std::move(services.now));
    setFont(ThemeResolver::font(13));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(40, 20, 40, 20);
    page->setSpacing(14);

    // Status card.
    m_statusCard = new StatusCard(this);
    auto* statusRow = new QHBoxLayout(m_statusCard);
    statusRow->setContentsMargins(16, 14, 16, 14);
    statusRow->setSpacing(14);
    statusRow->addWidget(new IconDisc(TemplateIcon::shieldCheck, 40, 20, Tokens::accent, std::nullopt, m_statusCard), 0,
                         Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // This label and the others created with an empty text get their content in refresh(), called
    // at the end of the constructor.
    m_statusTitle = new KitLabel(QString(), 14, Tokens::fg, QFont::Bold, m_statusCard);
    m_statusTitle->setObjectName(QStringLiteral("statusTitle"));
    m_statusDetail = new KitLabel(QString(), 12, Tokens::muted, QFont::Normal, m_statusCard);
    m_statusDetail->setObjectName(QStringLiteral("statusDetail"));
    m_statusDetail->setWrapping(true);
    texts->addWidget(m_statusTitle);
    texts->addWidget(m_statusDetail);
    statusRow->addLayout(texts, 1);
    m_testButton = KitButton::field(QString(), 12, 4, 12, m_statusCard);
    m_testButton->setObjectName(QStringLiteral("test"));
    // Starts the test only; the button's title, its enabled state and the result line are read
    // back from the model in refresh().
    connect(m_testButton, &QAbstractButton::clicked, this, [this] { m_model->test(); });
    statusRow->addWidget(m_testButton, 0, Qt::AlignVCenter);
    page->addWidget(m_statusCard);

    // Why the console is reached on neither path, right under the state.
    m_routeProblem = new KitLabel(QString(), 12, Tokens::fg, QFont::Normal, this);
    m_routeProblem->setObjectName(QStringLiteral("routeProblem"));
    m_routeProblem->setColourSource(&ThemeResolver::systemOrange);
    m_routeProblem->setWrapping(true);
    page->addWidget(m_routeProblem);

    // Details card.
    auto* details = new Card(10, this);
    m_details = details;
    auto* configuration = new QWidget(details);
    auto* configurationRow = new QHBoxLayout(configuration);
    configurationRow->setContentsMargins(0, 0, 0, 0);
    configurationRow->setSpacing(10);
    m_fileName = new KitLabel(QString(), 13, Tokens::muted, QFont::Normal, configuration);
    m_fileName->setObjectName(QStringLiteral("fileName"));
    // File names can be long: shortening in the middle keeps the beginning and the extension in
    // view.
    m_fileName->setElideMiddle(true);
    configurationRow->addWidget(m_fileName, 1);
    m_replace = KitButton::field(QStringLiteral("Ersetzen …"), 12, 3, 10, configuration);
    m_replace->setObjectName(QStringLiteral("replace"));
    connect(m_replace, &QAbstractButton::clicked, this, &TunnelSettingsView::presentReplaceMenu);
    configurationRow->addWidget(m_replace);
    details->addRow(new FixedLabelRow(QStringLiteral("Konfiguration"), 140, 10, 14, configuration, details));
    details->addRow(new CardDivider(Tokens::border, details));
    m_endpoint = new KitLabel(QString(), 13, Tokens::muted, QFont::Normal, details);
    m_endpoint->setObjectName(QStringLiteral("endpoint"));
    // Lets the user mark the endpoint with the mouse and copy it.
    m_endpoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->addRow(new FixedLabelRow(QStringLiteral("Gegenstelle"), 140, 10, 14, m_endpoint, details));
    details->addRow(new CardDivider(Tokens::border, details));
    m_lastConnection = new KitLabel(QString(), 13, Tokens::muted, QFont::Normal, details);
    m_lastConnection->setObjectName(QStringLiteral("lastConnection"));
    details->addRow(new FixedLabelRow(QStringLiteral("Letzte Verbindung"), 140, 10, 14, m_lastConnection, details));
    details->addRow(new CardDivider(Tokens::border, details));
    // A plain pointer for the callbacks below. It stays valid for as long as they can run because
    // the destructor deletes the child widgets while m_model is still alive.
    TunnelSettingsModel* model = m_model.get();
    // The field keeps no mode of its own here: the first function reads it from the model, the
    // second turns the chosen int back into a TunnelMode and passes it on.
    m_mode = new PopUpField(m_menus,
                            {[model] { return QVariant(int(model->mode())); },
                             [model](const QVariant& value) { model->chooseMode(TunnelMode(value.toInt())); }},
                            modeOptions(), details);
    m_mode->setObjectName(QStringLiteral("mode"));
    m_mode->setAccessibleName(QStringLiteral("Tunnel verwenden"));
    details->addRow(new CardRow(QStringLiteral("Tunnel verwenden"), std::nullopt, 10, 14, m_mode, details));
    page->addWidget(m_details);

    // Empty state.
    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(10);
    auto* emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(2);
    emptyTexts->addWidget(
        new KitLabel(QStringLiteral("Noch nicht eingerichtet"), 14, Tokens::fg, QFont::Bold, m_empty));
    auto* emptyText = new KitLabel(QStringLiteral("Lege die WireGuard-Datei deines Gateways hier ab. Die App nutzt "
                                                  "den Tunnel nur für sich."),
                                   12, Tokens::muted, QFont::Normal, m_empty);
    emptyText->setWrapping(true);
    emptyTexts->addWidget(emptyText);
    empty->addLayout(emptyTexts);
    // The result goes to the model, not straight to the feedback view, so that an import made here
    // and one made through the replace menu are shown from the same place.
    m_dropZone = new WireGuardDropZone(
        m_import, m_menus, [model](const ImportFeedback& feedback) { model->setFeedback(feedback); }, m_empty);
    empty->addWidget(m_dropZone);
    page->addWidget(m_empty);

    // Feedback and test line are children of the page and not of a card. A failed first import can
    // thus be reported while the empty state is showing.
    m_feedback = new ImportFeedbackView(this);
    page->addWidget(m_feedback);
    m_testLine = new KitLabel(QString(), 12, Tokens::ok, QFont::Normal, this);
    m_testLine->setObjectName(QStringLiteral("testLine"));
    m_testLine->setWrapping(true);
    page->addWidget(m_testLine);

    auto* footer = new QHBoxLayout;
    m_guide =
        KitButton::link(QStringLiteral("Anleitung: WireGuard auf dem Gateway einrichten"), Tokens::accText, 12, this);
    m_guide->setObjectName(QStringLiteral("guide"));
    connect(m_guide, &QAbstractButton::clicked, this, &TunnelSettingsView::showGuide);
    footer->addWidget(m_guide);
    footer->addStretch();
    m_remove = KitButton::link(QStringLiteral("Tunnel entfernen"), Tokens::muted, 12, this);
    m_remove->setObjectName(QStringLiteral("remove"));
    connect(m_remove, &QAbstractButton::clicked, this, &TunnelSettingsView::confirmRemove);
    footer->addWidget(m_remove);
    page->addLayout(footer);
    page->addStretch(1);

    // From here on a change in the model reaches the widgets through refresh(); the direct call
    // after it sets the initial state, for which no signal comes.
    connect(m_model.get(), &TunnelSettingsModel::changed, this, &TunnelSettingsView::refresh);
    refresh();
}

TunnelSettingsView::~TunnelSettingsView()
{
    // The widgets hold the model by pointer: they go first.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Reads everything from the model again instead of tracking what changed, so it can be called at
// any time and any number of times. A new widget that depends on the model has to be updated here
// too.
void TunnelSettingsView::refresh()
{
    // One flag drives all four widgets, so the cards and the empty state are never shown together,
    // and removal is offered only when there is something to remove.
    const bool configured = m_model->hasConfiguration();
    m_statusCard->setVisible(configured);
    m_details->setVisible(configured);
    m_empty->setVisible(!configured);
    m_remove->setVisible(configured);

    const TunnelText::Status status = m_model->status();
    m_statusTitle->setText(status.title);
    m_statusDetail->setText(status.subtitle);
    m_testButton->setText(m_model->testButtonTitle());
    m_testButton->setEnabled(m_model->canTest());
    // The title may have changed its length, so the layout is told to ask for the button's size
    // again.
    m_testButton->updateGeometry();
    m_fileName->setText(m_model->fileNameText());
    m_endpoint->setText(m_model->endpoint());
    m_lastConnection->setText(m_model->lastConnectionText());
    // Makes the field show the mode the model holds now, which may have changed without a choice
    // made in the field.
    m_mode->refresh();

    const std::optional<QString> problem = m_model->routeProblem();
    // An absent problem hides the label and also empties it, so no outdated reason stays behind in
    // the hidden widget.
    m_routeProblem->setVisible(problem.has_value());
    m_routeProblem->setText(problem.value_or(QString()));

    // The view is refilled only when there is feedback; otherwise it is hidden with its last
    // content.
    const std::optional<ImportFeedback>& feedback = m_model->feedback();
    m_feedback->setVisible(feedback.has_value());
    if (feedback)
        m_feedback->setFeedback(*feedback);

    const std::optional<TunnelSettingsModel::TestLine> line = m_model->testLine();
    m_testLine->setVisible(line.has_value());
    if (line) {
        m_testLine->setText(line->text);
        // Both branches set the colour because the label is reused: after a failed test in orange,
        // a successful one has to bring the green back.
        if (line->ok)
            m_testLine->setColour(Tokens::ok);
        else
            m_testLine->setColourSource(&ThemeResolver::systemOrange);
    }
}

void TunnelSettingsView::showGuide()
{
    // The sheet is presented for the top-level window, not for this page, and is kept in
    // m_guideSheet while it exists.
    WireGuardGuideView::present(m_guideSheet, window());
}

void TunnelSettingsView::confirmRemove()
{
    // One confirmation at a time: a further call while the box exists does nothing. Closing the
    // box deletes it, which sets the QPointer m_confirm to null and makes the next call open a new
    // one.
    if (m_confirm)
        return;
    auto* box = new QMessageBox(this);
    m_confirm = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Tunnel entfernen?"));
    box->setText(QStringLiteral("Tunnel entfernen?"));
    box->setInformativeText(QStringLiteral("Die WireGuard-Datei wird aus dem Schlüsselbund gelöscht. Unterwegs ist "
                                           "die Konsole dann nicht mehr erreichbar."));
    QPushButton* remove = box->addButton(QStringLiteral("Entfernen"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    // Return and Escape both lead to cancelling, so removing takes a deliberate choice of the
    // other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The removal depends on the button that was clicked and not on the result code. Cancelling,
    // or closing the box in another way, leaves the configuration in place.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove)
            m_model->remove();
    });
    // open() returns at once and makes the box modal to its window, so the answer arrives later
    // through the finished signal connected above.
    box->open();
}

void TunnelSettingsView::presentReplaceMenu()
{
    TunnelSettingsModel* model = m_model.get();
    // The index follows the order of menuTitles(), 0 for the file and 1 for the clipboard, and
    // goes to the model unchanged. Reordering the titles would swap the two actions.
    MenuPresenter::popUp(m_menus, WireGuardImport::menuTitles(), std::nullopt, m_replace,
                         [model](int index) { model->replace(index); });
}
