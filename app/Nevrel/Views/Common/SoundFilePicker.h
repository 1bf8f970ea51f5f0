#pragma once

#include <QString>

#include <optional>

class QWidget;

// The modal file dialog that picks an MP3 for the sound library.
class SoundFilePicker {
public:
    SoundFilePicker() = delete;

    // The chosen file; none when the user cancelled. The dialog starts in
    // the folder of the last chosen file, else in the home folder.
    static std::optional<QString> chooseMP3(QWidget* parent = nullptr);
};
