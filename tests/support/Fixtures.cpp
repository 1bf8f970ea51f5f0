/*
 * Resolves test data under a folder fixed at build time and loads it in layers, the JSON reader
 * using the byte reader and that one the path. A file that cannot be opened or parsed throws with
 * its relative name.
 */
#include "Fixtures.h"

#include "AppCore/JsonRead.h"

#include <QFile>

#include <stdexcept>

QString Fixtures::path(const QString& relative)
{
    return QStringLiteral(NEVREL_FIXTURES_DIR "/") + relative;
}

QByteArray Fixtures::bytes(const QString& relative)
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("fixture not readable: " + relative.toStdString());
    }
    return file.readAll();
}

QJsonObject Fixtures::object(const QString& relative)
{
    const auto parsed = JsonRead::parseObject(bytes(relative));
    if (!parsed) {
        throw std::runtime_error("fixture is not a JSON object: " + relative.toStdString());
    }
    return *parsed;
}
