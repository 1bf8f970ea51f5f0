#pragma once

#include "capi/wgtunnel.h"

#include <optional>
#include <string>

namespace wg::test {

// Takes a string the library returned (nothing for NULL) and frees it.
inline std::optional<std::string> take(char* p)
{
    if (!p)
        return std::nullopt;
    std::string s(p);
    WgFree(p);
    return s;
}

} // namespace wg::test
