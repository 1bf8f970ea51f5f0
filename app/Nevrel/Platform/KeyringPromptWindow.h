#pragma once

// The desktop keyring's prompt (GNOME Keyring shows it through the
// gcr-prompter program) as a window on the X display. The keyring shows one
// prompt at a time; whoever raised it, it is the same program's window.
//
// Taking a prompt down through the Secret Service (Prompt.Dismiss) while
// any unlock prompt shows makes GNOME Keyring 42 abort (an assertion in its
// unlock code), and with it every secret of the session: also when the one
// dismissed is a program's own that never showed, waiting behind another.
// Its window is asked to close instead, as its close button does: the
// keyring answers the prompt as cancelled. Nor does the window say whose
// prompt it is: the keyring hands the prompter no caller's window.
//
// Each call opens a display connection of its own, so any thread may call.
// Without an X display (Wayland without XWayland, no desktop) no prompt is
// seen and none closed.
#include <QList>

#include <cstdint>

namespace KeyringPromptWindow {

// The keyring's prompt windows that show now.
QList<std::uint32_t> shown();
// Asks these windows to close.
void close(const QList<std::uint32_t>& windows);

} // namespace KeyringPromptWindow
