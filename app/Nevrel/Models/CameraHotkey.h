#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <Qt>

#include <cstddef>
#include <functional>
#include <optional>

class JsonWriter;

// The global key combination that opens one camera's popup: one step (a key
// with modifiers) or two (that combination, then a second key on its own).
//
// Key codes and modifier masks are kept in their stored numbering: key codes
// are positions on a US keyboard (0 = A, 1 = S, 49 = space, ...), modifiers
// are the bits below. Mapping them to the desktop's own keys is the hotkey
// service's business; this type only stores, compares and names them.
class CameraHotkey {
public:
    static constexpr quint32 controlMask = 0x1000;
    static constexpr quint32 optionMask = 0x0800;
    static constexpr quint32 shiftMask = 0x0200;
    static constexpr quint32 commandMask = 0x0100;

    struct HotkeyStep {
        quint16 keyCode = 0;
        quint32 carbonModifiers = 0;

        // {"keyCode": n, "carbonModifiers": n}, both required and in range.
        static std::optional<HotkeyStep> fromJson(const QJsonValue& value);
        void write(JsonWriter& writer) const;

        bool operator==(const HotkeyStep&) const = default;
    };

    QList<HotkeyStep> steps;

    CameraHotkey() = default;
    explicit CameraHotkey(QList<HotkeyStep> hotkeySteps)
        : steps(std::move(hotkeySteps))
    {
    }

    // {"steps": [...]}; when "steps" is absent, null or empty, the older
    // one-step form with "keyCode" and "carbonModifiers" at the top level.
    static std::optional<CameraHotkey> fromJson(const QJsonValue& value);
    // Always the current form, also for one step.
    void write(JsonWriter& writer) const;

    // "Strg+Super+A" or, for two steps, "Alt+Umschalt+T, F"; steps after the second are not shown.
    QString displayString() const;

    // Desktop modifier flags to the stored mask: Ctrl = control, Alt = option,
    // Shift = shift, Meta (the logo key) = command; all other flags dropped.
    static quint32 carbonModifiers(Qt::KeyboardModifiers flags);

    // The second key of a two-step hotkey as a one-step hotkey without
    // modifiers; nothing when the key is itself a modifier key.
    static std::optional<CameraHotkey> secondStep(quint16 keyCode);

    // Key codes 54 to 63: command, shift, caps lock, option, control (both
    // sides) and function.
    static bool isModifierKey(quint16 keyCode);
    static QString keyDisplayName(quint16 keyCode);
    static QString stepDisplayString(const HotkeyStep& step);

    bool operator==(const CameraHotkey&) const = default;
};

size_t qHash(const CameraHotkey& hotkey, size_t seed = 0) noexcept;

template <>
struct std::hash<CameraHotkey> {
    size_t operator()(const CameraHotkey& hotkey) const noexcept { return qHash(hotkey); }
};
