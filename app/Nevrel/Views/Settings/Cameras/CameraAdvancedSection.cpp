#include "Views/Settings/Cameras/CameraAdvancedSection.h"

#include "Services/Settings/AppConfig.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/FixedLabelRow.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/SectionLabel.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Controllers/CameraDetailModel.h"

#include "AppCore/DisplayText.h"
#include "AppCore/PopupSizing.h"
#include "DurududOzo/StreamURL.h"
#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const TokenTextField::Look fieldLook{12, 4, 7, 5, false};

QWidget* hbox(std::initializer_list<QWidget*> children, int spacing = 8, bool stretch = true)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        layout->addWidget(child);
    }
    if (stretch) {
        layout->addStretch(1);
    }
    return row;
}

QWidget* padded(QWidget* content, int vertical, int horizontal)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->addWidget(content);
    return box;
}

// Sets the field's text back only when it differs, keeping the cursor.
void refreshKeepingCursor(TokenTextField* field)
{
    QLineEdit* editor = field->editor();
    const int cursor = editor->cursorPosition();
    const QString before = editor->text();
    field->refresh();
    if (editor->text() != before) {
        editor->setCursorPosition(std::min(cursor, static_cast<int>(editor->text().size())));
    }
}

QVariant cameraValue(const std::optional<QString>& id)
{
    return id ? QVariant(*id) : QVariant();
}
} // namespace

CameraAdvancedSection::CameraAdvancedSection(Binding<WebhookMapping> entry,
                                             std::function<QList<ProtectCamera>()> cameras,
                                             const CameraPageServices& services, MenuRunner& menus, QWidget* parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_cameras(std::move(cameras))
    , m_services(services)
    , m_menus(menus)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Webhook card.
    auto* webhookCard = new Card(9);
    m_parts.webhookToggle =
        new CardToggleRow(QStringLiteral("Zusätzlich per Webhook auslösen"),
                          QStringLiteral("Für Alarm Manager, Home Assistant oder andere Systeme."),
                          {[this] { return m_entry.get().webhookTriggerEnabled && relayAvailable(); },
                           [this](const bool& on) { edit([on](WebhookMapping& e) { e.webhookTriggerEnabled = on; }); }},
                          10, 12);
    webhookCard->addRow(m_parts.webhookToggle);
    // A build without a relay server cannot receive webhooks: the switch
    // stays off and says why. The stored choice is kept for a build that
    // has one.
    auto* relayMissing = new KitLabel(AppConfig::relayNotConfiguredText, 11, Tokens::muted);
    relayMissing->setWrapping(true);
    m_parts.relayMissingRow = padded(relayMissing, 0, 12);
    m_parts.relayMissingRow->layout()->setContentsMargins(12, 0, 12, 9);
    webhookCard->addRow(m_parts.relayMissingRow);
    m_parts.webhookRows = new QWidget;
    auto* webhookRows = new QVBoxLayout(m_parts.webhookRows);
    webhookRows->setContentsMargins(0, 0, 0, 0);
    webhookRows->setSpacing(0);
    m_parts.webhookId =
        new TokenTextField(QStringLiteral("z. B. haustuer-klingel"),
                           {[this] { return m_entry.get().webhookId; },
                            [this](const QString& text) { edit([&text](WebhookMapping& e) { e.webhookId = text; }); }},
                           fieldLook);
    m_parts.callAddress = new KitLabel(QString(), 12, Tokens::muted);
    m_parts.callAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One line in the width the row leaves; "Kopieren" takes it whole.
    m_parts.callAddress->setElideTail(true);
    m_parts.copyButton = KitButton::field(QStringLiteral("Kopieren"), 12, 3, 10);
    connect(m_parts.copyButton, &QAbstractButton::clicked, this, [this] {
        if (m_services.copyText) {
            m_services.copyText(callAddress());
        }
        ++m_copies;
        m_parts.copyButton->setText(QStringLiteral("Kopiert"));
        // Each copy resets on its own; the first to run out restores the label.
        QTimer::singleShot(1500, this, [this] { m_parts.copyButton->setText(QStringLiteral("Kopieren")); });
    });
    auto* addressRow = hbox({m_parts.callAddress, m_parts.copyButton}, 8, false);
    static_cast<QHBoxLayout*>(addressRow->layout())->setStretch(0, 1);
    webhookRows->addWidget(new CardDivider);
    webhookRows->addWidget(new FixedLabelRow(QStringLiteral("Webhook-ID"), 110, 9, 12, m_parts.webhookId));
    webhookRows->addWidget(new CardDivider);
    webhookRows->addWidget(new FixedLabelRow(QStringLiteral("Aufruf-Adresse"), 110, 9, 12, addressRow));
    webhookCard->addRow(m_parts.webhookRows);
    column->addWidget(webhookCard);

    // Stream card.
    auto* streamCard = new Card(9);
    m_parts.stream = new TokenTextField(QStringLiteral("automatisch aus Protect"),
                                        {[this] { return m_entry.get().rtspsURL; },
                                         [this](const QString& text) {
                                             // Stored as typed, then rewritten once when the common forms
                                             // can be mended.
                                             const QString normalized = StreamURL::normalizedRTSP(text);
                                             edit([&normalized](WebhookMapping& e) { e.rtspsURL = normalized; });
                                         }},
                                        fieldLook);
    streamCard->addRow(new FixedLabelRow(QStringLiteral("Stream-Adresse"), 110, 9, 12, m_parts.stream));
    streamCard->addRow(new CardDivider);
    auto* hint = new KitLabel(
        QStringLiteral("Nur ausfüllen, wenn der Stream nicht über die Protect-API kommen soll (rtsp://…:7447/…)."), 11,
        Tokens::muted);
    hint->setWrapping(true);
    streamCard->addRow(padded(hint, 8, 12));
    m_parts.streamWarningRow = new QWidget;
    auto* warningLayout = new QVBoxLayout(m_parts.streamWarningRow);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(0);
    m_parts.streamWarning = new KitLabel(QString(), 11);
    m_parts.streamWarning->setColourSource([](const QWidget* w) { return ThemeResolver::systemOrange(w); });
    m_parts.streamWarning->setWrapping(true);
    warningLayout->addWidget(new CardDivider);
    warningLayout->addWidget(padded(m_parts.streamWarning, 8, 12));
    streamCard->addRow(m_parts.streamWarningRow);
    column->addWidget(streamCard);

    // Popup card.
    column->addWidget(new SectionLabel(QStringLiteral("Popup")));
    auto* popupCard = new Card(9);
    m_parts.name =
        new TokenTextField(QStringLiteral("z. B. Haustür"),
                           {[this] { return m_entry.get().label; },
                            [this](const QString& text) { edit([&text](WebhookMapping& e) { e.label = text; }); }},
                           fieldLook);
    popupCard->addRow(new FixedLabelRow(QStringLiteral("Name"), 110, 9, 12, m_parts.name));
    popupCard->addRow(new CardDivider);
    m_cameraRow = new QWidget;
    auto* cameraLayout = new QHBoxLayout(m_cameraRow);
    cameraLayout->setContentsMargins(0, 0, 0, 0);
    cameraLayout->addStretch(1);
    popupCard->addRow(new FixedLabelRow(QStringLiteral("Protect-Kamera"), 110, 9, 12, m_cameraRow));
    popupCard->addRow(new CardDivider);
    m_parts.position = new PopUpField(m_menus,
                                      {[this] {
                                           const auto side = m_entry.get().positionOverride;
                                           return side ? QVariant(static_cast<int>(*side)) : QVariant();
                                       },
                                       [this](const QVariant& value) {
                                           edit([&value](WebhookMapping& e) {
                                               e.positionOverride = value.isValid()
                                                                        ? std::optional<PopupPosition>(
                                                                              static_cast<PopupPosition>(value.toInt()))
                                                                        : std::nullopt;
                                           });
                                       }},
                                      {{QVariant(), QStringLiteral("Standard")},
                                       {QVariant(static_cast<int>(PopupPosition::left)), QStringLiteral("Links")},
                                       {QVariant(static_cast<int>(PopupPosition::right)), QStringLiteral("Rechts")}});
    popupCard->addRow(new FixedLabelRow(QStringLiteral("Position"), 110, 9, 12, hbox({m_parts.position})));
    popupCard->addRow(new CardDivider);
    const auto sizeField = [this](bool width) {
        auto* field = new TokenTextField(QString(),
                                         {[this, width] {
                                              const auto& size = m_entry.get().sizeOverride;
                                              return CameraDetailModel::sizeText(width ? size.width() : size.height());
                                          },
                                          [this, width](const QString& text) {
                                              const auto value = PopupSizeOverride::valueFromText(text);
                                              edit([&](WebhookMapping& e) {
                                                  e.sizeOverride =
                                                      width ? PopupSizeOverride(value, e.sizeOverride.height())
                                                            : PopupSizeOverride(e.sizeOverride.width(), value);
                                              });
                                              // The field always shows the stored value, never stray letters.
                                              QTimer::singleShot(0, this, [this] { refresh(); });
                                          }},
                                         fieldLook);
        field->setFixedWidth(64);
        // Two fields share the row "Größe": each is named by its side.
        field->editor()->setAccessibleName(width ? QStringLiteral("Popup-Breite") : QStringLiteral("Popup-Höhe"));
        return field;
    };
    m_parts.width = sizeField(true);
    m_parts.height = sizeField(false);
    auto* times = new KitLabel(QStringLiteral("×"), 13, Tokens::muted);
    auto* px = new KitLabel(QStringLiteral("px"), 12, Tokens::muted);
    popupCard->addRow(
        new FixedLabelRow(QStringLiteral("Größe"), 110, 9, 12, hbox({m_parts.width, times, m_parts.height, px}, 6)));
    popupCard->addRow(new CardDivider);
    popupCard->addRow(
        new CardToggleRow(QStringLiteral("Name und Zeit einblenden"), std::nullopt,
                          {[this] { return m_entry.get().showNameAndTime; },
                           [this](const bool& on) { edit([on](WebhookMapping& e) { e.showNameAndTime = on; }); }},
                          9, 12));
    popupCard->addRow(new CardDivider);
    m_parts.cropButton = KitButton::field(QStringLiteral("Ausschnitt setzen …"), 12, 3, 10);
    connect(m_parts.cropButton, &QAbstractButton::clicked, this, [this] {
        const WebhookMapping current = m_entry.get();
        if (current.crop) {
            if (m_services.removeCrop) {
                m_services.removeCrop(current.entryId);
            }
        } else if (m_services.showCropSelection) {
            m_services.showCropSelection(current);
        }
        refresh();
    });
    m_parts.testButton = KitButton::field(QStringLiteral("Test-Popup"), 12, 3, 10);
    connect(m_parts.testButton, &QAbstractButton::clicked, this, &CameraAdvancedSection::showTestPopup);
    popupCard->addRow(padded(hbox({m_parts.cropButton, m_parts.testButton}), 9, 12));
    column->addWidget(popupCard);

    // Footer. The webhook test shows what a webhook of this entry would
    // open; it sends no request.
    m_parts.webhookTestButton = KitButton::link(QStringLiteral("Webhook jetzt testen"), Tokens::accText, 12);
    connect(m_parts.webhookTestButton, &QAbstractButton::clicked, this, &CameraAdvancedSection::showTestPopup);
    m_parts.lastFired = new KitLabel(QString(), 11, Tokens::muted);
    auto* footer = hbox({m_parts.webhookTestButton}, 8, true);
    footer->layout()->addWidget(m_parts.lastFired);
    column->addWidget(footer);
    if (m_services.followEvents) {
        m_services.followEvents(this, [this] { refresh(); });
    }

    refresh();
}

void CameraAdvancedSection::showTestPopup()
{
    if (m_services.showManualPopup) {
        m_services.showManualPopup(m_entry.get());
    }
}

bool CameraAdvancedSection::relayAvailable() const
{
    return !m_services.relayConfigured || m_services.relayConfigured();
}

void CameraAdvancedSection::edit(const std::function<void(WebhookMapping&)>& change)
{
    WebhookMapping next = m_entry.get();
    change(next);
    m_entry.set(next);
}

QString CameraAdvancedSection::callAddress() const
{
    const QString installation = m_services.installationId ? m_services.installationId() : QString();
    const QString slug = m_entry.get().webhookId.trimmed();
    const auto address = m_services.webhookHost ? AppConfig::webhookURL(installation, slug, m_services.webhookHost())
                                                : AppConfig::webhookURL(installation, slug);
    return address.value_or(QString());
}

void CameraAdvancedSection::updateCameraPicker()
{
    const WebhookMapping current = m_entry.get();
    const auto options = CameraDetailModel::cameraOptions(current, m_cameras ? m_cameras() : QList<ProtectCamera>{});
    QList<PopUpField::Option> fieldOptions;
    for (const auto& option : options) {
        fieldOptions.append({cameraValue(option.id), option.title});
    }
    if (m_parts.camera) {
        // Changed in place: this runs also inside the field's own choice
        // and while its menu is open, so the field must stay.
        const QList<PopUpField::Option>& shown = m_parts.camera->options();
        const bool same = std::equal(shown.cbegin(), shown.cend(), fieldOptions.cbegin(), fieldOptions.cend(),
                                     [](const PopUpField::Option& a, const PopUpField::Option& b) {
                                         return a.value == b.value && a.title == b.title;
                                     });
        if (same) {
            m_parts.camera->refresh();
        } else {
            m_parts.camera->setOptions(fieldOptions);
        }
        return;
    }
    m_parts.camera = new PopUpField(m_menus,
                                    {[this] { return cameraValue(m_entry.get().protectCameraId); },
                                     [this](const QVariant& value) {
                                         const std::optional<QString> id =
                                             value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
                                         const QList<ProtectCamera> list =
                                             m_cameras ? m_cameras() : QList<ProtectCamera>{};
                                         edit([&](WebhookMapping& e) {
                                             if (e.protectCameraId == id) {
                                                 return;
                                             }
                                             e.protectCameraId = id;
                                             CameraDetailModel::applyDefaultTriggers(e, id, list);
                                         });
                                     }},
                                    fieldOptions);
    // Comes into its row after the row was named.
    m_parts.camera->setAccessibleName(QStringLiteral("Protect-Kamera"));
    static_cast<QHBoxLayout*>(m_cameraRow->layout())->insertWidget(0, m_parts.camera);
}

void CameraAdvancedSection::refresh()
{
    const WebhookMapping current = m_entry.get();
    const bool relay = relayAvailable();
    m_parts.webhookToggle->toggle()->setEnabled(relay);
    m_parts.webhookToggle->toggle()->setToolTip(relay ? QString() : AppConfig::relayNotConfiguredText);
    m_parts.webhookToggle->toggle()->refresh();
    m_parts.relayMissingRow->setVisible(!relay);
    m_parts.webhookRows->setVisible(current.webhookTriggerEnabled && relay);
    refreshKeepingCursor(m_parts.webhookId);
    const QString address = callAddress();
    m_parts.callAddress->setText(address);
    m_parts.callAddress->setToolTip(address);
    refreshKeepingCursor(m_parts.stream);
    const auto warning = CameraDetailModel::streamURLWarning(current.rtspsURL);
    m_parts.streamWarningRow->setVisible(warning.has_value());
    m_parts.streamWarning->setText(warning.value_or(QString()));
    refreshKeepingCursor(m_parts.name);
    updateCameraPicker();
    m_parts.position->refresh();
    refreshKeepingCursor(m_parts.width);
    refreshKeepingCursor(m_parts.height);
    if (m_services.visibleScreenSize) {
        const std::optional<double> aspect =
            m_services.aspectRatio ? m_services.aspectRatio(current) : std::optional<double>();
        const Size automatic = PopupSizing::size(current.sizeOverride, aspect, m_services.visibleScreenSize(),
                                                 m_services.edgeMargin ? m_services.edgeMargin() : 0.0);
        m_parts.width->editor()->setPlaceholderText(CameraDetailModel::placeholderText(automatic.width));
        m_parts.height->editor()->setPlaceholderText(CameraDetailModel::placeholderText(automatic.height));
    }
    m_parts.cropButton->setText(current.crop ? QStringLiteral("Ausschnitt löschen")
                                             : QStringLiteral("Ausschnitt setzen …"));
    const bool hasStream = !current.rtspsURL.trimmed().isEmpty() || current.protectCameraId.has_value();
    m_parts.cropButton->setEnabled(hasStream || current.crop.has_value());
    m_parts.testButton->setEnabled(hasStream);
    m_parts.webhookTestButton->setEnabled(hasStream);
    const auto fired = m_services.lastTriggered ? m_services.lastTriggered(current.entryId) : std::nullopt;
    m_parts.lastFired->setText(QStringLiteral("Zuletzt ausgelöst: ") +
                               (fired ? DisplayText::dayAndTime(*fired, Date::now(), QTimeZone::systemTimeZone())
                                      : QStringLiteral("noch nie")));
}
