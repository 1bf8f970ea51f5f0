#pragma once

#include <QByteArray>
#include <QIODevice>

// The body of a request that must reach the console at most once. The
// network layer sends a request again when its connection closes before the
// answer, and rewinds the body for that; this body cannot be rewound, so
// such a request fails instead (QNetworkReply::ContentReSendError). Also an
// empty body, so a POST without content is covered too.
class OneShotBody : public QIODevice {
    Q_OBJECT
public:
    explicit OneShotBody(QByteArray bytes, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QByteArray m_bytes;
};
