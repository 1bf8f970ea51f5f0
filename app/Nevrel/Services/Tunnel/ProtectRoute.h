#pragma once

// How the console and its streams are reached: straight over the local
// network, or through local forwards of the tunnel.
enum class ProtectRoute { direct, tunnel };
