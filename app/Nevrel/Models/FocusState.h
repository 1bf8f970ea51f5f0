#pragma once

// Whether the user's do-not-disturb state holds popups back. Raw values are
// fixed: 0 active, 1 inactive, 2 permission denied.
enum class FocusState {
    // Do not disturb is on now.
    active = 0,
    // It is off, or its state could not be read (missing, unreadable, malformed).
    inactive = 1,
    // The state is kept where this program may not read it.
    permissionDenied = 2,
};
