#include "Views/Common/SoundFilePicker.h"

#include <QFileDialog>

std::optional<QString> SoundFilePicker::chooseMP3(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("MP3 hinzufügen"), QString(),
                                                      QStringLiteral("MP3 (*.mp3)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
