#include "StackAllocationFailure.h"

extern "C" {
#include <lwip/memp.h>
}

#include <dlfcn.h>

namespace wg::test {
namespace {

std::atomic<bool> failing{false};
std::atomic<int> refusals{0};

} // namespace

void StackAllocationFailure::failSegments(bool on)
{
    failing = on;
}

int StackAllocationFailure::refused()
{
    return refusals;
}

} // namespace wg::test

// The stack calls its pool allocator through the dynamic linker, so this
// definition in the executable takes its place.
extern "C" void* memp_malloc(memp_t type)
{
    using Allocator = void* (*)(memp_t);
    static const auto real = reinterpret_cast<Allocator>(::dlsym(RTLD_NEXT, "memp_malloc"));
    if (type == MEMP_TCP_SEG && wg::test::failing) {
        ++wg::test::refusals;
        return nullptr;
    }
    return real(type);
}
