#pragma once

#include "Services/Update/UpdateError.h"

#include <QString>

#include <optional>

// The per-user installation that updates itself:
//   <root>/versions/<build>/bin/nevrel   one folder per installed build
//   <root>/current -> versions/<build>    the build the launcher starts
// with <root> = $XDG_DATA_HOME/nevrel. A copy that runs from anywhere else
// (a distribution package, a build tree) does not replace itself.
class UpdateInstallation {
public:
    UpdateInstallation(QString root, QString runningExecutable);
    // The layout of this user and the executable of this process.
    static UpdateInstallation forThisProcess();

    const QString& root() const { return m_root; }
    QString versionsFolder() const;
    QString currentLink() const;
    QString folderOf(qint64 build) const;
    // What the relaunch starts: the executable behind `current`.
    QString currentExecutable() const;

    // Whether the running executable is the one `current` points at inside
    // this layout; only then may an update replace it.
    bool isSelfUpdating() const;
    // The build of the running copy when it runs from this layout.
    std::optional<qint64> runningBuild() const;
    // Shown in place of the update entry when the copy does not update itself.
    static QString notSelfUpdatingText();

    // Puts an unpacked package tree in place as `build` beside the others
    // and points `current` at it with one rename of the link. On failure
    // `current` is unchanged.
    std::optional<UpdateError> install(const QString& unpackedTree, qint64 build) const;
    // Removes an installed build that `current` no longer points at; a
    // build `current` names is never removed.
    bool removeBuild(qint64 build) const;

private:
    QString m_root;
    QString m_runningExecutable;
};
