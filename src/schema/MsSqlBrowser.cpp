/*
 * Finds SQL Server instances on the network by sending one question over UDP and gathering replies
 * until a deadline passes. ListAvailableSQLServers owns the socket, the wait and the merged list,
 * and hands each datagram to ParseSqlBrowserReply, which cuts it into names and keeps no state.
 * PlainName filters the names in between, so text from the network reaches the result only when it
 * fits a connection string's server field.
 */
#include "schema/MsSqlBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace cvp {

namespace {
constexpr std::size_t kMaxServers = 1000;

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A name as it may stand in the server field: printable, no separators of
// the connection string.
bool PlainName(const std::string& s) {
    // The lower bound of 32 also refuses the blank. The backslash is refused because the parser
    // itself puts one between host and instance.
    if (s.empty() || s.size() > 255) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && c != ';' && c != '{' && c != '}' && c != '=' && c != '\\';
    });
}
}  // namespace

std::vector<std::string> ParseSqlBrowserReply(const std::string& datagram) {
    std::vector<std::string> out;
    if (datagram.size() < 3 || static_cast<unsigned char>(datagram[0]) != 0x05) return out;
    // The length comes low byte first: 0x10 0x01 reads as 16 + 256 = 272. The unsigned casts keep
    // bytes from 0x80 up from turning negative.
    const std::size_t len = static_cast<unsigned char>(datagram[1]) | (static_cast<unsigned char>(datagram[2]) << 8);
    const std::string body = datagram.substr(3, std::min(len, datagram.size() - 3));
    // Instances are separated by ";;"; each is key;value pairs.
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find(";;", pos);
        if (end == std::string::npos) end = body.size();
        const std::string block = body.substr(pos, end - pos);
        pos = end + 2;
        std::vector<std::string> f;
        // Running while p equals the size keeps an empty last field, so "InstanceName;" still
        // gives a key and an empty value.
        for (std::size_t p = 0; p <= block.size();) {
            std::size_t semi = block.find(';', p);
            if (semi == std::string::npos) semi = block.size();
            f.push_back(block.substr(p, semi - p));
            p = semi + 1;
        }
        std::string server, instance;
        for (std::size_t i = 0; i + 1 < f.size(); i += 2) {
            if (f[i] == "ServerName") server = f[i + 1];
            else if (f[i] == "InstanceName") instance = f[i + 1];
        }
        if (!PlainName(server)) continue;
        if (instance.empty() || Upper(instance) == "MSSQLSERVER") {
            out.push_back(server);
        } else if (PlainName(instance)) {
            out.push_back(server + "\\" + instance);
        }
    }
    return out;
}

std::vector<std::string> ListAvailableSQLServers(const SqlBrowseOptions& options) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("No socket for the SQL Server Browser question");
    // Closes the socket on every way out, including the throws below for a bad address or a failed
    // send.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    if (::inet_pton(AF_INET, options.address.c_str(), &to.sin_addr) != 1)
        throw std::runtime_error("Not an IPv4 address: " + options.address);
    const char question = 0x02;
    if (::sendto(fd, &question, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 1)
        throw std::runtime_error("The SQL Server Browser question could not be sent");

    std::vector<std::string> servers;
    // One deadline covers the whole collection; each poll waits only for what is left, so a steady
    // flow of replies cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.collectMilliseconds);
    std::string buf(65536, '\0');
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || servers.size() >= kMaxServers) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout and a poll error both end the collection, and the names gathered so far are
        // returned.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) continue;
        for (const std::string& s : ParseSqlBrowserReply(buf.substr(0, static_cast<std::size_t>(n))))
            if (servers.size() < kMaxServers && std::find(servers.begin(), servers.end(), s) == servers.end())
                servers.push_back(s);
    }
    return servers;
}

}  // namespace cvp
