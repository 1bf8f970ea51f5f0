#pragma once

#include "wgconf/Config.h"

#include <string_view>
#include <variant>

namespace wg {

using ParseResult = std::variant<Config, ParseError>;

// Reads a WireGuard client configuration strictly: one [Interface], at least
// one [Peer], each with an endpoint. The first fault ends it. Keys of the
// operating system's tunnel tools are ignored with a warning.
ParseResult parseConfig(std::string_view text);

} // namespace wg
