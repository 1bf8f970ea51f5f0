// The C interface as the application sees it, without a running tunnel
// (the tests with one run against a real peer, label interop).
#include "TakeString.h"

#include "capi/wgtunnel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using wg::test::take;

const char* const validConfig = "[Interface]\n"
                                "PrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
                                "Address = 10.0.0.2/32\n"
                                "Table = off\n"
                                "[Peer]\n"
                                "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                                "AllowedIPs = 10.0.0.0/24\n"
                                "Endpoint = 127.0.0.1:9\n";

TEST(CApiTest, EverythingWithoutATunnel)
{
    EXPECT_EQ(take(WgStatus()), R"({"up":false})");
    EXPECT_EQ(WgResetConnections(), 0);
    WgStop(); // nothing to stop

    EXPECT_EQ(WgAddForward(0, "10.0.0.1", 443), -1);
    EXPECT_EQ(take(WgLastError()), "Tunnel nicht gestartet");
    EXPECT_EQ(take(WgLastError()), "Tunnel nicht gestartet") << "reading does not clear it";
    EXPECT_EQ(WgAddUDPForward(0, "10.0.0.1", 5000), -1);
    EXPECT_EQ(WgReleaseUDPForward(5000), -1);

    // These two report through their result and leave the last error alone.
    EXPECT_EQ(take(WgRebind()), "Tunnel nicht gestartet");
    EXPECT_EQ(take(WgReresolve()), R"({"error":"Tunnel nicht gestartet","updates":[]})");
    EXPECT_EQ(take(WgLastError()), "Tunnel nicht gestartet");

    WgFree(nullptr);
}

TEST(CApiTest, ParseNeedsNoTunnelAndTouchesNoState)
{
    EXPECT_EQ(take(WgParse("")), R"({"error":"[Interface]-Abschnitt fehlt","ok":false})");
    EXPECT_EQ(take(WgParse(nullptr)), R"({"error":"[Interface]-Abschnitt fehlt","ok":false})");
    EXPECT_EQ(take(WgParse(validConfig)),
              R"({"ok":true,"summary":{"endpoint":"127.0.0.1:9","addresses":["10.0.0.2/32"],)"
              R"("allowedIPs":["10.0.0.0/24"],"dns":[],"warnings":["Zeile 4: \"table\" wird ignoriert"]}})");
    // Bytes that are not UTF-8 come back as valid JSON.
    const auto bad = take(WgParse("[Interf\xff"));
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->find("\\\\xff"), std::string::npos) << *bad;
    EXPECT_EQ(take(WgStatus()), R"({"up":false})");
}

TEST(CApiTest, FailedStartReportsTheLineAndKeepsTheText)
{
    const std::string noEndpoint = "[Interface]\n"
                                   "PrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
                                   "Address = 10.0.0.2/32\n"
                                   "\n"
                                   "[Peer]\n"
                                   "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                                   "AllowedIPs = 10.0.0.0/24\n";
    const std::string expected = "Zeile 5: Endpoint fehlt in [Peer] (Client braucht Ziel)";
    EXPECT_EQ(take(WgStart(noEndpoint.c_str())), expected);
    EXPECT_EQ(take(WgLastError()), expected);
    EXPECT_EQ(take(WgStatus()), R"({"up":false})");
}

} // namespace
