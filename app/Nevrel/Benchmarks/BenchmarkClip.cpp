#include "BenchmarkClip.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

QString BenchmarkClip::ensure720p()
{
    const QString path = QStringLiteral(NEVREL_BENCHMARK_DATA_DIR "/clip-720p30-120s.mkv");
    if (QFileInfo(path).size() > 0)
        return path;
    std::fprintf(stderr, "Generating %s (once) ...\n", qPrintable(path));
    const QString partial = path + QStringLiteral(".part.mkv");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-y"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("testsrc2=size=1280x720:rate=30"),
                                            QStringLiteral("-t"),
                                            QStringLiteral("120"),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("veryfast"),
                                            QStringLiteral("-g"),
                                            QStringLiteral("30"),
                                            QStringLiteral("-bf"),
                                            QStringLiteral("0"),
                                            QStringLiteral("-b:v"),
                                            QStringLiteral("2M"),
                                            QStringLiteral("-pix_fmt"),
                                            QStringLiteral("yuv420p"),
                                            partial});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0 || !QFile::rename(partial, path))
        return {};
    return path;
}
