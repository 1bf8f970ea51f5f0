#pragma once

#include <QString>

#include <optional>

// The private folder where downloaded packages wait to be unpacked:
// <cache>/nevrel/update (mode 0700, owned by the user, never a link), one
// "NevrelUpdate-<UUID>" folder per attempt. Nothing else writes there, so a
// package checked once cannot be swapped before it is unpacked.
class UpdateStaging {
public:
    explicit UpdateStaging(QString base);
    // <$XDG_CACHE_HOME or ~/.cache>/nevrel/update
    static UpdateStaging forThisUser();

    const QString& base() const { return m_base; }
    // A new empty attempt folder, or nothing when the private folder cannot
    // be made safe (wrong owner, a link, wider permissions that can't be
    // narrowed).
    std::optional<QString> createAttempt() const;
    // Removes the attempt folders earlier runs left behind; returns how many.
    int removeLeftovers() const;

    // Writes bytes to a new file (never following or replacing anything).
    static bool writeExclusive(const QString& path, const QByteArray& bytes);

private:
    bool ensurePrivateBase() const;
    QString m_base;
};
