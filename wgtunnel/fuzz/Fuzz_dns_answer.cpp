// Any datagram as the DNS server's answer to a lookup through the tunnel:
// no crash, and what is read is an answer of the kind asked for. The id is
// taken from the input, so the fuzzer gets past the id check; its third
// byte's low bit chooses between an A and an AAAA lookup.
#include "tunnel/DnsMessage.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const auto id = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const auto type = (data[2] & 1) ? wg::DnsMessage::Type::AAAA : wg::DnsMessage::Type::A;
    const auto answer = wg::DnsMessage::parseAnswer(std::span(data, size), id, "nas.example.net", type);
    if (!answer)
        return 0;
    for (const wg::IpAddress& address : answer->addresses) {
        if (address.isV4() != (type == wg::DnsMessage::Type::A))
            std::abort();
    }
    return 0;
}
