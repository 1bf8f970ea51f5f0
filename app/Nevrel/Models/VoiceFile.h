#pragma once

#include <QString>
#include <QtGlobal>

// One file of a downloadable voice as the catalog describes it.
struct VoiceFile {
    // Path inside the voice repository, relative, "/"-separated.
    QString path;
    // Exact size in bytes.
    qint64 size = 0;
    // SHA-256 digest, 64 hexadecimal digits; empty while the catalog does
    // not know it (such a file can never be verified, so never installed).
    QString sha256;

    // The last path component.
    QString fileName() const;
    // Whether a download can be checked against this record.
    bool isVerifiable() const;

    bool operator==(const VoiceFile&) const = default;
};
