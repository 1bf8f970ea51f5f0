#pragma once

#include "AppCore/Result.h"
#include "Services/Sound/PiperVoiceFiles.h"
#include "Services/Sound/SpeechFailure.h"

// The files of a voice on disk, or why they could not be had: a speech
// error, or cancelled (which is no error to show).
using VoiceFilesResult = Result<PiperVoiceFiles, SpeechFailure>;
