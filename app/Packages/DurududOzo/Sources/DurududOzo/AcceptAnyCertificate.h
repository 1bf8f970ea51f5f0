#pragma once

class QNetworkAccessManager;

// Lets the discovery probes talk to any console whatever certificate it
// shows. Only for the probes: they send no key or other credential and
// read nothing but the console's public self-description.
class AcceptAnyCertificate {
public:
    static void install(QNetworkAccessManager* manager);
};
