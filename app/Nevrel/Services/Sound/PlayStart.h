#pragma once

// What happened when an announcement was to start playing through a camera.
enum class PlayStart {
    started,
    // Talk or another announcement is already running.
    busy,
    // The announcement's sound file is gone.
    fileMissing,
    // The camera entry cannot play sound (no console camera, no speaker).
    notSetUp,
};
