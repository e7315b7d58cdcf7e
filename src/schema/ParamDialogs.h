#pragma once
#include <cstdint>
#include <string>

namespace cvp {

// The fields of the MariaDB ("MySQL") connection dialog, in plain text.
struct MySqlParamFields {
    std::string host = "Localhost";
    std::string port = "3306";
    std::string login = "root";
    std::string password;
    std::string catalog = "corvane";
    bool focusPassword = false;
};

// The fields of the SQL Server connection dialog.
struct MsSqlParamFields {
    std::string server = "Localhost";
    std::string catalog = "Corvane";
    bool windowsAuthentication = true;
    std::string userID;
    std::string password;
    std::string uncBatchPath;  // in: the edit's text; out: the checked path
    int provider = 0;          // 0 OLE DB (default), 1 SQL Native Client 2005, 2 2008/2008R2
};

// Recommended minimums of the MySQL memory advice.
inline constexpr std::int64_t kKeyBufferMinimum = 18000000;
inline constexpr std::int64_t kSortBufferMinimum = 8000000;
inline constexpr std::int64_t kMaxPacketMinimum = 16000000;

// The connection parameter dialogs as the start-up connection and the
// storage window use them. The shell implements them with Qt windows;
// tests answer them from a script.
class ParamDialogs {
public:
    virtual ~ParamDialogs() = default;
    // True on OK, with the fields as the user left them.
    virtual bool GetMySQLParam(MySqlParamFields& fields) = 0;
    virtual bool GetMSSQLParameters(MsSqlParamFields& fields) = 0;
    // The memory advice (its result is not used).
    virtual void MySQLHelp(std::int64_t keyBufferSize, std::int64_t sortBufferSize, std::int64_t maxAllowedPacket) = 0;
};

}  // namespace cvp
