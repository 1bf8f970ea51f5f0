#include "Media/FfmpegErrorText.h"

#include <QLoggingCategory>

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace {
Q_LOGGING_CATEGORY(lcFfmpeg, "nevrel.ffmpeg")

QString phrase(int code)
{
    switch (code) {
    case AVERROR_INVALIDDATA:
        return QStringLiteral("ungültige oder beschädigte Daten");
    case AVERROR_EOF:
        return QStringLiteral("Datei endet zu früh");
    case AVERROR_DECODER_NOT_FOUND:
        return QStringLiteral("kein passender Decoder");
    case AVERROR_DEMUXER_NOT_FOUND:
        return QStringLiteral("unbekanntes Dateiformat");
    case AVERROR_STREAM_NOT_FOUND:
        return QStringLiteral("keine Tonspur gefunden");
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
        return QStringLiteral("wird nicht unterstützt");
    case AVERROR(ENOENT):
        return QStringLiteral("Datei nicht gefunden");
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return QStringLiteral("kein Zugriff auf die Datei");
    case AVERROR(EISDIR):
        return QStringLiteral("ist ein Ordner");
    case AVERROR(ENOMEM):
        return QStringLiteral("zu wenig Arbeitsspeicher");
    case AVERROR(EIO):
        return QStringLiteral("Lesefehler");
    case AVERROR(EINVAL):
        return QStringLiteral("ungültige Angaben oder Daten");
    default:
        return QStringLiteral("FFmpeg-Fehler %1").arg(code);
    }
}

} // namespace

QString FfmpegErrorText::original(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) != 0 || text[0] == '\0') {
        return QStringLiteral("error %1").arg(code);
    }
    return QString::fromUtf8(text);
}

QString FfmpegErrorText::german(int code)
{
    const QString german = phrase(code);
    qCInfo(lcFfmpeg).noquote() << "FFmpeg:" << original(code) << "(" << code << ") -" << german;
    return german;
}
