/*
 * Checks the layers between the tunnel controller and the library without a real tunnel. The queue
 * runs calls one after another on a worker thread and hands each answer back through the event
 * loop of the calling thread, so the tests must spin that loop to see answers. The TunnelBridge
 * functions turn the library's bare numbers and its last error text into a port or a failure. The
 * liveness watch is pure arithmetic over byte counts and times passed in, so it needs neither
 * thread nor clock.
 */
#include "Support/FakeTunnelLibrary.h"

#include "Services/Tunnel/Common/TunnelBridge.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Controller/TunnelLiveness.h"

#include "TestEventLoop.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Failure = TunnelBridge::Failure;

// Host and port must be ones ForwardTarget::make accepts, as its result is dereferenced unchecked.
ForwardTarget target(const QString& host, int port)
{
    return *ForwardTarget::make(host, port);
}

TEST(TunnelBridgeQueueTest, RunsInOrderOffTheCallingThreadAndAnswersOnIt)
{
    TestEventLoop::ensureApplication();
    TunnelBridgeQueue bridge;
    QObject context;
    QStringList order;
    QList<int> answers;
    bool allOnWorker = true;
    for (int i = 0; i < 20; ++i) {
        // The index is captured by value because the job may run after the loop has moved on. The
        // other captures are references to locals that outlive the wait below.
        bridge.run<int>(
            [&, i] {
                allOnWorker = allOnWorker && bridge.isWorkerThread();
                order.append(QString::number(i));
                return i;
            },
            &context,
            [&answers](int value) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                answers.append(value);
            });
    }
    ASSERT_TRUE(TestEventLoop::waitUntil([&answers] { return answers.size() == 20; }));
    // Written on the worker without a lock. Reading it here is sound because the twentieth answer
    // is only sent once the last job has finished.
    EXPECT_TRUE(allOnWorker);
    QList<int> expected;
    for (int i = 0; i < 20; ++i) {
        expected.append(i);
    }
    EXPECT_EQ(answers, expected);
}

TEST(TunnelBridgeQueueTest, NoAnswerWithoutItsContextAndQueuedWorkFinishesAtTheEnd)
{
    TestEventLoop::ensureApplication();
    bool answered = false;
    int ran = 0;
    {
        // The scopes set the order: the context dies before this thread's event loop runs again,
        // so its answer can't be delivered even if the job is already done. The queue dies next,
        // and its destructor has to wait for both jobs.
        TunnelBridgeQueue bridge;
        {
            QObject shortLived;
            bridge.run<int>([&ran] { return ++ran; }, &shortLived, [&answered](int) { answered = true; });
        }
        bridge.submit([&ran] { ++ran; });
    }
    // Exactly 2 and no waiting: losing the context cancels the answer, not the work, and after the
    // destructor no job is still running.
    EXPECT_EQ(ran, 2);
    // Gives an answer posted by mistake the chance to arrive; without it the check below would
    // prove nothing.
    TestEventLoop::spin(20);
    EXPECT_FALSE(answered);
}

TEST(TunnelBridgeTest, ForwardsGiveAPortOrTheLibraryText)
{
    FakeTunnelLibrary library;
    library.forwardReply = 41000;
    EXPECT_EQ(TunnelBridge::addForward(library, target("192.168.1.1", 443)), TunnelBridge::PortResult(41000));
    EXPECT_EQ(TunnelBridge::addUDPForward(library, "192.168.1.30", 7004), TunnelBridge::PortResult(41000));
    EXPECT_EQ(library.calls(), (QStringList{"addForward 0 192.168.1.1 443", "addUDPForward 0 192.168.1.30 7004"}));

    // A negative reply is a failure and takes its wording from the library's last error. When
    // there is none, a fixed text stands in, so a failure is never blank.
    library.forwardReply = -1;
    library.lastErrorReply = QStringLiteral("Tunnel nicht gestartet");
    EXPECT_EQ(TunnelBridge::addForward(library, target("cam.lan", 7447)),
              TunnelBridge::PortResult(Failure{"Tunnel nicht gestartet"}));
    library.lastErrorReply.reset();
    EXPECT_EQ(TunnelBridge::addForward(library, target("cam.lan", 7447)),
              TunnelBridge::PortResult(Failure{"Weiterleitung fehlgeschlagen"}));
    // Zero is no usable port either, so it takes the failure path just like -1.
    library.forwardReply = 0;
    EXPECT_EQ(TunnelBridge::addUDPForward(library, "10.0.0.1", 9),
              TunnelBridge::PortResult(Failure{"Weiterleitung fehlgeschlagen"}));
}

TEST(TunnelBridgeTest, BadPortsNeverReachTheLibrary)
{
    FakeTunnelLibrary library;
    // 0 and 65536 lie directly outside the valid range 1 to 65535. The empty call list at the end
    // shows that the check comes before the library call.
    EXPECT_EQ(TunnelBridge::addUDPForward(library, "10.0.0.1", 0),
              TunnelBridge::PortResult(Failure{QString::fromUtf8("Ungültiger Port 0")}));
    EXPECT_EQ(TunnelBridge::addUDPForward(library, "10.0.0.1", 65536),
              TunnelBridge::PortResult(Failure{QString::fromUtf8("Ungültiger Port 65536")}));
    EXPECT_EQ(TunnelBridge::releaseUDPForward(library, 0), Failure{QString::fromUtf8("Ungültiger Port 0")});
    EXPECT_TRUE(library.calls().isEmpty());
}

TEST(TunnelBridgeTest, ReleaseReportsTheLibraryText)
{
    FakeTunnelLibrary library;
    // For a release, nullopt means success; there is no value to return.
    EXPECT_EQ(TunnelBridge::releaseUDPForward(library, 41000), std::nullopt);
    library.releaseReply = -1;
    library.lastErrorReply = QStringLiteral("keine UDP-Weiterleitung auf Port 41000");
    EXPECT_EQ(TunnelBridge::releaseUDPForward(library, 41000), Failure{"keine UDP-Weiterleitung auf Port 41000"});
    library.lastErrorReply.reset();
    EXPECT_EQ(TunnelBridge::releaseUDPForward(library, 41000), Failure{"Weiterleitung nicht freigegeben"});
}

TEST(TunnelLivenessTest, DownAfterTheCountStandsStillAndBackOnAChange)
{
    const Date start = Date::fromSecondsSinceReference(800'000'000);
    TunnelLiveness watch(75);
    QList<std::pair<double, TunnelLiveness::Event>> events;
    // Keeps only samples that caused an event, together with their time, so the final comparison
    // also proves that nothing was reported twice.
    const auto feed = [&](double t, qint64 rx) {
        const TunnelLiveness::Event e = watch.observe(rx, start.addingSeconds(t));
        if (e != TunnelLiveness::Event::none) {
            events.append({t, e});
        }
    };
    // Fifteen samples from 0 to 70 s with the same count: the stall is 70 s long, still under the
    // limit of 75.
    for (double t = 0; t <= 70; t += 5) {
        feed(t, 1000);
    }
    EXPECT_TRUE(events.isEmpty());
    // 75 s without a change reaches the limit, which is inclusive. The samples at 80 and 200 s
    // must not report the same outage again.
    feed(75, 1000);
    feed(80, 1000);
    feed(200, 1000);
    EXPECT_TRUE(watch.isDown());
    feed(205, 1001);
    EXPECT_FALSE(watch.isDown());
    // A lower count is a change too; from it, a fresh 75 s.
    feed(210, 10);
    // Counted from the change at 210 s, this is 74 s and still quiet; the next sample makes it 75
    // and is reported.
    feed(284, 10);
    feed(285, 10);
    EXPECT_EQ(events, (QList<std::pair<double, TunnelLiveness::Event>>{{75, TunnelLiveness::Event::wentDown},
                                                                       {205, TunnelLiveness::Event::recovered},
                                                                       {285, TunnelLiveness::Event::wentDown}}));

    // A sample from before the last change is no stall.
    TunnelLiveness early(75);
    EXPECT_EQ(early.observe(5, start.addingSeconds(100)), TunnelLiveness::Event::none);
    // The elapsed time is -100 s here, as after a clock set back, and must not be taken for a long
    // silence.
    EXPECT_EQ(early.observe(5, start), TunnelLiveness::Event::none);
    EXPECT_FALSE(early.isDown());
}

} // namespace
