// The stored secret vault.
#include "AppInputChecks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!AppInputChecks::secretVault(
            QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) {
        std::abort();
    }
    return 0;
}
