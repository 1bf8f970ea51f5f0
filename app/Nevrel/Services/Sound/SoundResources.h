#pragma once

#include <QString>

#include <optional>

// The application's own sound data: the built-in recordings and the voice
// catalog, in one folder of the files installed beside the program (see
// ResourceFiles): "<prefix>/share/nevrel/", or for a build run from its
// tree the source tree's resources.
class SoundResources {
public:
    explicit SoundResources(QString directory)
        : m_directory(std::move(directory))
    {
    }

    // The first folder of the installed files that holds the catalog (in a
    // build tree: the source tree's resources).
    static QString defaultDirectory(const QString& applicationDir);

    const QString& directory() const { return m_directory; }
    QString voiceCatalogPath() const;
    // The file of a built-in recording. Only the names of the built-in
    // entries resolve, and only as plain base names: a stored record can
    // never point outside the resources.
    std::optional<QString> bundledRecording(const QString& name) const;

private:
    QString m_directory;
};
