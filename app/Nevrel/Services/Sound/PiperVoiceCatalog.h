#pragma once

#include "Models/PiperVoice.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The German voices of the speech program that may be downloaded, read from
// the catalog file installed with the application. Every voice file is
// fetched from one pinned revision of the voice hub and checked against the
// size and digest recorded here; a file the catalog gives no size and
// digest for can never be installed.
class PiperVoiceCatalog {
public:
    static inline const QString defaultVoiceId = QStringLiteral("de_DE-velmar-medium");

    // Nothing, with a reason in `error`, when the document is not a valid
    // catalog (among others: no offered default voice, a file path that
    // could leave a voice's folder, a configuration that is not the model
    // path + ".json").
    static std::optional<PiperVoiceCatalog> fromJson(QByteArrayView bytes, QString* error = nullptr);
    static std::optional<PiperVoiceCatalog> load(const QString& path, QString* error = nullptr);

    // Base address of the hub's files, ending in "/"; empty when not known.
    // https, or http on the loopback address (a local mirror).
    const QString& hub() const { return m_hub; }
    // The pinned revision, 40 lower-case hex digits; empty when not known.
    const QString& revision() const { return m_revision; }

    const QList<PiperVoice>& all() const { return m_all; }
    // Voices whose licence allows redistribution, in catalog order.
    QList<PiperVoice> offered() const;
    QList<PiperVoice> excluded() const;
    // An offered voice with exactly this id.
    std::optional<PiperVoice> voice(QStringView id) const;
    const PiperVoice& defaultVoice() const;
    // The default voice first, then every other offered voice.
    QList<PiperVoice> menuOrder() const;

    // Where a file is downloaded from; nothing while hub or revision are
    // unknown.
    std::optional<QUrl> url(const VoiceFile& file) const;
    // Whether both files of the voice can be downloaded and verified.
    bool isInstallable(const PiperVoice& voice) const;

private:
    PiperVoiceCatalog() = default;

    QString m_hub;
    QString m_revision;
    QList<PiperVoice> m_all;
};
