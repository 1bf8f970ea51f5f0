#include "Services/Sound/FileChecksum.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

std::optional<QString> FileChecksum::sha256(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(static_cast<qsizetype>(chunkSize), Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunkSize);
        if (read < 0) {
            if (error) {
                *error = file.errorString();
            }
            return std::nullopt;
        }
        if (read == 0) {
            break;
        }
        hash.addData(QByteArrayView(chunk.constData(), static_cast<qsizetype>(read)));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool FileChecksum::matches(const QString& path, const VoiceFile& file)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() != file.size) {
        return false;
    }
    const auto digest = sha256(path);
    return digest && *digest == file.sha256.toLower();
}
