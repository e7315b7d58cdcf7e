#pragma once
#include <string>
#include <vector>

namespace cvp {

// Where and how long the SQL Server Browser question is asked.
struct SqlBrowseOptions {
    std::string address = "255.255.255.255";  // the local network's broadcast
    unsigned short port = 1434;
    int collectMilliseconds = 2000;
};

// The SQL Server instances that answer the SQL Server Browser broadcast
// (one byte 0x02 to UDP port 1434), each as "host" for the default
// instance or "host\instance", in the order they answered, without
// repeats. Replies are bounded (size, count); a malformed one is skipped.
// Throws std::runtime_error when no socket can be opened.
std::vector<std::string> ListAvailableSQLServers(const SqlBrowseOptions& options = {});

// The instances of one reply ("ServerName;H;InstanceName;I;...;;" blocks,
// after the reply header 0x05 and its 16-bit length).
std::vector<std::string> ParseSqlBrowserReply(const std::string& datagram);

}  // namespace cvp
