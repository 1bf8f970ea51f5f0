#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Files under tests/fixtures/, read by their path relative to that folder.
class Fixtures {
public:
    static QString path(const QString& relative);
    // The file's bytes; fails the running test when it cannot be read.
    static QByteArray bytes(const QString& relative);
    static QJsonObject object(const QString& relative);
};
