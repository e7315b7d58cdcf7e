/*
 * Loads the articles of a message's segments from the wgbodies table or from body files, and
 * decodes one named file out of them into an output descriptor. The scanner takes one article at a
 * time in part order: Feed finds the file once, then carries its decoding state from segment to
 * segment, and Finish completes it after the last one. Files in a MIME part go through DecodePart,
 * the others through DataStart and Decode. Both write through BlockWriter, whose Close must come
 * last, as it writes the buffered rest and sets the length. Some helpers beside this read the part
 * rows, a file's charset and the header values.
 */
#include "attachments/ArticleDecode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "core/text/LineDecoders.h"
#include "core/text/YencKeywords.h"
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

// Gives npos for an empty `what`, which also makes reading what[0] below valid. The first
// character is folded once and rejects most positions before the longer comparison runs.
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
        // A colon in the first place has no name before it, so the line is no field.
        if (c == ':')
            return i > 0;
        // A field name is unbroken printable ASCII: "X-Id: 5" reaches its colon, while "see this:
        // 5" stops at the space and is no field.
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

// Control characters count as blank too, so a line that holds only a tab or a stray carriage
// return still ends a header block.
bool IsBlankLine(std::string_view l) {
    for (char c : l)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

}  // namespace

// Closes the descriptor without writing what is still buffered, since a failed write throws and a
// destructor must not. Callers that want the rest call Close(), after which fd_ is -1 and nothing
// is left to do here.
BlockWriter::~BlockWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void BlockWriter::Flush() {
    std::size_t done = 0;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped, and a
    // call broken by a signal is repeated. The counters change only once the whole buffer is out.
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

void BlockWriter::Skip(std::uint64_t n) {
    if (n == 0)
        return;
    // The buffered bytes belong before the gap, so they must reach the file before its offset
    // moves.
    Flush();
    if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0)
        throw std::system_error(errno, std::generic_category(), "lseek");
    // The gap counts as written, so that written_ stays equal to the file offset and gives Close()
    // the right length.
    written_ += n;
    skipped_ = true;
}

void BlockWriter::Close() {
    // A second call does nothing.
    if (fd_ < 0)
        return;
    Flush();
    // A skip at the end moved past the last byte without making the file longer.
    if (skipped_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0)
        throw std::system_error(errno, std::generic_category(), "ftruncate");
    // The member is cleared first: if close() fails and this throws, the destructor does not close
    // the same number again.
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
    // Rows come in part order, and a part number may occur more than once with different
    // references. A null ByteCount is read as 0.
    std::vector<PartRow> rows;
    for (q.Open(); !q.Eof(); q.Next())
        rows.push_back({q.FieldByName("Part").AsInteger(), Trim(q.FieldByName("MessageRef").AsView()),
                        q.FieldByName("ByteCount").IsNull() ? 0 : q.FieldByName("ByteCount").AsInteger()});
    q.Close();
    return rows;
}

namespace {

BodyLoad LoadBodyRow(Connection& conn, const PartRow& row, ArticleBuffer& buf, std::string& error) {
    Query q(conn);
    q.SQL.Add("select Article from wgbodies");
    q.SQL.Add("where PartID=:PartID");
    q.ParamByName("PartID").SetString(row.MessageRef);
    q.Open();
    if (q.Eof()) {
        q.Close();
        return BodyLoad::Missing;
    }
    // The view is taken from the open query, so the size is checked and the buffer filled before
    // the query is closed.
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

BodyLoad LoadBodyFile(const BodySource& src, const std::string& headerID, const PartRow& row, ArticleBuffer& buf,
                      std::string& path, std::string& error) {
    path = ExistingBodyFilePath(src.bodiesPath, src.workgroupID, headerID, row.MessageRef).string();
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. That counts
    // as unreadable; only ENOENT counts as missing, which is what sends the caller to the other
    // store.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return BodyLoad::Missing;
        error = std::strerror(errno);
        return BodyLoad::Unreadable;
    }
    struct stat st {};
    // Checked on the open descriptor and not on the path, so the file that is tested is the file
    // that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxArticleBytes) {
        error = S_ISREG(st.st_mode) ? "body file too large" : "not a regular file";
        ::close(fd);
        return BodyLoad::Unreadable;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    char* data = buf.Prepare(size);
    std::size_t got = 0;
    // read() may return less than asked. The loop ends early at end of file when the file has
    // become shorter since fstat, and the Resize below then keeps only the bytes that arrived.
    while (got < size) {
        ssize_t r = ::read(fd, data + got, size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = std::strerror(errno);
            ::close(fd);
            // A half-read article is not left in the buffer for the caller to decode.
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

}  // namespace

BodyLoad LoadSegmentBody(Connection& conn, const BodySource& src, const std::string& headerID, const PartRow& row,
                         ArticleBuffer& buf, std::string& path, std::string& error) {
    // Emptied first, so a missing body never leaves the previous segment's text in the reused
    // buffer. `path` is set only by the file lookup: when the table answers first, it keeps the
    // value the caller passed in.
    buf.Clear();
    const BodyLoad load =
        src.asFiles ? LoadBodyFile(src, headerID, row, buf, path, error) : LoadBodyRow(conn, row, buf, error);
    // An unreadable body is reported at once; only a missing one is looked for elsewhere.
    if (load != BodyLoad::Missing)
        return load;
    // Stored where the settings of its time put it (a body file while they
    // now say wgbodies, or the reverse): found in the other store.
    if (src.asFiles)
        return LoadBodyRow(conn, row, buf, error);
    return BodiesPathUsable(src.bodiesPath) ? LoadBodyFile(src, headerID, row, buf, path, error) : load;
}

bool BodyRowExists(Connection& conn, const std::string& partRef) {
    Query q(conn);
    // Selects the key and not the article, so the test does not fetch the body.
    q.SQL.Add("select PartID from wgbodies");
    q.SQL.Add("where PartID=:PartID");
    q.ParamByName("PartID").SetString(partRef);
    q.Open();
    const bool found = !q.Eof();
    q.Close();
    return found;
}

// Lists the files of the articles in part order until one has the wanted name, and gives the
// charset of its MIME part. The result is empty when the file is not found, is a uuencoded or yEnc
// block, or has no charset declared.
std::string DeclaredCharset(Connection& conn, const BodySource& src, const std::string& headerID,
                            const std::string& fileName, bool* inMessageText) {
    if (inMessageText)
        *inMessageText = false;
    const std::vector<PartRow> rows = ReadPartRows(conn, src.workgroupID, headerID);
    ArticleBuffer body;
    AttachmentLister lister;
    std::string charset, path, error;
    bool found = false, fed = false;
    std::int64_t lastPart = 0;
    for (const PartRow& row : rows) {
        // Of several rows for one part only the first that loads is fed: with parts 1, 1, 2 the
        // second row is read only if the first failed.
        if (fed && row.Part == lastPart)
            continue;
        if (LoadSegmentBody(conn, src, headerID, row, body, path, error) != BodyLoad::Loaded)
            continue;
        fed = true;
        lastPart = row.Part;
        lister.Feed(body.View(), [&](const ListedFile& f, const MimeWalker*) {
            // Returning true asks the lister for the next file and false stops it. Either form of
            // the name, as listed or as written to disk, is a match.
            if (f.Listed != fileName && f.Written != fileName)
                return true;
            found = true;
            // A uuencoded or yEnc block is bytes, whatever text part holds it.
            if (f.What == ListedFile::Kind::MimePart && f.Part) {
                charset = f.Part->Fields.Charset;
                if (inMessageText)
                    *inMessageText = IsMessageTextPart(f.Part->Fields);
            }
            return false;
        });
        // Where the later parts hold no MIME part, none can declare one.
        if (found || lister.LaterPartsStandAlone())
            break;
    }
    return charset;
}

// Fills the values from the header row and then the group's name. Without a header row the fields
// keep what the caller put in them, and a newsgroup ID of 0 or less skips the second query.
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

std::size_t SegmentScanner::DataStart(std::size_t pos) {
    // Gives the index of the first data line after `pos`, which is itself never tested. With `pos`
    // on the last line the result equals `pos`, by which Feed knows there is nothing to decode.
    // The segment must have at least one line, as n - 1 is used as an index.
    const std::size_t n = lines_.size();
    for (std::size_t j = pos + 1; j < n; ++j) {
        std::string_view l = lines_[j];
        const bool content = ContainsCI(l, "CONTENT-");
        // Looks on the way for signs of uuencoding, since uu_ decides which decoder Decode picks.
        // In Thread mode a begin text counts even on a line that also holds "CONTENT-".
        if ((mode_ == ScanMode::Thread || !content) && (ContainsCI(l, "begin 644") || ContainsCI(l, "begin 755")))
            uu_ = true;
        if (content) {
            // Matches names such as x-uuencode, in which "uue" occurs.
            if (ContainsCI(l, "UUE"))
                uu_ = true;
            continue;
        }
        // Empty lines and the indented continuation lines of folded header fields are no data.
        if (l.empty() || l[0] == '\t' || l[0] == ' ')
            continue;
        // The part's other header fields come before its base64 data too.
        if (mime_ && !uu_ && !yenc_ && !raw_ && IsHeaderFieldLine(l))
            continue;
        // 'M' is the length character of a full uuencoded line: its code 77 less 32 gives 45
        // bytes. With several parts and neither MIME nor yEnc, such a line is taken as data at
        // once.
        if (partRows_ < 2 || mime_ || yenc_ || l[0] == 'M')
            return j;
        std::string_view before = lines_[j - 1];
        // The line after "begin 644 name" is data even when it is short and does not start with
        // 'M', as in a file of a few bytes.
        if (StartsCI(before, "begin ") && before.size() >= 8 && IsDigit(before[6]) && IsDigit(before[7]))
            return j;
        // Otherwise the segment's last paragraph.
        bool seenText = false;
        // Goes up from the end, past trailing empty lines, to the empty line above the last text.
        // With "note" at 3, an empty line at 4, data at 5 and an empty line at 6, k stops at 4 and
        // the result is 5.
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

// Decodes from `start` to the first empty line, an end mark or the end of the segment. For a MIME
// article uu_ is tested first, then yenc_, then raw_, and Base64 is what remains; for other
// articles it is yEnc or else uuencoding.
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
                // Reserve gives room for the longest result plus the kernel's slack, and Commit
                // counts only the bytes the decoder reports. The other line decoders here follow
                // the same pattern.
                out.Commit(DecodeUULineTo(l, out.Reserve(MaxUULineBytes() + kLineKernelSlack)));
            } else if (mode_ != ScanMode::Thread && yenc_) {
                // yEnc sets lines that start with "=y" apart for its keywords, so they go to the
                // keyword reader and never into the file.
                if (l.size() >= 2 && l[0] == '=' && l[1] == 'y') {
                    YencKeywords(l, out);
                    continue;
                }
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
                // A further =ybegin of the same file is its next part and decoding goes on. The
                // name is cleaned before the comparison because written_ holds the name as it is
                // written to disk; 5 is the length of "NAME=".
                if (at != std::string_view::npos && CleanRecordedName(l.substr(at + 5)) == written_) {
                    YencKeywords(l, out);
                    continue;
                }
                return;  // another file begins
            }
            if (l.size() >= 2 && l[0] == '=' && l[1] == 'y') {
                YencKeywords(l, out);
                continue;
            }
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

// ---------------------------------------------------------------------------
// The file where the message's list of files names it (AttachmentLister, on
// the shared MIME walk and field reader): a MIME part's data decoded as its
// Content-Transfer-Encoding says, up to a delimiter of a multipart it is in
// (the line break before the delimiter is the delimiter's); a uuencoded or
// yEnc block from its begin line.

namespace {

// Whether every character of `l` is of the Base64 alphabet: one pass
// without a branch per character, which the compiler runs on vectors.
bool AllBase64(std::string_view l) {
    unsigned ok = 1;
    for (char ch : l) {
        // Unsigned arithmetic makes each range one comparison: '0' less 'A' is 48 - 65, which
        // wraps to a huge number and fails "< 26". '=' is not accepted, so callers take the
        // padding off first.
        const unsigned c = static_cast<unsigned char>(ch);
        ok &= static_cast<unsigned>((c - 'A' < 26u) | (c - 'a' < 26u) | (c - '0' < 10u) | (c == '+') | (c == '/'));
    }
    return ok != 0;
}

}  // namespace

// Searches the current segment for the wanted file and sets up the state its decoding needs. `pos`
// is changed only when the file is found. The result tells Feed whether to use DecodePart (Part)
// or the Decode path (Yenc, Legacy).
SegmentScanner::Located SegmentScanner::Locate(std::size_t& pos) {
    ListedFile hit;
    MimeFields fields;
    std::vector<std::string> boundaries;
    bool found = false;
    lister_.Feed(lines_, [&](const ListedFile& f, const MimeWalker* walk) {
        if (f.Listed != fileName_ && f.Written != fileName_)
            return true;
        hit = f;
        written_ = f.Written;
        if (f.Part)
            fields = f.Part->Fields;
        // Copies the boundaries of the multiparts around the file, as EndsPart needs them later,
        // in further segments too.
        for (std::size_t k = 0; walk && k < f.Levels; ++k)
            boundaries.push_back(walk->Boundary(k));
        found = true;
        return false;
    });
    if (!found)
        return Located::NotHere;
    nameFound_ = true;
    // Later segments now skip the search and go on with the file's data.
    searchPending_ = false;
    pos = hit.Line;
    switch (hit.What) {
        case ListedFile::Kind::Yenc: yenc_ = true; return Located::Yenc;
        case ListedFile::Kind::Uuencode:
            // A block in a part of a multipart ends at the part's end too.
            if (boundaries.empty())
                return Located::Legacy;
            boundaries_ = std::move(boundaries);
            StartPart(MimeFields());
            coding_ = Coding::Uu;
            // The data start on the line after the begin line.
            partStart_ = pos + 1;
            return Located::Part;
        case ListedFile::Kind::MimePart: break;
    }
    if (raw_) {
        // Written line by line as it stands, from the line after `pos`.
        pos = pos > 0 ? pos - 1 : 0;
        return Located::Legacy;
    }
    boundaries_ = std::move(boundaries);
    StartPart(fields);
    partStart_ = pos;
    // Only the first line with text decides: if it is a =ybegin line the file leaves the part
    // path. With coding_ set to Legacy, later segments take the yEnc path as well.
    if (coding_ == Coding::AsIs) {
        // yEnc data in a part without a transfer encoding: yEnc decodes them.
        for (std::size_t k = partStart_; k < lines_.size(); ++k) {
            const std::string_view l = lines_[k];
            if (l.empty())
                continue;
            if (!EndsPart(l) && StartsCI(l, "=ybegin")) {
                partOpen_ = false;
                coding_ = Coding::Legacy;
                yenc_ = true;
                pos = k;
                return Located::Yenc;
            }
            break;
        }
    }
    return Located::Part;
}

// Resets all that is kept between lines of a part, so nothing left from before gets into this one,
// and chooses the decoder from the transfer encoding.
void SegmentScanner::StartPart(const MimeFields& f) {
    partOpen_ = true;
    partData_ = false;
    breakPending_ = false;
    base64_.clear();
    base64Ended_ = false;
    switch (f.Encoding) {
        case TransferEncoding::Base64: coding_ = Coding::Base64; break;
        case TransferEncoding::QuotedPrintable: coding_ = Coding::QuotedPrintable; break;
        case TransferEncoding::AsIs:
            // "uue" within the name covers both x-uue and x-uuencode.
            coding_ = f.EncodingName.find("uue") != std::string::npos ? Coding::Uu : Coding::AsIs;
            break;
    }
}

bool SegmentScanner::EndsPart(std::string_view l) {
    if (boundaries_.empty() || !l.starts_with("--"))
        return false;
    bool close = false;
    // Every enclosing boundary is tested, not just the innermost, so a part whose own closing
    // delimiter is lost still ends at an outer one.
    for (const std::string& b : boundaries_)
        if (IsMimeDelimiter(l, b, close))
            return true;
    return false;
}

// Decodes one line; false means the data cannot be decoded and undecodable_ says why. Up to three
// characters of an unfinished group wait in base64_ for the next line or segment: "TWF" followed
// by "uTWE=" gives "Man" and then "Ma".
bool SegmentScanner::PutBase64(std::string_view l, BlockWriter& out) {
    // Once padding or the article's end was seen, further lines are passed over without an error.
    if (base64Ended_ || articleEnded_)
        return true;
    if (l.empty()) {
        // A single-part article's data end at an empty line (what a server
        // adds after them is no data); the message's next article goes on.
        if (!multipart_ && articleData_)
            articleEnded_ = true;
        return true;
    }
    partData_ = articleData_ = true;
    // A whole line of groups: the fast decoder.
    if (base64_.empty() && l.size() % 4 == 0) {
        // "TWE=" has one pad, so three characters are tested against the alphabet and the padding
        // marks the end of the data. More than two pads leave a '=' in the tested text and send
        // the line to the slow loop.
        std::size_t pads = 0;
        while (pads < 2 && pads < l.size() && l[l.size() - 1 - pads] == '=')
            ++pads;
        if (AllBase64(l.substr(0, l.size() - pads))) {
            out.Commit(DecodeBase64LineTo(l, out.Reserve(MaxBase64LineBytes(l.size()) + kLineKernelSlack)));
            base64Ended_ = pads > 0;
            return true;
        }
    }
    for (char c : l) {
        if (IsBase64Char(c)) {
            base64_.push_back(c);
            if (base64_.size() == 4) {
                out.Append(DecodeBase64Text(base64_));
                base64_.clear();
            }
        } else if (c == '=') {
            // One character holds six bits, which is less than a byte, so nothing can be decoded
            // from it.
            if (base64_.size() == 1) {
                undecodable_ = "Base64 data end with a group of one character";
                partOpen_ = false;
                return false;
            }
            out.Append(DecodeBase64Text(base64_));
            base64_.clear();
            base64Ended_ = true;
            // Spaces and tabs between the characters are skipped; anything else stops the part.
            return true;
        } else if (c != ' ' && c != '\t') {
            undecodable_ = "Base64 data hold a character that is no Base64 (code " +
                           std::to_string(static_cast<unsigned char>(c)) + ")";
            partOpen_ = false;
            return false;
        }
    }
    return true;
}

void SegmentScanner::PutQuotedPrintable(std::string_view l, BlockWriter& out) {
    // A line break is written before the next line and not after its own, so the break in front of
    // a delimiter never reaches the file. "ab=" then "cd" gives "abcd", while "ab" then "cd" gives
    // "ab", a break, "cd".
    if (breakPending_)
        out.Append("\r\n");
    bool soft = false;
    // Decoding never makes a line longer, as "=41" becomes one byte, so the line's own length is
    // room enough.
    out.Commit(DecodeQPBytes(l, out.Reserve(l.size()), soft));
    breakPending_ = !soft;
    partData_ = true;
}

void SegmentScanner::EndPart(BlockWriter& out) {
    // Data that stop without padding keep their last bytes: two waiting characters give one byte
    // and three give two.
    if (coding_ == Coding::Base64 && !base64Ended_ && !base64_.empty()) {
        if (base64_.size() == 1)
            undecodable_ = "Base64 data end with a group of one character";
        else
            out.Append(DecodeBase64Text(base64_));
    }
    base64_.clear();
    partOpen_ = false;
}

void SegmentScanner::DecodePart(std::size_t start, BlockWriter& out) {
    const std::size_t n = lines_.size();
    // When the lines run out without an end, partOpen_ stays true and the next segment continues
    // the same part.
    for (std::size_t i = start; i < n && partOpen_; ++i) {
        std::string_view l = lines_[i];
        if (EndsPart(l)) {
            EndPart(out);
            return;
        }
        switch (coding_) {
            case Coding::Base64:
                if (!PutBase64(l, out))
                    return;
                break;
            case Coding::QuotedPrintable: PutQuotedPrintable(l, out); break;
            case Coding::AsIs:
                // A file part without an encoding may hold a uuencoded block.
                if (!partData_ && OpensUuFile(l, i + 1 < n ? lines_[i + 1] : std::string_view())) {
                    // Tested only before the first line is written. The begin line itself is not
                    // output, and the lines after it are decoded as uuencoded.
                    coding_ = Coding::Uu;
                    break;
                }
                if (breakPending_)
                    out.Append("\r\n");
                out.Append(l);
                breakPending_ = true;
                partData_ = true;
                break;
            case Coding::Uu:
                if (StartsCI(l, "begin "))
                    break;
                // An empty line ends the block only after some data; those between the begin line
                // and the data are skipped.
                if (StartsCI(l, "end") || (l.empty() && partData_)) {
                    partOpen_ = false;
                    return;
                }
                if (l.empty())
                    break;
                out.Commit(DecodeUULineTo(l, out.Reserve(MaxUULineBytes() + kLineKernelSlack)));
                partData_ = true;
                break;
            case Coding::Legacy: return;
        }
        out.MaybeFlush();
    }
}

// To be called once after the last segment. yEnc is completed first, as its files have no open
// part and would leave at the next test.
void SegmentScanner::Finish(BlockWriter& out) {
    YencDone(out);
    if (coding_ == Coding::Legacy || !partOpen_)
        return;
    EndPart(out);
    // A single-part article's text ends with its last line break; in a
    // multipart that break is the delimiter's.
    if (boundaries_.empty() && breakPending_ && coding_ != Coding::Base64)
        out.Append("\r\n");
}

// Takes the next segment's article, in part order. False comes back only when Thread mode finds
// the file to be yEnc; a segment without the file gives true and writes nothing.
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
        top_ = reader.Fields();
        mime_ = top_.MimeVersion;
        raw_ = top_.EncodingName == "x-viverarar";
        multipart_ = top_.Multipart();
    } else {
        // Later segments only have their header block skipped: the MIME properties stay those of
        // the first one.
        while (i < n && !IsBlankLine(lines_[i]))
            ++i;
    }
    const std::size_t bodyStart = i;
    std::size_t pos = i < n ? i : n - 1;
    // These hold for one article, so an empty line that ended the data of the last one does not
    // stop this one.
    articleData_ = articleEnded_ = false;
    if (searchPending_) {
        switch (Locate(pos)) {
            case Located::NotHere: return true;  // nothing of the file before where it starts
            case Located::Yenc:
                if (mode_ == ScanMode::Thread)
                    return false;
                break;
            case Located::Part:
                DecodePart(partStart_, out);
                out.MaybeFlush();
                return true;
            case Located::Legacy: break;
        }
    } else if (coding_ != Coding::Legacy) {
        // A later segment of the part's data: after its own header block.
        if (partOpen_) {
            // For Base64 and uuencoding DataStart may pass over further header and empty lines. In
            // the other encodings an empty line is content, so the data begin right after the
            // header block.
            const bool encoded = coding_ == Coding::Base64 || coding_ == Coding::Uu;
            DecodePart(encoded ? DataStart(pos) : bodyStart + 1, out);
        }
        out.MaybeFlush();
        return true;
    }
    if (mime_ && !multipart_) {
        if (yenc_ && mode_ != ScanMode::Thread) {
            // Reads the keyword lines that stand together, then steps back to the last of them, as
            // DataStart looks from the line after `pos`. With =ybegin at 4 and =ypart at 5, k ends
            // at 6 and pos is 5.
            std::size_t k = pos;
            while (k < n && lines_[k].size() >= 2 && lines_[k][0] == '=' && lines_[k][1] == 'y')
                YencKeywords(lines_[k++], out);
            pos = k > 0 ? k - 1 : 0;
        } else {
            std::size_t k = pos;
            for (; k < n; ++k) {
                if (lines_[k].empty())
                    break;
                if (IsUuBeginLine(lines_[k])) {
                    // One line back, so that DataStart begins its scan on the begin line itself.
                    k = k > 0 ? k - 1 : 0;
                    break;
                }
            }
            pos = k < n ? k : n - 1;
        }
    } else if (yenc_ && pos < n && StartsCI(lines_[pos], "=ybegin")) {
        YencKeywords(lines_[pos], out);  // the data start after it
    }
    std::size_t start = DataStart(pos);
    // Equal values mean that no line follows `pos`.
    if (start > pos)
        Decode(start, out);
    out.MaybeFlush();
    return true;
}

// A file forced complete lacks parts: what arrived goes where its =ypart
// line places it, the missing parts' room left as zeros, as the save
// thread's decoder writes it. A gap is at most as many parts as are
// missing, each no larger than the largest part, or than the length a lone
// last part's own offsets give the parts before it (one whose declared
// length is taken must then have it); only a skip in the part numbers
// makes one.
void SegmentScanner::YencKeywords(std::string_view line, BlockWriter& out) {
    if (mode_ != ScanMode::OnDemand || line.size() < 2)
        return;
    // The leading '=' is cut off before parsing.
    const TKeyword k = ParseYencKeywordLine(line.substr(1));
    switch (k.Kind) {
        case TKeywordKind::Begin:
            // Closes a part whose =yend line never came, so that its length still counts.
            YencPartDone(out);
            // The first size and total that are found stay in force; later =ybegin lines do not
            // change them.
            if (ySize_ < 0)
                ySize_ = k.Size;
            if (yTotal_ < 0)
                yTotal_ = k.Total;
            yPart_ = k.Part;
            break;
        case TKeywordKind::End: YencPartDone(out); break;
        case TKeywordKind::Part: {
            if (yPart_ < 1 || k.Begin < 1 || k.End < k.Begin)
                break;
            // yEnc offsets count from 1 and include the end: begin=201 end=300 is offset 200 with
            // 100 bytes.
            const auto offset = static_cast<std::uint64_t>(k.Begin - 1);
            const auto declared = static_cast<std::uint64_t>(k.End - k.Begin + 1);
            const std::uint64_t at = out.Position();
            // Part 1 of 100 bytes followed by part 3 at begin=201: one part is missing, the gap of
            // 200 - 100 is within one largest part of 100, and 100 bytes are skipped.
            if (yPart_ > yLastPart_ + 1 && offset > at) {
                const auto missing = static_cast<std::uint64_t>(yPart_ - yLastPart_ - 1);
                const auto before =
                    static_cast<std::uint64_t>(YencLastPartsLength(yPart_, yTotal_, k.Begin, k.End, ySize_));
                const std::uint64_t largest = std::max({yLargest_, declared, before});
                const bool fits = ySize_ < 0 || offset + declared <= static_cast<std::uint64_t>(ySize_);
                if (yPart_ > kMaxDeclaredParts || offset - at > missing * largest || !fits) {
                    undecodable_ = "part " + std::to_string(yPart_) + " lies beyond the file";
                    break;
                }
                out.Skip(offset - at);
                incomplete_ = true;
                // The gap is larger than the parts measured so far can explain, so it rests on
                // declared lengths. YencPartDone then insists that this part has the length it
                // declares.
                yMustMatch_ = offset - at > missing * yLargest_;
            } else if (yPart_ > yLastPart_ + 1) {
                // Numbers were left out but the offset leaves no gap, so nothing is skipped and
                // the file is only marked incomplete.
                incomplete_ = true;
            }
            yDeclared_ = declared;
            yStart_ = out.Position();
            yOpen_ = true;
            yLastPart_ = yPart_;
            break;
        }
        case TKeywordKind::Unknown: break;
    }
}

void SegmentScanner::YencPartDone(BlockWriter& out) {
    if (!yOpen_)
        return;
    yOpen_ = false;
    // Measured from what was really written and not from the declared range, so yLargest_ bounds
    // later gaps by real data. An earlier error message is kept.
    const std::uint64_t length = out.Position() - yStart_;
    if (yMustMatch_ && length != yDeclared_ && undecodable_.empty())
        undecodable_ = "part " + std::to_string(yLastPart_) + " is not as long as its lines declare";
    yMustMatch_ = false;
    yLargest_ = std::max(yLargest_, length);
}

// The missing parts after the last one that arrived: the file still has
// the size its lines declare, within the same bound.
void SegmentScanner::YencDone(BlockWriter& out) {
    if (mode_ != ScanMode::OnDemand || !yenc_ || yLastPart_ < 1)
        return;
    YencPartDone(out);
    // Covers both a file whose last part arrived and one whose total is unknown.
    if (yTotal_ <= yLastPart_)
        return;
    incomplete_ = true;
    const std::uint64_t at = out.Position();
    if (yTotal_ > kMaxDeclaredParts || ySize_ < 0 || static_cast<std::uint64_t>(ySize_) <= at)
        return;
    const auto missing = static_cast<std::uint64_t>(yTotal_ - yLastPart_);
    // With 3 parts, 2 of them here with 100 bytes each, and a size of 250, the missing 50 are
    // within one part of 100 and are skipped; the writer's Close() then makes the file 250 bytes
    // long. A larger gap is left out.
    if (static_cast<std::uint64_t>(ySize_) - at <= missing * yLargest_)
        out.Skip(static_cast<std::uint64_t>(ySize_) - at);
}

}  // namespace cvp
