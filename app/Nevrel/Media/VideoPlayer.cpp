/*
 * Holds the player's out-of-line destructor and the fixed English label of each state.
 */
#include "Media/VideoPlayer.h"

VideoPlayer::~VideoPlayer() = default;

QString VideoPlayer::stateName(VideoPlayerState state)
{
    switch (state) {
    case VideoPlayerState::stopped:
        return QStringLiteral("Stopped");
    case VideoPlayerState::opening:
        return QStringLiteral("Opening");
    case VideoPlayerState::playing:
        return QStringLiteral("Playing");
    case VideoPlayerState::ended:
        return QStringLiteral("Ended");
    case VideoPlayerState::error:
        return QStringLiteral("Error");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new state has no case.
    return QStringLiteral("Unknown");
}
