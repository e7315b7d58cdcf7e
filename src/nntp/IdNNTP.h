#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "nntp/TcpConnection.h"

namespace cvp {

// One server reply: the code and the reply lines without their first four
// characters (the code and the blank or dash).
struct TIdRFCReply {
    int NumericCode = 0;
    std::vector<std::string> Text;
    // Text[0], or "(no additional information)" when there is none.
    std::string FirstLine() const { return Text.empty() || Text[0].empty() ? "(no additional information)" : Text[0]; }
};

class EIdNNTPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A reply outside the expected codes.
class EIdProtocolReplyError : public EIdNNTPException {
public:
    EIdProtocolReplyError(int code, const std::string& text) : EIdNNTPException(text), Code(code) {}
    int Code;
};
class EIdNNTPConnectionRefused : public EIdProtocolReplyError {
public:
    EIdNNTPConnectionRefused() : EIdProtocolReplyError(502, "Connection explicitly refused by NNTP server.") {}
};
class EIdNNTPNoOnNewsgroupList : public EIdNNTPException {
public:
    EIdNNTPNoOnNewsgroupList() : EIdNNTPException("No OnNewsgroupList event has been defined.") {}
};
class EIdNNTPNoOnNewGroupsList : public EIdNNTPException {
public:
    EIdNNTPNoOnNewGroupsList() : EIdNNTPException("No OnNewGroupsList event has been defined.") {}
};
// A compressed block that does not inflate (the connection has been dropped).
class EIdDecompressionError : public EIdNNTPException {
public:
    using EIdNNTPException::EIdNNTPException;
};
// An argument that cannot be sent safely (not one printable token).
class EIdNNTPBadArgument : public EIdNNTPException {
public:
    using EIdNNTPException::EIdNNTPException;
};

enum class TModeType : std::uint8_t { mtStream, mtIHAVE, mtReader };

using TEventNewsgroupList = std::function<void(std::string_view group, std::uint64_t low, std::uint64_t high,
                                               std::string_view type, bool& canContinue)>;
// Receives one line of a multi-line block (valid only during the call).
using TLineSink = std::function<void(std::string_view line)>;

// A header block: name and value pairs, names matched without regard to case.
struct TIdMessage {
    std::vector<std::pair<std::string, std::string>> Headers;
    void Clear() { Headers.clear(); }
    // The first header of that name; nullptr when absent.
    const std::string* Find(std::string_view name) const;
    std::string Value(std::string_view name) const {
        const std::string* v = Find(name);
        return v ? *v : std::string();
    }
};

// The NNTP client of one worker connection.
class TIdNNTP {
public:
    TIdNNTP() = default;

    TModeType Mode = TModeType::mtReader;
    std::string Host;
    int Port = 119;
    std::string Username;
    std::string Password;
    TSocksInfo Socks;      // svNoSocks: direct
    bool UseTLS = false;
    std::string CAFile;

    // Read time-out in ms (one that is not positive gives the default: a
    // stalled server must always end in an error); line length cap (0: none).
    void SetReadTimeout(int ms) { conn_.ReadTimeoutMs = ms > 0 ? ms : TcpConnection::kDefaultReadTimeoutMs; }
    int ReadTimeout() const { return conn_.ReadTimeoutMs; }
    void SetMaxLineLength(std::size_t n) { conn_.MaxLineLength = n; }
    // Upper bound of the inflated size of one compressed block.
    std::size_t MaxInflatedBytes = std::size_t(1) << 30;
    // Upper bound of one article.
    std::size_t MaxArticleBytes = std::size_t(1) << 30;

    TEventNewsgroupList OnNewsgroupList;
    TEventNewsgroupList OnNewGroupsList;
    std::function<void()> OnDisconnected;
    // Work events of the connection (mode, position since work began, bytes of this chunk).
    void SetOnWork(std::function<void(TWorkMode, std::int64_t, std::int64_t)> fn) { conn_.OnWork = std::move(fn); }

    std::uint64_t MsgCount = 0, MsgLow = 0, MsgHigh = 0;
    TIdRFCReply LastCmdResult;

    void Connect(int timeoutMs);
    void Disconnect();
    bool Connected() { return conn_.Alive(); }
    // Any thread: unblocks a read or write in progress (the owner then closes).
    void Shutdown() { conn_.Shutdown(); }
    TcpConnection& Connection() { return conn_; }

    int SendCmd(std::string_view command, std::initializer_list<int> expected = {});
    void SelectGroup(std::string_view group);
    void RequestOverviewFormat(std::vector<std::string>& lines);
    void RequestOverview(std::string_view range, std::vector<std::string>& lines);
    // Streaming form: every overview line goes to sink as it arrives.
    void RequestOverview(std::string_view range, const TLineSink& sink);
    void RequestGroupList();
    void RequestNewGroups(TDateTime since, bool gmt);
    static std::string FormatNewGroupsDate(TDateTime date, bool gmt);
    bool GetArticleByNumber(std::vector<std::string>& lines, std::uint64_t number);
    bool GetArticleByMessageID(std::string_view messageID, std::vector<std::string>& lines);
    // The article as one text (CRLF line ends, dots unstuffed, the final "."
    // line removed), read straight into `text`.
    bool GetArticleByNumber(std::string& text, std::uint64_t number);
    bool GetArticleByMessageID(std::string_view messageID, std::string& text);
    bool GetHeadByNumber(TIdMessage& message, std::uint64_t number);
    int PostArticle(std::string_view stream);

    // Block readers (exposed for the worker and the tests).
    void CaptureBlock(const TLineSink& sink);
    void CaptureBlockText(std::string& text);
    void CaptureCompressed(const TLineSink& sink);

private:
    void GetResponse();
    void Check(std::initializer_list<int> expected);
    void WriteLine(std::string_view line);
    void ReadGroupList(std::string_view command, int expected, const TEventNewsgroupList& event);
    bool FetchArticle(std::string_view command, int okCode, int missingCode, std::string& text);
    void DropConnection();

    TcpConnection conn_;
};

// Splits article text (CRLF or LF line ends) into lines.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace cvp
