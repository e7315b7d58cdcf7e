#include "support/NntpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "support/Loopback.h"

namespace cvp::test {

// The server's records. Not file-local: the server's Impl, a member of the
// exported class, holds them.
namespace server_records {

struct Group {
    std::string Name;
    std::uint64_t Low = 0, High = 0;
    char Type = 'y';
    std::int64_t Created = 0;
    std::map<std::uint64_t, NntpTestArticle> Articles;
    // Each article's body as served (dot-stuffed), made once when it is
    // added, so that a fetch costs the server a copy and no scan.
    std::map<std::uint64_t, std::string> StuffedBodies;
};

struct OverrideEntry {
    std::string Prefix, Reply;
    int Times;
    int Skip;  // matching commands answered as usual first
};

struct FaultEntry {
    std::string Prefix;
    NntpTestServer::Fault Kind;
    std::size_t Bytes;
    int DelayMs;
    std::string Head, Unit, Tail;  // Endless
};

}  // namespace server_records
using server_records::FaultEntry;
using server_records::Group;
using server_records::OverrideEntry;

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The Message-ID header of a posted article (CRLF lines); "" without one.
std::string PostedMessageID(const std::string& article) {
    for (std::size_t at = 0; at < article.size();) {
        const std::size_t end = article.find("\r\n", at);
        const std::string line = article.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.empty())
            break;
        if (StartsWith(Upper(line), "MESSAGE-ID:")) {
            std::string id = line.substr(11);
            id.erase(0, id.find_first_not_of(" \t"));
            id.erase(id.find_last_not_of(" \t") + 1);
            return id;
        }
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return {};
}

int Listen(std::uint16_t& port) { return ListenOnLoopback(port, "test server"); }

// Appends text with a '.' doubled at each line start; whole lines at a time,
// so that a large overview block costs little.
void AppendDotStuffed(std::string& out, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        if (text[at] == '.') out += '.';
        out.append(text.data() + at, end - at);
        at = end;
    }
}

std::string DotStuff(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendDotStuffed(out, text);
    return out;
}

std::string Compress(const std::string& text, int level) {
    uLongf len = compressBound(text.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(text.data()), text.size(),
              level);
    out.resize(len);
    return out;
}

std::string HeadOf(const NntpTestArticle& a, const std::string& group) {
    std::string h = "From: " + a.From + "\r\nSubject: " + a.Subject + "\r\nDate: " + a.Date +
                    "\r\nMessage-ID: " + a.MessageID + "\r\nNewsgroups: " + group + "\r\n";
    if (!a.References.empty()) h += "References: " + a.References + "\r\n";
    if (!a.Xref.empty()) h += "Xref: " + a.Xref + "\r\n";
    h += a.ExtraHeaders;
    return h;
}

std::string OverviewOf(const NntpTestArticle& a, const std::string& group) {
    if (!a.Overview.empty()) return a.Overview;
    std::size_t bytes = HeadOf(a, group).size() + 2 + a.Body.size();
    std::size_t lines = static_cast<std::size_t>(std::count(a.Body.begin(), a.Body.end(), '\n'));
    std::string l = std::to_string(a.Number) + "\t" + a.Subject + "\t" + a.From + "\t" + a.Date + "\t" +
                    a.MessageID + "\t" + a.References + "\t" + std::to_string(bytes) + "\t" + std::to_string(lines);
    if (!a.Xref.empty()) l += "\tXref: " + a.Xref;
    return l;
}

SSL_CTX* MakeServerContext(const std::string& cert, const std::string& key) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("test server: cannot load the TLS certificate " + cert);
    return ctx;
}

}  // namespace

struct NntpTestServer::Impl {
    mutable std::mutex mutex;
    Options options;
    SSL_CTX* ctx = nullptr;
    std::map<std::string, Group> groups;
    std::map<std::string, std::string> aliases;
    std::string greeting = "200 Corvane test server ready, posting allowed";
    bool modeReaderRefused = false;
    std::string user, password;
    AuthMode auth = AuthMode::None;
    int askCode = 480;
    bool userOnly = false;
    bool overviewFmt = true;
    int compressLevel = 6;
    bool compressLists = false;
    std::string postReply = "240 Article posted";
    bool cacheOverview = false;
    std::map<std::string, std::string> overviewReplies;
    std::vector<OverrideEntry> overrides;
    std::vector<FaultEntry> faults;
    std::atomic<unsigned> clears{0};  // ClearFaults calls: a delayed reply goes out
    std::vector<std::string> commands;
    std::vector<std::string> posted;
    std::set<std::string> postedIDs;
    std::string socksUser, socksHost;
    std::mutex sessionsMutex;
    std::vector<std::thread> threads;
    std::vector<int> fds;
};

struct NntpTestServer::Session {
    NntpTestServer& srv;
    int fd;
    SSL* ssl = nullptr;
    std::string in;
    bool authed = false;
    bool compress = false;
    std::string pendingUser;
    std::string group;
    std::uint64_t current = 0;
    std::string held{};  // the tail of a HoldTail reply

    // Reads up to n bytes; 0 at end or stop.
    std::size_t Recv(char* p, std::size_t n) {
        for (;;) {
            if (srv.stop_) return 0;
            if (!(ssl && SSL_pending(ssl) > 0)) {
                pollfd pf{fd, POLLIN, 0};
                int r = ::poll(&pf, 1, 50);
                if (r == 0) continue;
                if (r < 0) return 0;
            }
            if (ssl) {
                int r = SSL_read(ssl, p, static_cast<int>(n));
                if (r > 0) return static_cast<std::size_t>(r);
                int err = SSL_get_error(ssl, r);
                if (err == SSL_ERROR_WANT_READ) continue;
                return 0;
            }
            ssize_t r = ::recv(fd, p, n, 0);
            if (r > 0) return static_cast<std::size_t>(r);
            return 0;
        }
    }
    bool ReadLine(std::string& line) {
        for (;;) {
            std::size_t nl = in.find('\n');
            if (nl != std::string::npos) {
                line = in.substr(0, nl);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                in.erase(0, nl + 1);
                return true;
            }
            char buf[65536];
            std::size_t n = Recv(buf, sizeof buf);
            if (n == 0) return false;
            in.append(buf, n);
        }
    }
    bool SendRaw(const char* p, std::size_t n) {
        while (n > 0) {
            if (ssl) {
                int r = SSL_write(ssl, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
                if (r <= 0) return false;
                p += r;
                n -= static_cast<std::size_t>(r);
            } else {
                ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
                if (r <= 0) return false;
                p += r;
                n -= static_cast<std::size_t>(r);
            }
        }
        return true;
    }
    // Sends a reply, applying a fault; false when the session must end.
    bool Send(const std::string& reply, const FaultEntry* fault) {
        if (!fault) return SendRaw(reply.data(), reply.size());
        switch (fault->Kind) {
            case Fault::Stall: {
                char c;
                while (Recv(&c, 1) > 0) {
                }
                return false;
            }
            case Fault::Drop:
                SendRaw(reply.data(), std::min(fault->Bytes, reply.size()));
                return false;
            case Fault::Delay: {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault->DelayMs);
                const unsigned clears = srv.impl_->clears.load();
                while (!srv.stop_ && srv.impl_->clears.load() == clears && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return SendRaw(reply.data(), reply.size());
            }
            case Fault::HoldTail: {
                const std::size_t head = reply.size() - std::min(fault->Bytes, reply.size());
                held.assign(reply, head);
                return SendRaw(reply.data(), head);
            }
            case Fault::Trickle: {
                std::size_t step = std::max<std::size_t>(fault->Bytes, 1);
                for (std::size_t at = 0; at < reply.size(); at += step) {
                    if (srv.stop_ || !SendRaw(reply.data() + at, std::min(step, reply.size() - at))) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(fault->DelayMs));
                }
                return true;
            }
            case Fault::Endless: {
                if (!SendRaw(fault->Head.data(), fault->Head.size())) return false;
                if (fault->Unit.empty()) return false;
                if (fault->DelayMs > 0) {
                    // A trickle: one unit at a time.
                    for (std::size_t sent = 0; fault->Bytes == 0 || sent < fault->Bytes; sent += fault->Unit.size()) {
                        if (srv.stop_ || !SendRaw(fault->Unit.data(), fault->Unit.size()))
                            return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(fault->DelayMs));
                    }
                    return SendRaw(fault->Tail.data(), fault->Tail.size());
                }
                std::string chunk;
                while (chunk.size() < 65536) chunk += fault->Unit;
                std::size_t sent = 0;
                while (fault->Bytes == 0 || sent < fault->Bytes) {
                    std::size_t n = chunk.size();
                    if (fault->Bytes) n = std::min(n, fault->Bytes - sent);
                    if (srv.stop_ || !SendRaw(chunk.data(), n)) return false;
                    sent += n;
                }
                return SendRaw(fault->Tail.data(), fault->Tail.size());
            }
            case Fault::None: break;
        }
        return SendRaw(reply.data(), reply.size());
    }
    std::string Block(const std::string& status, const std::vector<std::string>& lines, bool compressible, int level) {
        std::size_t total = 0;
        for (const auto& l : lines) total += l.size() + 2;
        if (compressible) {
            std::string text;
            text.reserve(total);
            for (const auto& l : lines) text.append(l).append("\r\n");
            return status + " [COMPRESS=GZIP]\r\n" + Compress(text, level) + ".\r\n";
        }
        std::string out;
        out.reserve(status.size() + total + total / 32 + 8);
        out.append(status).append("\r\n");
        for (const auto& l : lines) {
            AppendDotStuffed(out, l);
            out.append("\r\n");
        }
        out.append(".\r\n");
        return out;
    }
    std::string Handle(const std::string& line, bool& quit);
};

std::string NntpTestServer::Session::Handle(const std::string& line, bool& quit) {
    Impl& s = *srv.impl_;
    std::lock_guard lock(s.mutex);
    const std::string up = Upper(line);
    std::string arg;
    std::size_t sp = line.find(' ');
    if (sp != std::string::npos) arg = line.substr(sp + 1);
    const std::string verb = Upper(line.substr(0, sp));

    if (verb == "QUIT") {
        quit = true;
        return "205 closing connection\r\n";
    }
    if (StartsWith(up, "MODE READER")) {
        if (s.modeReaderRefused) return "502 reader mode not available\r\n";
        if (s.auth == AuthMode::Always && !authed) return std::to_string(s.askCode) + " authentication required\r\n";
        return "200 reader mode, posting allowed\r\n";
    }
    if (StartsWith(up, "AUTHINFO ") && authed) return "502 command unavailable\r\n";
    if (StartsWith(up, "AUTHINFO USER ")) {
        pendingUser = line.substr(14);
        if (s.userOnly && pendingUser == s.user) {
            authed = true;
            return "281 authentication accepted\r\n";
        }
        return "381 password required\r\n";
    }
    if (StartsWith(up, "AUTHINFO PASS ")) {
        if (pendingUser.empty()) return "482 authentication commands issued out of sequence\r\n";
        if (pendingUser == s.user && line.substr(14) == s.password) {
            authed = true;
            return "281 authentication accepted\r\n";
        }
        return "481 authentication failed\r\n";
    }
    if (s.auth == AuthMode::Always && !authed) return std::to_string(s.askCode) + " authentication required\r\n";
    if (verb == "GROUP") {
        if (s.auth == AuthMode::OnGroup && !authed) return std::to_string(s.askCode) + " authentication required\r\n";
        auto it = s.groups.find(arg);
        if (it == s.groups.end()) return "411 no such group\r\n";
        group = arg;
        const Group& g = it->second;
        current = g.Low;
        return "211 " + std::to_string(g.Articles.size()) + " " + std::to_string(g.Low) + " " +
               std::to_string(g.High) + " " + g.Name + "\r\n";
    }
    if (StartsWith(up, "XFEATURE COMPRESS GZIP")) {
        compress = true;
        return "290 feature enabled\r\n";
    }
    if (StartsWith(up, "LIST OVERVIEW.FMT")) {
        if (!s.overviewFmt) return "503 program error, function not performed\r\n";
        return Block("215 Order of fields in overview database.",
                     {"Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:", "Xref:full"},
                     false, 0);
    }
    if (verb == "LIST" && arg.empty()) {
        std::vector<std::string> lines;
        for (const auto& [name, g] : s.groups)
            lines.push_back(name + " " + std::to_string(g.High) + " " + std::to_string(g.Low) + " " + g.Type);
        return Block("215 list of newsgroups follows", lines, compress && s.compressLists, s.compressLevel);
    }
    if (verb == "NEWGROUPS") {
        // yymmdd hhmmss, read as UTC.
        struct tm t{};
        std::int64_t since = 0;
        if (strptime(arg.c_str(), "%y%m%d %H%M%S", &t)) since = timegm(&t);
        std::vector<std::string> lines;
        for (const auto& [name, g] : s.groups)
            if (g.Created >= since && g.Created > 0)
                lines.push_back(name + " " + std::to_string(g.High) + " " + std::to_string(g.Low) + " " + g.Type);
        return Block("231 list of new newsgroups follows", lines, compress && s.compressLists, s.compressLevel);
    }
    if (verb == "XOVER") {
        if (group.empty()) return "412 no newsgroup selected\r\n";
        const Group& g = s.groups[group];
        std::uint64_t lo = current, hi = current;
        if (!arg.empty()) {
            std::size_t dash = arg.find('-');
            lo = std::strtoull(arg.c_str(), nullptr, 10);
            hi = dash == std::string::npos ? lo
                 : dash + 1 < arg.size()   ? std::strtoull(arg.c_str() + dash + 1, nullptr, 10)
                                           : UINT64_MAX;
        }
        const std::string cacheKey = group + " " + std::to_string(lo) + "-" + std::to_string(hi);
        if (s.cacheOverview && !compress)
            if (auto kept = s.overviewReplies.find(cacheKey); kept != s.overviewReplies.end()) return kept->second;
        std::vector<std::string> lines;
        for (auto it = g.Articles.lower_bound(lo); it != g.Articles.end() && it->first <= hi; ++it)
            lines.push_back(OverviewOf(it->second, group));
        if (lines.empty()) return "420 no articles in that range\r\n";
        std::string reply = Block("224 overview information follows", lines, compress, s.compressLevel);
        if (s.cacheOverview && !compress) s.overviewReplies[cacheKey] = reply;
        return reply;
    }
    auto findById = [&](std::string id, std::string& inGroup) -> const NntpTestArticle* {
        if (auto al = s.aliases.find(id); al != s.aliases.end()) id = al->second;
        for (const auto& [name, g] : s.groups)
            for (const auto& [n, a] : g.Articles)
                if (a.MessageID == id) {
                    inGroup = name;
                    return &a;
                }
        return nullptr;
    };
    if (verb == "STAT" && !arg.empty() && arg[0] == '<') {
        // By Message-ID only: the articles added and those posted.
        std::string inGroup = group;
        if (s.postedIDs.count(arg) == 0 && !findById(arg, inGroup))
            return "430 no such article\r\n";
        return "223 0 " + arg + " status\r\n";
    }
    if (verb == "ARTICLE" || verb == "HEAD") {
        const NntpTestArticle* a = nullptr;
        std::string inGroup = group;
        if (!arg.empty() && arg[0] == '<') {
            a = findById(arg, inGroup);
            if (!a) return "430 no such article\r\n";
        } else {
            if (group.empty()) return "412 no newsgroup selected\r\n";
            const Group& g = s.groups[group];
            std::uint64_t n = arg.empty() ? current : std::strtoull(arg.c_str(), nullptr, 10);
            auto it = g.Articles.find(n);
            if (it == g.Articles.end()) return "423 no article with that number\r\n";
            a = &it->second;
            current = n;
        }
        std::string number = arg.empty() || arg[0] == '<' ? "0" : std::to_string(a->Number);
        if (verb == "HEAD") return "221 " + number + " " + a->MessageID + " head\r\n" + DotStuff(HeadOf(*a, inGroup)) + ".\r\n";
        // The head ends with a line end, so the body is stuffed on its own.
        const std::string& body = s.groups[inGroup].StuffedBodies[a->Number];
        const std::string head = "220 " + number + " " + a->MessageID + " article\r\n" + DotStuff(HeadOf(*a, inGroup));
        std::string reply;
        reply.reserve(head.size() + body.size() + 5);
        reply.append(head).append("\r\n").append(body).append(".\r\n");
        return reply;
    }
    if (verb == "POST") return "";  // handled by the session loop
    return "500 command not recognized\r\n";
}

NntpTestServer::NntpTestServer() : NntpTestServer(Options{}) {}

NntpTestServer::NntpTestServer(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    if (options.Tls) impl_->ctx = MakeServerContext(options.CertFile, options.KeyFile);
    listenFd_ = Listen(port_);
    if (options.Socks4aFront) socksFd_ = Listen(socksPort_);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe");
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

NntpTestServer::~NntpTestServer() {
    stop_ = true;
    [[maybe_unused]] ssize_t w = ::write(wakePipe_[1], "x", 1);
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        std::lock_guard lock(impl_->sessionsMutex);
        for (int fd : impl_->fds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : impl_->threads) t.join();
    ::close(listenFd_);
    if (socksFd_ >= 0) ::close(socksFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    if (impl_->ctx) SSL_CTX_free(impl_->ctx);
}

void NntpTestServer::AcceptLoop() {
    while (!stop_) {
        pollfd p[3] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {socksFd_, POLLIN, 0}};
        int n = ::poll(p, socksFd_ >= 0 ? 3 : 2, -1);
        if (n <= 0 || stop_) continue;
        for (int i : {0, 2}) {
            if (i == 2 && socksFd_ < 0) continue;
            if (!(p[i].revents & POLLIN)) continue;
            int fd = ::accept4(p[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            std::lock_guard lock(impl_->sessionsMutex);
            impl_->fds.push_back(fd);
            impl_->threads.emplace_back([this, fd, i] { Serve(fd, i == 2); });
        }
    }
}

void NntpTestServer::Serve(int fd, bool viaSocks) {
    // TLS writes to a client that went away must not end the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Session ses{*this, fd, nullptr, {}, false, false, {}, {}, 0};
    auto finish = [&] {
        if (ses.ssl) SSL_free(ses.ssl);
        {
            std::lock_guard lock(impl_->sessionsMutex);
            impl_->fds.erase(std::remove(impl_->fds.begin(), impl_->fds.end(), fd), impl_->fds.end());
        }
        ::close(fd);
    };
    if (viaSocks) {
        // SOCKS4 / 4A: VN CD DSTPORT DSTIP USERID 0 [HOST 0]
        auto need = [&](std::size_t n) {
            while (ses.in.size() < n) {
                char buf[512];
                std::size_t got = ses.Recv(buf, sizeof buf);
                if (got == 0) return false;
                ses.in.append(buf, got);
            }
            return true;
        };
        if (!need(9)) return finish();
        std::size_t userEnd;
        while ((userEnd = ses.in.find('\0', 8)) == std::string::npos)
            if (!need(ses.in.size() + 1)) return finish();
        const auto* b = reinterpret_cast<const unsigned char*>(ses.in.data());
        std::uint16_t port = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
        std::string host;
        std::size_t end = userEnd + 1;
        if (b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] != 0) {
            std::size_t hostEnd;
            while ((hostEnd = ses.in.find('\0', userEnd + 1)) == std::string::npos)
                if (!need(ses.in.size() + 1)) return finish();
            host = ses.in.substr(userEnd + 1, hostEnd - userEnd - 1);
            end = hostEnd + 1;
        } else {
            char ip[32];
            std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", b[4], b[5], b[6], b[7]);
            host = ip;
        }
        {
            std::lock_guard lock(impl_->mutex);
            impl_->socksUser = ses.in.substr(8, userEnd - 8);
            impl_->socksHost = host;
        }
        const bool ok = b[0] == 4 && b[1] == 1 && port == port_ && (host == "127.0.0.1" || host == "localhost");
        ses.in.erase(0, end);
        if (impl_->options.SocksReplyDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(impl_->options.SocksReplyDelayMs));
        const char reply[8] = {0, static_cast<char>(ok ? 0x5A : 0x5B), 0, 0, 0, 0, 0, 0};
        ses.SendRaw(reply, 8);
        if (!ok) return finish();
    }
    if (impl_->ctx) {
        ses.ssl = SSL_new(impl_->ctx);
        SSL_set_fd(ses.ssl, fd);
        if (SSL_accept(ses.ssl) != 1) {
            ERR_clear_error();
            return finish();
        }
    }
    auto takeScript = [&](const std::string& up, std::string& reply, FaultEntry& fault) {
        std::lock_guard lock(impl_->mutex);
        bool haveFault = false;
        for (auto& f : impl_->faults)
            if (StartsWith(up, f.Prefix)) {
                fault = f;
                haveFault = true;
                break;
            }
        for (auto it = impl_->overrides.begin(); it != impl_->overrides.end(); ++it)
            if (StartsWith(up, it->Prefix)) {
                if (it->Skip > 0) {
                    --it->Skip;
                    break;
                }
                reply = it->Reply;
                if (it->Times > 0 && --it->Times == 0) impl_->overrides.erase(it);
                break;
            }
        return haveFault;
    };
    std::string greeting;
    {
        std::lock_guard lock(impl_->mutex);
        greeting = impl_->greeting + "\r\n";
    }
    FaultEntry fault{};
    std::string canned;
    bool hasFault = takeScript("GREETING", canned, fault);
    if (!canned.empty()) greeting = canned;
    if (!ses.Send(greeting, hasFault ? &fault : nullptr)) return finish();
    if (greeting.compare(0, 3, "400") == 0 || greeting.compare(0, 3, "502") == 0) return finish();
    std::string line;
    while (!stop_ && ses.ReadLine(line)) {
        if (!ses.held.empty()) {
            // The tail held back follows the command that came after it.
            if (!ses.SendRaw(ses.held.data(), ses.held.size()))
                break;
            ses.held.clear();
        }
        {
            std::lock_guard lock(impl_->mutex);
            impl_->commands.push_back(line);
        }
        const std::string up = Upper(line);
        std::string reply;
        fault = {};
        hasFault = takeScript(up, reply, fault);
        bool quit = false;
        if (reply.empty()) {
            if (Upper(line.substr(0, line.find(' '))) == "POST") {
                std::string postReply;
                {
                    std::lock_guard lock(impl_->mutex);
                    postReply = impl_->postReply;
                }
                if (postReply.compare(0, 3, "440") == 0) {
                    reply = postReply + "\r\n";
                } else {
                    if (!ses.Send("340 send article\r\n", nullptr)) break;
                    std::string article, l;
                    bool complete = false;
                    while (ses.ReadLine(l)) {
                        if (l == ".") {
                            complete = true;
                            break;
                        }
                        if (!l.empty() && l[0] == '.') l.erase(0, 1);
                        article += l + "\r\n";
                    }
                    if (!complete) break;
                    // As INN: an article whose Message-ID the server has is
                    // refused; one the reply refuses is not kept.
                    const std::string id = PostedMessageID(article);
                    std::lock_guard lock(impl_->mutex);
                    if (!id.empty() && impl_->postedIDs.count(id) != 0) {
                        reply = "441 435 Duplicate\r\n";
                    } else {
                        if (postReply.compare(0, 1, "2") == 0) {
                            if (!id.empty())
                                impl_->postedIDs.insert(id);
                            impl_->posted.push_back(article);
                        }
                        reply = postReply + "\r\n";
                    }
                }
            } else {
                reply = ses.Handle(line, quit);
            }
        }
        if (!ses.Send(reply, hasFault ? &fault : nullptr) || quit) break;
    }
    finish();
}

void NntpTestServer::AddGroup(const std::string& name, std::uint64_t low, std::uint64_t high, char type,
                              std::int64_t createdUnix) {
    std::lock_guard lock(impl_->mutex);
    Group& g = impl_->groups[name];
    g.Name = name;
    g.Low = low;
    g.High = high;
    g.Type = type;
    g.Created = createdUnix;
}

void NntpTestServer::AddArticle(const std::string& group, NntpTestArticle article) {
    std::lock_guard lock(impl_->mutex);
    Group& g = impl_->groups[group];
    g.Name = group;
    if (g.Articles.empty() && g.Low == 0 && g.High == 0) g.Low = g.High = article.Number;
    g.Low = std::min(g.Low, article.Number);
    g.High = std::max(g.High, article.Number);
    g.StuffedBodies[article.Number] = DotStuff(article.Body);
    g.Articles[article.Number] = std::move(article);
}

void NntpTestServer::SetArticleAlias(const std::string& requestedID, const std::string& servedID) {
    std::lock_guard lock(impl_->mutex);
    impl_->aliases[requestedID] = servedID;
}

void NntpTestServer::SetGreeting(const std::string& line) {
    std::lock_guard lock(impl_->mutex);
    impl_->greeting = line;
}

void NntpTestServer::SetModeReaderRefused(bool refused) {
    std::lock_guard lock(impl_->mutex);
    impl_->modeReaderRefused = refused;
}

void NntpTestServer::RequireAuth(const std::string& user, const std::string& password, AuthMode mode, int askCode,
                                 bool userOnly) {
    std::lock_guard lock(impl_->mutex);
    impl_->user = user;
    impl_->password = password;
    impl_->auth = mode;
    impl_->askCode = askCode;
    impl_->userOnly = userOnly;
}

void NntpTestServer::SetOverviewFormat(bool present) {
    std::lock_guard lock(impl_->mutex);
    impl_->overviewFmt = present;
}

void NntpTestServer::SetCompression(int level, bool lists) {
    std::lock_guard lock(impl_->mutex);
    impl_->compressLevel = level;
    impl_->compressLists = lists;
}

void NntpTestServer::CacheOverviewReplies(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->cacheOverview = on;
    if (!on) impl_->overviewReplies.clear();
}

void NntpTestServer::SetPostReply(const std::string& line) {
    std::lock_guard lock(impl_->mutex);
    impl_->postReply = line;
}

void NntpTestServer::Override(const std::string& prefix, const std::string& rawReply, int times, int skip) {
    std::lock_guard lock(impl_->mutex);
    impl_->overrides.push_back({Upper(prefix), rawReply, times, skip});
}

void NntpTestServer::SetFault(const std::string& prefix, Fault fault, std::size_t bytes, int delayMs) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.push_back({Upper(prefix), fault, bytes, delayMs, {}, {}, {}});
}

void NntpTestServer::SetEndless(const std::string& prefix, const std::string& head, const std::string& unit,
                                std::size_t limit, const std::string& tail, int unitDelayMs) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.push_back({Upper(prefix), Fault::Endless, limit, unitDelayMs, head, unit, tail});
}

void NntpTestServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
    ++impl_->clears;
}

void NntpTestServer::DropSessions() {
    std::lock_guard lock(impl_->sessionsMutex);
    for (int fd : impl_->fds)
        ::shutdown(fd, SHUT_RDWR);
}

void NntpTestServer::Stop() {
    if (stopped_)
        return;
    stop_ = true;
    [[maybe_unused]] ssize_t w = ::write(wakePipe_[1], "x", 1);
    acceptThread_.join();
    char c;
    [[maybe_unused]] ssize_t r = ::read(wakePipe_[0], &c, 1);
    ::close(listenFd_);
    listenFd_ = ReserveOnLoopback(port_, "test server");
    stopped_ = true;
    DropSessions();
}

void NntpTestServer::Start() {
    if (!stopped_)
        return;
    ::close(listenFd_);
    listenFd_ = Listen(port_);
    stopped_ = false;
    stop_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

std::vector<std::string> NntpTestServer::Commands() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->commands;
}

std::vector<std::string> NntpTestServer::PostedArticles() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->posted;
}

std::string NntpTestServer::LastSocksUser() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->socksUser;
}

std::string NntpTestServer::LastSocksHost() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->socksHost;
}

}  // namespace cvp::test
