#include "Support/FakePlatform.h"
#include "Support/FakeSecretBackend.h"
#include "Support/TestKeychain.h"

#include "App/ApplicationContext.h"
#include "Platform/QtTimers.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include "TestEventLoop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The application's object graph with the tunnel library replaced: the
// router, the controller and the store it builds work together.
class TunnelWiringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }
    void TearDown() override { TestKeychain::restart(std::make_shared<FakeSecretBackend>()); }

    std::unique_ptr<ApplicationContext> makeReady()
    {
        // The update staging and installed builds stay in the temporary folder.
        qputenv("XDG_CACHE_HOME", files.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_DATA_HOME", files.filePath(QStringLiteral("data")).toUtf8());
        ApplicationContext::Platform platform = fakes.make(std::make_shared<FakeSecretBackend>());
        // The router and the tunnel wait in real time.
        platform.timers = std::make_unique<QtTimers>();
        wakeMonitor = fakes.wakeMonitor;
        library = fakes.tunnelLibrary;
        auto context = std::make_unique<ApplicationContext>(std::move(platform));
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
        return context;
    }

    QTemporaryDir files;
    FakePlatform fakes{files.path()};
    SystemWakeMonitor* wakeMonitor = nullptr;
    FakeTunnelLibrary* library = nullptr;
};

TEST_F(TunnelWiringTest, WithoutConsoleOrTunnelTheAppSettlesOnTheDirectRoute)
{
    auto context = makeReady();
    ConnectionRouter& router = context->router();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return router.isRouteSettled(); }));
    EXPECT_EQ(router.route(), ProtectRoute::direct);
    EXPECT_FALSE(context->tunnel().isStarted());
    EXPECT_FALSE(library->calls().contains(QStringLiteral("start <config>")));

    // A wake reaches the router (and through it the tunnel).
    emit wakeMonitor->didWake();
    EXPECT_FALSE(router.isRouteSettled());

    // A configuration imported through the router is checked by the
    // library and lands in the store the rest of the app reads.
    QObject page;
    std::optional<TunnelImporter::Result> result;
    router.importTunnel(QStringLiteral("[Interface]\nPrivateKey = x\n"), &page,
                        [&result](TunnelImporter::Result r) { result = std::move(r); });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(*result));
    EXPECT_TRUE(context->tunnelStore().record().hasConfiguration());
    EXPECT_EQ(context->tunnelStore().record().fileName, TunnelImporter::pastedFileName);
    EXPECT_TRUE(library->calls().contains(QStringLiteral("parse <config>")));

    // Still no console: the route stays direct and no tunnel starts.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return router.isRouteSettled(); }));
    EXPECT_EQ(router.route(), ProtectRoute::direct);
    EXPECT_FALSE(library->calls().contains(QStringLiteral("start <config>")));

    router.removeTunnel();
    EXPECT_FALSE(context->tunnelStore().record().hasConfiguration());
}

} // namespace
