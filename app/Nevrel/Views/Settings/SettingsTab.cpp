#include "Views/Settings/SettingsTab.h"

std::optional<SettingsTab> SettingsTabs::fromRawValue(int raw)
{
    if (raw < 0 || raw >= static_cast<int>(allCases.size())) {
        return std::nullopt;
    }
    return allCases[static_cast<size_t>(raw)];
}

QString SettingsTabs::label(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("Allgemein");
    case SettingsTab::appearance:
        return QStringLiteral("Erscheinungsbild");
    case SettingsTab::cameras:
        return QStringLiteral("Kameras");
    case SettingsTab::sound:
        return QStringLiteral("Ton");
    case SettingsTab::remote:
        return QStringLiteral("Unterwegs");
    }
    return {};
}

QString SettingsTabs::title(SettingsTab tab)
{
    return tab == SettingsTab::sound ? QStringLiteral("Ton & Sprechen") : label(tab);
}

TemplateIcon SettingsTabs::icon(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return TemplateIcon::tabGeneral;
    case SettingsTab::appearance:
        return TemplateIcon::tabAppearance;
    case SettingsTab::cameras:
        return TemplateIcon::tabCameras;
    case SettingsTab::sound:
        return TemplateIcon::tabSound;
    case SettingsTab::remote:
        return TemplateIcon::tabRemote;
    }
    return TemplateIcon::tabGeneral;
}
