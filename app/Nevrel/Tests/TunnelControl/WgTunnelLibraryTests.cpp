#include "Services/Tunnel/Common/TunnelParseResult.h"
#include "Services/Tunnel/Controller/TunnelReresolveResult.h"
#include "Services/Tunnel/Controller/TunnelStatus.h"
#include "Services/Tunnel/Controller/WgTunnelLibrary.h"

#include <gtest/gtest.h>

namespace {

// The real library through the seam, without starting a tunnel (that needs
// a peer and namespaces): every answer reaches its decoder intact.
TEST(WgTunnelLibraryTest, AnswersWithoutATunnel)
{
    WgTunnelLibrary library;
    library.stop();
    EXPECT_EQ(TunnelStatus::decode(library.status()), TunnelStatus::stopped());
    EXPECT_EQ(TunnelReresolveResult::decode(library.reresolve()),
              (TunnelReresolveResult{{}, QString("Tunnel nicht gestartet")}));
    EXPECT_EQ(library.rebind(), QString("Tunnel nicht gestartet"));
    EXPECT_EQ(library.resetConnections(), 0);

    EXPECT_EQ(library.addForward(0, "192.168.1.1", 443), -1);
    EXPECT_EQ(library.lastError(), QString("Tunnel nicht gestartet"));
    EXPECT_EQ(library.releaseUDPForward(40000), -1);
    EXPECT_EQ(library.lastError(), QString("Tunnel nicht gestartet"));

    const TunnelParseResult empty = TunnelParseResult::decode(library.parse(QString()));
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(empty.message().isEmpty());
    EXPECT_NE(empty.message(), TunnelParseResult::unexpectedReply);
}

} // namespace
