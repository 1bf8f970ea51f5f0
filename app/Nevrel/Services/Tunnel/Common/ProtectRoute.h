#pragma once

// How the console and its streams are reached: straight over the local
// network, or through local forwards of the tunnel.
enum class ProtectRoute { direct, tunnel };

// The route as diagnostic lines print it: "direct" or "tunnel".
constexpr const char* protectRouteName(ProtectRoute route)
{
    return route == ProtectRoute::tunnel ? "tunnel" : "direct";
}
