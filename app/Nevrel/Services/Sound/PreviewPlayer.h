#pragma once

#include "Models/PcmBuffer.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class PreviewOutput;

// Plays one announcement on this computer's own output, so it can be heard
// before it goes to a camera, and tells which one is playing. Main thread.
class PreviewPlayer : public QObject {
    Q_OBJECT
public:
    explicit PreviewPlayer(std::unique_ptr<PreviewOutput> output, QObject* parent = nullptr);
    ~PreviewPlayer() override;

    const std::optional<QUuid>& playingId() const { return m_playingId; }
    // Failures are logged and their German text returned (none: it plays).
    std::optional<QString> play(const PcmBuffer& buffer, const QUuid& id);
    void stop();

signals:
    void playingIdChanged();

private:
    void setPlayingId(std::optional<QUuid> id);

    std::unique_ptr<PreviewOutput> m_output;
    std::optional<QUuid> m_playingId;
    std::optional<PcmFormat> m_connectedFormat;
    qint64 m_generation = 0;
};
