#pragma once

#include "AppCore/AppearanceMode.h"

// The application's appearance setting applied to the whole application:
// light or dark pin the application palette to the design colours (every
// window that follows the application palette follows); system clears the
// pin, so the desktop's palette applies again and its changes are followed.
namespace ApplicationAppearance {

void apply(AppearanceMode mode);

} // namespace ApplicationAppearance
