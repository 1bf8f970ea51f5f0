/*
 * Computes the two menu entries from the update state as plain values, without side effects. Each
 * later state starts from the previous entries and overwrites only what it determines, so the
 * caller must pass the last result back in. With the ability Off the state is ignored and the
 * fixed initial entries are returned.
 */
#include "Services/Update/UpdateMenuEntries.h"

namespace {

QString versionLine(const QString& running)
{
    return QStringLiteral("Version: ") + running;
}

} // namespace

UpdateMenuEntries UpdateMenuEntries::initial(const QString& runningVersion, Ability ability)
{
    UpdateMenuEntries entries;
    entries.versionTitle = versionLine(runningVersion);
    if (ability == Ability::Off) {
        // A build without an update source says so instead of staying silent.
        entries.updateTitle = QStringLiteral("Updates sind in dieser Version nicht eingerichtet");
        entries.updateVisible = true;
        entries.updateEnabled = false;
    }
    // For the other abilities the action stays hidden and untitled until a state shows it.
    return entries;
}

UpdateMenuEntries UpdateMenuEntries::after(const UpdateState& state, bool manifestKnown, const QString& runningVersion,
                                           Ability ability, const UpdateMenuEntries& previous)
{
    if (ability == Ability::Off) {
        return initial(runningVersion, ability);
    }
    UpdateMenuEntries entries = previous;
    const QString installTitle =
        ability == Ability::Installs
            ? QStringLiteral("Auf neue Version aktualisieren")
            : QStringLiteral("Neue Version verfügbar – über die Paketverwaltung aktualisieren");
    switch (state.kind) {
    case UpdateState::Kind::Idle:
    case UpdateState::Kind::Checking:
    case UpdateState::Kind::UpToDate:
        // Drops the arrow to a new version that Available may have left in the line.
        entries.versionTitle = versionLine(runningVersion);
        entries.updateVisible = false;
        entries.updateEnabled = true;
        break;
    // The version line is kept, so after Available it still shows the offered version.
    case UpdateState::Kind::Downloading:
        entries.updateTitle = QStringLiteral("Lade neue Version…");
        entries.updateVisible = true;
        entries.updateEnabled = false;
        break;
    case UpdateState::Kind::Installing:
        entries.updateTitle = QStringLiteral("Installiere…");
        entries.updateVisible = true;
        entries.updateEnabled = false;
        break;
    case UpdateState::Kind::Available:
        // With 1.4 running and 1.5 offered this reads "Version: 1.4 → 1.5".
        entries.versionTitle = versionLine(runningVersion) + QStringLiteral(" → ") +
                               state.shortVersion.value_or(QStringLiteral("neue Version"));
        entries.updateTitle = installTitle;
        entries.updateVisible = true;
        entries.updateEnabled = ability == Ability::Installs;
        break;
    // The action stays as a way to retry, but only while a manifest is known; without one there is
    // nothing to install.
    case UpdateState::Kind::Failed:
        entries.updateTitle = installTitle;
        entries.updateVisible = manifestKnown;
        entries.updateEnabled = ability == Ability::Installs;
        break;
    case UpdateState::Kind::InstalledRestartNeeded:
        entries.updateTitle = QStringLiteral("Neue Version installiert – bitte Nevrel neu starten");
        entries.updateVisible = true;
        entries.updateEnabled = false;
        break;
    }
    return entries;
}
