#pragma once
// A listening TCP socket on 127.0.0.1, for the tests' own servers and
// relays, at a port the kernel chooses or at one given.
#include <cstdint>

namespace cvp::test {

// The socket (close-on-exec, SO_REUSEADDR) listening at `port`, or, when
// `port` is 0, at one the kernel chooses, which `port` then holds; throws
// std::runtime_error naming `who` when it cannot listen.
int ListenOnLoopback(std::uint16_t& port, const char* who, int backlog = 64);
// A socket bound to `port` that does not listen: the port stays the
// caller's while every connection to it is refused. Throws as above.
int ReserveOnLoopback(std::uint16_t port, const char* who);

}  // namespace cvp::test
