/*
 * Gives each status a string literal, which stays valid for the whole run and must not be freed;
 * "?" covers values outside the enum.
 */
#include "Models/ConnectionStatus.h"

const char* connectionStatusName(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::disconnected:
        return "disconnected";
    case ConnectionStatus::connecting:
        return "connecting";
    case ConnectionStatus::connected:
        return "connected";
    case ConnectionStatus::outdated:
        return "outdated";
    }
    return "?";
}
