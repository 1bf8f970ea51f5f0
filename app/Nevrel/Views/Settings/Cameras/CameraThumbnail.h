#pragma once

#include "Views/Kit/StripePlaceholder.h"

#include <QImage>
#include <QString>

// A camera's small picture: the stripes until a snapshot has arrived, then
// the snapshot scaled to fill the frame (cut at the longer sides). It
// remembers which camera its picture belongs to, so a row asks for a
// picture once per camera.
class CameraThumbnail : public StripePlaceholder {
    Q_OBJECT
public:
    explicit CameraThumbnail(qreal band, QWidget* parent = nullptr);

    const QString& cameraId() const { return m_cameraId; }
    // Forgets the picture when the camera changes.
    void setCameraId(const QString& cameraId);
    // A null picture shows the stripes.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_cameraId;
    QImage m_picture;
};
