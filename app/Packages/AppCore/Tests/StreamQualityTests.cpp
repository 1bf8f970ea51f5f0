/*
 * Checks the order in which stream qualities are tried, their exact raw names and their JSON round
 * trip.
 */
#include "AppCore/StreamQuality.h"

#include <gtest/gtest.h>

TEST(StreamQuality, FallbackOrderAndRawValues)
{
    // The wanted quality comes first. From medium the next try goes up to high before low; from
    // either end it passes through medium.
    EXPECT_EQ(StreamQualities::fallbackOrder(StreamQuality::medium), (QStringList{"medium", "high", "low"}));
    EXPECT_EQ(StreamQualities::fallbackOrder(StreamQuality::low), (QStringList{"low", "medium", "high"}));
    EXPECT_EQ(StreamQualities::fallbackOrder(StreamQuality::high), (QStringList{"high", "medium", "low"}));
    EXPECT_FALSE(StreamQualities::fromRawValue(u"High"));
    EXPECT_EQ(StreamQualities::standard, StreamQuality::medium);
    for (StreamQuality q : StreamQualities::allCases) {
        EXPECT_EQ(StreamQualities::fromJson(StreamQualities::toJson(q)), q);
    }
    EXPECT_EQ(StreamQualities::label(StreamQuality::low), "Niedrig");
}
