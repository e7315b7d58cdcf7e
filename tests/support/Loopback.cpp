#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace cvp::test {

namespace {

// A socket (close-on-exec, SO_REUSEADDR) bound to 127.0.0.1 at `port` (0:
// one the kernel chooses); -1 when it cannot be bound.
int BoundOnLoopback(std::uint16_t port, sockaddr_in& a) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int ListenOnLoopback(std::uint16_t& port, const char* who, int backlog) {
    sockaddr_in a{};
    const int fd = BoundOnLoopback(port, a);
    socklen_t len = sizeof a;
    if (fd < 0 || ::listen(fd, backlog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(std::string(who) + ": cannot listen");
    }
    port = ntohs(a.sin_port);
    return fd;
}

int ReserveOnLoopback(std::uint16_t port, const char* who) {
    sockaddr_in a{};
    const int fd = BoundOnLoopback(port, a);
    if (fd < 0)
        throw std::runtime_error(std::string(who) + ": cannot reserve its port");
    return fd;
}

}  // namespace cvp::test
