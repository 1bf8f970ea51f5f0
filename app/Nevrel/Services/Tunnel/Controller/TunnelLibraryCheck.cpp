/*
 * Parses a configuration text through the library on the bridge queue and hands the decoded result
 * to the caller, starting no tunnel.
 */
#include "Services/Tunnel/Controller/TunnelLibraryCheck.h"

#include "Services/Tunnel/Common/SecretWipe.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Common/TunnelLibrary.h"

TunnelLibraryCheck::TunnelLibraryCheck(TunnelLibrary& library, TunnelBridgeQueue& bridge)
    : m_library(library)
    , m_bridge(bridge)
{
}

void TunnelLibraryCheck::check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done)
{
    TunnelLibrary* library = &m_library;
    // The job owns its own text, as `config` may be gone when it runs. The reply is decoded before
    // that text is wiped.
    m_bridge.run<TunnelParseResult>(
        [library, text = config]() mutable {
            TunnelParseResult result = TunnelParseResult::decode(library->parse(text));
            SecretWipe::wipe(text);
            return result;
        },
        context, std::move(done));
}
