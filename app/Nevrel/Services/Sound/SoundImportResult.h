#pragma once

#include "AppCore/Result.h"
#include "Models/Announcement.h"
#include "Services/Sound/SoundFileError.h"

// The announcement an import made, or why it failed.
using SoundImportResult = Result<Announcement, SoundFileError>;
