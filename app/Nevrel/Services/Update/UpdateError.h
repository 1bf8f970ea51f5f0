#pragma once

#include <QString>

// Why an installation failed; `description` is what the user and the log see.
enum class UpdateErrorKind {
    InstallFailed,
    BadResponse,
    ChecksumMismatch,
    InvalidPublicKey,
    SignatureInvalid,
    NoAppInArchive,
    BundleIdentifierMismatch,
    Downgrade,
    InsecureAddress,
    UnsafeArchive,
};

struct UpdateError {
    UpdateErrorKind kind = UpdateErrorKind::InstallFailed;
    QString detail; // InstallFailed, UnsafeArchive: what went wrong, in German

    QString description() const;

    static UpdateError installFailed(QString text) { return {UpdateErrorKind::InstallFailed, std::move(text)}; }
    static UpdateError of(UpdateErrorKind kind) { return {kind, {}}; }
};
