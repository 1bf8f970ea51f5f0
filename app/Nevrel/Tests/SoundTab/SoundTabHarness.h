#pragma once

#include "Support/FakeAudioInput.h"
#include "Support/FakeSoundDevices.h"
#include "Support/ScriptedMenuRunner.h"
#include "Support/ScriptedSettingsDialogs.h"

#include "Platform/AudioInputBackend.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/PreviewOutput.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Sound/PiperVoiceCatalog.h"
#include "Services/Sound/PreviewPlayer.h"
#include "Services/Sound/SoundStore.h"
#include "Views/Settings/Controllers/SettingsDialogs.h"
#include "Views/Settings/Sound/SoundTabModel.h"
#include "Views/Settings/Sound/SoundVoices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <deque>
#include <map>
#include <memory>

namespace soundtab {

inline const QString standardId = QStringLiteral("de_DE-velmar-medium");
inline const QString multiId = QStringLiteral("de_DE-chor-medium");
inline const QString unpinnedId = QStringLiteral("de_DE-offen-low");

inline QByteArray catalogJson()
{
    const QString digest = QString(64, QLatin1Char('a'));
    auto voice = [&](const QString& id, const QString& name, const QString& quality, const QString& sha,
                     const QString& extra) {
        const QString path = QStringLiteral("de/de_DE/%1/%2.onnx").arg(name.toLower(), id);
        return QStringLiteral(R"({"id":"%1","name":"%2","quality":"%3","sampleRate":22050,"license":"cc0",
            "model":{"path":"%4","size":63000000,"sha256":"%5"},
            "config":{"path":"%4.json","size":5000,"sha256":"%5"}%6})")
            .arg(id, name, quality, path, sha, extra);
    };
    return (QStringLiteral(R"({"hub":"http://127.0.0.1:9/hub/","revision":"%1",
        "licenses":{"cc0":{"name":"CC0 1.0","dataset":"Testdaten","allowsRedistribution":true}},"voices":[)")
                .arg(QString(40, QLatin1Char('b'))) +
            voice(standardId, "Velmar", "medium", digest, {}) + "," +
            voice(multiId, "Chor", "medium", digest,
                  R"(,"speakerNames":["Anna","Ben"],"speakerCount":3,"defaultSpeaker":1)") +
            "," + voice(unpinnedId, "Offen", "low", QString(), {}) + "]}")
        .toUtf8();
}

// A voice store whose downloads and renders the test ends by hand.
class FakeSoundVoices : public SoundVoices {
public:
    explicit FakeSoundVoices(const PiperVoiceCatalog& catalog)
        : m_catalog(catalog)
    {
    }

    QHash<QString, qint64> downloads() const override { return m_downloads; }
    QSet<QString> downloadedIds() const override { return m_installed; }
    QList<PiperVoice> downloadedVoices() const override
    {
        QList<PiperVoice> voices;
        for (const PiperVoice& voice : m_catalog.menuOrder()) {
            if (m_installed.contains(voice.id)) {
                voices.append(voice);
            }
        }
        return voices;
    }
    bool isRendering(const PiperVoice& voice) const override { return m_rendering.contains(voice.id); }
    QString speechProgram() const override { return QStringLiteral("/usr/lib/nevrel/piper/piper"); }
    bool hasSpeechProgram() const override { return programInstalled; }
    void refresh() override { ++refreshes; }
    bool programInstalled = true;
    QFuture<VoiceFilesResult> ensure(const PiperVoice& voice) override
    {
        auto& promise = m_pending[voice.id];
        if (!promise) {
            promise = std::make_unique<QPromise<VoiceFilesResult>>();
            promise->start();
            m_downloads.insert(voice.id, 0);
            emit changed();
        }
        return promise->future();
    }
    void cancelDownload(const PiperVoice& voice) override
    {
        finish(voice.id, VoiceFilesResult(SpeechFailure::cancelled()));
    }
    void remove(const PiperVoice& voice) override
    {
        m_installed.remove(voice.id);
        emit changed();
    }
    QFuture<SpeechApplyResult> previewBuffer(const QString& text, const PiperVoiceRef& voice) override
    {
        spoken.append({text, voice});
        m_speech = std::make_unique<QPromise<SpeechApplyResult>>();
        m_speech->start();
        return m_speech->future();
    }
    QFuture<SpeechApplyResult> applySpeech(const QUuid&, const QString& text, const PiperVoiceRef& voice) override
    {
        return previewBuffer(text, voice);
    }

    void progress(const QString& id, qint64 received)
    {
        m_downloads[id] = received;
        emit changed();
    }
    void finish(const QString& id, const VoiceFilesResult& result)
    {
        auto found = m_pending.find(id);
        if (found == m_pending.end()) {
            return;
        }
        m_downloads.remove(id);
        if (result.ok()) {
            m_installed.insert(id);
        }
        found->second->addResult(result);
        found->second->finish();
        m_pending.erase(found);
        emit changed();
    }
    void endSpeech(const SpeechApplyResult& result)
    {
        m_speech->addResult(result);
        m_speech->finish();
    }
    void install(const QString& id)
    {
        m_installed.insert(id);
        emit changed();
    }
    void setRendering(const QString& id, bool on)
    {
        on ? (void)m_rendering.insert(id) : (void)m_rendering.remove(id);
        emit changed();
    }

    int refreshes = 0;
    QList<std::pair<QString, PiperVoiceRef>> spoken;

private:
    const PiperVoiceCatalog& m_catalog;
    QHash<QString, qint64> m_downloads;
    QSet<QString> m_installed;
    QSet<QString> m_rendering;
    std::map<QString, std::unique_ptr<QPromise<VoiceFilesResult>>> m_pending;
    std::unique_ptr<QPromise<SpeechApplyResult>> m_speech;
};

inline void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "nevrel-sound-tab-tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// The page's services over a memory store and the fakes above.
// The catalog installed with the application: voices without hub, sizes
// or digests, none of which can be installed.
inline QByteArray shippedCatalogJson()
{
    QFile file(QStringLiteral(NEVREL_SHIPPED_CATALOG));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Harness {
    explicit Harness(const QByteArray& catalogDocument = catalogJson(),
                     std::unique_ptr<PreviewOutput> output = std::make_unique<FakePreviewOutput>())
        : catalog(*PiperVoiceCatalog::fromJson(catalogDocument))
        , voices(catalog)
        , store(defaults, folder.filePath("sounds"), SoundResources(folder.filePath("resources")), std::nullopt,
                [](const QString&) {})
        , preview(std::move(output))
        , microphone(backend, [](const QString&) {})
        , model(services())
    {
    }

    SoundTabModel::Services services() { return {store, preview, voices, microphone, catalog}; }

    // Puts the application's own built-in recordings where the store's
    // resources are looked for.
    bool installBundledRecordings()
    {
        const QDir shipped = QFileInfo(QStringLiteral(NEVREL_SHIPPED_CATALOG)).dir();
        QDir(folder.path()).mkpath(QStringLiteral("resources/Sounds"));
        for (const Announcement& entry : SoundSettings::bundled()) {
            const QString name = QStringLiteral("Sounds/") + *entry.bundledResource + QStringLiteral(".wav");
            if (!QFile::copy(shipped.filePath(name), folder.filePath(QStringLiteral("resources/") + name))) {
                return false;
            }
        }
        return true;
    }

    // Replaces the library with these entries.
    void setLibrary(const QList<Announcement>& entries)
    {
        SoundSettings settings = store.settings();
        settings.announcements = entries;
        store.setSettings(settings);
    }

    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    PiperVoiceCatalog catalog;
    FakeSoundVoices voices;
    SoundStore store;
    PreviewPlayer preview;
    FakeAudioInput backend;
    MicrophoneCapture microphone;
    SoundTabModel model;
    // Answers the page's menus.
    ScriptedMenuRunner menus;
};

inline Announcement speech(const QString& name, const QString& text, const QString& voiceId = standardId,
                           int speaker = 0)
{
    return Announcement(QUuid::createUuid(), name, Announcement::Kind::speech, text,
                        PiperVoiceRef(voiceId, speaker).identifier(), QStringLiteral("x.wav"), std::nullopt, 2);
}

inline Announcement file(const QString& name)
{
    return Announcement(QUuid::createUuid(), name, Announcement::Kind::file, {}, std::nullopt, QStringLiteral("y.mp3"),
                        std::nullopt, 65);
}

} // namespace soundtab
