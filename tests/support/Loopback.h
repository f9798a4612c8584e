#pragma once
// TCP on 127.0.0.1 for the tests: a listener on an ephemeral port, a
// connection to a port, and a port nobody listens on. Every descriptor is
// owned by a UniqueFd.
#include <cstdint>

#include "platform/UniqueFd.h"

namespace tavrin::testsupport {

struct LoopbackListener {
    platform::UniqueFd fd;  // invalid when nothing could listen
    std::uint16_t port = 0;
};

// Listening on 127.0.0.1 with a port the system picks; `receiveBuffer`
// (SO_RCVBUF, when above 0) is set before listen, so accepted connections
// start with it.
LoopbackListener ListenOnLoopback(int receiveBuffer = 0);
// Connected to 127.0.0.1:port; invalid when the connect failed (errno says why).
platform::UniqueFd ConnectToLoopback(std::uint16_t port);
// A port on 127.0.0.1 with nothing listening on it (just released).
std::uint16_t UnusedPort();

}  // namespace tavrin::testsupport
