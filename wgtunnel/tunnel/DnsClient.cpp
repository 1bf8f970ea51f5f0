/*
 * Resolves a name by sending an A and an AAAA query from one UDP socket of the IP stack and
 * waiting for both answers. Each attempt has its own socket and Exchange; the stack's callback
 * fills the Exchange and the calling thread parses what arrived. Attempts move through the servers
 * in turn until there is a final answer or the deadline passes. Stack calls are made under
 * LwipCore::Lock, the wait without it.
 */
#include "tunnel/DnsClient.h"

#include "tunnel/DnsMessage.h"
#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"
#include "tunnel/StackNetif.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include <sodium.h>

namespace wg {
namespace {

// One attempt at one server: both queries out, the answers collected by
// the stack's receive callback.
struct Exchange {
    std::mutex mutex; // guards received (filled on the stack's thread)
    std::condition_variable cv;
    std::vector<std::vector<std::uint8_t>> received;
};

// The callback owns the pbuf, so it copies the bytes, which may lie in a chain of buffers, and
// frees it. Parsing is left to the waiting thread.
void onReceive(void* arg, udp_pcb*, pbuf* p, const ip_addr_t*, u16_t)
{
    auto* exchange = static_cast<Exchange*>(arg);
    std::vector<std::uint8_t> bytes(p->tot_len);
    pbuf_copy_partial(p, bytes.data(), p->tot_len, 0);
    pbuf_free(p);
    std::lock_guard lock(exchange->mutex);
    // Bounds the memory used when many datagrams arrive during one attempt; later ones are
    // dropped.
    if (exchange->received.size() < 64)
        exchange->received.push_back(std::move(bytes));
    exchange->cv.notify_all();
}

// Without a buffer nothing is sent and the attempt runs into its timeout. udp_send does not take
// over the pbuf, so it is freed here.
void sendTo(udp_pcb* pcb, const std::vector<std::uint8_t>& message)
{
    pbuf* p = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(message.size()), PBUF_RAM);
    if (!p)
        return;
    pbuf_take(p, message.data(), static_cast<u16_t>(message.size()));
    udp_send(pcb, p);
    pbuf_free(p);
}

std::string rcodeText(int rcode)
{
    if (rcode == 3)
        return "Name nicht gefunden";
    return "DNS-Server meldet Fehler " + std::to_string(rcode);
}

} // namespace

DnsClient::DnsClient(StackNetif& netif, std::vector<IpAddress> servers)
    : netif_(netif)
    , servers_(std::move(servers))
{
}

DnsClient::Result DnsClient::lookup(std::string_view name, std::chrono::milliseconds deadline) const
{
    if (servers_.empty())
        return {{}, "kein DNS-Server eingetragen"};
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string lastError = "keine Antwort der DNS-Server";
    for (std::size_t attempt = 0; std::chrono::steady_clock::now() < end; ++attempt) {
        const IpAddress& server = servers_[attempt % servers_.size()];
        const auto idA = static_cast<std::uint16_t>(randombytes_uniform(65536));
        // Flipping the top bit guarantees two different ids, such as 0x1234 and 0x9234, so each
        // answer can be matched to its query.
        const auto idAAAA = static_cast<std::uint16_t>(idA ^ 0x8000);
        const auto queryA = DnsMessage::query(idA, name, DnsMessage::Type::A);
        const auto queryAAAA = DnsMessage::query(idAAAA, name, DnsMessage::Type::AAAA);
        if (!queryA || !queryAAAA)
            return {{}, "ungültiger Name"};

        Exchange exchange;
        udp_pcb* pcb = nullptr;
        {
            LwipCore::Lock lock;
            ip_addr_t to;
            LwipCore::toLwip(server, to);
            pcb = udp_new_ip_type(IP_GET_TYPE(&to));
            if (!pcb)
                return {{}, "kein UDP-Socket im Tunnel"};
            udp_bind_netif(pcb, netif_.handle());
            ip_addr_t any;
            ip_addr_set_any(IP_IS_V6_VAL(to), &any);
            for (int tries = 0; tries < 16 && udp_bind(pcb, &any, LwipCore::randomPort()) != ERR_OK; ++tries) { }
            // Callback and peer are set before the first query leaves. Connecting makes the stack
            // deliver only datagrams from this server's port 53.
            udp_recv(pcb, &onReceive, &exchange);
            if (udp_connect(pcb, &to, 53) != ERR_OK) {
                udp_remove(pcb);
                return {{}, "DNS-Server nicht erreichbar"};
            }
            sendTo(pcb, *queryA);
            sendTo(pcb, *queryAAAA);
        }

        std::optional<DnsMessage::Answer> a, aaaa;
        // The last attempt is shortened so that it does not outlast the caller's deadline.
        const auto attemptEnd = std::min(end, std::chrono::steady_clock::now() + attemptTimeout);
        {
            std::unique_lock lock(exchange.mutex);
            // Survives the wake-ups, so each datagram is looked at once. It is tried against both
            // queries, since the answers may come in either order.
            std::size_t seen = 0;
            while (!(a && aaaa)) {
                for (; seen < exchange.received.size(); ++seen) {
                    const auto& m = exchange.received[seen];
                    if (!a)
                        a = DnsMessage::parseAnswer(m, idA, name, DnsMessage::Type::A);
                    if (!aaaa)
                        aaaa = DnsMessage::parseAnswer(m, idAAAA, name, DnsMessage::Type::AAAA);
                }
                if ((a && aaaa) || exchange.cv.wait_until(lock, attemptEnd) == std::cv_status::timeout)
                    break;
            }
        }
        {
            // The callback takes exchange.mutex on the stack's thread, so that mutex is released
            // before this lock is taken. The pcb has to go before `exchange` leaves scope, as it
            // holds a pointer to it.
            LwipCore::Lock lock;
            udp_remove(pcb);
        }

        if (a && aaaa) {
            Result result;
            result.addresses = a->addresses;
            result.addresses.insert(result.addresses.end(), aaaa->addresses.begin(), aaaa->addresses.end());
            if (!result.addresses.empty())
                return result;
            // No such name, or a name without addresses: final answers.
            if (a->rcode == 0 || a->rcode == 3)
                return {{}, a->rcode == 3 ? rcodeText(3) : "keine Adresse"};
            // Other codes, such as 2 (server failure), may be this server's problem alone, so the
            // next one is asked.
            lastError = rcodeText(a->rcode);
        } else if (a && !a->addresses.empty()) {
            // The AAAA answer did not come in time; the IPv4 answer is enough.
            return {a->addresses, {}};
        } else if (a && a->rcode == 3) {
            // A missing name holds for both types, so the AAAA answer is not needed. In the
            // remaining cases, such as an AAAA answer alone, the loop goes on.
            return {{}, rcodeText(3)};
        }
    }
    return {{}, lastError};
}

} // namespace wg
