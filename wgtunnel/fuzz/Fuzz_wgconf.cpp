// Any text into the configuration parser: it returns a configuration or an
// error and never crashes, and no error repeats key material; an accepted
// configuration summarises and writes its device text.
#include "wgconf/ConfigParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    wg::ParseResult result = wg::parseConfig(text);
    if (auto* error = std::get_if<wg::ParseError>(&result)) {
        if (error->message.empty())
            std::abort();
        // Messages are shown and logged: never a run of key characters as
        // long as a pasted key could leave behind.
        std::size_t run = 0;
        for (char c : error->text()) {
            const bool keyCharacter =
                (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
            run = keyCharacter ? run + 1 : 0;
            if (run >= 24)
                std::abort();
        }
        return 0;
    }
    const wg::Config& config = std::get<wg::Config>(result);
    if (config.peers.empty() || config.interface.addresses.empty() || config.interface.privateKey.isZero())
        std::abort();
    wg::Summary summary = config.summary();
    if (summary.endpoint.empty())
        std::abort();
    wg::UapiResult uapi = config.uapi([](const std::string&) {
        return wg::ResolveResult{wg::IpAddress::parse("192.0.2.1"), {}};
    });
    if (uapi.text.empty() || !uapi.error.empty())
        std::abort();
    return 0;
}
