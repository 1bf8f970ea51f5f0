#include "Services/Sound/PreviewPlayer.h"

#include "Media/Audio/AnnouncementAudio.h"
#include "Platform/PreviewOutput.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(previewLog, "nevrel.preview")

} // namespace

PreviewPlayer::PreviewPlayer(std::unique_ptr<PreviewOutput> output, QObject* parent)
    : QObject(parent)
    , m_output(std::move(output))
{
}

PreviewPlayer::~PreviewPlayer() = default;

void PreviewPlayer::setPlayingId(std::optional<QUuid> id)
{
    if (m_playingId != id) {
        m_playingId = id;
        emit playingIdChanged();
    }
}

std::optional<QString> PreviewPlayer::play(const PcmBuffer& buffer, const QUuid& id)
{
    stop();
    const auto standard = AnnouncementAudio::standardized(buffer);
    if (!standard) {
        qCWarning(previewLog).noquote() << "Preview failed:" << standard.error().errorDescription();
        setPlayingId(std::nullopt);
        return standard.error().errorDescription();
    }
    QString error;
    if (!m_connectedFormat || *m_connectedFormat != standard->format()) {
        if (!m_output->connect(standard->format(), &error)) {
            qCWarning(previewLog).noquote() << "Preview failed:" << error;
            m_connectedFormat.reset();
            setPlayingId(std::nullopt);
            return error;
        }
        m_connectedFormat = standard->format();
    }
    if (!m_output->isRunning() && !m_output->start(&error)) {
        qCWarning(previewLog).noquote() << "Preview failed:" << error;
        setPlayingId(std::nullopt);
        return error;
    }
    const qint64 generation = ++m_generation;
    setPlayingId(id);
    QPointer<PreviewPlayer> self(this);
    m_output->schedule(*standard, [self, generation]() {
        // A completion of an earlier playback finds a newer generation.
        PreviewPlayer* player = self.data();
        if (player == nullptr || player->m_generation != generation) {
            return;
        }
        player->setPlayingId(std::nullopt);
        if (PreviewOutput* output = player->m_output.get(); output != nullptr) {
            output->pause();
        }
    });
    return std::nullopt;
}

void PreviewPlayer::stop()
{
    ++m_generation;
    m_output->stopPlayback();
    if (m_output->isRunning()) {
        m_output->pause();
    }
    setPlayingId(std::nullopt);
}
