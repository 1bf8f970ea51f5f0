/*
 * Turns camera hotkeys into JSON and back, into German display text and into hash values. Reading
 * takes a list of steps or, without one, a single step at the top level; both ways end in
 * stepFromObject, so the same range checks apply. Writing produces the list form, so a hotkey read
 * from the older form changes to the newer one when it is next written. Keys are named from a
 * fixed table of stored key codes, modifiers from the masks of the class.
 */
#include "Models/CameraHotkey.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace {

// Reads an integer that must fit into T. A missing, wrongly typed, negative or too large value
// gives nothing instead of being cut down: for quint16, 65535 is accepted and 65536 is not.
template <typename T>
std::optional<T> unsignedField(const QJsonObject& object, QStringView key)
{
    const auto field = JsonRead::integer(object, key);
    // The sign is tested before the cast to quint64, which would turn -1 into
    // 18446744073709551615.
    if (!field.isPresent() || field.value < 0 || static_cast<quint64>(field.value) > std::numeric_limits<T>::max()) {
        return std::nullopt;
    }
    return static_cast<T>(field.value);
}

std::optional<CameraHotkey::HotkeyStep> stepFromObject(const QJsonObject& object)
{
    const auto keyCode = unsignedField<quint16>(object, u"keyCode");
    const auto modifiers = unsignedField<quint32>(object, u"carbonModifiers");
    // Tests whether the fields were read, not their numbers: key code 0 is the letter A, and
    // modifiers 0 mean the key alone.
    if (!keyCode || !modifiers) {
        return std::nullopt;
    }
    return CameraHotkey::HotkeyStep{*keyCode, *modifiers};
}

} // namespace

std::optional<CameraHotkey::HotkeyStep> CameraHotkey::HotkeyStep::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    return stepFromObject(value.toObject());
}

void CameraHotkey::HotkeyStep::write(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field(u"keyCode", static_cast<qint64>(keyCode));
    writer.field(u"carbonModifiers", static_cast<qint64>(carbonModifiers));
    writer.endObject();
}

std::optional<CameraHotkey> CameraHotkey::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto stepsField = JsonRead::array(object, u"steps");
    // A "steps" of the wrong type is refused outright, even when a valid key code and modifiers
    // stand beside it at the top level.
    if (stepsField.isWrongType()) {
        return std::nullopt;
    }
    if (stepsField.isPresent() && !stepsField.value.isEmpty()) {
        QList<HotkeyStep> steps;
        steps.reserve(stepsField.value.size());
        for (const QJsonValue& element : stepsField.value) {
            const auto step = HotkeyStep::fromJson(element);
            // One bad step refuses the whole hotkey. Skipping it would turn a two-step hotkey into
            // a different, one-step one.
            if (!step) {
                return std::nullopt;
            }
            steps.append(*step);
        }
        return CameraHotkey(std::move(steps));
    }
    // No steps: the older form with one step at the top level.
    const auto legacy = stepFromObject(object);
    if (!legacy) {
        return std::nullopt;
    }
    return CameraHotkey({*legacy});
}

// A hotkey without steps is written with an empty list. fromJson then looks for a top-level step,
// finds none and returns nothing, so an empty hotkey does not survive the round trip.
void CameraHotkey::write(JsonWriter& writer) const
{
    writer.beginObject();
    writer.key(u"steps");
    writer.beginArray();
    for (const HotkeyStep& step : steps) {
        step.write(writer);
    }
    writer.endArray();
    writer.endObject();
}

QString CameraHotkey::displayString() const
{
    if (steps.isEmpty()) {
        return QString();
    }
    QString text = stepDisplayString(steps.first());
    // The second step is shown by its key alone, without its modifiers. Steps {17, 0x0A00} and {3,
    // 0} give "Alt+Umschalt+T, F".
    if (steps.size() >= 2) {
        text += QStringLiteral(", ") + keyDisplayName(steps.at(1).keyCode);
    }
    return text;
}

quint32 CameraHotkey::carbonModifiers(Qt::KeyboardModifiers flags)
{
    // Each flag adds its own bit, so the masks combine freely: Ctrl with Alt gives 0x1000 | 0x0800
    // = 0x1800, and no known flag gives 0.
    quint32 mask = 0;
    if (flags & Qt::ControlModifier)
        mask |= controlMask;
    if (flags & Qt::AltModifier)
        mask |= optionMask;
    if (flags & Qt::ShiftModifier)
        mask |= shiftMask;
    if (flags & Qt::MetaModifier)
        mask |= commandMask;
    return mask;
}

std::optional<CameraHotkey> CameraHotkey::secondStep(quint16 keyCode)
{
    // Code 56 gives nothing, while code 3 gives a hotkey with the single step {3, 0}.
    if (isModifierKey(keyCode)) {
        return std::nullopt;
    }
    return CameraHotkey({HotkeyStep{keyCode, 0}});
}

bool CameraHotkey::isModifierKey(quint16 keyCode)
{
    // Both ends belong to the range; 53 (Esc) and 64 lie outside it.
    return keyCode >= 54 && keyCode <= 63;
}

// Names go by the position on a US keyboard, not by the character the user's layout types: code 16
// is shown as Y, although that key types Z on a German keyboard. A code without an entry is shown
// by its number, so 10 becomes "Taste 10".
QString CameraHotkey::keyDisplayName(quint16 keyCode)
{
    switch (keyCode) {
    // Letters
    case 0:
        return QStringLiteral("A");
    case 1:
        return QStringLiteral("S");
    case 2:
        return QStringLiteral("D");
    case 3:
        return QStringLiteral("F");
    case 4:
        return QStringLiteral("H");
    case 5:
        return QStringLiteral("G");
    case 6:
        return QStringLiteral("Z");
    case 7:
        return QStringLiteral("X");
    case 8:
        return QStringLiteral("C");
    case 9:
        return QStringLiteral("V");
    case 11:
        return QStringLiteral("B");
    case 12:
        return QStringLiteral("Q");
    case 13:
        return QStringLiteral("W");
    case 14:
        return QStringLiteral("E");
    case 15:
        return QStringLiteral("R");
    case 16:
        return QStringLiteral("Y");
    case 17:
        return QStringLiteral("T");
    case 31:
        return QStringLiteral("O");
    case 32:
        return QStringLiteral("U");
    case 34:
        return QStringLiteral("I");
    case 35:
        return QStringLiteral("P");
    case 37:
        return QStringLiteral("L");
    case 38:
        return QStringLiteral("J");
    case 40:
        return QStringLiteral("K");
    case 45:
        return QStringLiteral("N");
    case 46:
        return QStringLiteral("M");
    // Digits
    case 18:
        return QStringLiteral("1");
    case 19:
        return QStringLiteral("2");
    case 20:
        return QStringLiteral("3");
    case 21:
        return QStringLiteral("4");
    // The codes do not rise with the digits, 22 being 6 and 23 being 5, so the name cannot be
    // calculated from the code.
    case 22:
        return QStringLiteral("6");
    case 23:
        return QStringLiteral("5");
    case 25:
        return QStringLiteral("9");
    case 26:
        return QStringLiteral("7");
    case 28:
        return QStringLiteral("8");
    case 29:
        return QStringLiteral("0");
    // Other keys
    case 36:
        return QStringLiteral("Enter");
    case 48:
        return QStringLiteral("Tab");
    case 49:
        return QStringLiteral("Leertaste");
    case 51:
        return QStringLiteral("R\u00FCcktaste");
    case 53:
        return QStringLiteral("Esc");
    case 117:
        return QStringLiteral("Entf");
    case 123:
        return QStringLiteral("\u2190");
    case 124:
        return QStringLiteral("\u2192");
    case 125:
        return QStringLiteral("\u2193");
    case 126:
        return QStringLiteral("\u2191");
    // Function keys
    case 122:
        return QStringLiteral("F1");
    case 120:
        return QStringLiteral("F2");
    case 99:
        return QStringLiteral("F3");
    case 118:
        return QStringLiteral("F4");
    case 96:
        return QStringLiteral("F5");
    case 97:
        return QStringLiteral("F6");
    case 98:
        return QStringLiteral("F7");
    case 100:
        return QStringLiteral("F8");
    case 101:
        return QStringLiteral("F9");
    case 109:
        return QStringLiteral("F10");
    case 103:
        return QStringLiteral("F11");
    case 111:
        return QStringLiteral("F12");
    default:
        return QStringLiteral("Taste ") + QString::number(keyCode);
    }
}

QString CameraHotkey::stepDisplayString(const HotkeyStep& step)
{
    // As the desktop writes combinations: "Strg+Alt+H".
    QString text;
    // The order of these tests sets the order of the prefixes: 0x1900 with key code 4 gives
    // "Strg+Alt+Super+H". Bits outside the four masks do not appear in the text but still count
    // when hotkeys are compared and hashed.
    if (step.carbonModifiers & controlMask)
        text += QStringLiteral("Strg+");
    if (step.carbonModifiers & optionMask)
        text += QStringLiteral("Alt+");
    if (step.carbonModifiers & shiftMask)
        text += QStringLiteral("Umschalt+");
    if (step.carbonModifiers & commandMask)
        text += QStringLiteral("Super+");
    return text + keyDisplayName(step.keyCode);
}

// Must stay in line with operator==, which compares the steps by key code and modifiers: a field
// hashed here but not compared there could give equal hotkeys different hashes. Each round takes
// the previous result as its seed, so the order of the steps matters. std::hash for this type
// calls this function too, with seed 0.
size_t qHash(const CameraHotkey& hotkey, size_t seed) noexcept
{
    seed = qHashMulti(seed, hotkey.steps.size());
    for (const CameraHotkey::HotkeyStep& step : hotkey.steps) {
        seed = qHashMulti(seed, step.keyCode, step.carbonModifiers);
    }
    return seed;
}
