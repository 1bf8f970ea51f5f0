#pragma once

#include <QtGlobal>

#include <optional>

// The one place where the stored key codes of camera hotkeys (positions on a
// US keyboard: 0 = A, 36 = Return, 49 = space, ...) meet the desktop's keys:
// X keysyms for the key grabs and Qt key values for the recorder.
//
// A key is named by what its cap shows, so on a German keyboard the stored
// "Z" is the key labelled Z, wherever it sits.
namespace HotkeyKeyTable {

// The keysym to grab for a stored key code; none for codes without a key.
std::optional<quint32> keysym(quint16 keyCode);

// The stored key code of a keysym, upper and lower case letters alike;
// none for keys the table does not know.
std::optional<quint16> keyCode(quint32 keysym);

// The stored key code of a Qt key (QKeyEvent::key()); for the digit row the
// shifted characters of a US keyboard count as their digit. `keypad` is
// whether the key came from the numeric keypad (Qt::KeypadModifier).
std::optional<quint16> keyCodeForQtKey(int qtKey, bool keypad = false);

} // namespace HotkeyKeyTable
