/*
 * Manages a folder of numbered builds and the link that selects one of them. The running build is
 * found by resolving links and matching the executable's path against the layout. An install
 * copies the tree under a temporary name, renames it to its build number and only then swaps the
 * link, so the link is not moved before the copy is complete. Paths are compared in canonical
 * form, where an empty string means that the path does not exist.
 */
#include "Services/Update/UpdateInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

const QLatin1String executableInTree("bin/nevrel");

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QString() : resolved;
}

// Copies a tree keeping symbolic links as links and the permission bits.
bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) {
        return false;
    }
    // System makes the listing include broken links and special files. Links to folders are not
    // descended into, since FollowSymlinks is not set.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        // Must be tested before isDir and isFile, which look at what a link points to and would
        // copy the content instead.
        if (info.isSymLink()) {
            // Keep the link's own (relative) text, not the resolved path.
            char buffer[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
            // readlink adds no terminating null; the QByteArray built from exactly length bytes
            // supplies it.
            if (length < 0 ||
                ::symlink(QByteArray(buffer, int(length)).constData(), QFile::encodeName(target).constData()) != 0) {
                return false;
            }
        } else if (info.isDir()) {
            if (!QDir().mkpath(target)) {
                return false;
            }
        } else if (info.isFile()) {
            if (!QFile::copy(path, target) || !QFile::setPermissions(target, info.permissions())) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

UpdateInstallation::UpdateInstallation(QString root, QString runningExecutable)
    : m_root(std::move(root))
    , m_runningExecutable(std::move(runningExecutable))
{
}

UpdateInstallation UpdateInstallation::forThisProcess()
{
    QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // A relative value is ignored, as the XDG base directory rules demand.
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
        data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return UpdateInstallation(data + QStringLiteral("/nevrel"), QCoreApplication::applicationFilePath());
}

QString UpdateInstallation::versionsFolder() const
{
    return m_root + QStringLiteral("/versions");
}

QString UpdateInstallation::currentLink() const
{
    return m_root + QStringLiteral("/current");
}

QString UpdateInstallation::folderOf(qint64 build) const
{
    return versionsFolder() + QLatin1Char('/') + QString::number(build);
}

QString UpdateInstallation::currentExecutable() const
{
    return currentLink() + QLatin1Char('/') + executableInTree;
}

// Both sides are resolved first, so a start through the current link is seen as its numbered
// folder. For "versions/42/bin/nevrel" the rest is "42/bin/nevrel", the slash is at 2 and the
// build is 42; another executable in the tree, a non-number or a value below 1 gives nothing.
std::optional<qint64> UpdateInstallation::runningBuild() const
{
    const QString running = canonical(m_runningExecutable);
    const QString versions = canonical(versionsFolder());
    // The added slash keeps a sibling such as "versions-old" from matching.
    if (running.isEmpty() || versions.isEmpty() || !running.startsWith(versions + QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QString rest = running.mid(versions.size() + 1);
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash <= 0 || rest.mid(slash + 1) != executableInTree) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 build = rest.left(slash).toLongLong(&ok);
    return ok && build > 0 ? std::optional<qint64>(build) : std::nullopt;
}

// Turns false once an install has moved the link to another build, although the old copy still
// runs.
bool UpdateInstallation::isSelfUpdating() const
{
    const auto build = runningBuild();
    return build && canonical(currentLink()) == canonical(folderOf(*build));
}

QString UpdateInstallation::notSelfUpdatingText()
{
    return QStringLiteral(
        "Diese Kopie aktualisiert sich nicht selbst – bitte über die Paketverwaltung oder neu installieren.");
}

std::optional<UpdateError> UpdateInstallation::install(const QString& unpackedTree, qint64 build) const
{
    const QString finalFolder = folderOf(build);
    // On a first install neither path exists and both come out empty, so equality alone would
    // refuse it. The check also keeps the active build's folder from the removal below.
    if (canonical(currentLink()) == canonical(finalFolder) && !canonical(finalFolder).isEmpty()) {
        return UpdateError::of(UpdateErrorKind::Downgrade);
    }
    if (!QDir().mkpath(versionsFolder())) {
        return UpdateError::installFailed(QStringLiteral("Ordner für Versionen konnte nicht angelegt werden."));
    }
    // A leftover of an earlier attempt of the same build is replaced.
    if (QFileInfo::exists(finalFolder) && !QDir(finalFolder).removeRecursively()) {
        return UpdateError::installFailed(QStringLiteral("Alte Reste der Version konnten nicht entfernt werden."));
    }
    // The temporary folder sits beside the final one, so the rename moves the whole tree in one
    // step within one file system. Its name is no number, so runningBuild does not take it for a
    // build.
    const QString incoming =
        versionsFolder() + QStringLiteral("/.incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!copyTree(unpackedTree, incoming)) {
        QDir(incoming).removeRecursively();
        return UpdateError::installFailed(QStringLiteral("Neue Version konnte nicht kopiert werden."));
    }
    if (std::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(finalFolder).constData()) != 0) {
        QDir(incoming).removeRecursively();
        return UpdateError::installFailed(QStringLiteral("Neue Version konnte nicht abgelegt werden."));
    }
    // The switch itself: a new link beside the old one, renamed over it.
    const QString nextLink = m_root + QStringLiteral("/.current-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Relative to the root, where the link lives: build 42 gives "versions/42".
    const QByteArray relativeTarget = QFile::encodeName(QStringLiteral("versions/") + QString::number(build));
    // symlink cannot replace an existing name, whereas rename replaces the old link in one step,
    // so a launcher finds either the old link or the new one.
    if (::symlink(relativeTarget.constData(), QFile::encodeName(nextLink).constData()) != 0 ||
        std::rename(QFile::encodeName(nextLink).constData(), QFile::encodeName(currentLink()).constData()) != 0) {
        QFile::remove(nextLink);
        QDir(finalFolder).removeRecursively();
        return UpdateError::installFailed(QStringLiteral("Umschalten auf die neue Version fehlgeschlagen."));
    }
    return std::nullopt;
}

bool UpdateInstallation::removeBuild(qint64 build) const
{
    const QString folder = folderOf(build);
    const QString resolved = canonical(folder);
    // The result is false both for a build that is not there and for the active one.
    if (resolved.isEmpty() || resolved == canonical(currentLink())) {
        return false;
    }
    return QDir(folder).removeRecursively();
}
