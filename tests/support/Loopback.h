#pragma once
// A listening TCP socket on 127.0.0.1 at a port the kernel chooses, for the
// tests' own servers and relays.
#include <cstdint>

namespace cvp::test {

// The socket (close-on-exec, SO_REUSEADDR) and, in `port`, its port; throws
// std::runtime_error naming `who` when it cannot listen.
int ListenOnLoopback(std::uint16_t& port, const char* who, int backlog = 64);

}  // namespace cvp::test
