/*
 * Passes the parent on to QObject and holds no state itself.
 */
#include "Services/Tunnel/TunnelController.h"

TunnelController::TunnelController(QObject* parent) : QObject(parent) {}
