// Any datagram into a configured device: no crash, and nothing of its
// configuration or state changes. When the first byte is odd, a handshake
// message gets a valid mac1 first, so the fuzzer reaches the handshake code
// behind the mac check.
#include "device/DeviceImpl.h"
#include "device/Messages.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Fixture {
    wg::Device::Impl device{[] {
        wg::Device::Options o;
        o.logLevel = wg::LogLevel::Silent;
        return o;
    }()};
    wg::Bytes32 publicKey{};
    std::string before;

    Fixture()
    {
        wg::Crypto::init();
        const wg::Bytes32 priv = wg::Crypto::generatePrivateKey();
        publicKey = wg::Crypto::publicKey(priv);
        const wg::Bytes32 peer = wg::Crypto::publicKey(wg::Crypto::generatePrivateKey());
        const std::string config = "private_key=" + wg::Key(priv).hex() + "\npublic_key=" + wg::Key(peer).hex() +
                                   "\nendpoint=127.0.0.1:9\nallowed_ip=10.0.0.0/24\n";
        if (device.ipcSet(config))
            std::abort();
        device.ipcGet(before);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> datagram(data + 1, data + size);
    const std::size_t n = datagram.size();
    if ((data[0] & 1) && (n == wg::msg::initiationSize || n == wg::msg::responseSize)) {
        const char label[] = "mac1----";
        const wg::Bytes32 key =
            wg::Crypto::hash({wg::ByteView(reinterpret_cast<const std::uint8_t*>(label), 8), fixture.publicKey});
        const wg::Bytes16 mac = wg::Crypto::mac(key, {wg::ByteView(datagram.data(), n - 32)});
        std::memcpy(datagram.data() + n - 32, mac.data(), 16);
    }
    wg::UdpBind::Datagram d;
    d.source = {*wg::IpAddress::parse("127.0.0.1"), 4242};
    d.data = datagram.data();
    d.size = datagram.size();
    fixture.device.handleDatagram(d);

    std::string after;
    fixture.device.ipcGet(after);
    if (after != fixture.before)
        std::abort();
    return 0;
}
