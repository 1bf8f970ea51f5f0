#pragma once

#include <QImage>
#include <QWidget>

// The still picture under a popup's video (the event's thumbnail, later
// stills): scaled to fit, centred, on black.
class StillPictureView : public QWidget {
    Q_OBJECT

public:
    explicit StillPictureView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    // The picture of a data URI ("data:image/jpeg;base64,<data>"): the text
    // splits at its first comma into exactly two non-empty parts and the
    // second is standard Base64 of a picture; anything else gives none.
    static QImage decodeDataURI(const QString& uri);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
