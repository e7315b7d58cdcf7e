#include "nntp/IdNNTP.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "nntp/NntpParsers.h"

namespace cvp {

namespace {

bool HasLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool Contains(std::initializer_list<int> list, int code) {
    return std::find(list.begin(), list.end(), code) != list.end();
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
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return &v;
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

void TIdNNTP::GetResponse() {
    LastCmdResult = {};
    for (;;) {
        std::string_view line = conn_.ReadLnView();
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
    const bool isAuth = command.size() >= 8 && strncasecmp(command.data(), "AUTHINFO", 8) == 0;
    if ((code == 480 || code == 450) && !isAuth && !Username.empty()) {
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
        WriteLine(command);
        GetResponse();
    }
    Check(expected);
    return LastCmdResult.NumericCode;
}

void TIdNNTP::Connect(int timeoutMs) {
    TcpConnection::Options o;
    o.Host = Host;
    o.Port = Port;
    o.ConnectTimeoutMs = timeoutMs;
    o.Socks = Socks;
    o.UseTLS = UseTLS;
    o.CAFile = CAFile;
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
        // (A connect time-out that is not positive would make it wait for ever.)
        if (timeoutMs > 0) conn_.ReadTimeoutMs = std::min(restore.saved, timeoutMs);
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
    if (conn_.IsOpen()) {
        conn_.Close();
        if (OnDisconnected) OnDisconnected();
    }
}

void TIdNNTP::SelectGroup(std::string_view group) {
    if (!IsCommandToken(group)) throw EIdNNTPBadArgument("Refused to select a group whose name is not one printable token");
    SendCmd("Group " + std::string(group), {211});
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

void TIdNNTP::CaptureBlock(const TLineSink& sink) {
    conn_.BeginWork(TWorkMode::wmRead);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmRead); } } end{conn_};
    for (;;) {
        std::string_view line = conn_.ReadLnView();
        if (!line.empty() && line[0] == '.') {
            if (line.size() == 1) return;
            if (line[1] == '.') line.remove_prefix(1);
        }
        sink(line);
    }
}

void TIdNNTP::CaptureBlockText(std::string& out) {
    conn_.BeginWork(TWorkMode::wmRead);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmRead); } } end{conn_};
    out.clear();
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
            return;
        }
        if (w > MaxArticleBytes) {
            DropConnection();
            throw NetError(NetError::Kind::LineTooLong, "Article too large");
        }
        if (w != r) {
            std::memmove(b + w, b + r, e - r);
            e = w + (e - r);
            r = w;
        }
        constexpr std::size_t kChunk = 256 * 1024;
        if (out.size() < e + kChunk) out.resize(std::max(e + kChunk, out.size() + out.size() / 2));
        e += conn_.ReadInto(out.data() + e, out.size() - e);
    }
}

void TIdNNTP::CaptureCompressed(const TLineSink& sink) {
    conn_.BeginWork(TWorkMode::wmRead);
    struct End { TcpConnection& c; ~End() { c.EndWork(TWorkMode::wmRead); } } end{conn_};
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK) throw EIdDecompressionError("Cannot start the inflater");
    struct ZEnd { z_stream& z; ~ZEnd() { inflateEnd(&z); } } zend{zs};
    LineSplitter splitter(sink, 16u << 20);
    std::string outbuf(256 * 1024, '\0');
    std::size_t total = 0;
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
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) fail(zs.msg ? zs.msg : "invalid compressed data");
    }
    splitter.Finish();
    // The compressed stream is followed by the end-of-block line.
    std::string_view tail = conn_.ReadLnView();
    if (tail != ".") {
        DropConnection();
        throw EIdDecompressionError("Decompression failed: data after the compressed block");
    }
}

void TIdNNTP::RequestOverviewFormat(std::vector<std::string>& lines) {
    SendCmd("LIST OVERVIEW.FMT", {215});
    TLineSink sink = [&lines](std::string_view l) { lines.emplace_back(l); };
    if (!LastCmdResult.Text.empty() && LastCmdResult.Text[0].find("[COMPRESS=GZIP]") != std::string::npos)
        CaptureCompressed(sink);
    else
        CaptureBlock(sink);
}

void TIdNNTP::RequestOverview(std::string_view range, const TLineSink& sink) {
    if (range.empty() || range.find_first_not_of("0123456789-") != std::string_view::npos)
        throw EIdNNTPBadArgument("Refused to send an invalid article range");
    SendCmd("XOVER " + std::string(range), {224});
    if (!LastCmdResult.Text.empty() && LastCmdResult.Text[0].find("[COMPRESS=GZIP]") != std::string::npos)
        CaptureCompressed(sink);
    else
        CaptureBlock(sink);
}

void TIdNNTP::RequestOverview(std::string_view range, std::vector<std::string>& lines) {
    try {
        RequestOverview(range, [&lines](std::string_view l) { lines.emplace_back(l); });
    } catch (const EIdDecompressionError&) {
        lines.clear();
        throw;
    }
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
        CaptureCompressed(deliver);
        return;
    }
    for (;;) {
        std::string_view line = conn_.ReadLnView();
        if (line == ".") return;
        if (line.size() > 1 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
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

bool TIdNNTP::FetchArticle(std::string_view command, int okCode, int missingCode, std::string& text) {
    const int code = SendCmd(command, {okCode, missingCode});
    if (code != okCode) return false;
    CaptureBlockText(text);
    return true;
}

bool TIdNNTP::GetArticleByNumber(std::string& text, std::uint64_t number) {
    text.clear();
    return FetchArticle("ARTICLE " + std::to_string(number), 220, 423, text);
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

bool TIdNNTP::GetArticleByMessageID(std::string_view messageID, std::string& text) {
    text.clear();
    return FetchArticle("ARTICLE " + MessageIdArgument(messageID), 220, 430, text);
}

bool TIdNNTP::GetArticleByNumber(std::vector<std::string>& lines, std::uint64_t number) {
    std::string text;
    bool ok = GetArticleByNumber(text, number);
    lines.clear();
    if (ok) lines = SplitLines(text);
    return ok;
}

bool TIdNNTP::GetArticleByMessageID(std::string_view messageID, std::vector<std::string>& lines) {
    std::string text;
    bool ok = GetArticleByMessageID(messageID, text);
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
    });
    return true;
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
