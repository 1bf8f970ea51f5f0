#pragma once

#include "Services/Update/UpdateState.h"

#include <QString>

// The two update entries of the status menu: the version line and the
// update action, as they follow the self-update's state.
struct UpdateMenuEntries {
    QString versionTitle;
    QString updateTitle;
    bool updateVisible = false;
    bool updateEnabled = true;

    // What the self-update can do in this copy.
    enum class Ability { Installs, ReportsOnly, Off };

    // The entries after `state`, starting from `previous` (states that leave
    // a title unchanged keep the previous one).
    static UpdateMenuEntries after(const UpdateState& state, bool manifestKnown, const QString& runningVersion,
                                   Ability ability, const UpdateMenuEntries& previous);
    // The entries at start, before any state arrived.
    static UpdateMenuEntries initial(const QString& runningVersion, Ability ability);

    friend bool operator==(const UpdateMenuEntries&, const UpdateMenuEntries&) = default;
};
