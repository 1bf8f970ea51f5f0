#include "Services/Sound/FileChecksum.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return path;
}

QByteArray pattern(qint64 size)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[static_cast<qsizetype>(i)] = static_cast<char>((i * 131 + i / 997) & 0xFF);
    }
    return bytes;
}

QString oneShot(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(FileChecksum, digestAcrossChunkBoundaries)
{
    QTemporaryDir dir;
    const QString emptyPath = makeFile(dir, "empty", {});
    EXPECT_EQ(FileChecksum::sha256(emptyPath),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_TRUE(FileChecksum::matches(
        emptyPath, VoiceFile{"x", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));

    for (const qint64 size : {FileChecksum::chunkSize, FileChecksum::chunkSize + 1, 3 * FileChecksum::chunkSize - 7}) {
        const QByteArray content = pattern(size);
        const QString path = makeFile(dir, QString::number(size), content);
        EXPECT_EQ(FileChecksum::sha256(path), oneShot(content)) << size;
    }
}

TEST(FileChecksum, matchesOnlyTheExactFile)
{
    QTemporaryDir dir;
    const QByteArray content = pattern(5000);
    const QString path = makeFile(dir, "voice.onnx", content);
    const VoiceFile record{"de/voice.onnx", 5000, oneShot(content)};
    EXPECT_TRUE(FileChecksum::matches(path, record));
    EXPECT_TRUE(FileChecksum::matches(path, VoiceFile{record.path, record.size, record.sha256.toUpper()}));

    QByteArray changed = content;
    changed[2500] = static_cast<char>(changed[2500] ^ 1);
    EXPECT_FALSE(FileChecksum::matches(makeFile(dir, "changed", changed), record));
    EXPECT_FALSE(FileChecksum::matches(makeFile(dir, "short", content.left(4999)), record));
    EXPECT_FALSE(FileChecksum::matches(path, VoiceFile{record.path, record.size, QString()}));
    EXPECT_FALSE(FileChecksum::matches(dir.path(), record));

    QString error;
    EXPECT_FALSE(FileChecksum::matches(dir.filePath("missing"), record));
    EXPECT_FALSE(FileChecksum::sha256(dir.filePath("missing"), &error));
    EXPECT_FALSE(error.isEmpty());
}
