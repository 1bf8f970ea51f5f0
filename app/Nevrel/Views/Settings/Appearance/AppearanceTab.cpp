#include "Views/Settings/Appearance/AppearanceTab.h"

#include "Models/SettingRange.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/CardRow.h"
#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/RovingFocus.h"
#include "Views/Kit/ScrollPage.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Settings/Appearance/AppearanceTexts.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Appearance/PopupLayoutPreview.h"
#include "Views/Settings/Appearance/SliderRow.h"

#include "AppCore/AppearanceMode.h"
#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

template <typename Enum>
Binding<QVariant> enumBinding(std::function<Enum()> get, std::function<void(Enum)> set)
{
    return {[get] { return QVariant(static_cast<int>(get())); },
            [set](const QVariant& value) { set(static_cast<Enum>(value.toInt())); }};
}

} // namespace

AppearanceTab::AppearanceTab(SettingsStore& settings, MenuRunner& menus, QDateTime animationStart, QWidget* parent)
    : QScrollArea(parent)
    , m_settings(settings)
    , m_menus(menus)
    , m_animationStart(std::move(animationStart))
{
    QVBoxLayout* stack = ScrollPage::column(*this, {40, 22, 40, 22}, 16);
    stack->addWidget(layoutSection());
    stack->addWidget(appearanceSection());
    stack->addWidget(popupSection());
    ScrollPage::show(*this, stack);

    SettingsStore* store = &m_settings;
    connect(store, &SettingsStore::popupLayoutModeChanged, this, &AppearanceTab::sync);
    connect(store, &SettingsStore::miniatureVolumeChanged, this, &AppearanceTab::sync);
    connect(store, &SettingsStore::appearanceChanged, this, &AppearanceTab::sync);
    connect(store, &SettingsStore::defaultPositionChanged, this, &AppearanceTab::sync);
    connect(store, &SettingsStore::screenTargetChanged, this, &AppearanceTab::sync);
    connect(store, &SettingsStore::edgeMarginChanged, this, &AppearanceTab::sync);
    connect(store, &SettingsStore::autoCloseTimeoutChanged, this, &AppearanceTab::sync);
    connect(store, &SettingsStore::showAllActiveCamerasChanged, this, &AppearanceTab::sync);
    sync();
}

QWidget* AppearanceTab::layoutSection()
{
    SettingsStore& settings = m_settings;
    auto* card = new Card(10);

    auto* options = new QWidget;
    auto* row = new QHBoxLayout(options);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    const Binding<PopupLayoutMode> selection{
        [&settings] { return settings.popupLayoutMode(); },
        [&settings](const PopupLayoutMode& mode) { settings.setPopupLayoutMode(mode); }};
    const bool mirrored = settings.defaultPosition() == PopupPosition::left;
    for (PopupLayoutMode mode : PopupLayoutModes::allCases) {
        auto* option = new PopupLayoutOption(mode, selection, m_animationStart, mirrored);
        m_parts.layoutCards.append(option);
        row->addWidget(option, 1, Qt::AlignTop);
    }
    QList<QAbstractButton*> cards(m_parts.layoutCards.cbegin(), m_parts.layoutCards.cend());
    m_layoutKeys = new RovingFocus(
        cards,
        [this] {
            for (int i = 0; i < m_parts.layoutCards.size(); ++i) {
                if (m_parts.layoutCards[i]->isSelected()) {
                    return i;
                }
            }
            return -1;
        },
        RovingFocus::Return::passesOn, options);
    card->addRow(options);

    m_parts.volumeDivider = new CardDivider(Tokens::border);
    card->addRow(m_parts.volumeDivider);
    m_parts.volumeRow = new SliderRow(QStringLiteral("Lautstärke der Miniatur"),
                                      {[&settings] { return settings.miniatureVolume(); },
                                       [&settings](const double& v) { settings.setMiniatureVolume(v); }},
                                      0, 100, 5, &AppearanceTexts::volume);
    card->addRow(m_parts.volumeRow);
    return ScrollPage::labelledCard(QStringLiteral("Popup-Layout"), card);
}

QWidget* AppearanceTab::appearanceSection()
{
    SettingsStore& settings = m_settings;
    QList<TokenSegmented::Option> options;
    for (AppearanceMode mode : AppearanceModes::allCases) {
        options.append({QVariant(static_cast<int>(mode)), AppearanceModes::label(mode)});
    }
    m_parts.appearance = new TokenSegmented(
        enumBinding<AppearanceMode>([&settings] { return settings.appearance(); },
                                    [&settings](AppearanceMode mode) { settings.setAppearance(mode); }),
        options);
    auto* card = new Card(10);
    card->addRow(new CardRow(QStringLiteral("Farbschema"), std::nullopt, 10, 14, m_parts.appearance));
    return ScrollPage::labelledCard(QStringLiteral("Darstellung"), card);
}

QWidget* AppearanceTab::popupSection()
{
    SettingsStore& settings = m_settings;
    auto* card = new Card(10);

    m_parts.position = new PopUpField(
        m_menus,
        enumBinding<PopupPosition>([&settings] { return settings.defaultPosition(); },
                                   [&settings](PopupPosition position) { settings.setDefaultPosition(position); }),
        {{QVariant(static_cast<int>(PopupPosition::left)), QStringLiteral("Links")},
         {QVariant(static_cast<int>(PopupPosition::right)), QStringLiteral("Rechts")}});
    card->addRow(
        new CardRow(QStringLiteral("Popup-Position"),
                    QStringLiteral("Bildschirmseite für Miniaturen und volle Popups. Der Stapel beginnt oben."), 10, 14,
                    m_parts.position));
    card->addRow(new CardDivider(Tokens::border));

    m_parts.screen = new PopUpField(
        m_menus,
        enumBinding<ScreenTarget>([&settings] { return settings.screenTarget(); },
                                  [&settings](ScreenTarget target) { settings.setScreenTarget(target); }),
        {{QVariant(static_cast<int>(ScreenTarget::main)), QStringLiteral("Hauptbildschirm")},
         {QVariant(static_cast<int>(ScreenTarget::mouse)), QStringLiteral("Bildschirm mit Maus")}});
    card->addRow(new CardRow(QStringLiteral("Bildschirm"), std::nullopt, 10, 14, m_parts.screen));
    card->addRow(new CardDivider(Tokens::border));

    m_parts.edgeMargin = new SliderRow(
        QStringLiteral("Randabstand"),
        {[&settings] { return settings.edgeMargin(); }, [&settings](const double& v) { settings.setEdgeMargin(v); }},
        SettingRange::edgeMargin().lowest, SettingRange::edgeMargin().highest, 1, &AppearanceTexts::edgeMargin);
    card->addRow(m_parts.edgeMargin);
    card->addRow(new CardDivider(Tokens::border));

    m_parts.autoClose = new SliderRow(QStringLiteral("Automatisch schließen"),
                                      {[&settings] { return settings.autoCloseTimeout(); },
                                       [&settings](const double& v) { settings.setAutoCloseTimeout(v); }},
                                      SettingRange::autoCloseTimeout().lowest, SettingRange::autoCloseTimeout().highest,
                                      5, &AppearanceTexts::autoClose);
    card->addRow(m_parts.autoClose);
    card->addRow(new CardDivider(Tokens::border));

    m_parts.showAllCameras = new CardToggleRow(
        QStringLiteral("Alle aktiven Kameras zeigen"),
        QStringLiteral("Jede auslösende Kamera bekommt ein eigenes Popup, untereinander gestapelt. Ohne diese Option "
                       "ersetzt eine neue Kamera das aktuelle Popup."),
        {[&settings] { return settings.showAllActiveCameras(); },
         [&settings](const bool& on) { settings.setShowAllActiveCameras(on); }},
        10, 14);
    card->addRow(m_parts.showAllCameras);
    return ScrollPage::labelledCard(QStringLiteral("Popup"), card);
}

void AppearanceTab::setReduceMotion(bool on)
{
    for (PopupLayoutOption* option : m_parts.layoutCards) {
        option->preview()->setReduceMotion(on);
    }
}

void AppearanceTab::sync()
{
    const bool mirrored = m_settings.defaultPosition() == PopupPosition::left;
    for (PopupLayoutOption* option : m_parts.layoutCards) {
        option->setMirrored(mirrored);
        option->refresh();
    }
    m_layoutKeys->refresh();
    const bool miniature = m_settings.popupLayoutMode() == PopupLayoutMode::miniature;
    m_parts.volumeDivider->setVisible(miniature);
    m_parts.volumeRow->setVisible(miniature);
    m_parts.volumeRow->refresh();
    m_parts.appearance->refresh();
    m_parts.position->refresh();
    m_parts.screen->refresh();
    m_parts.edgeMargin->refresh();
    m_parts.autoClose->refresh();
    m_parts.showAllCameras->toggle()->refresh();
}
