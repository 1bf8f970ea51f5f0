#include "Views/Settings/Cameras/CameraDetailPage.h"

#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/FocusScroll.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/SectionLabel.h"
#include "Views/Kit/TabOrder.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Onboarding/TriggerChips.h"
#include "Views/Settings/Cameras/CameraAdvancedSection.h"
#include "Views/Settings/Cameras/EventRulesSection.h"
#include "Views/Settings/Cameras/PopupButtonsSection.h"
#include "Views/Settings/Controllers/CameraDetailModel.h"
#include "Views/Settings/Controllers/CamerasTabModel.h"
#include "Views/Settings/Controllers/SettingsDialogs.h"
#include "Views/Settings/HotkeyRecorder.h"
#include "Views/Settings/HotkeyRecorderController.h"

#include "Services/Sound/SoundStore.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CameraDetailPage::CameraDetailPage(CamerasTabModel& model, QUuid entryId, const CameraPageServices& services,
                                   SettingsDialogs& dialogs, MenuRunner& menus, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_id(entryId)
    , m_services(services)
    , m_dialogs(dialogs)
    , m_menus(menus)
{
    m_lastSeen = m_model.entry(m_id).value_or(WebhookMapping{});
    m_binding = {[this] { return current(); }, [this](const WebhookMapping& next) { m_model.write(next); }};
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own: it scrolls to the control that takes the
    // focus.
    setFocusPolicy(Qt::NoFocus);
    FocusScroll::follow(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(22, 16, 22, 16);
    m_column->setSpacing(12);

    // Header.
    m_parts.title = new KitLabel(QString(), 16, Tokens::fg, QFont::Bold);
    m_parts.subtitle = new KitLabel(QString(), 11, Tokens::muted);
    // One line each; a long name or camera line ends in "…" rather than
    // widening the page beyond its window.
    m_parts.title->setElideTail(true);
    m_parts.subtitle->setElideTail(true);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(m_parts.title);
    header->addStretch(1);
    header->addWidget(m_parts.subtitle);
    m_column->addLayout(header);

    // Trigger kinds.
    auto* triggers = new QVBoxLayout;
    triggers->setSpacing(7);
    triggers->addWidget(new SectionLabel(QStringLiteral("Auslöser")));
    m_triggerBox = new QWidget;
    auto* triggerLayout = new QVBoxLayout(m_triggerBox);
    triggerLayout->setContentsMargins(0, 0, 0, 0);
    m_parts.triggerHint = new KitLabel(QString(), 12, Tokens::muted);
    m_parts.triggerHint->setWrapping(true);
    triggerLayout->addWidget(m_parts.triggerHint);
    triggers->addWidget(m_triggerBox);
    m_column->addLayout(triggers);

    // Options card.
    auto* options = new Card(9);
    const WebhookMapping entry = current();
    m_parts.hotkey = new HotkeyRecorder(
        entry.hotkey, hotkeyMessage(entry), m_services.hotkeyAccess ? m_services.hotkeyAccess : [] { return true; });
    if (m_services.hotkeyRecording) {
        connect(&m_parts.hotkey->controller(), &HotkeyRecorderController::recordingChanged, this,
                m_services.hotkeyRecording);
        // A page that goes while recording lets the hotkeys grab again.
        connect(m_parts.hotkey, &QObject::destroyed, this,
                [recording = m_services.hotkeyRecording] { recording(false); });
    }
    connect(m_parts.hotkey, &HotkeyRecorder::hotkeyRecorded, this,
            [this](const std::optional<CameraHotkey>& hotkey) { edit([&](WebhookMapping& e) { e.hotkey = hotkey; }); });
    // The hotkeys are grabbed again once a recording ends: a combination
    // another program holds shows at once.
    if (m_services.followHotkeyProblems) {
        m_services.followHotkeyProblems(
            m_parts.hotkey, [this] { m_parts.hotkey->controller().setConflictMessage(hotkeyMessage(current())); });
    }
    auto* hotkeyBox = new QWidget;
    auto* hotkeyLayout = new QVBoxLayout(hotkeyBox);
    hotkeyLayout->setContentsMargins(12, 8, 12, 8);
    hotkeyLayout->addWidget(m_parts.hotkey);
    options->addRow(hotkeyBox);
    const auto toggle = [this, options](const QString& title, bool WebhookMapping::*field) {
        options->addRow(new CardDivider);
        auto* row =
            new CardToggleRow(title, std::nullopt,
                              {[this, field] { return current().*field; },
                               [this, field](const bool& on) { edit([&](WebhookMapping& e) { e.*field = on; }); }},
                              8, 12);
        options->addRow(row);
        return row;
    };
    m_parts.chime = toggle(QStringLiteral("Hinweiston beim Öffnen"), &WebhookMapping::chimeOnOpen);
    m_parts.zoom = toggle(QStringLiteral("Zoom und Ausschnitt merken"), &WebhookMapping::rememberZoom);
    m_parts.sound = toggle(QStringLiteral("Ton des Livebilds"), &WebhookMapping::soundEnabled);
    options->addRow(new CardDivider);
    QList<TokenSegmented::Option> qualities;
    for (StreamQuality quality : StreamQualities::allCases) {
        qualities.append({QVariant(static_cast<int>(quality)), StreamQualities::label(quality)});
    }
    m_parts.quality = new TokenSegmented(
        {[this] { return QVariant(static_cast<int>(current().streamQuality)); },
         [this](const QVariant& value) {
             edit([&](WebhookMapping& e) { e.streamQuality = static_cast<StreamQuality>(value.toInt()); });
         }},
        qualities);
    m_parts.quality->setAccessibleName(QStringLiteral("Bildqualität"));
    auto* qualityRow = new QWidget;
    auto* qualityLayout = new QHBoxLayout(qualityRow);
    qualityLayout->setContentsMargins(12, 8, 12, 8);
    auto* qualityTexts = new QVBoxLayout;
    qualityTexts->setSpacing(2);
    qualityTexts->addWidget(new KitLabel(QStringLiteral("Bildqualität"), 13));
    qualityTexts->addWidget(
        new KitLabel(QStringLiteral("Niedriger startet das Livebild schneller."), 11, Tokens::muted));
    qualityLayout->addLayout(qualityTexts);
    qualityLayout->addSpacing(12);
    qualityLayout->addStretch(1);
    qualityLayout->addWidget(m_parts.quality);
    options->addRow(qualityRow);
    m_column->addWidget(options);

    m_buttons = new PopupButtonsSection({m_binding, [this] { return announcements(); },
                                         [this] { return m_model.canTalk(current()); }, m_services.testWebhook,
                                         [this](const QUuid& id) { return m_model.tokenRefused(id); }},
                                        m_menus);
    m_column->addWidget(m_buttons);
    m_rulesHolder = new QVBoxLayout;
    m_rulesHolder->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_rulesHolder);
    if (m_services.sounds) {
        connect(m_services.sounds, &SoundStore::settingsChanged, this, &CameraDetailPage::refresh);
    }

    m_column->addStretch(1);

    // Bottom row.
    m_parts.advancedButton =
        new DisclosureButton(QStringLiteral("Erweitert"), {[this] { return m_advancedExpanded; },
                                                           [this](const bool& on) { setAdvancedExpanded(on); }});
    m_parts.removeButton = KitButton::link(QStringLiteral("Kamera entfernen"), Tokens::danger, 12);
    connect(m_parts.removeButton, &QAbstractButton::clicked, this, &CameraDetailPage::confirmRemoval);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_parts.advancedButton);
    bottom->addStretch(1);
    bottom->addWidget(m_parts.removeButton);
    m_column->addLayout(bottom);

    setWidget(content);
    TabOrder::followLayout(content);
    connect(&m_model, &CamerasTabModel::changed, this, &CameraDetailPage::refresh);
    refresh();
}

WebhookMapping CameraDetailPage::current() const
{
    if (auto entry = m_model.entry(m_id)) {
        m_lastSeen = *entry;
    }
    return m_lastSeen;
}

QString CameraDetailPage::hotkeyMessage(const WebhookMapping& entry) const
{
    if (const std::optional<QString> clash = CameraDetailModel::hotkeyConflictMessage(entry, m_model.entries())) {
        return *clash;
    }
    return entry.hotkey && m_services.hotkeyProblem ? m_services.hotkeyProblem(entry.entryId) : QString();
}

void CameraDetailPage::edit(const std::function<void(WebhookMapping&)>& change)
{
    WebhookMapping next = current();
    change(next);
    m_model.write(next);
}

QList<Announcement> CameraDetailPage::announcements() const
{
    return m_services.sounds ? m_services.sounds->settings().announcements : QList<Announcement>{};
}

void CameraDetailPage::syncRulesSection()
{
    const bool wanted = current().protectCameraId.has_value();
    if (wanted == (m_rules != nullptr)) {
        if (m_rules) {
            m_rules->refresh();
        }
        return;
    }
    if (wanted) {
        m_rules = new EventRulesSection(
            {m_binding, [this] { return CameraDetailModel::camera(current(), m_model.cameras()); },
             [this] { return announcements(); }, [this] { return m_model.canTalk(current()); }, m_services.testWebhook,
             [this](const QUuid& id) { return m_model.tokenRefused(id); }},
            m_menus);
        m_rulesHolder->addWidget(m_rules);
    } else {
        delete m_rules;
        m_rules = nullptr;
    }
}

void CameraDetailPage::setAdvancedExpanded(bool expanded)
{
    if (expanded == m_advancedExpanded) {
        return;
    }
    m_advancedExpanded = expanded;
    if (expanded) {
        m_advanced = new CameraAdvancedSection(
            m_binding, [this] { return m_model.cameras(); }, m_services, m_menus);
        m_column->addWidget(m_advanced);
        // After the new section is laid out: bring "Erweitert" to the top.
        QTimer::singleShot(0, this, [this] {
            widget()->adjustSize();
            scrollTo(m_parts.advancedButton->mapTo(widget(), QPoint(0, 0)).y() - 16);
        });
    } else {
        delete m_advanced;
        m_advanced = nullptr;
    }
    m_parts.advancedButton->refresh();
}

void CameraDetailPage::scrollTo(int value)
{
    QScrollBar* bar = verticalScrollBar();
    if (m_scroll) {
        m_scroll->stop();
    }
    const int target = std::clamp(value, bar->minimum(), bar->maximum());
    if (target == bar->value() || (m_services.reduceMotion && m_services.reduceMotion())) {
        bar->setValue(target);
        return;
    }
    if (!m_scroll) {
        m_scroll = new QPropertyAnimation(bar, "value", this);
        m_scroll->setDuration(200);
        m_scroll->setEasingCurve(QEasingCurve::OutCubic);
        // The person's own scrolling (wheel, bar, a control taking the
        // focus) wins: the page stops easing where they put it.
        connect(bar, &QScrollBar::valueChanged, this, [this](int now) {
            if (m_scroll && m_scroll->state() == QAbstractAnimation::Running &&
                now != m_scroll->currentValue().toInt()) {
                m_scroll->stop();
            }
        });
    }
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void CameraDetailPage::rebuildTriggers()
{
    const WebhookMapping entry = current();
    const auto camera = CameraDetailModel::camera(entry, m_model.cameras());
    const std::optional<TriggerKindSet> offered =
        camera ? std::optional<TriggerKindSet>(camera->enabledTriggers) : std::nullopt;
    if (offered == m_offered && (m_triggers != nullptr) == offered.has_value()) {
        if (m_triggers) {
            // Follow a change made elsewhere without writing it back.
            for (TriggerKind kind : *offered) {
                if (QAbstractButton* chip = m_triggers->chip(kind)) {
                    const QSignalBlocker quiet(chip);
                    chip->setChecked(entry.triggers.contains(kind));
                }
            }
        }
        return;
    }
    m_offered = offered;
    delete m_triggers;
    m_triggers = nullptr;
    if (camera) {
        m_triggers = new TriggerChips(
            *camera,
            {[this] { return current().triggers; },
             [this](const TriggerKindSet& kinds) { edit([&](WebhookMapping& e) { e.triggers = kinds; }); }},
            TriggerChips::Size::small);
        m_triggerBox->layout()->addWidget(m_triggers);
    }
}

void CameraDetailPage::refresh()
{
    const WebhookMapping entry = current();
    const auto camera = CameraDetailModel::camera(entry, m_model.cameras());
    m_parts.title->setText(entry.displayName());
    m_parts.title->setToolTip(entry.displayName());
    m_parts.subtitle->setText(CameraDetailModel::subtitle(entry, camera));
    m_parts.subtitle->setToolTip(m_parts.subtitle->text());
    rebuildTriggers();
    m_parts.triggerHint->setVisible(!camera);
    m_parts.triggerHint->setText(CameraDetailModel::triggerHint(entry, m_model.lastError()));
    m_parts.hotkey->controller().setHotkey(entry.hotkey);
    m_parts.hotkey->controller().setConflictMessage(hotkeyMessage(entry));
    for (CardToggleRow* row : {m_parts.chime, m_parts.zoom, m_parts.sound}) {
        row->toggle()->refresh();
    }
    m_parts.quality->refresh();
    m_buttons->refresh();
    syncRulesSection();
    if (m_advanced) {
        m_advanced->refresh();
    }
}

void CameraDetailPage::confirmRemoval()
{
    const WebhookMapping entry = current();
    const SettingsDialogs::Alert alert{QStringLiteral("Kamera entfernen?"),
                                       QStringLiteral("Möchtest du die Kamera „") + entry.displayName() +
                                           QStringLiteral("“ wirklich entfernen?"),
                                       {{QStringLiteral("Abbrechen"), SettingsDialogs::Role::cancel},
                                        {QStringLiteral("Entfernen"), SettingsDialogs::Role::destructive}}};
    // The question runs an event loop of its own, in which the page may go
    // (another tab chosen meanwhile, as a screen reader can): its answer is
    // then not used. The page may be rebuilt by the removal: nothing of it is
    // used after.
    const QPointer<CameraDetailPage> alive(this);
    const std::optional<int> answer = m_dialogs.ask(alert);
    if (alive && answer == 1) {
        m_model.remove(entry.entryId);
    }
}
