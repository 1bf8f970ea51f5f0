#include "Models/CameraHotkey.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using Step = CameraHotkey::HotkeyStep;

QByteArray encoded(const CameraHotkey& hotkey)
{
    JsonWriter writer;
    hotkey.write(writer);
    return writer.finish().value_or("<failed>");
}

std::optional<CameraHotkey> decoded(const char* json)
{
    const auto value = JsonRead::parse(QByteArray(json));
    EXPECT_TRUE(value) << json;
    return value ? CameraHotkey::fromJson(*value) : std::nullopt;
}

} // namespace

TEST(CameraHotkey, DisplaysAndEncodesInTheCurrentForm)
{
    struct Case {
        QList<Step> steps;
        QString display;
        QByteArray json;
    };
    const Case cases[] = {
        {{{0, 0x1000 | 0x100}},
         QString::fromUtf8("Strg+Super+A"),
         R"({"steps":[{"keyCode":0,"carbonModifiers":4352}]})"},
        // Option is shown before shift, whatever the order of the bits.
        {{{17, 0x200 | 0x800}, {3, 0}},
         QString::fromUtf8("Alt+Umschalt+T, F"),
         R"({"steps":[{"keyCode":17,"carbonModifiers":2560},{"keyCode":3,"carbonModifiers":0}]})"},
        // The second step's modifiers and any third step are not shown.
        {{{49, 0x1000 | 0x800 | 0x200 | 0x100}, {122, 0x100}, {0, 0}},
         QString::fromUtf8("Strg+Alt+Umschalt+Super+Leertaste, F1"),
         R"({"steps":[{"keyCode":49,"carbonModifiers":6912},{"keyCode":122,"carbonModifiers":256},{"keyCode":0,"carbonModifiers":0}]})"},
        // Bits outside the four modifiers are kept but not shown.
        {{{65, 0x10000 | 0x100}},
         QString::fromUtf8("Super+Taste 65"),
         R"({"steps":[{"keyCode":65,"carbonModifiers":65792}]})"},
        {{}, QString(), R"({"steps":[]})"},
    };
    for (const Case& c : cases) {
        const CameraHotkey hotkey(c.steps);
        EXPECT_EQ(hotkey.displayString(), c.display);
        EXPECT_EQ(encoded(hotkey), c.json);
        if (!c.steps.isEmpty()) {
            EXPECT_EQ(CameraHotkey::fromJson(*JsonRead::parse(c.json)), hotkey) << c.json.constData();
        }
    }
}

TEST(CameraHotkey, DecodesCurrentAndLegacyForms)
{
    const std::pair<const char*, std::optional<CameraHotkey>> cases[] = {
        {R"({"steps":[{"keyCode":0,"carbonModifiers":4352}]})", CameraHotkey({{0, 4352}})},
        {R"({"keyCode":6,"carbonModifiers":256})", CameraHotkey({{6, 256}})},
        // Empty or null steps fall back to the legacy keys ...
        {R"({"steps":[],"keyCode":6,"carbonModifiers":256})", CameraHotkey({{6, 256}})},
        {R"({"steps":null,"keyCode":6,"carbonModifiers":256})", CameraHotkey({{6, 256}})},
        // ... but present steps win over them.
        {R"({"steps":[{"keyCode":1,"carbonModifiers":0}],"keyCode":6,"carbonModifiers":256})", CameraHotkey({{1, 0}})},
        {R"({"steps":[{"keyCode":65535,"carbonModifiers":4294967295}]})", CameraHotkey({{65535, 4294967295u}})},
        {R"({"steps":[{"keyCode":1.0,"carbonModifiers":0}]})", CameraHotkey({{1, 0}})},
        // Failures: no hotkey at all.
        {R"({"steps":[]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"keyCode":6})", std::nullopt},
        {R"({"steps":"x","keyCode":6,"carbonModifiers":256})", std::nullopt},
        {R"({"steps":[{"keyCode":1,"carbonModifiers":0},{"keyCode":2}]})", std::nullopt},
        {R"({"steps":[{"keyCode":65536,"carbonModifiers":0}]})", std::nullopt},
        {R"({"steps":[{"keyCode":-1,"carbonModifiers":0}]})", std::nullopt},
        {R"({"steps":[{"keyCode":1,"carbonModifiers":4294967296}]})", std::nullopt},
        {R"({"steps":[{"keyCode":1.5,"carbonModifiers":0}]})", std::nullopt},
        {R"({"steps":[{"keyCode":"1","carbonModifiers":0}]})", std::nullopt},
        {R"({"steps":[7]})", std::nullopt},
        {R"({"keyCode":6,"carbonModifiers":-256})", std::nullopt},
        {R"([{"keyCode":6,"carbonModifiers":256}])", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(decoded(json), expected) << json;
    }
}

TEST(CameraHotkey, LegacyFormIsWrittenBackAsSteps)
{
    const auto hotkey = decoded(R"({"keyCode":6,"carbonModifiers":256})");
    ASSERT_TRUE(hotkey);
    EXPECT_EQ(hotkey->displayString(), QString::fromUtf8("Super+Z"));
    EXPECT_EQ(encoded(*hotkey), R"({"steps":[{"keyCode":6,"carbonModifiers":256}]})");
}

TEST(CameraHotkey, KeyNames)
{
    const std::pair<quint16, const char*> cases[] = {
        {0, "A"},
        {46, "M"},
        {10, "Taste 10"},
        {22, "6"},
        {23, "5"},
        {29, "0"},
        {36, "Enter"},
        {48, "Tab"},
        {49, "Leertaste"},
        {51, "Rücktaste"},
        {53, "Esc"},
        {117, "Entf"},
        {123, "←"},
        {124, "→"},
        {125, "↓"},
        {126, "↑"},
        {122, "F1"},
        {120, "F2"},
        {99, "F3"},
        {111, "F12"},
        {50, "Taste 50"},
        {65, "Taste 65"},
        {65535, "Taste 65535"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(CameraHotkey::keyDisplayName(code), QString::fromUtf8(name)) << code;
    }
}

TEST(CameraHotkey, SecondStepAndModifierKeys)
{
    for (quint16 code = 54; code <= 63; ++code) {
        EXPECT_TRUE(CameraHotkey::isModifierKey(code)) << code;
        EXPECT_FALSE(CameraHotkey::secondStep(code)) << code;
    }
    EXPECT_FALSE(CameraHotkey::isModifierKey(53));
    EXPECT_FALSE(CameraHotkey::isModifierKey(64));

    const auto space = CameraHotkey::secondStep(49);
    ASSERT_TRUE(space);
    EXPECT_EQ(*space, CameraHotkey({{49, 0}}));
    EXPECT_EQ(space->displayString(), "Leertaste");
}

TEST(CameraHotkey, ModifierFlagsToMask)
{
    const std::pair<Qt::KeyboardModifiers, quint32> cases[] = {
        {Qt::ControlModifier, 0x1000},
        {Qt::AltModifier, 0x800},
        {Qt::ShiftModifier, 0x200},
        {Qt::MetaModifier, 0x100},
        {Qt::ControlModifier | Qt::MetaModifier, 4352},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, 6912},
        // Keypad and layout-group flags are dropped.
        {Qt::KeypadModifier | Qt::GroupSwitchModifier, 0},
        {Qt::KeypadModifier | Qt::ShiftModifier, 0x200},
        {Qt::NoModifier, 0},
    };
    for (const auto& [flags, mask] : cases) {
        EXPECT_EQ(CameraHotkey::carbonModifiers(flags), mask) << flags.toInt();
    }
}

TEST(CameraHotkey, EqualityAndHashFollowTheStepsInOrder)
{
    const CameraHotkey ab({{0, 0x100}, {11, 0}});
    const CameraHotkey ba({{11, 0}, {0, 0x100}});
    EXPECT_EQ(ab, CameraHotkey({{0, 0x100}, {11, 0}}));
    EXPECT_NE(ab, ba);
    EXPECT_NE(ab, CameraHotkey({{0, 0x100}}));
    EXPECT_NE(CameraHotkey({{0, 0x100}}), CameraHotkey({{0, 0x200}}));
    EXPECT_EQ(qHash(ab), qHash(CameraHotkey({{0, 0x100}, {11, 0}})));

    const QSet<CameraHotkey> set{ab, ba, CameraHotkey({{0, 0x100}, {11, 0}})};
    EXPECT_EQ(set.size(), 2);
}
