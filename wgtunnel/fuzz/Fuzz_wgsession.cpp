// Transport data into a device with an established session: the fuzzer's
// bytes are the inner packet, sealed with the session's key, so the
// decryption, the replay window, the check of the inner source against the
// peer's allowed IPs and the hand-off to the IP stack all see them. The
// first byte chooses the counter: odd takes the next one, even reads eight
// bytes of the input as a counter up to 4096 past the newest (replays, jumps,
// the window's edges).
//
// The session is made once: this target plays the peer, sends the device a
// handshake initiation and reads its response on a loopback socket. The
// device's clock stands still, so the session never expires.
#include "device/DeviceImpl.h"
#include "device/Messages.h"
#include "device/Noise.h"
#include "tests/TestPackets.h"
#include "tunnel/LwipCore.h"
#include "tunnel/StackNetif.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t ownIndex = 0x11223344;

bool allowedSource(std::span<const std::uint8_t> packet)
{
    static const std::uint8_t v4[4] = {10, 0, 0, 1};
    static const std::uint8_t v6[16] = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (packet.size() >= 20 && (packet[0] >> 4) == 4)
        return std::memcmp(packet.data() + 12, v4, 4) == 0;
    if (packet.size() >= 40 && (packet[0] >> 4) == 6)
        return std::memcmp(packet.data() + 8, v6, 16) == 0;
    return false;
}

struct Session {
    wg::Device::Impl device{[] {
        wg::Device::Options o;
        o.logLevel = wg::LogLevel::Silent;
        o.clock = std::make_shared<wgtest::ManualClock>();
        return o;
    }()};
    std::unique_ptr<wg::StackNetif> netif;
    wg::SessionKeys keys;
    std::uint32_t remoteIndex = 0;
    std::uint64_t nextCounter = 0;
    wg::IpEndpoint peerAddress;
    int socket = -1;

    Session()
    {
        wg::Crypto::init();
        wg::LwipCore::start();
        netif = wg::StackNetif::create({*wg::IpAddress::parse("10.0.0.2"), *wg::IpAddress::parse("fd00::2")}, 1420,
                                       [](std::span<const std::uint8_t>) {})
                    .netif;
        if (!netif)
            std::abort();

        // The peer's end: a loopback socket for the device's response.
        socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        timeval wait{10, 0};
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
            std::abort();
        peerAddress = {*wg::IpAddress::parse("127.0.0.1"), ntohs(local.sin_port)};

        const wg::Bytes32 devicePrivate = wg::Crypto::generatePrivateKey();
        const wg::Bytes32 devicePublic = wg::Crypto::publicKey(devicePrivate);
        const wg::Bytes32 peerPrivate = wg::Crypto::generatePrivateKey();
        const wg::Bytes32 peerPublic = wg::Crypto::publicKey(peerPrivate);
        if (device.ipcSet("private_key=" + wg::Key(devicePrivate).hex() + "\n") || device.up() ||
            device.ipcSet("public_key=" + wg::Key(peerPublic).hex() + "\nendpoint=" + peerAddress.toString() +
                          "\nallowed_ip=10.0.0.1/32\nallowed_ip=fd00::1/128\n"))
            std::abort();
        {
            std::lock_guard lock(device.inboundMutex);
            device.inbound =
                std::make_shared<const wg::Device::InboundHandler>([this](std::span<const std::uint8_t> packet) {
                    if (!allowedSource(packet))
                        std::abort();
                    netif->input(packet);
                });
        }

        // Handshake: our initiation, the device's response.
        std::vector<std::uint8_t> initiation(wg::msg::initiationSize);
        wg::Bytes32 precomputed{};
        if (!wg::Crypto::dh(precomputed, peerPrivate, devicePublic))
            std::abort();
        wg::Noise::State state =
            wg::Noise::createInitiation(initiation.data(), peerPublic, devicePublic, precomputed, ownIndex,
                                        wg::Noise::timestamp(std::chrono::system_clock::now()));
        const char label[] = "mac1----";
        const wg::Bytes32 macKey =
            wg::Crypto::hash({wg::ByteView(reinterpret_cast<const std::uint8_t*>(label), 8), devicePublic});
        const wg::Bytes16 mac = wg::Crypto::mac(macKey, {wg::ByteView(initiation.data(), wg::msg::initMac1)});
        std::memcpy(initiation.data() + wg::msg::initMac1, mac.data(), mac.size());
        deliver(initiation);

        std::vector<std::uint8_t> response(512);
        const ssize_t got = ::recv(socket, response.data(), response.size(), 0);
        if (got != static_cast<ssize_t>(wg::msg::responseSize))
            std::abort();
        const wg::Bytes32 noPresharedKey{};
        auto derived = wg::Noise::consumeResponse(response.data(), state, peerPrivate, noPresharedKey);
        if (!derived)
            std::abort();
        keys = *derived;
        remoteIndex = wg::msg::load32(response.data() + wg::msg::respSender);
    }

    void deliver(std::vector<std::uint8_t>& datagram)
    {
        wg::UdpBind::Datagram d;
        d.source = peerAddress;
        d.data = datagram.data();
        d.size = datagram.size();
        device.handleDatagram(d);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Session session;
    if (size == 0)
        return 0;
    std::uint64_t counter = 0;
    std::span<const std::uint8_t> plain(data + 1, size - 1);
    if (data[0] & 1) {
        counter = session.nextCounter++;
    } else {
        if (plain.size() < 8)
            return 0;
        // Near the window: far jumps would leave every later counter stale.
        counter = wg::msg::load64(plain.data()) % (session.nextCounter + 4096);
        session.nextCounter = std::max(session.nextCounter, counter + 1);
        plain = plain.subspan(8);
    }
    std::vector<std::uint8_t> message(wg::msg::transportHeader + plain.size() + wg::Crypto::aeadTag);
    wg::msg::store32(message.data(), wg::msg::typeTransport);
    wg::msg::store32(message.data() + wg::msg::dataReceiver, session.remoteIndex);
    wg::msg::store64(message.data() + wg::msg::dataCounter, counter);
    wg::Crypto::seal(message.data() + wg::msg::transportHeader, session.keys.send, counter, plain, {});
    session.deliver(message);
    return 0;
}
