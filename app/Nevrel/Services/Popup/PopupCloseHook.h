#pragma once

#include <functional>

// Who takes a popup window's close. A window asks its hook once, when its
// close begins (`PopupWindow::closePopup()`); the hook answers true when it
// took the close and finishes it later through the window's `finishClose()`
// (the miniature stack slides the card out first), false when it did not,
// and the window then finishes its close at once, as it does without a hook.
// The miniature stack presenter hands one to each of its cards
// (`MiniatureWindow::Hooks`), and the adapter `PopupMiniatureWindow` sets
// the same hook on the window.
using PopupCloseHook = std::function<bool()>;
