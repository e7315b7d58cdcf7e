#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"
#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"
#include "engine/MessageParts.h"

namespace cvp {

// Stored articles are read whole; none may be larger.
inline constexpr std::size_t kMaxArticleBytes = 256u << 20;

// The bytes of one stored article, read into memory that is kept from
// article to article: a buffer only grows, and is never cleared before it
// is overwritten (fresh pages are what a large post would pay for most).
class ArticleBuffer {
public:
    // Room for `n` bytes, which the caller fills; the contents before are lost.
    char* Prepare(std::size_t n) {
        if (bytes_.size() < n)
            bytes_.resize(n);
        size_ = n;
        return bytes_.data();
    }
    void Assign(std::string_view v) { std::memcpy(Prepare(v.size()), v.data(), v.size()); }
    void Resize(std::size_t n) { size_ = n; }  // n <= the size prepared
    void Clear() { size_ = 0; }
    std::string_view View() const { return {bytes_.data(), size_}; }
    std::size_t Capacity() const { return bytes_.size(); }
    // Gives the memory back when it grew beyond `keep` bytes.
    void Trim(std::size_t keep) {
        if (bytes_.size() > keep)
            std::string().swap(bytes_);
        size_ = 0;
    }

private:
    std::string bytes_;
    std::size_t size_ = 0;
};

// A file written in large blocks through a block buffer that the caller
// keeps between files. Decoders reserve room, write into it and commit what
// they wrote.
class BlockWriter {
public:
    BlockWriter(int fd, std::string& block) : fd_(fd), buf_(block) {
        if (buf_.size() < kBlock + kSlack)
            buf_.resize(kBlock + kSlack);
    }
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    // Room for `n` bytes at the end of what is buffered (flushing first
    // when the block has too little left).
    char* Reserve(std::size_t n) {
        if (used_ + n > buf_.size()) {
            Flush();
            if (n > buf_.size())
                buf_.resize(n);
        }
        return buf_.data() + used_;
    }
    void Commit(std::size_t n) { used_ += n; }
    void Append(std::string_view bytes) {
        std::memcpy(Reserve(bytes.size()), bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    // Writes the buffer out once it holds a block.
    void MaybeFlush() {
        if (used_ >= kBlock)
            Flush();
    }
    void Flush();  // throws std::system_error
    void Close();  // flushes and closes; throws
    std::uint64_t Written() const { return written_; }
    // Where the next byte lands in the file.
    std::uint64_t Position() const { return written_ + used_; }
    // Leaves `n` bytes unwritten (they read as zeros) before the next ones;
    // a skip at the end still counts in the file's size. Throws.
    void Skip(std::uint64_t n);

    static constexpr std::size_t kBlock = 4u << 20;
    static constexpr std::size_t kSlack = 64u << 10;

private:
    int fd_;
    std::string& buf_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool skipped_ = false;
};

// What a save keeps from segment to segment and from save to save: the
// article, its line index and the output block. The thread owns one set for
// its whole life.
struct ScanBuffers {
    ArticleBuffer body;
    ArticleLines lines;
    std::string block;
    // After a save of an unusually large article: back to a normal size.
    void Trim() {
        body.Trim(kKeepBytes);
        lines.Reset({});
    }
    static constexpr std::size_t kKeepBytes = 16u << 20;
};

// One stored part of a message (a row of the workgroup's parts table).
struct PartRow {
    std::int64_t Part = 0;
    std::string MessageRef;
    std::int64_t ByteCount = 0;  // the article's size as the server gave it
};

// The part rows of a message in part order. Throws DatabaseError.
std::vector<PartRow> ReadPartRows(Connection& conn, std::int64_t workgroupID, const std::string& headerID);

// Where a segment's body is and what became of loading it.
enum class BodyLoad { Loaded, Missing, Unreadable };
struct BodySource {
    bool asFiles = true;
    std::filesystem::path bodiesPath;
    std::int64_t workgroupID = 0;
};
// Loads the body of one part into `buf`: from its body file (`asFiles`) or
// its wgbodies row, and from the other of the two when it is not there (it
// was stored under other settings). `path` receives the file tried and
// `error` the reason of an unreadable body; a DatabaseError leaves.
BodyLoad LoadSegmentBody(Connection& conn, const BodySource& src, const std::string& headerID, const PartRow& row,
                         ArticleBuffer& buf, std::string& path, std::string& error);
// Whether the part's body is a wgbodies row. Throws DatabaseError.
bool BodyRowExists(Connection& conn, const std::string& partRef);

// The charset that the MIME part holding the file named `fileName` (as the
// message lists it, or as its article writes it) declares: "" when the file
// is no MIME part, its part declares none, or no stored part holds it. The
// parts are read in order until the file is found, and no further than the
// first where the later ones can hold no MIME part. `inMessageText` learns
// whether that part is one of the message's text parts (IsMessageTextPart),
// whose lines are in the message's stored text too. Throws DatabaseError.
std::string DeclaredCharset(Connection& conn, const BodySource& src, const std::string& headerID,
                            const std::string& fileName, bool* inMessageText = nullptr);

struct IonValues;
// The header values of a message's descript.ion line (subject, sender,
// date, group). Throws DatabaseError.
void ReadIonValues(Connection& conn, const std::string& headerID, IonValues& v);

// How a message's lines are searched and decoded: by the save thread (which
// hands yEnc over to the decoder), by its line-by-line fallback, or by the
// on-demand save of the viewer and of launching.
enum class ScanMode { Thread, Alternate, OnDemand };

// The detection and line decoding of one named attachment over the
// segments of a message, fed one loaded segment at a time. The file is
// found where the message's list of files (AttachmentLister) names it,
// under the name it is listed by or the name the article writes; nothing is
// decoded before it.
class SegmentScanner {
public:
    // `lines` is the caller's line index, reused from segment to segment.
    SegmentScanner(ScanMode mode, std::string fileName, std::size_t partRowCount, ArticleLines& lines)
        : mode_(mode), fileName_(std::move(fileName)), partRows_(partRowCount), lines_(lines) {}

    // Searches and decodes one segment into `out`. Returns false when the
    // save thread must hand the attachment over to the yEnc decoder (the
    // segment then contributed nothing).
    bool Feed(std::string_view body, BlockWriter& out);
    // After the last segment: the end of the data held back (the last
    // Base64 characters, the line break that ends a single-part text).
    void Finish(BlockWriter& out);

    // Why the attachment's data are not what its MIME part says they are
    // (Base64 with other characters, or a last group of one): "" when they
    // are. Such a file is not to be saved.
    const std::string& Undecodable() const { return undecodable_; }

    bool Mime() const { return mime_; }
    bool Yenc() const { return yenc_; }
    bool Uuencode() const { return uu_; }
    bool Raw() const { return raw_; }
    // Whether the file was found in the segments fed: a file that was not
    // is no file to save, whatever was written.
    bool NameFound() const { return nameFound_; }
    // Whether parts of a yEnc file were missing (on demand: the gaps are
    // left as zeros where the parts' own lines place what arrived).
    bool Incomplete() const { return incomplete_; }

private:
    enum class Located { NotHere, Legacy, Part, Yenc };
    Located Locate(std::size_t& pos);
    std::size_t DataStart(std::size_t pos);
    void Decode(std::size_t start, BlockWriter& out);
    // MIME parts read by their own fields (see ArticleDecode.cpp).
    void StartPart(const MimeFields& fields);
    void DecodePart(std::size_t start, BlockWriter& out);
    bool EndsPart(std::string_view line);
    bool PutBase64(std::string_view line, BlockWriter& out);
    void PutQuotedPrintable(std::string_view line, BlockWriter& out);
    void EndPart(BlockWriter& out);
    // On demand: a yEnc keyword line of the file, and its end.
    void YencKeywords(std::string_view line, BlockWriter& out);
    void YencPartDone(BlockWriter& out);
    void YencDone(BlockWriter& out);

    ScanMode mode_;
    std::string fileName_;
    std::size_t partRows_;
    ArticleLines& lines_;
    AttachmentLister lister_;  // finds the file as the list of files names it
    std::string written_;      // its name as the article writes it
    bool first_ = true;
    bool searchPending_ = true;
    bool mime_ = false, raw_ = false, uu_ = false, yenc_ = false;
    bool nameFound_ = false;
    bool multipart_ = false;  // the first segment's header block makes it a multipart article
    MimeFields top_;          // the fields of the first segment's header block

    // The MIME part that holds the attachment, once found by its fields:
    // how its data are encoded, and the boundaries of the multiparts it is
    // in (innermost last); a delimiter of any of them ends it.
    enum class Coding { Legacy, Base64, QuotedPrintable, AsIs, Uu };
    Coding coding_ = Coding::Legacy;
    std::vector<std::string> boundaries_;
    std::size_t partStart_ = 0;
    bool partOpen_ = false;      // its data go on in the next segment
    bool partData_ = false;      // a data line has been taken
    bool breakPending_ = false;  // a line break between the last line taken and the next
    std::string base64_;         // Base64 characters short of a group of four
    bool base64Ended_ = false;   // padding closed the data
    // A single-part article's Base64 data end at an empty line that
    // follows them: that article's, the next one goes on with the stream.
    bool articleData_ = false;   // a data line of this article has been taken
    bool articleEnded_ = false;  // an empty line ended this article's data
    std::string undecodable_;

    // On demand, a yEnc file's parts placed at their offsets: what its
    // lines declare, the part being written, and the largest part written
    // (a missing part is taken to be no larger).
    std::int64_t ySize_ = -1, yTotal_ = -1;
    std::int64_t yPart_ = -1, yLastPart_ = 0;
    std::uint64_t yStart_ = 0, yDeclared_ = 0, yLargest_ = 0;
    bool yOpen_ = false, yMustMatch_ = false;
    bool incomplete_ = false;
};

}  // namespace cvp
