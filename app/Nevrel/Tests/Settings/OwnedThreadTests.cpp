#include "TestEventLoop.h"

#include "Platform/OwnedThread.h"

#include <QMetaObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Tells on which thread it was deleted, and whether that thread still ran
// while the owner waited for it.
class Worker : public QObject {
public:
    Worker(std::atomic<QThread*>& deletedOn, std::atomic<int>& deletions)
        : m_deletedOn(deletedOn)
        , m_deletions(deletions)
    {
    }
    ~Worker() override
    {
        m_deletedOn = QThread::currentThread();
        ++m_deletions;
    }

private:
    std::atomic<QThread*>& m_deletedOn;
    std::atomic<int>& m_deletions;
};

TEST(OwnedThreadTest, TheOwnerJoinsItAndItsWorkerIsDeletedOnItBeforeTheOwnerIsGone)
{
    TestEventLoop::ensureApplication();
    std::atomic<QThread*> deletedOn = nullptr;
    std::atomic<int> deletions = 0;
    QThread* ranOn = nullptr;
    {
        OwnedThread thread(QStringLiteral("owned-test"));
        auto* worker = new Worker(deletedOn, deletions);
        thread.adopt(worker);
        thread.start();
        ASSERT_TRUE(thread.isRunning());
        QMetaObject::invokeMethod(
            worker, [&ranOn] { ranOn = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
        EXPECT_FALSE(thread.isCurrent());
    }
    // The destructor returned only after the thread had deleted the worker.
    EXPECT_EQ(deletions.load(), 1);
    ASSERT_NE(ranOn, nullptr);
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(deletedOn.load(), ranOn);
}

TEST(OwnedThreadTest, AWorkerOfAThreadThatNeverRanIsDeletedAll)
{
    TestEventLoop::ensureApplication();
    std::atomic<QThread*> deletedOn = nullptr;
    std::atomic<int> deletions = 0;
    {
        OwnedThread thread(QStringLiteral("owned-test"));
        thread.adopt(new Worker(deletedOn, deletions));
    }
    EXPECT_EQ(deletions.load(), 1);
    // Ended before it started: it stays ended.
    OwnedThread ended(QStringLiteral("owned-test"));
    ended.end();
    ended.start();
    EXPECT_FALSE(ended.isRunning());
}

TEST(OwnedThreadTest, EndingAfterTheQueuedWorkRunsAllOfItInOrderOnTheThread)
{
    TestEventLoop::ensureApplication();
    OwnedThread thread(QStringLiteral("owned-test"));
    thread.start();
    std::vector<int> order;
    bool allOnThread = true;
    for (int i = 0; i < 200; ++i) {
        QMetaObject::invokeMethod(
            &thread.context(),
            [&, i] {
                allOnThread = allOnThread && thread.isCurrent();
                order.push_back(i);
            },
            Qt::QueuedConnection);
    }
    thread.endAfterQueued();
    EXPECT_FALSE(thread.isRunning());
    ASSERT_EQ(order.size(), 200U);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[std::size_t(i)], i);
    }
    EXPECT_TRUE(allOnThread);
}

} // namespace
