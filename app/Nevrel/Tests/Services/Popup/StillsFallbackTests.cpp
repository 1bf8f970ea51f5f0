#include "Services/Popup/StillsFallback.h"

#include "FakeClock.h"
#include "Support/FakeTimers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A still source that keeps every request until the test answers it.
struct HeldStills {
    std::vector<std::function<void(std::optional<QImage>)>> requests;

    StillsFallback::Source source()
    {
        return
            [this](QObject*, std::function<void(std::optional<QImage>)> done) { requests.push_back(std::move(done)); };
    }
    void answer(std::optional<QImage> image)
    {
        ASSERT_FALSE(requests.empty());
        auto done = std::move(requests.front());
        requests.erase(requests.begin());
        done(std::move(image));
    }
};

QImage picture(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class StillsFallbackTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeTimers timers{clock};
    HeldStills source;
    std::vector<QColor> shown;
    std::unique_ptr<StillsFallback> stills = std::make_unique<StillsFallback>(
        timers, [this](const QImage& image) { shown.push_back(image.pixelColor(0, 0)); });
};

} // namespace

TEST_F(StillsFallbackTest, AsksAtOnceAndThenEverySecondButNeverTwiceAtATime)
{
    stills->start(source.source());
    ASSERT_TRUE(stills->isRunning());
    EXPECT_EQ(source.requests.size(), 1u);

    // A slow answer: the seconds that pass ask nothing more.
    timers.advance(3.5);
    EXPECT_EQ(source.requests.size(), 1u);
    source.answer(picture(Qt::red));
    EXPECT_EQ(shown, std::vector<QColor>{Qt::red});

    timers.advance(0.5);
    ASSERT_EQ(source.requests.size(), 1u);
    // Nothing usable: nothing shown, and the next second asks again.
    source.answer(std::nullopt);
    timers.advance(1);
    ASSERT_EQ(source.requests.size(), 1u);
    source.answer(QImage());
    timers.advance(1);
    ASSERT_EQ(source.requests.size(), 1u);
    source.answer(picture(Qt::blue));
    EXPECT_EQ(shown, (std::vector<QColor>{Qt::red, Qt::blue}));

    // Starting again while it runs changes nothing.
    stills->start(source.source());
    EXPECT_TRUE(source.requests.empty());
}

TEST_F(StillsFallbackTest, AnAnswerAfterTheStopOrTheEndShowsNothing)
{
    stills->start({});
    EXPECT_FALSE(stills->isRunning());

    stills->start(source.source());
    stills->stop();
    EXPECT_FALSE(stills->isRunning());
    EXPECT_TRUE(timers.pendingCount() == 0);
    source.answer(picture(Qt::red));
    EXPECT_TRUE(shown.empty());

    // Started again, it asks anew; the helper that goes leaves its request
    // unanswered, even by a source that answers anyway.
    stills->start(source.source());
    ASSERT_EQ(source.requests.size(), 1u);
    stills.reset();
    EXPECT_TRUE(timers.pendingCount() == 0);
    source.answer(picture(Qt::green));
    EXPECT_TRUE(shown.empty());
}
