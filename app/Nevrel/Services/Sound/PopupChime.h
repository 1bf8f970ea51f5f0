#pragma once

#include <QObject>
#include <QUrl>

class QSoundEffect;

// The short chime of a newly opened popup, our own recording compiled into
// the program. Loaded at its first play; a sound that cannot be played
// (no audio output) is left out silently.
class PopupChime : public QObject {
    Q_OBJECT
public:
    explicit PopupChime(QObject* parent = nullptr);
    ~PopupChime() override;

    static QUrl source();

    void play();

private:
    QSoundEffect* m_effect = nullptr;
};
