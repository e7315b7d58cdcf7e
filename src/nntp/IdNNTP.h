#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/BodyFiles.h"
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

// Why an article was refused: "article larger than 64 MiB" (KiB, bytes).
std::string ArticleTooLargeText(std::size_t capBytes);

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

// The cap of one reply or block: lines and bytes (line ends not counted).
struct TBlockCap {
    std::size_t Lines = 0;
    std::size_t Bytes = 0;
};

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

    // Read time-out in ms (one out of range gives the default: a stalled
    // server must always end in an error); line length cap of block lines.
    void SetReadTimeout(int ms) { conn_.ReadTimeoutMs = ReadTimeoutOrDefault(ms); }
    int ReadTimeout() const { return conn_.ReadTimeoutMs; }
    void SetMaxLineLength(std::size_t n) { conn_.MaxLineLength = n; }
    // What the last Connect waited for the server to take the connection,
    // then for its greeting (the shorter of the read and connect time-outs).
    int ConnectWaitMs() const { return connectWaitMs_; }

    // Caps of what one reply may bring. A breach, like a line over its cap,
    // drops the connection (the rest of the reply is never read, so no later
    // command can meet it) and raises NetError TooLarge (LineTooLong).
    std::size_t MaxStatusLineBytes = 16 * 1024;        // one line of a status reply
    TBlockCap StatusCap{100, 64 * 1024};                // a status reply with its continuation lines
    TBlockCap HeadCap{65536, std::size_t(4) << 20};     // the header block of HEAD
    TBlockCap FormatCap{1024, 64 * 1024};               // LIST OVERVIEW.FMT
    // LIST and NEWGROUPS: the largest servers carry a few hundred thousand
    // groups in some 30 MiB.
    TBlockCap GroupListCap{1000000, std::size_t(64) << 20};
    // XOVER: never more lines than its range holds; the bytes count only
    // when the lines are collected into a list.
    TBlockCap OverviewCap{10000000, std::size_t(1) << 30};
    // The inflated size of one compressed block.
    std::size_t MaxInflatedBytes = std::size_t(1) << 30;
    // An article when the caller expects no size, and the most it may ever
    // be: the largest part a body file may hold.
    std::size_t MaxArticleBytes = kMaxBodyFileBytes;
    // The cap of an article the caller expects to be expectedBytes long (0 or
    // less: not known).
    std::size_t ArticleCap(std::int64_t expectedBytes) const;

    TEventNewsgroupList OnNewsgroupList;
    TEventNewsgroupList OnNewGroupsList;
    std::function<void()> OnDisconnected;
    // Work events of the connection (mode, position since work began, bytes of this chunk).
    void SetOnWork(std::function<void(TWorkMode, std::int64_t, std::int64_t)> fn) { conn_.OnWork = std::move(fn); }

    std::uint64_t MsgCount = 0, MsgLow = 0, MsgHigh = 0;
    TIdRFCReply LastCmdResult;

    // A time-out out of range gives the default (core/base/Timeouts.h).
    void Connect(int timeoutMs);
    void Disconnect();
    bool Connected() { return conn_.Alive(); }
    // This session has logged in (a 281 reply to AUTHINFO). A server answers
    // a second login with 502, so none is sent once this is set.
    bool Authenticated() const { return authenticated_; }
    // Any thread: unblocks a read or write in progress (the owner then closes).
    void Shutdown() { conn_.Shutdown(); }
    TcpConnection& Connection() { return conn_; }

    int SendCmd(std::string_view command, std::initializer_list<int> expected = {});
    void SelectGroup(std::string_view group);
    void RequestOverviewFormat(std::vector<std::string>& lines);
    void RequestOverview(std::string_view range, std::vector<std::string>& lines);
    // Streaming form: every overview line goes to sink as it arrives;
    // `afterStatus`, when given, runs once the 224 line has come and before
    // the lines are read (where a caller sends its next commands ahead).
    void RequestOverview(std::string_view range, const TLineSink& sink, const std::function<void()>& afterStatus = {});

    // Commands sent ahead: each Send writes its command and returns; the
    // matching Read takes its reply later, in the order they were sent. No
    // login round is made for a reply read this way (a 480 is an error the
    // caller sees), so only a session that has been answered already sends
    // ahead.
    void SendSelectGroup(std::string_view group);
    void ReadSelectGroup();
    void SendOverview(std::string_view range);
    void ReadOverview(std::string_view range, const TLineSink& sink, const std::function<void()>& afterStatus = {});
    void RequestGroupList();
    void RequestNewGroups(TDateTime since, bool gmt);
    static std::string FormatNewGroupsDate(TDateTime date, bool gmt);
    // expectedBytes: the size the job expects (its overview Bytes), which
    // caps the article (see ArticleCap); 0: not known.
    bool GetArticleByNumber(std::vector<std::string>& lines, std::uint64_t number, std::int64_t expectedBytes = 0);
    bool GetArticleByMessageID(std::string_view messageID, std::vector<std::string>& lines,
                               std::int64_t expectedBytes = 0);
    // The article as one text (CRLF line ends, dots unstuffed, the final "."
    // line removed), read straight into `text`.
    bool GetArticleByNumber(std::string& text, std::uint64_t number, std::int64_t expectedBytes = 0);
    bool GetArticleByMessageID(std::string_view messageID, std::string& text, std::int64_t expectedBytes = 0);
    bool GetHeadByNumber(TIdMessage& message, std::uint64_t number);
    int PostArticle(std::string_view stream);
    // STAT by Message-ID: true when the server has the article (223), false
    // when it has not (430); another answer raises EIdProtocolReplyError.
    bool HasArticle(std::string_view messageID);

    // Block readers (exposed for the worker and the tests), each within its cap.
    void CaptureBlock(const TLineSink& sink, TBlockCap cap);
    // `sizeHint`: the size the reply is expected to have (0: unknown); the
    // buffer starts that large, so that an article is not copied as it grows.
    void CaptureBlockText(std::string& text, std::size_t maxBytes, std::size_t sizeHint = 0);
    void CaptureCompressed(const TLineSink& sink, TBlockCap cap);

private:
    int connectWaitMs_ = 0;
    void GetResponse();
    void Check(std::initializer_list<int> expected);
    void WriteLine(std::string_view line);
    void ReadGroupList(std::string_view command, int expected, const TEventNewsgroupList& event);
    bool FetchArticle(std::string_view command, int okCode, int missingCode, std::int64_t expectedBytes,
                      std::string& text);
    // XOVER's reply within `cap` (its lines no more than the range holds);
    // `sent`: the command went ahead (SendOverview).
    void OverviewBlock(std::string_view range, const TLineSink& sink, TBlockCap cap, bool sent,
                       const std::function<void()>& afterStatus);
    static std::string OverviewCommand(std::string_view range);
    static std::string GroupCommand(std::string_view group);
    void TakeGroupReply();
    // One line within maxLength; an over-long line drops the connection.
    std::string_view ReadLine(std::size_t maxLength);
    [[noreturn]] void Breach(const std::string& what);
    void DropConnection();

    TcpConnection conn_;
    bool authenticated_ = false;
};

// Splits article text (CRLF or LF line ends) into lines.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace cvp
