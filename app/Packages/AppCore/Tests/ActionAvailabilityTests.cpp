#include "AppCore/ActionAvailability.h"

#include <gtest/gtest.h>

TEST(ActionAvailability, IsConfigured)
{
    struct Case {
        QString title;
        QString address;
        bool hasValidURL;
        bool hasSound;
        bool expected;
    };
    const Case cases[] = {
        // A blank title is never configured, whatever else is set.
        {"", "https://example.invalid/hook", true, true, false},
        {" \t\n", "", false, true, false},
        {QStringLiteral(u"\u00a0\u2003"), "", true, true, false}, // Unicode spaces only
        // No address: the sound decides; a blank address counts as none.
        {"Licht", "", false, true, true},
        {"Licht", "  \n", true, true, true},
        {"Licht", "", true, false, false},
        {"Licht", " \t", true, false, false},
        // An address decides alone, even when a sound is there.
        {"Licht", "https://example.invalid/hook", true, false, true},
        {"Licht", "https://example.invalid/hook", true, true, true},
        {"Licht", "not a url", false, true, false},
        {"Licht", "not a url", false, false, false},
        {"  Tor  ", "\nhttp://h/x\n", true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionAvailability::isConfigured(c.title, c.address, c.hasValidURL, c.hasSound), c.expected)
            << "title=" << c.title.toStdString() << " address=" << c.address.toStdString()
            << " validURL=" << c.hasValidURL << " sound=" << c.hasSound;
    }
}

TEST(ActionAvailability, ShownAndPlaysSound)
{
    struct Case {
        bool hasWebhook;
        bool hasSound;
        bool canPlaySound;
        bool shown;
        bool plays;
    };
    const Case cases[] = {
        {false, false, false, false, false}, {false, false, true, false, false},
        {false, true, false, false, false}, // announcement, but the camera cannot play it
        {false, true, true, true, true},     {true, false, false, true, false},
        {true, false, true, true, false},    {true, true, false, true, false}, // shown for its webhook, stays silent
        {true, true, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionAvailability::isShown(c.hasWebhook, c.hasSound, c.canPlaySound), c.shown)
            << c.hasWebhook << c.hasSound << c.canPlaySound;
        EXPECT_EQ(ActionAvailability::playsSound(c.hasSound, c.canPlaySound), c.plays)
            << c.hasWebhook << c.hasSound << c.canPlaySound;
    }
}
