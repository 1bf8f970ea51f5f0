#pragma once

#include "ConsoleTestServer.h"

#include <QString>
#include <QStringList>

// A camera console on loopback for the application under test: the HTTPS
// API (meta info, camera list, stream links, snapshots) and the event
// WebSocket of `ConsoleTestServer`, with cameras whose live stream is an
// RTSP address the test gives.
class LoopbackConsole {
public:
    inline static const QByteArray api = "/proxy/protect/integration";
    inline static const QByteArray eventsPath = api + "/v1/subscribe/events";

    struct Camera {
        QString id;
        QString name;
        QString streamURL;
        // Smart detections the camera offers and has switched on.
        QStringList detections;
    };

    LoopbackConsole();

    bool listen() { return m_server.listen(); }
    QString address() const { return m_server.address(); }
    QString fingerprint() const { return m_server.fingerprint(); }
    ConsoleTestServer& server() { return m_server; }

    // Serves these cameras from now on.
    void setCameras(const QList<Camera>& cameras);

    // Event sockets the application holds open now.
    int openEventSockets() const;
    // Requests that carried this API key.
    int requestsWithKey(const QByteArray& key) const;
    // Requests to a path under the API ("/v1/cameras").
    int requestsTo(const QByteArray& path) const;

    // Sends one event frame ("add", a new event id each time) to every open
    // event socket.
    void sendEvent(const QString& cameraId, const QString& type, const QStringList& smartDetectTypes = {});

private:
    ConsoleTestServer m_server;
    int m_eventNumber = 0;
};
