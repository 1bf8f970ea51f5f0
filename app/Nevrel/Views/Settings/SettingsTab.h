#pragma once

#include "Views/Kit/TemplateIcon.h"

#include <QString>

#include <array>
#include <optional>

// The tabs of the settings window, in tab-bar order.
enum class SettingsTab { general = 0, appearance = 1, cameras = 2, sound = 3, remote = 4 };

class SettingsTabs {
public:
    SettingsTabs() = delete;

    static constexpr std::array<SettingsTab, 5> allCases{SettingsTab::general, SettingsTab::appearance,
                                                         SettingsTab::cameras, SettingsTab::sound, SettingsTab::remote};

    static int rawValue(SettingsTab tab) { return static_cast<int>(tab); }
    // Nothing outside 0...4.
    static std::optional<SettingsTab> fromRawValue(int raw);
    // "Allgemein", "Erscheinungsbild", "Kameras", "Ton", "Unterwegs"
    static QString label(SettingsTab tab);
    // The window title: the label, but "Ton & Sprechen" for the sound tab.
    static QString title(SettingsTab tab);
    static TemplateIcon icon(SettingsTab tab);
};
