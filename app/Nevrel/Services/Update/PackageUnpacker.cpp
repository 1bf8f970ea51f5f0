/*
 * Reads a tar, with gzip or xz decompression, one entry at a time and writes it to disk through
 * libarchive. An entry passes the name, hard link, type and link target checks while its name is
 * still relative; only then is the name put under the destination and the header written. The
 * first failure ends the run with an error and leaves earlier entries on disk. Success needs at
 * least one written entry and a successful close of the writer.
 */
#include "Services/Update/PackageUnpacker.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <sys/stat.h>

namespace {

// The unique_ptr calls this on each return path, so the early exits in unpack need no cleanup of
// their own.
struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Used for read and write failures as well as for refused entries; only the text tells them apart.
UpdateError unsafe(const QString& what)
{
    return {UpdateErrorKind::UnsafeArchive, what};
}

// Normalised components of a relative path; nullopt when it climbs out.
std::optional<QStringList> components(const QString& path)
{
    QStringList result;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        // A ".." cancels the component before it; with nothing left to cancel, the path would
        // leave its starting folder, as "a/../../b" does.
        if (part == QLatin1String("..")) {
            if (result.isEmpty()) {
                return std::nullopt;
            }
            result.removeLast();
            continue;
        }
        result.append(part);
    }
    return result;
}

} // namespace

bool PackageUnpacker::isSafeEntryPath(const QString& entryPath)
{
    if (entryPath.isEmpty() || entryPath.startsWith(QLatin1Char('/')) || entryPath.contains(QChar(0))) {
        return false;
    }
    const QStringList parts = entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Compares whole components, so a name such as "a..b" passes, while "a/../b" is refused
        // although it would resolve inside.
        if (part == QLatin1String("..")) {
            return false;
        }
    }
    return !parts.isEmpty();
}

// Resolves the target textually from the folder holding the link, without touching the disk. For
// "bin/app" the target "../lib/x" goes from [bin] over [] to [lib, x] and passes, "../../x" climbs
// out and fails, and ".." ends at the root itself, which is refused too.
bool PackageUnpacker::isSafeLinkTarget(const QString& entryPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || !isSafeEntryPath(entryPath)) {
        return false;
    }
    QString base = entryPath;
    // A trailing slash would make the link's own name count as a folder and allow one ".." too
    // many.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    const int slash = base.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : base.left(slash);
    const auto resolved = components(folder.isEmpty() ? target : folder + QLatin1Char('/') + target);
    return resolved.has_value() && !resolved->isEmpty();
}

std::optional<UpdateError> PackageUnpacker::unpack(const QString& archivePath, const QString& destination)
{
    std::unique_ptr<archive, ArchiveReadDeleter> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    const QByteArray path = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), path.constData(), 64 * 1024) != ARCHIVE_OK) {
        return unsafe(QStringLiteral("Archiv nicht lesbar."));
    }

    std::unique_ptr<archive, ArchiveWriteDeleter> writer(archive_write_disk_new());
    // Entry names were checked to be relative and are written below the
    // destination's absolute path; libarchive still refuses ".." and writing
    // through a link an earlier entry made.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    const QString root = QDir(destination).absolutePath();
    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // Libarchive's warnings end the run too, since only ARCHIVE_OK continues.
        if (status != ARCHIVE_OK) {
            return unsafe(QStringLiteral("Archiv beschädigt."));
        }
        const char* rawName = archive_entry_pathname(entry);
        const QString name = rawName != nullptr ? QString::fromUtf8(rawName) : QString();
        // The archive's own root entry is skipped and not counted, so an archive holding nothing
        // else ends as NoAppInArchive.
        if (name == QLatin1String("./") || name == QLatin1String(".")) {
            continue;
        }
        if (!isSafeEntryPath(name)) {
            return unsafe(QStringLiteral("Pfad außerhalb des Pakets."));
        }
        if (archive_entry_hardlink(entry) != nullptr) {
            return unsafe(QStringLiteral("Harte Verknüpfung im Paket."));
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* rawTarget = archive_entry_symlink(entry);
            if (rawTarget == nullptr || !isSafeLinkTarget(name, QString::fromUtf8(rawTarget))) {
                return unsafe(QStringLiteral("Verknüpfung zeigt aus dem Paket heraus."));
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return unsafe(QStringLiteral("Unerlaubter Dateityp im Paket."));
        }
        // No set-id bits and nothing writable for others, whatever the
        // package says.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        const QByteArray target = QFile::encodeName(root + QLatin1Char('/') + name);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return unsafe(QStringLiteral("Eintrag konnte nicht angelegt werden."));
        }
        // Links, folders and empty files have no data to copy.
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // The offset is passed along with each block, so gaps in a sparse file stay in their
            // place.
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) {
                    break;
                }
                if (read != ARCHIVE_OK || archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    return unsafe(QStringLiteral("Archiv beschädigt."));
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return unsafe(QStringLiteral("Eintrag konnte nicht geschrieben werden."));
        }
        ++entries;
    }
    // Closing applies folder permissions and times that libarchive held back until the contents
    // were written, so it can still fail.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return unsafe(QStringLiteral("Archiv konnte nicht vollständig entpackt werden."));
    }
    if (entries == 0) {
        return UpdateError::of(UpdateErrorKind::NoAppInArchive);
    }
    return std::nullopt;
}
