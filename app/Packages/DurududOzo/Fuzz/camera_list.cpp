// Camera list replies through the camera decoder.
#include "ConsoleInputChecks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!ConsoleInputChecks::cameraList(
            QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) {
        std::abort();
    }
    return 0;
}
