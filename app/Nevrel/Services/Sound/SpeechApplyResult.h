#pragma once

#include "AppCore/Result.h"
#include "Models/PcmBuffer.h"
#include "Services/Sound/SpeechFailure.h"

#include <optional>

// How a speech operation of the sound library ended: done (with the
// spoken buffer for a preview), or a speech error, a file error, or
// cancelled.
using SpeechApplyResult = Result<std::optional<PcmBuffer>, SpeechFailure>;
