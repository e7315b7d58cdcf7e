#include "nntp/IdNNTP.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/base/Ascii.h"
#include "nntp/NntpParsers.h"

namespace cvp {

namespace {

bool HasLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool Contains(std::initializer_list<int> list, int code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// Counts the lines and bytes of one block against its cap.
class BlockMeter {
public:
    explicit BlockMeter(TBlockCap cap) : cap_(cap) {}
    // False once the block is over its cap.
    bool Add(std::size_t lineBytes) {
        ++lines_;
        bytes_ += lineBytes;
        return lines_ <= cap_.Lines && bytes_ <= cap_.Bytes;
    }

private:
    TBlockCap cap_;
    std::size_t lines_ = 0, bytes_ = 0;
};

// The number of articles an XOVER range ("first-last", "first-" or
// "first") can hold; fallback when it has no end.
std::size_t RangeSpan(std::string_view range, std::size_t fallback) {
    const std::size_t dash = range.find('-');
    const auto first = ParseArticleNumber(range.substr(0, dash));
    if (!first) return fallback;
    if (dash == std::string_view::npos) return 1;
    if (dash + 1 == range.size()) return fallback;
    const auto last = ParseArticleNumber(range.substr(dash + 1));
    if (!last) return fallback;
    if (*last < *first) return 0;
    const std::uint64_t span = *last - *first;
    return span >= fallback ? fallback : static_cast<std::size_t>(span + 1);
}

// Splits inflated text into lines: a line ends at CR LF, CR or LF; a NUL
// byte ends the text.
class LineSplitter {
public:
    LineSplitter(const TLineSink& sink, std::size_t maxLine) : sink_(sink), maxLine_(maxLine) {}
    void Feed(const char* p, std::size_t n) {
        if (ended_) return;
        const char* end = p + n;
        if (skipLF_ && p < end) {
            if (*p == '\n') ++p;
            skipLF_ = false;
        }
        while (p < end) {
            const char* q = p;
            while (q < end && *q != '\n' && *q != '\r' && *q != '\0') ++q;
            if (q == end) {
                pending_.append(p, q);
                if (maxLine_ && pending_.size() > maxLine_) throw EIdDecompressionError("Line too long");
                return;
            }
            Emit(p, q);
            if (*q == '\0') {
                ended_ = true;
                return;
            }
            if (*q == '\r') {
                if (q + 1 < end) {
                    if (q[1] == '\n') ++q;
                } else {
                    skipLF_ = true;
                }
            }
            p = q + 1;
        }
    }
    void Finish() {
        if (!ended_ && !pending_.empty()) sink_(pending_);
        pending_.clear();
    }

private:
    void Emit(const char* p, const char* q) {
        if (pending_.empty()) {
            sink_(std::string_view(p, q - p));
        } else {
            pending_.append(p, q);
            sink_(pending_);
            pending_.clear();
        }
    }
    const TLineSink& sink_;
    std::size_t maxLine_;
    std::string pending_;
    bool skipLF_ = false;
    bool ended_ = false;
};

}  // namespace

const std::string* TIdMessage::Find(std::string_view name) const {
    for (const auto& [n, v] : Headers)
        if (SameTextAscii(n, name)) return &v;
    return nullptr;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

void TIdNNTP::WriteLine(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 2);
    out.append(line).append("\r\n");
    conn_.Write(out);
}

std::string ArticleTooLargeText(std::size_t capBytes) {
    constexpr std::size_t kKiB = 1024, kMiB = kKiB * 1024;
    std::string size = capBytes % kMiB == 0 && capBytes > 0   ? std::to_string(capBytes / kMiB) + " MiB"
                       : capBytes % kKiB == 0 && capBytes > 0 ? std::to_string(capBytes / kKiB) + " KiB"
                                                              : std::to_string(capBytes) + " bytes";
    return "article larger than " + size;
}

std::size_t TIdNNTP::ArticleCap(std::int64_t expectedBytes) const {
    if (expectedBytes <= 0) return MaxArticleBytes;
    // Servers count an article's bytes in different ways (headers, line
    // ends): twice the expected size and a MiB more leave room for that.
    const std::uint64_t cap = static_cast<std::uint64_t>(expectedBytes) * 2 + (std::uint64_t(1) << 20);
    return static_cast<std::size_t>(std::min<std::uint64_t>(cap, MaxArticleBytes));
}

std::string_view TIdNNTP::ReadLine(std::size_t maxLength) {
    try {
        return conn_.ReadLnView(maxLength);
    } catch (const NetError& e) {
        // The rest of the line would be left on the connection.
        if (e.kind() == NetError::Kind::LineTooLong) DropConnection();
        throw;
    }
}

void TIdNNTP::Breach(const std::string& what) {
    DropConnection();
    throw NetError(NetError::Kind::TooLarge, what);
}

void TIdNNTP::GetResponse() {
    LastCmdResult = {};
    BlockMeter meter(StatusCap);
    for (;;) {
        std::string_view line = ReadLine(MaxStatusLineBytes);
        if (!meter.Add(line.size())) Breach("Reply too large");
        int code = 0;
        bool valid = line.size() >= 3 && line[0] >= '1' && line[0] <= '5';
        for (int i = 0; valid && i < 3; ++i) {
            if (line[i] < '0' || line[i] > '9') valid = false;
            else code = code * 10 + (line[i] - '0');
        }
        if (!valid) {
            LastCmdResult.NumericCode = 0;
            LastCmdResult.Text.emplace_back(line);
            throw EIdProtocolReplyError(0, "Invalid reply from the server: " + std::string(line.substr(0, 200)));
        }
        LastCmdResult.NumericCode = code;
        LastCmdResult.Text.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
        if (line.size() > 3 && line[3] == '-') continue;  // continuation line
        return;
    }
}

void TIdNNTP::Check(std::initializer_list<int> expected) {
    if (expected.size() == 0 || Contains(expected, LastCmdResult.NumericCode)) return;
    throw EIdProtocolReplyError(LastCmdResult.NumericCode,
                                std::to_string(LastCmdResult.NumericCode) + " " + LastCmdResult.FirstLine());
}

int TIdNNTP::SendCmd(std::string_view command, std::initializer_list<int> expected) {
    if (HasLineBreak(command)) throw EIdNNTPBadArgument("Refused to send a command with a line break");
    WriteLine(command);
    GetResponse();
    const int code = LastCmdResult.NumericCode;
    const bool isAuth = StartsWithNoCase(command, "AUTHINFO");
    if (isAuth && code == 281) authenticated_ = true;
    if ((code == 480 || code == 450) && !isAuth && !Username.empty() && !authenticated_) {
        // One authentication round, then the command once more.
        if (HasLineBreak(Username) || HasLineBreak(Password))
            throw EIdNNTPBadArgument("Refused to send a login with a line break");
        WriteLine("AUTHINFO USER " + Username);
        GetResponse();
        Check({281, 381});
        if (LastCmdResult.NumericCode == 381) {
            WriteLine("AUTHINFO PASS " + Password);
            GetResponse();
            Check({281});
        }
        authenticated_ = true;
        WriteLine(command);
        GetResponse();
    }
    Check(expected);
    return LastCmdResult.NumericCode;
}

void TIdNNTP::Connect(int timeoutMs) {
    timeoutMs = ConnectTimeoutOrDefault(timeoutMs);
    authenticated_ = false;
    TcpConnection::Options o;
    o.Host = Host;
    o.Port = Port;
    o.ConnectTimeoutMs = timeoutMs;
    o.Socks = Socks;
    o.UseTLS = UseTLS;
    o.CAFile = CAFile;
    connectWaitMs_ = timeoutMs;
    try {
        conn_.Connect(o);
    } catch (const NetError& e) {
        LastCmdResult = {};
        LastCmdResult.Text.emplace_back(e.what());
        throw;
    }
    try {
        // The greeting is part of the connect: it gets the connect time-out.
        struct Restore {
            TcpConnection& c;
            int saved;
            ~Restore() { c.ReadTimeoutMs = saved; }
        } restore{conn_, conn_.ReadTimeoutMs};
        conn_.ReadTimeoutMs = std::min(restore.saved, timeoutMs);
        connectWaitMs_ = conn_.ReadTimeoutMs;
        GetResponse();
        conn_.ReadTimeoutMs = restore.saved;
        const int code = LastCmdResult.NumericCode;
        if (code == 502) throw EIdNNTPConnectionRefused();
        // 400 and anything else that is not a welcome: the server will not serve us.
        if (code != 200 && code != 201)
            throw EIdProtocolReplyError(code, std::to_string(code) + " " + LastCmdResult.FirstLine());
        if (Mode == TModeType::mtReader) SendCmd("MODE READER");
    } catch (const NetError& e) {
        LastCmdResult = {};
        LastCmdResult.Text.emplace_back(e.what());
        Disconnect();
        throw;
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TIdNNTP::Disconnect() {
    authenticated_ = false;
    if (conn_.IsOpen()) {
        try {
            conn_.Write("Quit\r\n");
        } catch (...) {
        }
        conn_.Close();
        if (OnDisconnected) OnDisconnected();
    }
}

void TIdNNTP::DropConnection() {
    authenticated_ = false;
    if (conn_.IsOpen()) {
        conn_.Close();
        if (OnDisconnected) OnDisconnected();
    }
}

std::string TIdNNTP::GroupCommand(std::string_view group) {
    if (!IsCommandToken(group)) throw EIdNNTPBadArgument("Refused to select a group whose name is not one printable token");
    return "Group " + std::string(group);
}

void TIdNNTP::TakeGroupReply() {
    std::string_view rest = LastCmdResult.Text.empty() ? std::string_view() : std::string_view(LastCmdResult.Text[0]);
    auto next = [&rest]() {
        std::size_t sp = rest.find(' ');
        std::string_view tok = rest.substr(0, sp);
        rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
        return tok;
    };
    MsgCount = static_cast<std::uint32_t>(ArticleNumberOrZero(next()));
    MsgLow = ArticleNumberOrZero(next());
    MsgHigh = ArticleNumberOrZero(next());
}

void TIdNNTP::SelectGroup(std::string_view group) {
    SendCmd(GroupCommand(group), {211});
    TakeGroupReply();
}

void TIdNNTP::SendSelectGroup(std::string_view group) { WriteLine(GroupCommand(group)); }

void TIdNNTP::ReadSelectGroup() {
    GetResponse();
    Check({211});
    TakeGroupReply();
}

void TIdNNTP::CaptureBlock(const TLineSink& sink, TBlockCap cap) {
    conn_.BeginWork(TWorkMode::wmRead);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmRead); } } end{conn_};
    BlockMeter meter(cap);
    const std::size_t maxLine = conn_.MaxLineLength ? std::min(conn_.MaxLineLength, cap.Bytes + 1) : cap.Bytes + 1;
    for (;;) {
        std::string_view line = ReadLine(maxLine);
        if (!line.empty() && line[0] == '.') {
            if (line.size() == 1) return;
            if (line[1] == '.') line.remove_prefix(1);
        }
        if (!meter.Add(line.size())) Breach("Reply too large");
        sink(line);
    }
}

void TIdNNTP::CaptureBlockText(std::string& out, std::size_t maxBytes, std::size_t sizeHint) {
    conn_.BeginWork(TWorkMode::wmRead);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmRead); } } end{conn_};
    out.clear();
    // Room for the expected reply and a little more (an overview's byte
    // count is only about right); never beyond the cap.
    if (sizeHint > 0)
        out.reserve(std::min(sizeHint + sizeHint / 16 + 4096, maxBytes + 4096));
    conn_.TakeBuffered(out);
    std::size_t w = 0, r = 0, e = out.size();
    bool lineStart = true;
    for (;;) {
        char* b = out.data();
        std::size_t endAt = std::string::npos;
        while (r < e) {
            if (lineStart) {
                if (b[r] == '.') {
                    if (e - r < 2) break;
                    if (b[r + 1] == '\n') { endAt = r + 2; break; }
                    if (b[r + 1] == '\r') {
                        if (e - r < 3) break;
                        if (b[r + 2] == '\n') { endAt = r + 3; break; }
                    }
                    if (b[r + 1] == '.') ++r;
                }
                lineStart = false;
            }
            const void* nl = std::memchr(b + r, '\n', e - r);
            std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - (b + r)) + 1 : e - r;
            if (w != r) std::memmove(b + w, b + r, len);
            w += len;
            r += len;
            if (nl) lineStart = true;
        }
        if (endAt != std::string::npos) {
            conn_.Unread(std::string_view(b + endAt, e - endAt));
            out.resize(w);
            // Read whole, the session goes on; but a larger article than the
            // cap is never handed out, however its last block fell.
            if (w > maxBytes)
                throw NetError(NetError::Kind::TooLarge, ArticleTooLargeText(maxBytes));
            return;
        }
        if (w > maxBytes)
            Breach(ArticleTooLargeText(maxBytes));
        if (w != r) {
            std::memmove(b + w, b + r, e - r);
            e = w + (e - r);
            r = w;
        }
        constexpr std::size_t kChunk = 256 * 1024;
        if (out.size() < e + kChunk) {
            // Within the reserved room first, then growing by half.
            const std::size_t want = out.capacity() >= e + 4096 ? out.capacity()
                                     : std::max(e + kChunk, std::min(out.size() + out.size() / 2, maxBytes + 2 * kChunk));
            out.resize(want);
        }
        e += conn_.ReadInto(out.data() + e, out.size() - e);
    }
}

void TIdNNTP::CaptureCompressed(const TLineSink& sink, TBlockCap cap) {
    conn_.BeginWork(TWorkMode::wmRead);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmRead); } } end{conn_};
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK) throw EIdDecompressionError("Cannot start the inflater");
    struct ZEnd { z_stream& z; ~ZEnd() { inflateEnd(&z); } } zend{zs};
    BlockMeter meter(cap);
    const TLineSink counted = [&](std::string_view line) {
        if (!meter.Add(line.size())) Breach("Reply too large");
        sink(line);
    };
    const std::size_t maxLine = conn_.MaxLineLength ? std::min(conn_.MaxLineLength, cap.Bytes + 1) : cap.Bytes + 1;
    LineSplitter splitter(counted, maxLine);
    std::string outbuf(256 * 1024, '\0');
    std::size_t total = 0, consumed = 0;
    // Deflate data never run far ahead of what they inflate to; empty stored
    // blocks without end would (their output is nothing).
    constexpr std::size_t kMaxUnproductiveBytes = std::size_t(1) << 20;
    auto fail = [&](const std::string& why) {
        DropConnection();
        throw EIdDecompressionError("Decompression failed: " + why);
    };
    for (;;) {
        if (conn_.Buffered().empty()) conn_.Fill();
        std::string_view in = conn_.Buffered();
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 1u << 30));
        int ret;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(outbuf.data());
            zs.avail_out = static_cast<uInt>(outbuf.size());
            ret = inflate(&zs, Z_NO_FLUSH);
            std::size_t produced = outbuf.size() - zs.avail_out;
            total += produced;
            if (total > MaxInflatedBytes) fail("the block is too large");
            try {
                splitter.Feed(outbuf.data(), produced);
            } catch (const EIdDecompressionError& e) {
                fail(e.what());
            }
        } while (ret == Z_OK && zs.avail_out == 0);
        conn_.Consume(in.size() - zs.avail_in);
        consumed += in.size() - zs.avail_in;
        if (consumed > total + kMaxUnproductiveBytes) fail("the compressed data inflate to nothing");
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) fail(zs.msg ? zs.msg : "invalid compressed data");
    }
    splitter.Finish();
    // The compressed stream is followed by the end-of-block line.
    std::string_view tail = ReadLine(MaxStatusLineBytes);
    if (tail != ".") {
        DropConnection();
        throw EIdDecompressionError("Decompression failed: data after the compressed block");
    }
}

namespace {

// Runs a reader that appends to lines; when it fails, lines are emptied, so
// no caller takes part of a broken reply for the whole.
template <typename Reader>
void AppendWhole(std::vector<std::string>& lines, Reader read) {
    try {
        read([&lines](std::string_view l) { lines.emplace_back(l); });
    } catch (...) {
        lines.clear();
        throw;
    }
}

}  // namespace

void TIdNNTP::RequestOverviewFormat(std::vector<std::string>& lines) {
    SendCmd("LIST OVERVIEW.FMT", {215});
    const bool compressed =
        !LastCmdResult.Text.empty() && LastCmdResult.Text[0].find("[COMPRESS=GZIP]") != std::string::npos;
    AppendWhole(lines, [&](const TLineSink& sink) {
        if (compressed)
            CaptureCompressed(sink, FormatCap);
        else
            CaptureBlock(sink, FormatCap);
    });
}

std::string TIdNNTP::OverviewCommand(std::string_view range) {
    if (range.empty() || range.find_first_not_of("0123456789-") != std::string_view::npos)
        throw EIdNNTPBadArgument("Refused to send an invalid article range");
    return "XOVER " + std::string(range);
}

void TIdNNTP::OverviewBlock(std::string_view range, const TLineSink& sink, TBlockCap cap, bool sent,
                            const std::function<void()>& afterStatus) {
    // The reply ends with its range: a server that sends more lines than the
    // range holds (or never stops) is cut off there.
    cap.Lines = RangeSpan(range, cap.Lines);
    if (sent) {
        GetResponse();
        Check({224});
    } else {
        SendCmd(OverviewCommand(range), {224});
    }
    const bool compressed =
        !LastCmdResult.Text.empty() && LastCmdResult.Text[0].find("[COMPRESS=GZIP]") != std::string::npos;
    if (afterStatus)
        afterStatus();
    if (compressed)
        CaptureCompressed(sink, cap);
    else
        CaptureBlock(sink, cap);
}

// The streaming forms do not keep the lines: only their number is capped.
void TIdNNTP::RequestOverview(std::string_view range, const TLineSink& sink, const std::function<void()>& afterStatus) {
    OverviewBlock(range, sink, {OverviewCap.Lines, std::numeric_limits<std::size_t>::max() / 2}, false, afterStatus);
}

void TIdNNTP::SendOverview(std::string_view range) { WriteLine(OverviewCommand(range)); }

void TIdNNTP::ReadOverview(std::string_view range, const TLineSink& sink, const std::function<void()>& afterStatus) {
    OverviewBlock(range, sink, {OverviewCap.Lines, std::numeric_limits<std::size_t>::max() / 2}, true, afterStatus);
}

void TIdNNTP::RequestOverview(std::string_view range, std::vector<std::string>& lines) {
    AppendWhole(lines, [&](const TLineSink& sink) { OverviewBlock(range, sink, OverviewCap, false, {}); });
}

void TIdNNTP::ReadGroupList(std::string_view command, int expected, const TEventNewsgroupList& event) {
    conn_.BeginWork(TWorkMode::wmRead);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmRead); } } end{conn_};
    SendCmd(command, {expected});
    bool canContinue = true;
    auto deliver = [&](std::string_view line) {
        if (!canContinue || line == ".") return;
        TGroupLine g = ParseGroupLine(line);
        event(g.Name, g.Low, g.High, g.Type, canContinue);
    };
    if (!LastCmdResult.Text.empty() && LastCmdResult.Text[0].find("[COMPRESS=GZIP]") != std::string::npos) {
        // Read to the end even when the handler stops, so nothing is left on the connection.
        CaptureCompressed(deliver, GroupListCap);
        return;
    }
    BlockMeter meter(GroupListCap);
    const std::size_t maxLine = conn_.MaxLineLength ? std::min(conn_.MaxLineLength, GroupListCap.Bytes + 1)
                                                    : GroupListCap.Bytes + 1;
    for (;;) {
        std::string_view line = ReadLine(maxLine);
        if (line == ".") return;
        if (line.size() > 1 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
        if (!meter.Add(line.size())) Breach("Reply too large");
        deliver(line);
        if (!canContinue) {
            // The rest of the block would be left on the connection: drop it.
            Disconnect();
            return;
        }
    }
}

void TIdNNTP::RequestGroupList() {
    if (!OnNewsgroupList) throw EIdNNTPNoOnNewsgroupList();
    ReadGroupList("LIST", 215, OnNewsgroupList);
}

std::string TIdNNTP::FormatNewGroupsDate(TDateTime date, bool gmt) {
    DateParts p = DecodeDateTime(date);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d %02d%02d%02d", p.year % 100, p.month, p.day, p.hour, p.minute,
                  p.second);
    return std::string(buf) + (gmt ? " GMT" : "");
}

void TIdNNTP::RequestNewGroups(TDateTime since, bool gmt) {
    if (!OnNewGroupsList) throw EIdNNTPNoOnNewGroupsList();
    ReadGroupList("NEWGROUPS " + FormatNewGroupsDate(since, gmt), 231, OnNewGroupsList);
}

bool TIdNNTP::FetchArticle(std::string_view command, int okCode, int missingCode, std::int64_t expectedBytes,
                           std::string& text) {
    const int code = SendCmd(command, {okCode, missingCode});
    if (code != okCode) return false;
    CaptureBlockText(text, ArticleCap(expectedBytes), expectedBytes > 0 ? static_cast<std::size_t>(expectedBytes) : 0);
    return true;
}

bool TIdNNTP::GetArticleByNumber(std::string& text, std::uint64_t number, std::int64_t expectedBytes) {
    text.clear();
    return FetchArticle("ARTICLE " + std::to_string(number), 220, 423, expectedBytes, text);
}

static std::string MessageIdArgument(std::string_view id) {
    std::string arg;
    const bool bracketed = id.size() >= 2 && id.front() == '<' && id.back() == '>';
    arg.reserve(id.size() + 2);
    if (!bracketed) arg.push_back('<');
    arg.append(id);
    if (!bracketed) arg.push_back('>');
    if (!IsCommandToken(arg) || arg.size() <= 2) throw EIdNNTPBadArgument("Refused to send a Message-ID that is not one printable token");
    return arg;
}

bool TIdNNTP::GetArticleByMessageID(std::string_view messageID, std::string& text, std::int64_t expectedBytes) {
    text.clear();
    return FetchArticle("ARTICLE " + MessageIdArgument(messageID), 220, 430, expectedBytes, text);
}

bool TIdNNTP::GetArticleByNumber(std::vector<std::string>& lines, std::uint64_t number, std::int64_t expectedBytes) {
    std::string text;
    bool ok = GetArticleByNumber(text, number, expectedBytes);
    lines.clear();
    if (ok) lines = SplitLines(text);
    return ok;
}

bool TIdNNTP::GetArticleByMessageID(std::string_view messageID, std::vector<std::string>& lines,
                                    std::int64_t expectedBytes) {
    std::string text;
    bool ok = GetArticleByMessageID(messageID, text, expectedBytes);
    lines.clear();
    if (ok) lines = SplitLines(text);
    return ok;
}

bool TIdNNTP::GetHeadByNumber(TIdMessage& message, std::uint64_t number) {
    if (SendCmd("HEAD " + std::to_string(number), {221, 423}) != 221) return false;
    message.Clear();
    CaptureBlock([&message](std::string_view line) {
        if (line.empty()) return;
        if ((line[0] == ' ' || line[0] == '\t') && !message.Headers.empty()) {
            message.Headers.back().second.append(line);
            return;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        message.Headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }, HeadCap);
    return true;
}

bool TIdNNTP::HasArticle(std::string_view messageID) {
    return SendCmd("STAT " + MessageIdArgument(messageID), {223, 430}) == 223;
}

int TIdNNTP::PostArticle(std::string_view stream) {
    SendCmd("POST", {340});
    conn_.BeginWork(TWorkMode::wmWrite);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmWrite); } } end{conn_};
    conn_.Write(stream);
    GetResponse();
    Check({240});
    return LastCmdResult.NumericCode;
}

}  // namespace cvp
