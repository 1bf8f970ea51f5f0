// The C interface as the application sees it, without a running tunnel
// (the tests with one run against a real peer, label interop).
#include "TakeString.h"

#include "capi/wgtunnel.h"
#include "tunnel/LookupThreads.h"
#include "tunnel/LwipCore.h"
#include "tunnel/Tunnel.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

TEST(CApiTest, ConfigurationWithoutLineBreaksKeepsItsKeysOutOfTheError)
{
    const std::string pasted = "[Interface] PrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk= "
                               "Address = 10.0.0.2/32 [Peer] PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg= "
                               "PresharedKey = QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8= AllowedIPs = 10.0.0.0/24\r";
    const std::string expected = "Zeile 1: Abschnittskopf \"[Interface]…\" nicht geschlossen";
    EXPECT_EQ(take(WgStart(pasted.c_str())), expected);
    EXPECT_EQ(take(WgLastError()), expected);
    const auto parsed = take(WgParse(pasted.c_str()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->find("yAnz5TF"), std::string::npos) << *parsed;
    EXPECT_EQ(parsed->find("QEFCQ0RF"), std::string::npos) << *parsed;
}

TEST(CApiTest, LastErrorRulesWithARunningTunnel)
{
    // The peer's endpoint is a loopback port nobody answers on: everything
    // but traffic works.
    ASSERT_EQ(take(WgStart(validConfig)), std::nullopt);
    EXPECT_EQ(take(WgLastError()), std::nullopt) << "a successful start clears it";

    EXPECT_EQ(take(WgStart(validConfig)), "Tunnel läuft bereits");
    EXPECT_EQ(take(WgLastError()), std::nullopt) << "the refused start stores nothing";

    const int port = WgAddForward(0, "10.0.0.1", 443);
    ASSERT_GT(port, 0);
    EXPECT_EQ(WgAddForward(0, "10.0.0.1", 443), port);

    EXPECT_EQ(WgAddForward(0, "10.0.0.1", 0), -1);
    EXPECT_EQ(take(WgLastError()), "ungültiger Zielport 0");
    EXPECT_EQ(WgReleaseUDPForward(5000), -1);
    EXPECT_EQ(take(WgLastError()), "keine UDP-Weiterleitung auf Port 5000");
    // Functions that report through their result leave it alone.
    EXPECT_EQ(take(WgRebind()), std::nullopt);
    EXPECT_EQ(WgResetConnections(), 0);
    EXPECT_EQ(take(WgLastError()), "keine UDP-Weiterleitung auf Port 5000");

    const int udp = WgAddUDPForward(0, "10.0.0.1", 5000);
    ASSERT_GT(udp, 0);
    EXPECT_EQ(take(WgLastError()), std::nullopt) << "a successful forward clears it";
    EXPECT_EQ(WgReleaseUDPForward(udp), 0);

    const auto status = take(WgStatus());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->rfind(R"({"up":true,"peers":[{"publicKey":")", 0), 0u) << *status;
    EXPECT_NE(status->find(R"("endpoint":"127.0.0.1:9","lastHandshakeUnix":0,"handshakeAgeSeconds":-1,)"),
              std::string::npos)
        << *status;
    EXPECT_NE(status->find(R"("keepaliveSeconds":25}],"forwardConnections":0,"forwardBytesUp":0,)"
                           R"("forwardBytesDown":0,"udpForeignDropped":0})"),
              std::string::npos)
        << *status;
    EXPECT_EQ(status->find("yAnz5TF"), std::string::npos) << "no key text in the status";

    WgStop();
    EXPECT_EQ(take(WgStatus()), R"({"up":false})");
    EXPECT_EQ(take(WgLastError()), std::nullopt) << "stopping leaves it alone";
    EXPECT_EQ(WgAddForward(0, "10.0.0.1", 443), -1);
    EXPECT_EQ(take(WgLastError()), "Tunnel nicht gestartet");
}

// A name lookup that hangs (a resolver that does not answer) holds the
// start only until the deadline: the start reports the time-out while the
// lookup still runs, and the lookup's thread is joined when it ends.
TEST(CApiTest, AStartWhoseNameLookupHangsAnswersAtTheDeadline)
{
    using namespace std::chrono_literals;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    wg::Tunnel::setSystemLookup({[released, ended](const std::string&) {
                                     // Ends by itself after a while, so a start that
                                     // waits for it fails instead of hanging.
                                     released.wait_for(10s);
                                     *ended = true;
                                     return wg::SystemResolver::Answer{{}, "Name or service not known"};
                                 },
                                 50ms});
    std::string withName = validConfig;
    withName.replace(withName.find("127.0.0.1:9"), 11, "kamera.example:51820");

    const auto error = take(WgStart(withName.c_str()));
    const bool lookupHadEnded = *ended;
    release.set_value();
    wg::Tunnel::setSystemLookup({});

    EXPECT_FALSE(lookupHadEnded) << "the start waited for the hanging lookup";
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Zeitüberschreitung der Namensauflösung"), std::string::npos) << *error;
    EXPECT_EQ(take(WgLastError()), error);
    EXPECT_EQ(take(WgStatus()), R"({"up":false})");
    // The lookup's thread is joined by its owner once the lookup ends.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (wg::LookupThreads::process().count() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(wg::LookupThreads::process().count(), 0U);
    EXPECT_TRUE(*ended);
}

int threadsOfThisProcess()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(tasks);
    }
    return count;
}

int threadsBeforeTheTunnel = 0;

// Runs at the process's end, after the library ended what it still ran.
void checkNoTunnelThreadIsLeft()
{
    const int left = threadsOfThisProcess();
    if (left != threadsBeforeTheTunnel) {
        std::fprintf(stderr, "%d threads at exit, %d before the tunnel\n", left, threadsBeforeTheTunnel);
        std::fflush(stderr);
        _exit(1);
    }
}

// A process that ends without WgStop (its owner forgot, or it ends in a
// hurry) does not leave the tunnel's threads running while its static
// objects go: the library ends the tunnel and joins them first.
TEST(CApiDeathTest, TheProcessEndJoinsTheThreadsOfARunningTunnel)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Made before the tunnel: the lookups' owner and this check go
            // after what the library does at the end. The IP stack's timer
            // thread is the process's, not the tunnel's, and stays.
            wg::LookupThreads::process();
            wg::LwipCore::start();
            threadsBeforeTheTunnel = threadsOfThisProcess();
            std::atexit(checkNoTunnelThreadIsLeft);
            if (take(WgStart(validConfig)) != std::nullopt || threadsOfThisProcess() <= threadsBeforeTheTunnel)
                _exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
