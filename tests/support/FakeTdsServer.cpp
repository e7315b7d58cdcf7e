#include "support/FakeTdsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace cvp::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Le16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(Bytes& b, std::uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Ucs2(Bytes& b, const std::string& s) {
    for (char c : s) Le16(b, static_cast<unsigned char>(c));
}

// Reads one whole TDS message (all packets up to the end-of-message flag);
// its type, or -1 when the peer closed or stayed silent for 10 seconds.
int ReadMessage(int fd) {
    int type = -1;
    for (;;) {
        std::uint8_t h[8];
        std::size_t got = 0;
        while (got < sizeof h) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return -1;
            const ssize_t n = ::recv(fd, h + got, sizeof h - got, 0);
            if (n <= 0) return -1;
            got += static_cast<std::size_t>(n);
        }
        type = h[0];
        std::size_t rest = static_cast<std::size_t>((h[2] << 8) | h[3]);
        if (rest < 8 || rest > 32768) return -1;
        rest -= 8;
        std::uint8_t buf[4096];
        while (rest > 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return -1;
            const ssize_t n = ::recv(fd, buf, std::min(rest, sizeof buf), 0);
            if (n <= 0) return -1;
            rest -= static_cast<std::size_t>(n);
        }
        if (h[1] & 0x01) return type;  // end of message
    }
}

void SendReply(int fd, const Bytes& payload) {
    Bytes pkt = {0x04, 0x01, 0, 0, 0, 0, 1, 0};  // tabular result, end of message
    const std::size_t len = payload.size() + 8;
    pkt[2] = static_cast<std::uint8_t>(len >> 8);
    pkt[3] = static_cast<std::uint8_t>(len);
    pkt.insert(pkt.end(), payload.begin(), payload.end());
    (void)::send(fd, pkt.data(), pkt.size(), MSG_NOSIGNAL);
}

Bytes Prelogin() {
    // VERSION, ENCRYPTION (not supported), INSTOPT, MARS.
    const std::uint8_t tokens[] = {0x00, 0x01, 0x02, 0x04};
    const std::uint16_t lengths[] = {6, 1, 1, 1};
    Bytes b;
    std::uint16_t offset = 4 * 5 + 1;
    for (int i = 0; i < 4; ++i) {
        b.push_back(tokens[i]);
        b.push_back(static_cast<std::uint8_t>(offset >> 8));
        b.push_back(static_cast<std::uint8_t>(offset));
        b.push_back(0);
        b.push_back(static_cast<std::uint8_t>(lengths[i]));
        offset = static_cast<std::uint16_t>(offset + lengths[i]);
    }
    b.push_back(0xFF);
    const std::uint8_t data[] = {15, 0, 0x07, 0xD0, 0, 0, 0x02, 0x00, 0x00};
    b.insert(b.end(), std::begin(data), std::end(data));
    return b;
}

void Done(Bytes& b, unsigned status) {
    b.push_back(0xFD);
    Le16(b, status);
    Le16(b, 0);
    Le32(b, 0);
    Le32(b, 0);  // 64-bit row count
}

Bytes ErrorReply(int number, const std::string& message, std::uint8_t severity) {
    Bytes t;
    Le32(t, static_cast<std::uint32_t>(number));
    t.push_back(1);  // state
    t.push_back(severity);
    Le16(t, static_cast<unsigned>(message.size()));
    Ucs2(t, message);
    const std::string server = "FAKETDS";
    t.push_back(static_cast<std::uint8_t>(server.size()));
    Ucs2(t, server);
    t.push_back(0);  // no procedure
    Le32(t, 1);      // line
    Bytes b = {0xAA};
    Le16(b, static_cast<unsigned>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    Done(b, 0x0002);  // DONE_ERROR
    return b;
}

Bytes LoginError(int number, const std::string& message) {
    return ErrorReply(number, message, 14);  // class: a login failure
}

Bytes LoginAck() {
    Bytes t = {0x01, 0x74, 0x00, 0x00, 0x04};  // SQL interface, TDS 7.4
    const std::string prog = "Microsoft SQL Server";
    t.push_back(static_cast<std::uint8_t>(prog.size()));
    Ucs2(t, prog);
    const std::uint8_t version[] = {15, 0, 0x07, 0xD0};
    t.insert(t.end(), std::begin(version), std::end(version));
    Bytes b = {0xAD};
    Le16(b, static_cast<unsigned>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    Done(b, 0);
    return b;
}

}  // namespace

FakeTdsServer::FakeTdsServer(Script script) : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("fake TDS server: cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

FakeTdsServer::~FakeTdsServer() {
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string FakeTdsServer::ConnectionString(const std::string& extra) const {
    return "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(port_) +
           ";TDS_Version=7.4;Encryption=off;ClientCharset=CP1252;" + extra;
}

void FakeTdsServer::Loop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        ::close(fd);
        ++closed_;
    }
}

void FakeTdsServer::HoldOpen(int fd) {
    // Reads whatever comes (the client's cancel) and answers nothing, until
    // the client closes or the server is destroyed.
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents)
            return;
        std::uint8_t buf[512];
        if (::recv(fd, buf, sizeof buf, 0) <= 0)
            return;
    }
}

void FakeTdsServer::Serve(int fd) {
    if (ReadMessage(fd) != 0x12) return;  // PRELOGIN
    SendReply(fd, Prelogin());
    if (ReadMessage(fd) != 0x10) return;  // LOGIN7
    ++logins_;
    if (script_.loginError != 0) {
        SendReply(fd, LoginError(script_.loginError, script_.loginMessage));
        return;
    }
    SendReply(fd, LoginAck());
    int answered = 0;
    for (int left = script_.batchesBeforeDrop;; --left) {
        const int type = ReadMessage(fd);
        if (type < 0 || left <= 0) return;  // the server goes away
        ++batches_;
        if (stall_) {
            HoldOpen(fd);
            return;
        }
        if (const int number = failNext_.exchange(0); number != 0) {
            SendReply(fd, ErrorReply(number, "Batch refused by the fake server.", 13));
            continue;
        }
        Bytes done;
        Done(done, 0);
        SendReply(fd, done);
        if (++answered == script_.closeIdleAfter && logins_ == 1)
            return;  // closed while the client waits for nothing
    }
}

}  // namespace cvp::test
