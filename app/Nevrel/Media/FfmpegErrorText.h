#pragma once

#include <QString>

// FFmpeg's error codes in the words of the German messages they end up in.
// FFmpeg's own English description goes to the log, so a report still
// names the exact cause.
class FfmpegErrorText {
public:
    // A German phrase for the common codes ("ungültige oder beschädigte
    // Daten"), else "FFmpeg-Fehler <code>"; logs the original text.
    static QString german(int code);
    // FFmpeg's own (English) description.
    static QString original(int code);
};
