/*
 * Writes gzip-compressed tars with libarchive and signs bytes with libsodium, all in memory.
 * package() lists the contents of one build and passes them to tarGz(), which streams each entry
 * through appendTo() into a QByteArray. Signing is a separate step: a KeyPair signs the finished
 * archive bytes, so any change to the package afterwards needs a new signature.
 */
#include "UpdatePackageKit.h"

#include "Services/Update/PackageInfo.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <stdexcept>

namespace UpdatePackageKit {

namespace {

// Write callback of libarchive; data is the QByteArray given to archive_write_open. Returning the
// full length reports that everything was taken, while a negative value would mean an error.
la_ssize_t appendTo(archive*, void* data, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

} // namespace

QByteArray tarGz(const QList<Entry>& entries)
{
    QByteArray out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // Rounds the last block up to a multiple of one byte, which means no padding, so the result
    // ends where the gzip stream ends.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &out, nullptr, appendTo, nullptr);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        const QByteArray path = e.path.toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        archive_entry_set_perm(entry, mode_t(e.mode));
        switch (e.kind) {
        case Entry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The tar header carries the size ahead of the data, so it has to be set before
            // archive_write_header.
            archive_entry_set_size(entry, e.contents.size());
            break;
        case Entry::Kind::Directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.contents.constData());
            break;
        }
        archive_write_header(writer, entry);
        if (e.kind == Entry::Kind::File && !e.contents.isEmpty()) {
            archive_write_data(writer, e.contents.constData(), size_t(e.contents.size()));
        }
        archive_entry_free(entry);
    }
    // Writes the end of the archive and flushes the compressor into out; before this call the
    // bytes in out are not a complete package.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// The build number goes into the notes as well as the identity file, so packages of different
// builds differ in content and digest.
QByteArray package(const QString& applicationId, qint64 build, const QString& identifier)
{
    const PackageInfo info{applicationId, build, identifier, QStringLiteral("3.2.0")};
    return tarGz({Entry::file(QStringLiteral("bin/nevrel"), "#!/bin/sh\nexit 0\n", 0755),
                  Entry::file(QStringLiteral("share/nevrel/notes.txt"), "build " + QByteArray::number(build)),
                  Entry::link(QStringLiteral("share/nevrel/latest"), "notes.txt"),
                  Entry::file(QString::fromLatin1(PackageInfo::fileName), info.encode())});
}

KeyPair KeyPair::generate()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure and generate() can be called repeatedly.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium");
    }
    KeyPair pair;
    // crypto_sign_keypair writes fixed lengths into both buffers without checking them, so they
    // need their full size first.
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QString KeyPair::sign(const QByteArray& data) const
{
    // A detached signature has a fixed length of 64 bytes, so no length is asked for; in base64 it
    // becomes 88 characters.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return QString::fromLatin1(signature.toBase64());
}

} // namespace UpdatePackageKit
