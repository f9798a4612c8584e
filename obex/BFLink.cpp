/*
 * Two link-layer waits: poll a descriptor until it can take bytes, or pause while this thread's
 * messages keep flowing.
 */
#include "obex/BFLink.h"

#include "platform/MessageLoop.h"

#include <cerrno>
#include <climits>
#include <poll.h>

namespace tavrin::obex {

bool WaitWritable(int fd, std::uint32_t timeoutMs) {
    pollfd p{fd, POLLOUT, 0};
    // poll takes an int, so longer time-outs are clamped to INT_MAX rather than wrapping negative.
    const int timeout = timeoutMs > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
    int r;
    do {
        r = ::poll(&p, 1, timeout);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

void SettleWait(int ms) {
    platform::MessageLoop::RunUntil([] { return false; }, ms);
}

}  // namespace tavrin::obex
