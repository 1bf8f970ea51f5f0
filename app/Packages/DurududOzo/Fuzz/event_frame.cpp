// Console event-stream messages through the frame decoder and the tracker.
#include "ConsoleInputChecks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!ConsoleInputChecks::eventStream(
            QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) {
        std::abort();
    }
    return 0;
}
