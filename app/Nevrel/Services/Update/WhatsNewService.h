#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

class UserDefaults;

// One release in the changelog: its dotted version and what changed, in
// German sentences for the user.
struct ChangelogEntry {
    QString version;
    QStringList items;

    friend bool operator==(const ChangelogEntry&, const ChangelogEntry&) = default;
};

// What the what's-new window shows after a move from one version to a newer.
struct WhatsNewInfo {
    QString fromVersion;
    QString toVersion;
    QList<ChangelogEntry> entries; // newest first

    friend bool operator==(const WhatsNewInfo&, const WhatsNewInfo&) = default;
};

// Decides whether the running version is new to this user and which
// changelog entries lie between the version that last ran and this one.
namespace WhatsNewService {

inline const QString lastLaunchedVersionKey = QStringLiteral("nevrel.lastLaunchedVersion");
inline const QString settingsKey = QStringLiteral("nevrel.settings");

// The changelog compiled into the program, newest first.
const QList<ChangelogEntry>& changelog();

// Compares dotted versions numerically; missing positions count as 0 and
// letters inside a piece are dropped (3.1.1b2 compares like 3.1.12).
std::strong_ordering compare(const QString& left, const QString& right);

// Reads the stored last version (never writes it); nothing when there is
// nothing to show.
std::optional<WhatsNewInfo> pendingUpdateInfo(const QString& currentVersion, const UserDefaults& defaults,
                                              const QList<ChangelogEntry>& entries = changelog());

} // namespace WhatsNewService
