#pragma once
// A bare NNTP client on plain sockets: the yardstick beside the road's
// figures. It finds the ends of replies and counts lines, reads a megabyte at
// a time and keeps nothing. It also feeds articles to a news server as its
// peer (MODE STREAM, TAKETHIS), and a relay on loopback tells when a client
// connected and when it first sent a command.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cvp::bench {

using BenchClock = std::chrono::steady_clock;

class BareNntp {
public:
    BareNntp() = default;
    BareNntp(const BareNntp&) = delete;
    BareNntp& operator=(const BareNntp&) = delete;
    ~BareNntp() { Close(); }

    // Connects (from the local address `source` when given) and reads the
    // greeting; false when either fails.
    bool Connect(const std::string& host, int port, const std::string& source = "") {
        Close();
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0)
            return false;
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!source.empty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                return false;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        const std::string greeting = Line();
        return greeting.rfind("200", 0) == 0 || greeting.rfind("201", 0) == 0;
    }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        begin_ = end_ = 0;
    }
    bool Send(std::string_view s) {
        while (!s.empty()) {
            const ssize_t n = send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            s.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // A reply line without its CR LF; empty when the connection ended.
    std::string Line() {
        for (;;) {
            if (const void* nl = std::memchr(buf_.data() + begin_, '\n', end_ - begin_)) {
                const std::size_t at = static_cast<const char*>(nl) - buf_.data();
                std::string line(buf_.data() + begin_, at - begin_);
                begin_ = at + 1;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            if (!Fill())
                return {};
        }
    }
    // Sends `command` and reads its reply line: the reply's code, 0 when the
    // connection ended.
    int Command(const std::string& command, std::string* reply = nullptr) {
        if (!Send(command + "\r\n"))
            return 0;
        const std::string line = Line();
        if (reply)
            *reply = line;
        return line.size() >= 3 ? std::atoi(line.substr(0, 3).c_str()) : 0;
    }
    // Reads a multi-line block to its terminating line: its bytes (the dot
    // stuffing left in), -1 when the connection ended first. `lines` counts
    // its lines.
    std::int64_t Block(std::int64_t* lines = nullptr) {
        std::int64_t bytes = 0, count = 0;
        bool lineStart = true;
        for (;;) {
            if (lineStart) {
                while (end_ - begin_ < 3)
                    if (!Fill())
                        return -1;
                if (std::memcmp(buf_.data() + begin_, ".\r\n", 3) == 0) {
                    begin_ += 3;
                    if (lines)
                        *lines = count;
                    return bytes;
                }
            }
            if (begin_ == end_ && !Fill())
                return -1;
            const char* from = buf_.data() + begin_;
            if (const void* nl = std::memchr(from, '\n', end_ - begin_)) {
                const std::size_t n = static_cast<const char*>(nl) - from + 1;
                bytes += static_cast<std::int64_t>(n);
                begin_ += n;
                ++count;
                lineStart = true;
            } else {
                bytes += static_cast<std::int64_t>(end_ - begin_);
                begin_ = end_;
                lineStart = false;
            }
        }
    }

private:
    // More data after what is buffered (60 s at most); false at the end.
    bool Fill() {
        if (begin_ > 0) {
            std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == buf_.size())
            return false;  // a line longer than the buffer
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            return false;
        const ssize_t n = recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
        if (n <= 0)
            return false;
        end_ += static_cast<std::size_t>(n);
        return true;
    }

    int fd_ = -1;
    std::vector<char> buf_ = std::vector<char>(std::size_t{1} << 20);
    std::size_t begin_ = 0, end_ = 0;
};

// An article for the wire: lines starting with a dot get another, the
// terminating line added.
inline std::string DotStuffed(std::string_view article) {
    std::string out;
    out.reserve(article.size() + 8);
    bool lineStart = true;
    for (char c : article) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    if (!lineStart)
        out += "\r\n";
    return out + ".\r\n";
}

// Feeds articles to a news server as its peer: MODE STREAM from a local
// address the server takes its feed from, TAKETHIS in windows of up to 256
// articles or 8 MB, every article of a window acknowledged before the next.
class TakethisFeed {
public:
    // Empty, or why the feed could not start.
    std::string Open(const std::string& host, int port, const std::string& source) {
        if (!peer_.Connect(host, port, source))
            return "no connection to " + host + ":" + std::to_string(port) + " from " + source;
        std::string reply;
        if (peer_.Command("MODE STREAM", &reply) != 203)
            return "MODE STREAM: " + reply;
        return "";
    }
    // One article (CR LF lines, not dot-stuffed). Empty, or the first refusal.
    std::string Add(const std::string& messageID, std::string_view article) {
        batch_ += "TAKETHIS " + messageID + "\r\n" + DotStuffed(article);
        ++pending_;
        return pending_ >= 256 || batch_.size() >= (std::size_t{8} << 20) ? Flush() : "";
    }
    // The last window, then QUIT. Empty, or the first refusal.
    std::string Finish() {
        std::string error = Flush();
        peer_.Command("QUIT");
        return error;
    }

private:
    std::string Flush() {
        if (pending_ == 0)
            return "";
        if (!peer_.Send(batch_))
            return "the server closed the feed";
        batch_.clear();
        for (; pending_ > 0; --pending_)
            if (const std::string r = peer_.Line(); r.rfind("239", 0) != 0)
                return "TAKETHIS: " + (r.empty() ? std::string("the server closed the feed") : r);
        return "";
    }

    BareNntp peer_;
    std::string batch_;
    std::size_t pending_ = 0;
};

// GROUP and one XOVER of low-high on one connection, from the connection
// on: seconds (XoverSeconds from the first XOVER to the last line), lines
// and bytes. `batch` > 0: the range in XOVERs of that many articles with a
// GROUP before each, as the program asks for it; `ahead`: each batch's
// GROUP and XOVER sent as soon as the previous reply's status line came.
struct BareXover {
    double Seconds = 0, XoverSeconds = 0;
    std::int64_t Lines = 0, Bytes = 0;
    bool Ok = false;
};
inline BareXover BareXoverRun(const std::string& host, int port, const std::string& group, std::uint64_t low,
                              std::uint64_t high, std::uint64_t batch = 0, bool ahead = false) {
    BareXover r;
    const auto start = BenchClock::now();
    BareNntp c;
    if (!c.Connect(host, port) || c.Command("MODE READER") / 100 != 2 || c.Command("GROUP " + group) != 211)
        return r;
    const auto xover = BenchClock::now();
    const std::uint64_t step = batch > 0 ? batch : high - low + 1;
    const auto request = [&](std::uint64_t first) {
        return (batch > 0 ? "GROUP " + group + "\r\n" : std::string()) + "XOVER " + std::to_string(first) + "-" +
               std::to_string(std::min(high, first + step - 1)) + "\r\n";
    };
    const auto code = [&] {
        const std::string line = c.Line();
        return line.size() >= 3 ? std::atoi(line.substr(0, 3).c_str()) : 0;
    };
    bool sent = false;
    for (std::uint64_t first = low; first <= high; first += step) {
        if (!sent && !c.Send(request(first)))
            return r;
        if ((batch > 0 && code() != 211) || code() != 224)
            return r;
        sent = ahead && first + step <= high;
        if (sent && !c.Send(request(first + step)))
            return r;
        std::int64_t lines = 0;
        const std::int64_t bytes = c.Block(&lines);
        if (bytes < 0)
            return r;
        r.Bytes += bytes;
        r.Lines += lines;
    }
    const auto end = BenchClock::now();
    r.Seconds = std::chrono::duration<double>(end - start).count();
    r.XoverSeconds = std::chrono::duration<double>(end - xover).count();
    r.Ok = true;
    c.Command("QUIT");
    return r;
}

// Every article asked for by Message-ID (ARTICLE, one at a time on each of
// `connections` connections), nothing kept: seconds from the first
// connection to the last byte, bytes read; Ok only when every article came.
struct BareFetch {
    double Seconds = 0;
    std::int64_t Bytes = 0;
    bool Ok = false;
};
inline BareFetch BareArticleFetch(const std::string& host, int port, const std::vector<std::string>& messageIDs,
                                  int connections = 8) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> ok{true};
    const auto start = BenchClock::now();
    std::vector<std::thread> readers;
    for (int k = 0; k < connections; ++k)
        readers.emplace_back([&] {
            BareNntp c;
            if (!c.Connect(host, port) || c.Command("MODE READER") / 100 != 2) {
                ok = false;
                return;
            }
            for (std::size_t i = next++; i < messageIDs.size(); i = next++) {
                if (c.Command("ARTICLE " + messageIDs[i]) != 220) {
                    ok = false;
                    return;
                }
                const std::int64_t n = c.Block();
                if (n < 0) {
                    ok = false;
                    return;
                }
                bytes += n;
            }
            c.Command("QUIT");
        });
    for (auto& t : readers)
        t.join();
    BareFetch r;
    r.Seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    r.Bytes = bytes;
    r.Ok = ok;
    return r;
}

// A relay on a loopback port to a news server: what the client sends is
// read line by line, so that the time of its first connection, of the first
// command of each verb and of the last reply bytes to each verb are known.
class NntpRelay {
public:
    NntpRelay(std::string host, int port) : host_(std::move(host)), port_(port) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 64) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(listen_);
            listen_ = -1;
            return;
        }
        relayPort_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { AcceptLoop(); });
    }
    ~NntpRelay() {
        stop_ = true;
        if (listen_ >= 0)
            shutdown(listen_, SHUT_RDWR);
        if (accepter_.joinable())
            accepter_.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard<std::mutex> lock(m_);
            for (int fd : fds_)
                shutdown(fd, SHUT_RDWR);
            pumps.swap(pumps_);
        }
        for (auto& t : pumps)
            t.join();
        std::lock_guard<std::mutex> lock(m_);
        for (int fd : fds_)
            close(fd);
        if (listen_ >= 0)
            close(listen_);
    }
    bool Ok() const { return listen_ >= 0; }
    int Port() const { return relayPort_; }
    // Forgets what was seen so far.
    void Reset() {
        std::lock_guard<std::mutex> lock(m_);
        firstConnect_ = {};
        firstVerb_.clear();
        lastReply_.clear();
    }
    // When the first client connected since the last Reset; epoch when none did.
    BenchClock::time_point FirstConnect() const {
        std::lock_guard<std::mutex> lock(m_);
        return firstConnect_;
    }
    // When a client first sent a command of `verb` (upper case) since the last Reset.
    BenchClock::time_point FirstCommand(const std::string& verb) const { return Find(firstVerb_, verb); }
    // When the server's last reply bytes to a command of `verb` went to a
    // client (the verb of the client's last command before them).
    BenchClock::time_point LastReply(const std::string& verb) const { return Find(lastReply_, verb); }

private:
    using VerbTimes = std::vector<std::pair<std::string, BenchClock::time_point>>;
    BenchClock::time_point Find(const VerbTimes& times, const std::string& verb) const {
        std::lock_guard<std::mutex> lock(m_);
        for (const auto& [v, t] : times)
            if (v == verb)
                return t;
        return {};
    }

    void AcceptLoop() {
        while (!stop_) {
            const int client = accept(listen_, nullptr, nullptr);
            if (client < 0)
                return;
            const auto now = BenchClock::now();
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port_));
            inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
            const int one = 1;
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(server);
                close(client);
                continue;
            }
            std::lock_guard<std::mutex> lock(m_);
            if (firstConnect_ == BenchClock::time_point{})
                firstConnect_ = now;
            fds_.push_back(client);
            fds_.push_back(server);
            auto verb = std::make_shared<std::string>();
            pumps_.emplace_back([this, client, server, verb] { Commands(client, server, *verb); });
            pumps_.emplace_back([this, client, server, verb] { Replies(server, client, *verb); });
        }
    }
    // Client to server, noting each command's verb.
    void Commands(int from, int to, std::string& lastVerb) {
        std::vector<char> buf(1 << 16);
        std::string line;
        for (;;) {
            const ssize_t n = recv(from, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            const auto now = BenchClock::now();
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    if (line.size() < 64)
                        line += buf[i];
                    continue;
                }
                std::string verb = line.substr(0, line.find_first_of(" \r"));
                for (char& c : verb)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                line.clear();
                std::lock_guard<std::mutex> lock(m_);
                lastVerb = verb;
                bool seen = false;
                for (const auto& v : firstVerb_)
                    seen = seen || v.first == verb;
                if (!seen)
                    firstVerb_.emplace_back(verb, now);
            }
            if (!SendAll(to, buf.data(), static_cast<std::size_t>(n)))
                break;
        }
        shutdown(to, SHUT_WR);
    }
    // Server to client.
    void Replies(int from, int to, const std::string& lastVerb) {
        std::vector<char> buf(1 << 20);
        for (;;) {
            const ssize_t n = recv(from, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            if (!SendAll(to, buf.data(), static_cast<std::size_t>(n)))
                break;
            const auto now = BenchClock::now();
            std::lock_guard<std::mutex> lock(m_);
            bool seen = false;
            for (auto& [v, t] : lastReply_)
                if (v == lastVerb) {
                    t = now;
                    seen = true;
                }
            if (!seen)
                lastReply_.emplace_back(lastVerb, now);
        }
        shutdown(to, SHUT_WR);
    }
    static bool SendAll(int fd, const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }

    std::string host_;
    int port_ = 0, relayPort_ = 0, listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread accepter_;
    mutable std::mutex m_;
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
    BenchClock::time_point firstConnect_{};
    VerbTimes firstVerb_, lastReply_;
};

}  // namespace cvp::bench
