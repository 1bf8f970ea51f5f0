#pragma once

#include <QString>

#include <optional>

// The application's own sound data: the built-in recordings and the voice
// catalog. Installed under "<prefix>/share/nevrel/"; a build run from its
// tree finds them in the source tree's resources.
class SoundResources {
public:
    explicit SoundResources(QString directory) : m_directory(std::move(directory)) {}

    // "<applicationDir>/../share/nevrel" when it holds the catalog, else the
    // resources of the source tree the build was made from.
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
