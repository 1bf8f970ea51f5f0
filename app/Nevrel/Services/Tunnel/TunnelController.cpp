#include "Services/Tunnel/TunnelController.h"

TunnelController::TunnelController(QObject* parent) : QObject(parent) {}

TunnelController& TunnelController::shared()
{
    static TunnelController* controller = new TunnelController();
    return *controller;
}
