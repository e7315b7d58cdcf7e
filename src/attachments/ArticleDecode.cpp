#include "attachments/ArticleDecode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "attachments/AttachSql.h"
#include "attachments/LineKernels.h"
#include "attachments/SaveNames.h"
#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/db/Query.h"
#include "core/text/ArticleText.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

bool StartsCI(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (UpperAscii(s[i]) != UpperAscii(prefix[i]))
            return false;
    return true;
}

std::size_t FindCI(std::string_view s, std::string_view what) {
    if (what.empty() || s.size() < what.size())
        return std::string_view::npos;
    const char f = UpperAscii(what[0]);
    for (std::size_t i = 0; i + what.size() <= s.size(); ++i) {
        if (UpperAscii(s[i]) != f)
            continue;
        std::size_t k = 1;
        while (k < what.size() && UpperAscii(s[i + k]) == UpperAscii(what[k]))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string_view::npos;
}

bool ContainsCI(std::string_view s, std::string_view what) { return FindCI(s, what) != std::string_view::npos; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "Name: value": a header field of a MIME part (MIME-Version, X-Attachment-Id
// and the like beside the Content- fields). Base64 data never has a colon.
bool IsHeaderFieldLine(std::string_view l) {
    for (std::size_t i = 0; i < l.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(l[i]);
        if (c == ':')
            return i > 0;
        if (c <= ' ' || c >= 127)
            return false;
    }
    return false;
}

// "begin " (any case), longer than 12 characters, a digit 7th.
bool IsUuBeginLine(std::string_view l) { return StartsCI(l, "begin ") && l.size() > 12 && IsDigit(l[6]); }

// A delimiter of a multipart article's parts, or of a multipart nested in
// one: each begins with "--", which no Base64 line does.
bool IsDelimiterLine(std::string_view l) { return l.starts_with("--"); }

bool IsBlankLine(std::string_view l) {
    for (char c : l)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

}  // namespace

BlockWriter::~BlockWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void BlockWriter::Flush() {
    std::size_t done = 0;
    while (done < used_) {
        ssize_t w = ::write(fd_, buf_.data() + done, used_ - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        done += static_cast<std::size_t>(w);
    }
    written_ += used_;
    used_ = 0;
}

void BlockWriter::Close() {
    if (fd_ < 0)
        return;
    Flush();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "close");
}

std::vector<PartRow> ReadPartRows(Connection& conn, std::int64_t workgroupID, const std::string& headerID) {
    Query q(conn);
    q.SQL.Add("select Part, MessageRef, ByteCount " +
              ReadFrom(SqlEngineOf(conn), PartsTableName(static_cast<int>(workgroupID))));
    q.SQL.Add("where HeaderID=:HeaderID");
    q.SQL.Add("order by Part");
    q.ParamByName("HeaderID").SetString(headerID);
    std::vector<PartRow> rows;
    for (q.Open(); !q.Eof(); q.Next())
        rows.push_back({q.FieldByName("Part").AsInteger(), Trim(q.FieldByName("MessageRef").AsView()),
                        q.FieldByName("ByteCount").IsNull() ? 0 : q.FieldByName("ByteCount").AsInteger()});
    q.Close();
    return rows;
}

BodyLoad LoadSegmentBody(Connection& conn, const BodySource& src, const std::string& headerID, const PartRow& row,
                         ArticleBuffer& buf, std::string& path, std::string& error) {
    buf.Clear();
    if (!src.asFiles) {
        Query q(conn);
        q.SQL.Add("select Article from wgbodies");
        q.SQL.Add("where PartID=:PartID");
        q.ParamByName("PartID").SetString(row.MessageRef);
        q.Open();
        if (q.Eof()) {
            q.Close();
            return BodyLoad::Missing;
        }
        std::string_view a = q.Fields(0).AsView();
        if (a.size() > kMaxArticleBytes) {
            q.Close();
            error = "article larger than " + std::to_string(kMaxArticleBytes) + " bytes";
            return BodyLoad::Unreadable;
        }
        buf.Assign(a);
        q.Close();
        return BodyLoad::Loaded;
    }
    path = ExistingBodyFilePath(src.bodiesPath, src.workgroupID, headerID, row.MessageRef).string();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return BodyLoad::Missing;
        error = std::strerror(errno);
        return BodyLoad::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxArticleBytes) {
        error = S_ISREG(st.st_mode) ? "body file too large" : "not a regular file";
        ::close(fd);
        return BodyLoad::Unreadable;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    char* data = buf.Prepare(size);
    std::size_t got = 0;
    while (got < size) {
        ssize_t r = ::read(fd, data + got, size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = std::strerror(errno);
            ::close(fd);
            buf.Clear();
            return BodyLoad::Unreadable;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    buf.Resize(got);
    ::close(fd);
    return BodyLoad::Loaded;
}

void ReadIonValues(Connection& conn, const std::string& headerID, IonValues& v) {
    Query q(conn);
    q.SQL.Add("select Subject, MsgDate, Sender, NewsgroupID from wgheaders");
    q.SQL.Add("where MessageRef=:HeaderID");
    q.ParamByName("HeaderID").SetString(headerID);
    q.Open();
    if (!q.Eof()) {
        v.haveHeader = true;
        v.subject = q.FieldByName("Subject").AsString();
        v.sender = q.FieldByName("Sender").AsString();
        v.msgDate = q.FieldByName("MsgDate").IsNull() ? 0 : q.FieldByName("MsgDate").AsDateTime();
        v.newsgroupID = q.FieldByName("NewsgroupID").AsInteger();
    }
    q.Close();
    if (v.newsgroupID <= 0)
        return;
    Query g(conn);
    g.SQL.Add("select GroupName from newsgroups");
    g.SQL.Add("where NewsgroupID=:ID");
    g.ParamByName("ID").SetInt(v.newsgroupID);
    g.Open();
    if (!g.Eof())
        v.groupName = Trim(g.Fields(0).AsView());
    g.Close();
}

// ---------------------------------------------------------------------------

std::string SegmentScanner::Candidate(std::string_view l, std::size_t index, bool secondForm) const {
    const bool strict = mode_ == ScanMode::OnDemand;
    std::string_view c;
    bool have = false;
    std::size_t at = FindCI(l, "NAME=");
    if (mime_ && at != std::string_view::npos && !ContainsCI(l, "NAME=20")) {
        bool allowed = !strict || StartsCI(l, "=ybegin") || StartsCI(l, "CONTENT-") ||
                       (index > 0 && StartsCI(lines_[index - 1], "CONTENT-"));
        if (allowed) {
            c = l.substr(at + 5);
            have = true;
        } else if (!secondForm) {
            return {};
        }
    }
    if (!have && !secondForm && StartsCI(l, "=ybegin")) {
        if (at != std::string_view::npos) {
            c = l.substr(at + 5);
            have = true;
        }
    }
    if (!have && IsUuBeginLine(l)) {
        c = l.substr(10);
        have = true;
    }
    if (!have)
        return {};
    std::string s(c);
    if (!s.empty() && s.front() == '"')
        s.erase(0, 1);
    if (mode_ != ScanMode::Thread && !secondForm && !s.empty() && s.back() == ';')
        s.pop_back();
    if (!s.empty() && s.back() == '"')
        s.pop_back();
    return Trim(s);
}

std::size_t SegmentScanner::FindAttachment(std::size_t pos) {
    const std::size_t n = lines_.size();
    if (!mime_ || multipart_) {
        bool apple = false;
        for (std::size_t i = pos; i < n; ++i) {
            std::string_view l = lines_[i];
            if (apple) {
                if (IsDelimiterLine(l))
                    apple = false;
                continue;
            }
            if (mime_ && ContainsCI(l, "APPLICATION/APPLEFILE")) {
                apple = true;
                continue;
            }
            if (StartsCI(l, "=ybegin"))
                yenc_ = true;
            if (mode_ != ScanMode::Thread && StartsCI(l, "BEGIN ---"))
                continue;
            std::string cand = Candidate(l, i, false);
            if (!cand.empty() && cand == fileName_) {
                nameFound_ = true;
                return i;
            }
        }
        return n - 1;
    }
    // A single-part MIME article: the whole text, headers included.
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view l = lines_[i];
        std::size_t at = FindCI(l, "NAME=");
        if (StartsCI(l, "=ybegin") && at != std::string_view::npos && !ContainsCI(l, "NAME=20"))
            yenc_ = true;
        std::string cand = Candidate(l, i, true);
        if (!cand.empty() && cand == fileName_) {
            nameFound_ = true;
            return i;
        }
    }
    return n - 1;
}

std::size_t SegmentScanner::DataStart(std::size_t pos) {
    const std::size_t n = lines_.size();
    for (std::size_t j = pos + 1; j < n; ++j) {
        std::string_view l = lines_[j];
        const bool content = ContainsCI(l, "CONTENT-");
        if ((mode_ == ScanMode::Thread || !content) && (ContainsCI(l, "begin 644") || ContainsCI(l, "begin 755")))
            uu_ = true;
        if (content) {
            if (ContainsCI(l, "UUE"))
                uu_ = true;
            continue;
        }
        if (l.empty() || l[0] == '\t' || l[0] == ' ')
            continue;
        // The part's other header fields come before its base64 data too.
        if (mime_ && !uu_ && !yenc_ && !raw_ && IsHeaderFieldLine(l))
            continue;
        if (partRows_ < 2 || mime_ || yenc_ || l[0] == 'M')
            return j;
        std::string_view before = lines_[j - 1];
        if (StartsCI(before, "begin ") && before.size() >= 8 && IsDigit(before[6]) && IsDigit(before[7]))
            return j;
        // Otherwise the segment's last paragraph.
        bool seenText = false;
        for (std::size_t k = n - 1; k > j; --k) {
            if (!lines_[k].empty())
                seenText = true;
            else if (seenText)
                return k + 1;
        }
        return j;
    }
    return n - 1;
}

void SegmentScanner::Decode(std::size_t start, BlockWriter& out) {
    const std::size_t n = lines_.size();
    for (std::size_t i = start; i < n; ++i) {
        std::string_view l = lines_[i];
        if (l.empty())
            return;
        if (mime_) {
            if (multipart_ && IsDelimiterLine(l))
                return;
            if (uu_) {
                if (StartsCI(l, "begin "))
                    continue;
                if (StartsCI(l, "end"))
                    return;
                out.Commit(DecodeUULineTo(l, out.Reserve(MaxUULineBytes() + kLineKernelSlack)));
            } else if (mode_ != ScanMode::Thread && yenc_) {
                if (l.size() >= 2 && l[0] == '=' && l[1] == 'y')
                    continue;
                out.Commit(DecodeYEncLineTo(l, out.Reserve(MaxYEncLineBytes(l.size()) + kLineKernelSlack)));
            } else if (raw_) {
                out.Append(l);
                out.Append("\r\n");
            } else {
                out.Commit(DecodeBase64LineTo(l, out.Reserve(MaxBase64LineBytes(l.size()) + kLineKernelSlack)));
            }
        } else if (mode_ != ScanMode::Thread && yenc_) {
            if (l.size() >= 7 && l.substr(0, 7) == "=ybegin") {
                std::size_t at = FindCI(l, "NAME=");
                if (at != std::string_view::npos && Trim(l.substr(at + 5)) == fileName_)
                    continue;
                return;  // another file begins
            }
            if (l.size() >= 2 && l[0] == '=' && l[1] == 'y')
                continue;
            out.Commit(DecodeYEncLineTo(l, out.Reserve(MaxYEncLineBytes(l.size()) + kLineKernelSlack)));
        } else {
            if (StartsCI(l, "begin "))
                continue;
            if (StartsCI(l, "end"))
                return;
            out.Commit(DecodeUULineTo(l, out.Reserve(MaxUULineBytes() + kLineKernelSlack)));
        }
        out.MaybeFlush();
    }
}

bool SegmentScanner::Feed(std::string_view body, BlockWriter& out) {
    lines_.Reset(body);
    const std::size_t n = lines_.size();
    if (n == 0)
        return true;
    std::size_t i = 0;
    if (first_) {
        first_ = false;
        // The article's own header block, its fields read as MIME writes
        // them: only a multipart type with a boundary parameter makes the
        // article multipart, whatever words its subject or other fields hold.
        MimeFieldReader reader;
        for (; i < n && !IsBlankLine(lines_[i]); ++i)
            reader.Add(lines_[i]);
        const MimeFields& fields = reader.Fields();
        mime_ = fields.MimeVersion;
        raw_ = fields.EncodingName == "x-viverarar";
        multipart_ = fields.Multipart();
    } else {
        while (i < n && !IsBlankLine(lines_[i]))
            ++i;
    }
    std::size_t pos = i < n ? i : n - 1;
    if (searchPending_) {
        searchPending_ = false;
        pos = FindAttachment(pos);
        if (yenc_ && mode_ == ScanMode::Thread)
            return false;
    }
    if (mime_ && !multipart_) {
        if (yenc_ && mode_ != ScanMode::Thread) {
            std::size_t k = pos;
            while (k < n && lines_[k].size() >= 2 && lines_[k][0] == '=' && lines_[k][1] == 'y')
                ++k;
            pos = k > 0 ? k - 1 : 0;
        } else {
            std::size_t k = pos;
            for (; k < n; ++k) {
                if (lines_[k].empty())
                    break;
                if (IsUuBeginLine(lines_[k])) {
                    k = k > 0 ? k - 1 : 0;
                    break;
                }
            }
            pos = k < n ? k : n - 1;
        }
    }
    std::size_t start = DataStart(pos);
    if (start > pos)
        Decode(start, out);
    out.MaybeFlush();
    return true;
}

}  // namespace cvp
