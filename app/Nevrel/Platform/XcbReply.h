#pragma once

#include <cstdlib>
#include <memory>

// xcb hands out replies (and key code lists) allocated with malloc; this owns
// one and frees it the same way.
template <typename T>
struct XcbReplyFree {
    void operator()(T* pointer) const { std::free(pointer); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, XcbReplyFree<T>>;
