/*
 * Builds the general settings page once, in the constructor, and from then on updates it in place:
 * the model's changed signal leads to sync, which copies texts, flags and visibility into the
 * widgets kept in m_parts. Clicks go the other way, mostly straight to the model, while switches
 * and duration fields reach the settings store through getter and setter pairs. Questions and
 * notices wait as pending state in the model; sync has scheduleAlerts queue showAlerts, which
 * works through them one at a time. Dialogs run nested event loops, so code after one must check
 * that the tab still exists.
 */
#include "Views/Settings/GeneralTab.h"

#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/CardRow.h"
#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/DurationField.h"
#include "Views/Kit/FixedLabelRow.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ScrollPage.h"
#include "Views/Kit/StatusDot.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Settings/Controllers/SettingsDialogs.h"
#include "Views/Settings/QtSettingsDialogs.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shared by the four labelled rows of the relay card, so that their values start at the same
// horizontal position.
constexpr qreal relayLabelWidth = 140;

// One line of monospaced, muted text that never takes input: shortened in
// the middle while it does not fit, whole (and selectable) once clicked.
class MonoText : public QLineEdit {
public:
    explicit MonoText(QWidget* parent = nullptr)
        : QLineEdit(parent)
    {
        setReadOnly(true);
        setFrame(false);
        setFont(ThemeResolver::monospaceFont(12));
        // Focus comes by click, so the Tab key passes over these lines. Gaining focus is also what
        // switches the line to its whole text.
        setFocusPolicy(Qt::ClickFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(60);
    }

    // Hides QWidget::show() for callers that hold a MonoText, and does not touch visibility. An
    // unchanged text is ignored, so the repeated calls from sync leave the line alone.
    void show(const QString& text)
    {
        if (m_full != text) {
            m_full = text;
            // Screen readers (and the tests) get the whole text.
            setAccessibleDescription(text);
            present();
        }
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // The whole text goes in before the base class handles the focus, so that cursor and
        // selection work on the full text and not on the shortened one.
        setText(m_full);
        QLineEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // Qt has already moved the focus when this event arrives, so hasFocus() is false in
        // present and the line returns to its shortened form.
        present();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLineEdit::resizeEvent(event);
        // A new width means a new shortened form. While the line has focus it already shows the
        // whole text, so present changes nothing and a selection survives the resize.
        present();
    }
    void paintEvent(QPaintEvent* event) override
    {
        const QColor colour = ThemeResolver::color(Tokens::muted, this);
        // The colours are looked up at paint time, so a theme change takes effect with the next
        // repaint. The comparison matters: setPalette asks for another repaint, and calling it on
        // every paint would keep the widget repainting without end.
        if (palette().color(QPalette::Text) != colour || palette().color(QPalette::Base) != QColor(Qt::transparent)) {
            QPalette adjusted = palette();
            adjusted.setColor(QPalette::Text, colour);
            adjusted.setColor(QPalette::Base, Qt::transparent);
            setPalette(adjusted);
        }
        QLineEdit::paintEvent(event);
    }

private:
    // Picks the form to show: whole with focus, otherwise shortened in the middle to the inner
    // width less 6 pixels. A contents width of 200 leaves 194 for the text; a width of 4 would
    // give -2 and is raised to 0.
    void present()
    {
        const QString shown =
            hasFocus() ? m_full
                       : fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(contentsRect().width() - 6, 0));
        // setText drops the selection and moves the cursor, so it runs only when the visible text
        // really differs.
        if (text() != shown) {
            setText(shown);
            // setText leaves the cursor at the end, which would scroll a long text to its tail;
            // position 0 keeps the beginning in view.
            setCursorPosition(0);
        }
    }

    // The whole text, from which both forms are made. text() may return the shortened form, so it
    // must not be read back as the value.
    QString m_full;
};

// A vertical stack, leading, with the page's section insets.
QWidget* section(QWidget* parent, int vertical, int horizontal, int spacing = 6)
{
    auto* box = new QWidget(parent);
    auto* stack = new QVBoxLayout(box);
    // The parameters come vertical first, but the margins are left, top, right, bottom:
    // section(parent, 11, 14) gives 14 at the sides and 11 above and below.
    stack->setContentsMargins(horizontal, vertical, horizontal, vertical);
    stack->setSpacing(spacing);
    return box;
}

// Puts ready-made widgets side by side without outer margins. The layout makes the new box their
// parent, so the box owns them from here on, and callers may pass a null parent when they hand the
// box to a row themselves.
QWidget* hbox(QWidget* parent, int spacing, std::initializer_list<QWidget*> items, bool trailingStretch = false)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* item : items) {
        row->addWidget(item, 0, Qt::AlignVCenter);
    }
    if (trailingStretch) {
        // Takes up the spare width, so that the items stay together at the left.
        row->addStretch(1);
    }
    return box;
}

} // namespace

// Creates the model first, because the build methods read from it and connect to it. The menus are
// kept by reference and a given dialogs object as a plain pointer, so neither is owned here.
GeneralTab::GeneralTab(GeneralTabModel::Environment environment, MenuRunner& menus, SettingsDialogs* dialogs,
                       QWidget* parent)
    : QScrollArea(parent)
    , m_model(std::make_unique<GeneralTabModel>(std::move(environment)))
    , m_menus(menus)
    , m_dialogs(dialogs)
{
    QVBoxLayout* stack = ScrollPage::column(*this, {40, 22, 40, 22}, 16);
    stack->addWidget(buildConnectionCard());
    stack->addWidget(buildPreferencesCard());
    stack->addWidget(buildMuteSection());
    stack->addWidget(buildFooter());
    stack->addWidget(buildAdvanced());
    ScrollPage::show(*this, stack);

    // Connected only after all parts are built, since sync uses nearly every pointer in m_parts
    // without a null check. The direct call then fills in the texts and visibility that the build
    // methods left open.
    connect(m_model.get(), &GeneralTabModel::changed, this, &GeneralTab::sync);
    sync();
}

// Defined here because the header only forward declares SettingsDialogs, and destroying the
// unique_ptr to it needs the complete type.
GeneralTab::~GeneralTab() = default;

// Prefers the object given to the constructor. Without one, the tab creates its own at the first
// question or file panel and reuses it for the rest of its life.
SettingsDialogs& GeneralTab::dialogs()
{
    if (m_dialogs != nullptr) {
        return *m_dialogs;
    }
    if (!m_ownDialogs) {
        m_ownDialogs = std::make_unique<QtSettingsDialogs>(this);
    }
    return *m_ownDialogs;
}

// Maps the model's neutral dot value to a colour, resolved for the widget that is painted. Both
// the console dot and the relay dot use it; a value outside the four cases gives an invalid
// QColor.
QColor GeneralTab::dotColour(GeneralTabModel::Dot dot, const QWidget* widget) const
{
    switch (dot) {
    case GeneralTabModel::Dot::toggleOff:
        return ThemeResolver::color(Tokens::toggleOff, widget);
    case GeneralTabModel::Dot::orange:
        return ThemeResolver::systemOrange(widget);
    case GeneralTabModel::Dot::red:
        return ThemeResolver::systemRed(widget);
    case GeneralTabModel::Dot::green:
        return ThemeResolver::color(Tokens::statusGreen, widget);
    }
    return {};
}

QWidget* GeneralTab::buildConnectionCard()
{
    GeneralTabModel& model = *m_model;
    auto* card = new Card(10);

    // The dot gets a function instead of a fixed colour, so sync only has to request a repaint
    // when the console state may have changed.
    m_parts.consoleDot =
        new StatusDot([this](const QWidget* widget) { return dotColour(m_model->consoleDot(), widget); });
    m_parts.consoleText = new KitLabel({}, 13, Tokens::muted);
    m_parts.consoleText->setElideMiddle(true);
    m_parts.consoleText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Titled before its row is built: the row names only a control that has
    // no name of its own, and this one is read as what it says.
    m_parts.setupButton = KitButton::field(model.setupButtonTitle(), 12, 3, 10);
    connect(m_parts.setupButton, &QAbstractButton::clicked, &model, &GeneralTabModel::openConsoleSetup);
    auto* status = new QWidget;
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    // The leading stretch pushes dot, text and button to the right edge of the row.
    statusRow->addStretch(1);
    statusRow->addWidget(m_parts.consoleDot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_parts.consoleText, 0, Qt::AlignVCenter);
    statusRow->addSpacing(4);
    statusRow->addWidget(m_parts.setupButton, 0, Qt::AlignVCenter);
    // Reserves room for the status text, which is otherwise shortened in the middle when the row
    // gets narrow.
    status->setMinimumWidth(420);
    card->addRow(new CardRow(QStringLiteral("Konsole"), std::nullopt, 11, 14, status));
    card->addRow(new CardDivider(Tokens::border));

    m_parts.apiKeyText = new KitLabel({}, 13, Tokens::muted);
    m_parts.replaceKeyButton = KitButton::field(QStringLiteral("Ersetzen …"), 12, 3, 10);
    connect(m_parts.replaceKeyButton, &QAbstractButton::clicked, &model, &GeneralTabModel::pressKeyButton);
    card->addRow(new CardRow(QStringLiteral("API-Schlüssel"), std::nullopt, 11, 14,
                             hbox(nullptr, 10, {m_parts.apiKeyText, m_parts.replaceKeyButton})));

    // Divider and error box share one container, so that sync can hide them together and no stray
    // line remains at the end of the card when there is no error.
    m_parts.errorSection = new QWidget;
    auto* errorStack = new QVBoxLayout(m_parts.errorSection);
    errorStack->setContentsMargins(0, 0, 0, 0);
    errorStack->setSpacing(0);
    errorStack->addWidget(new CardDivider(Tokens::border));
    QWidget* errorBox = section(m_parts.errorSection, 11, 14);
    m_parts.errorText = new KitLabel({}, 12);
    m_parts.errorText->setColourSource(&ThemeResolver::systemOrange);
    m_parts.errorText->setWrapping(true);
    // Built without a title; sync sets it from the model, along with whether the button is enabled
    // and its row shown.
    m_parts.trustButton = KitButton::field({}, 12, 3, 10);
    connect(m_parts.trustButton, &QAbstractButton::clicked, &model, &GeneralTabModel::probeNewCertificate);
    m_parts.trustError = new KitLabel({}, 11);
    m_parts.trustError->setColourSource(&ThemeResolver::systemRed);
    m_parts.trustError->setWrapping(true);
    m_parts.trustRow = new QWidget;
    auto* trustLayout = new QHBoxLayout(m_parts.trustRow);
    trustLayout->setContentsMargins(0, 0, 0, 0);
    trustLayout->setSpacing(8);
    trustLayout->addWidget(m_parts.trustButton, 0, Qt::AlignVCenter);
    trustLayout->addWidget(m_parts.trustError, 1, Qt::AlignVCenter);
    trustLayout->addStretch(0);
    errorBox->layout()->addWidget(m_parts.errorText);
    errorBox->layout()->addWidget(m_parts.trustRow);
    errorStack->addWidget(errorBox);
    card->addRow(m_parts.errorSection);
    return card;
}

// Builds a hint with its own divider on top, so hiding the returned widget removes the line as
// well. The button calls the given member function of the model directly; an optional widget is
// placed below it inside the same box.
QWidget* GeneralTab::hintRow(const QString& text, const QString& button, void (GeneralTabModel::*action)(),
                             QWidget* below)
{
    auto* outer = new QWidget;
    auto* stack = new QVBoxLayout(outer);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new CardDivider(Tokens::border));
    QWidget* box = section(outer, 10, 14);
    auto* label = new KitLabel(text, 11, Tokens::muted);
    label->setWrapping(true);
    KitButton* open = KitButton::field(button, 12, 3, 10);
    connect(open, &QAbstractButton::clicked, m_model.get(), action);
    box->layout()->addWidget(label);
    // The cast is valid because section always installs a QVBoxLayout. It is needed since the
    // general QLayout::addWidget takes no alignment, and without one the button could be stretched
    // over the full width.
    static_cast<QVBoxLayout*>(box->layout())->addWidget(open, 0, Qt::AlignLeft);
    if (below != nullptr) {
        box->layout()->addWidget(below);
    }
    stack->addWidget(box);
    return outer;
}

// The two switches read and write the store directly through the captured reference and keep no
// copy of the setting here. Each hint follows its switch and is shown or hidden by sync, so the
// model decides whether the user sees it.
QWidget* GeneralTab::buildPreferencesCard()
{
    SettingsStore& settings = m_model->settings();
    auto* card = new Card(10);
    auto* focus = new CardToggleRow(QStringLiteral("Bei „Nicht stören“ keine Popups"), std::nullopt,
                                    {[&settings] { return settings.disableDuringDND(); },
                                     [&settings](const bool& on) { settings.setDisableDuringDND(on); }},
                                    10, 14);
    m_parts.focusSwitch = focus->toggle();
    card->addRow(focus);
    // Brings its own divider, so no separate one is added before it; the one after it belongs to
    // the next switch.
    m_parts.focusHint =
        hintRow(QStringLiteral("Ohne „Festplattenvollzugriff“ kann der Fokus-Status nicht erkannt "
                               "werden. Aktiviere „Nevrel“ in der Liste und starte die App danach neu."),
                QStringLiteral("Festplattenvollzugriff öffnen"), &GeneralTabModel::openFocusPermissionSettings);
    card->addRow(m_parts.focusHint);
    card->addRow(new CardDivider(Tokens::border));
    auto* launch = new CardToggleRow(QStringLiteral("Bei Anmeldung starten"), std::nullopt,
                                     {[&settings] { return settings.launchAtLogin(); },
                                      [&settings](const bool& on) { settings.setLaunchAtLogin(on); }},
                                     10, 14);
    m_parts.launchSwitch = launch->toggle();
    card->addRow(launch);
    // Becomes part of the login item hint below, so it is visible only while that hint is shown
    // too. It starts hidden and sync shows it once the model reports an error.
    m_parts.loginItemError = new KitLabel(QString(), 11);
    m_parts.loginItemError->setColourSource(&ThemeResolver::systemOrange);
    m_parts.loginItemError->setWrapping(true);
    m_parts.loginItemError->hide();
    m_parts.loginItemHint = hintRow(
        QStringLiteral("„Nevrel“ muss in den Anmeldeobjekten freigegeben werden, sonst startet die App nicht "
                       "automatisch."),
        QStringLiteral("Anmeldeobjekte öffnen"), &GeneralTabModel::openLoginItemSettings, m_parts.loginItemError);
    card->addRow(m_parts.loginItemHint);
    return card;
}

// Both fields work on the store through getter and setter pairs, one for the short and one for the
// long duration. Their menus open through the runner given to the constructor.
QWidget* GeneralTab::buildMuteSection()
{
    SettingsStore& settings = m_model->settings();
    auto* card = new Card(10);
    m_parts.muteShort = new DurationField(m_menus,
                                          {[&settings] { return settings.muteShort(); },
                                           [&settings](const MuteDuration& value) { settings.setMuteShort(value); }},
                                          QStringLiteral("Kurze Dauer"));
    m_parts.muteLong = new DurationField(m_menus,
                                         {[&settings] { return settings.muteLong(); },
                                          [&settings](const MuteDuration& value) { settings.setMuteLong(value); }},
                                         QStringLiteral("Lange Dauer"));
    card->addRow(new CardRow(QStringLiteral("Kurz"), std::nullopt, 9, 14, m_parts.muteShort));
    card->addRow(new CardDivider(Tokens::border));
    card->addRow(new CardRow(QStringLiteral("Lang"), std::nullopt, 9, 14, m_parts.muteLong));
    // sync does not refresh these two fields. Without the store's own signals they would keep
    // showing the old duration after a change made elsewhere, such as by an import.
    connect(&settings, &SettingsStore::muteShortChanged, m_parts.muteShort, &DurationField::refresh);
    connect(&settings, &SettingsStore::muteLongChanged, m_parts.muteLong, &DurationField::refresh);
    return ScrollPage::labelledCard(QStringLiteral("Stummschalten (Infobereich)"), card);
}

QWidget* GeneralTab::buildFooter()
{
    GeneralTabModel& model = *m_model;
    // The button holds no state of its own: it asks the model whether the section is open and
    // tells it about a click. sync then refreshes the button and shows or hides the section from
    // the same value.
    m_parts.advancedButton = new DisclosureButton(
        QStringLiteral("Erweitert"),
        {[&model] { return model.advancedExpanded(); }, [&model](const bool& on) { model.setAdvancedExpanded(on); }});
    m_parts.exportButton = KitButton::field(QStringLiteral("Konfiguration exportieren …"), 12, 4, 12);
    m_parts.exportButton->setToolTip(
        QStringLiteral("Die Exportdatei enthält deine eindeutige ID und die Bearer-Tokens der Buttons – teile sie nur "
                       "mit deinen eigenen Geräten. Der API-Schlüssel bleibt im Schlüsselbund."));
    m_parts.importButton = KitButton::field(QStringLiteral("Importieren …"), 12, 4, 12);
    // These two go to the tab and not straight to the model, because a file panel has to supply
    // the path first.
    connect(m_parts.exportButton, &QAbstractButton::clicked, this, &GeneralTab::exportConfiguration);
    connect(m_parts.importButton, &QAbstractButton::clicked, this, &GeneralTab::chooseConfigurationToImport);
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_parts.advancedButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_parts.exportButton, 0, Qt::AlignVCenter);
    row->addWidget(m_parts.importButton, 0, Qt::AlignVCenter);
    return footer;
}

// Collects the sections behind the disclosure button in one container, so that a single setVisible
// in sync opens or closes them all. The relay section inside has a condition of its own and is
// seen only when both hold.
QWidget* GeneralTab::buildAdvanced()
{
    SettingsStore& settings = m_model->settings();
    m_parts.advanced = new QWidget;
    auto* stack = new QVBoxLayout(m_parts.advanced);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto* updates = new Card(10);
    auto* autoUpdate = new CardToggleRow(
        QStringLiteral("Bei neuer Version nachfragen"), std::nullopt,
        {[&settings] { return settings.autoUpdate(); }, [&settings](const bool& on) { settings.setAutoUpdate(on); }},
        10, 14);
    // sync leaves this switch out, unlike the focus and login switches, so it needs the store's
    // signal to follow changes made elsewhere.
    connect(&settings, &SettingsStore::autoUpdateChanged, autoUpdate->toggle(), &TokenSwitch::refresh);
    updates->addRow(autoUpdate);
    updates->addRow(new CardDivider(Tokens::border));
    updates->addRow(new CardRow(QStringLiteral("Version"), std::nullopt, 10, 14,
                                new KitLabel(AppConfig::shortVersion(), 13, Tokens::muted)));
    stack->addWidget(ScrollPage::labelledCard(QStringLiteral("Updates"), updates));

    m_parts.relaySection = buildRelaySection();
    stack->addWidget(m_parts.relaySection);

    auto* help = new Card(10);
    m_parts.helpButton = KitButton::field(QStringLiteral("Hilfe öffnen"), 12, 3, 10);
    connect(m_parts.helpButton, &QAbstractButton::clicked, m_model.get(), &GeneralTabModel::openHelp);
    help->addRow(new CardRow(QStringLiteral("Anleitung und Problemlösung"), std::nullopt, 10, 14, m_parts.helpButton));
    stack->addWidget(ScrollPage::labelledCard(QStringLiteral("Hilfe"), help));
    return m_parts.advanced;
}

// Lays out the connection state and the three values the user copies into the console: ID, address
// and token. The value lines are created empty and receive their text from sync.
QWidget* GeneralTab::buildRelaySection()
{
    GeneralTabModel& model = *m_model;
    auto* card = new Card(10);

    m_parts.relayDot = new StatusDot([this](const QWidget* widget) { return dotColour(m_model->relayDot(), widget); });
    m_parts.relayText = new KitLabel({}, 13, Tokens::muted);
    card->addRow(new FixedLabelRow(QStringLiteral("Verbindung"), relayLabelWidth, 10, 14,
                                   hbox(nullptr, 6, {m_parts.relayDot, m_parts.relayText}, true)));
    card->addRow(new CardDivider(Tokens::border));

    auto* installationId = new MonoText;
    // Stored as a plain QLineEdit, because MonoText is local to this source file and the header
    // cannot name it. sync casts back, so these three parts must always be MonoText objects.
    m_parts.installationId = installationId;
    m_parts.newIdButton = KitButton::field(QStringLiteral("Neue ID …"), 12, 3, 10);
    connect(m_parts.newIdButton, &QAbstractButton::clicked, &model, &GeneralTabModel::requestNewInstallationId);
    card->addRow(new FixedLabelRow(QStringLiteral("Eindeutige ID"), relayLabelWidth, 10, 14,
                                   hbox(nullptr, 10, {installationId, m_parts.newIdButton})));
    card->addRow(new CardDivider(Tokens::border));

    auto* webhook = new MonoText;
    m_parts.webhookAddress = webhook;
    m_parts.copyWebhookButton = KitButton::field(QStringLiteral("Kopieren"), 12, 3, 10);
    connect(m_parts.copyWebhookButton, &QAbstractButton::clicked, &model, &GeneralTabModel::copyWebhookAddress);
    card->addRow(new FixedLabelRow(QStringLiteral("Webhook-Adresse"), relayLabelWidth, 10, 14,
                                   hbox(nullptr, 10, {webhook, m_parts.copyWebhookButton})));
    card->addRow(new CardDivider(Tokens::border));

    auto* token = new MonoText;
    m_parts.bearerToken = token;
    m_parts.revealBearerButton = KitButton::field(QStringLiteral("Anzeigen"), 12, 3, 10);
    // Reads the current state at the moment of the click and sets the opposite. The model serves
    // as context object, so the connection ends with it.
    connect(m_parts.revealBearerButton, &QAbstractButton::clicked, &model,
            [&model] { model.setBearerRevealed(!model.bearerRevealed()); });
    m_parts.copyBearerButton = KitButton::field(QStringLiteral("Kopieren"), 12, 3, 10);
    connect(m_parts.copyBearerButton, &QAbstractButton::clicked, &model, &GeneralTabModel::copyBearerToken);
    card->addRow(new FixedLabelRow(QStringLiteral("Bearer-Token"), relayLabelWidth, 10, 14,
                                   hbox(nullptr, 10, {token, m_parts.revealBearerButton, m_parts.copyBearerButton})));
    card->addRow(new CardDivider(Tokens::border));

    QWidget* hintBox = section(nullptr, 8, 14);
    // The text starts with the placeholder itself, taken from the same constant as elsewhere in
    // the app, so the hint names exactly what the user has to replace.
    auto* hint = new KitLabel(AppConfig::webhookSlugPlaceholder.toString() +
                                  QStringLiteral(" durch die Webhook-ID der Kamera ersetzen. Das Token gehört im Alarm "
                                                 "Manager der Konsole unter „Authentifizierung“ → „Bearer“."),
                              11, Tokens::muted);
    hint->setWrapping(true);
    hintBox->layout()->addWidget(hint);
    card->addRow(hintBox);
    return ScrollPage::labelledCard(QStringLiteral("Webhooks (Relay-Server)"), card);
}

// Copies the model's whole visible state into the widgets, without asking what changed. It may
// therefore run any number of times, and a new part that depends on the model needs its line here.
void GeneralTab::sync()
{
    const GeneralTabModel& model = *m_model;
    m_parts.consoleText->setText(model.consoleText());
    m_parts.consoleDot->update();
    m_parts.setupButton->setText(model.setupButtonTitle());
    // A new title can need a different width, so the layout is told to ask for the button's size
    // again. The same holds for the other buttons whose titles change below.
    m_parts.setupButton->updateGeometry();
    m_parts.apiKeyText->setText(model.apiKeyText());
    m_parts.replaceKeyButton->setText(model.keyButtonTitle());
    m_parts.replaceKeyButton->updateGeometry();
    m_parts.replaceKeyButton->setEnabled(model.canReplaceKey());

    const auto lastError = model.lastError();
    // The section follows the optional: without an error it is hidden and its text emptied, so no
    // old message is left behind.
    m_parts.errorSection->setVisible(lastError.has_value());
    m_parts.errorText->setText(lastError.value_or(QString()));
    m_parts.trustRow->setVisible(model.showsTrustRow());
    m_parts.trustButton->setText(model.trustButtonTitle());
    // Disabled while a probe is running, so that a second click cannot start another one.
    m_parts.trustButton->setEnabled(!model.isProbing());
    m_parts.trustButton->updateGeometry();
    m_parts.trustError->setVisible(model.trustProbeError().has_value());
    m_parts.trustError->setText(model.trustProbeError().value_or(QString()));

    // The switches read the store again, so they also show a value that was changed or refused
    // without a click on them.
    m_parts.focusSwitch->refresh();
    m_parts.launchSwitch->refresh();
    m_parts.focusHint->setVisible(model.showsFocusHint());
    m_parts.loginItemHint->setVisible(model.showsLoginItemHint());
    m_parts.loginItemError->setText(model.loginItemError().value_or(QString()));
    m_parts.loginItemError->setVisible(model.loginItemError().has_value());

    m_parts.advancedButton->refresh();
    m_parts.advanced->setVisible(model.advancedExpanded());
    m_parts.relaySection->setVisible(model.showsRelaySection());
    m_parts.relayText->setText(model.relayText());
    m_parts.relayDot->update();
    // The cast selects MonoText::show with its text parameter; through the QLineEdit pointer the
    // name would mean QWidget::show().
    static_cast<MonoText*>(m_parts.installationId)->show(model.installationId());
    const auto address = model.webhookAddress();
    // Without an address the line shows a dash and the copy button is disabled, so the dash can
    // never be copied as if it were an address.
    static_cast<MonoText*>(m_parts.webhookAddress)->show(address.value_or(QStringLiteral("–")));
    m_parts.copyWebhookButton->setEnabled(address.has_value());
    m_parts.copyWebhookButton->setText(model.copiedWebhookAddress() ? QStringLiteral("Kopiert")
                                                                    : QStringLiteral("Kopieren"));
    const bool hasToken = model.bearerToken().has_value();
    // Whether the token appears in clear or masked is up to shownBearerToken. The buttons depend
    // on bearerToken instead, so copying works while the token is hidden.
    static_cast<MonoText*>(m_parts.bearerToken)->show(hasToken ? model.shownBearerToken() : QStringLiteral("–"));
    m_parts.revealBearerButton->setEnabled(hasToken);
    m_parts.revealBearerButton->setText(model.bearerRevealed() ? QStringLiteral("Verbergen")
                                                               : QStringLiteral("Anzeigen"));
    m_parts.copyBearerButton->setEnabled(hasToken);
    m_parts.copyBearerButton->setText(model.copiedBearerToken() ? QStringLiteral("Kopiert")
                                                                : QStringLiteral("Kopieren"));
    // These three change between titles of different length, such as Kopieren and Kopiert, and
    // need a new size as well as a repaint.
    for (KitButton* button : {m_parts.copyWebhookButton, m_parts.copyBearerButton, m_parts.revealBearerButton}) {
        button->updateGeometry();
        button->update();
    }
    // Comes last, so the page behind a question already shows the state that led to it.
    scheduleAlerts();
}

// Asks for the pending questions to be shown once control is back in the event loop. Nothing is
// queued when nothing is pending, when a question is already open, as the loop in showAlerts finds
// new ones itself, or when a call is already on its way: three changes in a row lead to one call.
void GeneralTab::scheduleAlerts()
{
    const GeneralTabModel& model = *m_model;
    const bool anyAlert = model.pendingFingerprint() || model.showsRegenerateConfirm() || model.hasPendingImport() ||
                          model.transferError() || model.transferNotice();
    if (!anyAlert || m_alertOpen || m_alertsScheduled) {
        return;
    }
    m_alertsScheduled = true;
    // The delay of 0 lets the model finish the work that emitted changed; a dialog opened right
    // here would run its event loop in the middle of it. With the tab as context, the call is
    // dropped if the tab is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_alertsScheduled = false;
        showAlerts();
    });
}

// Shows pending questions and notices until the model has none left. Each round reads the model
// afresh, in a fixed order: certificate, new ID, import, error, notice. An error caused by
// confirming an import is thus shown in a following round.
void GeneralTab::showAlerts()
{
    using Role = SettingsDialogs::Role;
    if (m_alertOpen) {
        return;
    }
    // Stays set over all rounds, so that the changed signals sent while a question is open or
    // being answered do not queue a second run.
    m_alertOpen = true;
    GeneralTabModel& model = *m_model;
    // Each question runs an event loop of its own: the tab may be gone when
    // it is answered (another tab chosen meanwhile, as a screen reader can),
    // and its model with it. The answer then belongs to nothing shown.
    const QPointer<GeneralTab> alive(this);
    for (;;) {
        if (model.pendingFingerprint()) {
            const auto answer = dialogs().ask(
                {QStringLiteral("Neuem Zertifikat vertrauen?"),
                 model.certificateAlertMessage(),
                 {{QStringLiteral("Vertrauen"), Role::defaultAction}, {QStringLiteral("Abbrechen"), Role::cancel}}});
            // Must come before any use of model, which is a reference into the tab and dangles
            // once the tab is gone. For the same reason m_alertOpen is not reset on this way out.
            if (!alive) {
                return;
            }
            // The answer is the position in the button list, and here the confirming button is
            // first: 0 trusts, anything else dismisses. Either call has to clear the pending
            // fingerprint, or the loop would ask again.
            if (answer == 0) {
                model.trustPendingCertificate();
            } else {
                model.dismissPendingCertificate();
            }
        } else if (model.showsRegenerateConfirm()) {
            const auto answer = dialogs().ask(
                {QStringLiteral("Neue ID generieren?"),
                 QStringLiteral("Die Webhook-Adressen ändern sich. Du musst die Webhooks "
                                "in Protect anschließend neu eintragen."),
                 {{QStringLiteral("Abbrechen"), Role::cancel}, {QStringLiteral("Neue ID"), Role::destructive}}});
            if (!alive) {
                return;
            }
            // Here the cancel button is listed first, so confirming is 1, unlike in the
            // certificate question. Changing the order of the buttons means changing this number.
            if (answer == 1) {
                model.confirmNewInstallationId();
            } else {
                model.dismissRegenerateConfirm();
            }
        } else if (model.hasPendingImport()) {
            const auto answer = dialogs().ask(
                {QStringLiteral("Konfiguration importieren?"),
                 model.pendingImportMessage(),
                 {{QStringLiteral("Abbrechen"), Role::cancel}, {QStringLiteral("Importieren"), Role::destructive}}});
            if (!alive) {
                return;
            }
            // Again 1 confirms, as the destructive button is second; any other answer discards the
            // import that was read.
            if (answer == 1) {
                model.confirmImport();
            } else {
                model.dismissPendingImport();
            }
        } else if (const auto error = model.transferError()) {
            // There is a single button, so the answer is ignored. Dismissing afterwards is what
            // lets the loop move on.
            dialogs().ask({error->title(), error->text, {{QStringLiteral("OK"), Role::cancel}}});
            if (!alive) {
                return;
            }
            model.dismissTransferError();
        } else if (const auto notice = model.transferNotice()) {
            dialogs().ask({notice->title, notice->text, {{QStringLiteral("OK"), Role::cancel}}});
            if (!alive) {
                return;
            }
            model.dismissTransferNotice();
        } else {
            break;
        }
    }
    // Reached only with the tab still alive and nothing pending, so the next changed signal can
    // queue a new run.
    m_alertOpen = false;
}

void GeneralTab::exportConfiguration()
{
    // The file dialog runs an event loop of its own, in which the tab may go
    // (another tab chosen meanwhile): a path chosen for a tab that is gone
    // is not used.
    const QPointer<GeneralTab> alive(this);
    const auto path =
        dialogs().chooseSavePathTitled(GeneralTabModel::exportSuggestedName, GeneralTabModel::exportDialogTitle);
    // alive is tested first, because m_model belongs to the tab. An empty path means no file was
    // chosen, and then nothing is written.
    if (alive && path) {
        m_model->exportConfiguration(*path);
    }
}

// Only has the chosen file read. The import is confirmed separately: once the model reports it as
// pending, showAlerts asks the user and calls confirmImport on agreement.
void GeneralTab::chooseConfigurationToImport()
{
    const QPointer<GeneralTab> alive(this);
    const auto path = dialogs().chooseOpenPath(GeneralTabModel::importDialogTitle);
    // The same guard as for the export: the panel's event loop may outlive the tab.
    if (alive && path) {
        m_model->readConfigurationToImport(*path);
    }
}

void GeneralTab::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Runs each time the page is shown, not just the first, since permissions and login items can
    // be changed in the system settings while the page is out of sight.
    m_model->refreshHints();
}
