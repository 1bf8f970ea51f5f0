#pragma once

namespace wg {

// Something a forward opened that the tunnel closes when it ends.
class Closable {
public:
    virtual ~Closable() = default;
    // Closes it; further calls do nothing. Never called from a callback of
    // the IP stack.
    virtual void close() = 0;
};

} // namespace wg
