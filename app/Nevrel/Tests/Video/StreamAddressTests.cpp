#include "Media/StreamAddress.h"

#include <gtest/gtest.h>

TEST(StreamAddress, OnlyRtspAddressesWithAHostArePlayable)
{
    struct Case {
        const char* text;
        bool playable;
    };
    const Case cases[] = {
        {"rtsp://192.168.1.1:7447/abcdef", true},
        {"rtsps://192.168.1.1:7441/abcdef?enableSrtp", true},
        {"RTSP://camera.local/stream", true},
        {"  rtsp://camera.local/stream  ", true},
        {"http://camera.local/stream", false},
        {"https://camera.local/stream", false},
        {"file:///etc/passwd", false},
        {"rtmp://camera.local/live", false},
        {"rtsp:///no-host", false},
        {"rtsp://", false},
        {"camera.local/stream", false},
        {"", false},
        {"rtsp://camera local/stream", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StreamAddress::playableURL(QString::fromUtf8(c.text)).has_value(), c.playable);
    }
}

TEST(StreamAddress, LogShowsTheHostOnly)
{
    const QUrl url(QStringLiteral("rtsps://viewer:secret@192.168.1.1:7441/TOKEN123?enableSrtp"));
    EXPECT_EQ(StreamAddress::hostForLog(url), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(StreamAddress::hostForLog(QUrl(QStringLiteral("/relative"))), QStringLiteral("unknown"));
}
