/*
 * Plays the camera console towards the application. The constructor and `setCameras` put
 * ready-made JSON and PNG answers on the test server's routes; the bodies are built when a route
 * is registered, not when a request arrives. In the other direction `sendEvent` pushes frames into
 * the open WebSockets, and the counting methods read back what the server recorded, so a test can
 * tell what the application asked for and with which key.
 */
#include "LoopbackConsole.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

namespace {

// Encodes a plain 320 by 180 picture in memory, so the snapshot routes need no image file on disk.
QByteArray snapshotPng()
{
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

LoopbackConsole::LoopbackConsole()
{
    // Until `setCameras` is called the console answers with an empty list, which is still valid
    // JSON for a client to parse.
    m_server.route("GET", api + "/v1/meta/info", TestResponse::json(R"({"applicationVersion":"5.0.0"})"));
    m_server.route("GET", api + "/v1/cameras", TestResponse::json("[]"));
    m_server.acceptWebSockets(eventsPath);
}

void LoopbackConsole::setCameras(const QList<Camera>& cameras)
{
    QJsonArray list;
    for (const Camera& camera : cameras) {
        // One list serves both as what the camera can detect and as what is switched on, so the
        // two cannot differ in a test.
        const QJsonArray detections = QJsonArray::fromStringList(camera.detections);
        list.append(QJsonObject{
            {QStringLiteral("id"), camera.id},
            {QStringLiteral("name"), camera.name},
            {QStringLiteral("type"), QStringLiteral("Außenkamera")},
            {QStringLiteral("state"), QStringLiteral("CONNECTED")},
            {QStringLiteral("featureFlags"), QJsonObject{{QStringLiteral("hasSpeaker"), false},
                                                         {QStringLiteral("hasMic"), true},
                                                         {QStringLiteral("smartDetectTypes"), detections},
                                                         {QStringLiteral("smartDetectAudioTypes"), QJsonArray()}}},
            {QStringLiteral("smartDetectSettings"),
             QJsonObject{{QStringLiteral("objectTypes"), detections}, {QStringLiteral("audioTypes"), QJsonArray()}}},
        });
        // The id goes into the path as it is, so it must need no URL escaping: "cam-garden" gives
        // "/proxy/protect/integration/v1/cameras/cam-garden".
        const QByteArray path = api + "/v1/cameras/" + camera.id.toUtf8();
        // All three qualities lead to the same stream, so it does not matter which one the
        // application picks.
        const QJsonObject links{{QStringLiteral("high"), camera.streamURL},
                                {QStringLiteral("medium"), camera.streamURL},
                                {QStringLiteral("low"), camera.streamURL}};
        m_server.route("GET", path + "/rtsps-stream",
                       TestResponse::json(QJsonDocument(links).toJson(QJsonDocument::Compact)));
        TestResponse snapshot;
        snapshot.body = snapshotPng();
        snapshot.contentType = "image/png";
        m_server.route("GET", path + "/snapshot", snapshot);
    }
    // The list is registered after the cameras' own routes, so that links and snapshots are in
    // place by the time a camera is listed.
    m_server.route("GET", api + "/v1/cameras", TestResponse::json(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

int LoopbackConsole::openEventSockets() const
{
    int open = 0;
    // Entries that are null or whose socket is still connecting or closing do not count.
    for (QWebSocket* socket : m_server.webSockets())
        open += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

int LoopbackConsole::requestsWithKey(const QByteArray& key) const
{
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.header("X-API-KEY") == key ? 1 : 0;
    return count;
}

int LoopbackConsole::requestsTo(const QByteArray& path) const
{
    int count = 0;
    // Matches by prefix: "/v1/cameras" also counts "/v1/cameras/cam-garden/snapshot" and the
    // stream links. Pass a longer path to count one kind of request.
    for (const RecordedRequest& request : m_server.requests())
        count += request.target.startsWith(api + path) ? 1 : 0;
    return count;
}

void LoopbackConsole::sendEvent(const QString& cameraId, const QString& type, const QStringList& smartDetectTypes)
{
    // The number is raised before use, so the first event is "e2e-event-1", and no two events of
    // one console share an id.
    QJsonObject item{{QStringLiteral("id"), QStringLiteral("e2e-event-%1").arg(++m_eventNumber)},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("start"), QDateTime::currentMSecsSinceEpoch()},
                     {QStringLiteral("device"), cameraId}};
    // The field is left out, not sent as an empty array, for events without smart detections.
    if (!smartDetectTypes.isEmpty())
        item.insert(QStringLiteral("smartDetectTypes"), QJsonArray::fromStringList(smartDetectTypes));
    const QString frame = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("add")}, {QStringLiteral("item"), item}})
            .toJson(QJsonDocument::Compact));
    m_server.sendText(frame);
    // Sending only queues the frame; flushing writes it to the socket now, without waiting for the
    // event loop's next turn.
    for (QWebSocket* socket : m_server.webSockets()) {
        if (socket)
            socket->flush();
    }
}
