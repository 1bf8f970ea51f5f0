#include "Media/AudioRingBuffer.h"

#include <gtest/gtest.h>

static QByteArray readAll(AudioRingBuffer& buffer, qint64 length)
{
    QByteArray out(length, 'x');
    EXPECT_EQ(buffer.read(out.data(), length), length);
    return out;
}

TEST(AudioRingBuffer, KeepsTheNewestSoundWhenTheWriterRunsAhead)
{
    AudioRingBuffer buffer(8);
    buffer.append("abcd", 4);
    buffer.append("efgh", 4);
    buffer.append("ij", 2); // drops "ab"
    EXPECT_EQ(buffer.queued(), 8);
    EXPECT_EQ(readAll(buffer, 8), QByteArray("cdefghij"));

    // A write longer than the whole buffer keeps its tail.
    buffer.append("0123456789AB", 12);
    EXPECT_EQ(readAll(buffer, 8), QByteArray("456789AB"));
}

TEST(AudioRingBuffer, ShortReadsAreFilledWithSilenceAcrossTheWrap)
{
    AudioRingBuffer buffer(6);
    buffer.append("abcd", 4);
    EXPECT_EQ(readAll(buffer, 3), QByteArray("abc"));
    buffer.append("efgh", 4); // wraps around the end of the storage
    const QByteArray out = readAll(buffer, 8);
    EXPECT_EQ(out.left(5), QByteArray("defgh"));
    EXPECT_EQ(out.mid(5), QByteArray(3, '\0'));
    EXPECT_EQ(buffer.queued(), 0);

    buffer.append("zz", 2);
    buffer.clear();
    EXPECT_EQ(readAll(buffer, 2), QByteArray(2, '\0'));
}
