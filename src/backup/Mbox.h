// mbox files: composing and appending messages (mboxrd escaping, CR LF
// lines), and a bounded reader that splits a file into messages and reads
// their header items.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"

namespace cvp {

class MboxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The address of a From_ line: the sender from its first "<" to its end, or
// the whole sender; "MAILER-DAEMON" when that is empty or holds a byte
// outside 33 to 126 (a blank would split the line's fields).
std::string MboxFromAddress(std::string_view sender);

// One message as it goes into the file: the From_ line, the stored header
// lines without empty ones (and without a From_ line of their own), an empty
// line, the body lines escaped by EscapeMboxFromLine, an empty line. Every
// line ends with CR LF. The stored text is decoded and holds the text parts
// only: unless it is ASCII text under fields of one plain text body, it is
// written as the windows show it (StoredTextToUtf8), its header's fields of
// MIME-Version, Content-Type, Content-Transfer-Encoding and
// Content-Disposition replaced by those of one UTF-8 text part, 8bit. A
// Content-Length field, which counted the body as received, is left out.
std::string ComposeMboxMessage(std::string_view sender, TDateTime date, std::string_view headerText,
                               std::string_view messageText);

// Appends whole messages to an mbox file. Open tests that the file can be
// written; a failed Append cuts the file back to its length before it, so
// the file only ever holds whole messages.
class MboxAppender {
public:
    MboxAppender() = default;
    ~MboxAppender();
    MboxAppender(const MboxAppender&) = delete;
    MboxAppender& operator=(const MboxAppender&) = delete;

    // Creates the file or opens it for appending. Throws MboxError.
    void Open(const std::filesystem::path& file);
    bool IsOpen() const { return f_ != nullptr; }
    // Throws MboxError after restoring the file's old length.
    void Append(std::string_view message);
    // Throws MboxError when the data could not be flushed or closed.
    void Close();
    std::uint64_t Size() const { return size_; }

    // Tests: the next write fails as a full disk would after `bytes` bytes.
    void FailNextWriteAfter(std::size_t bytes) { failAfter_ = static_cast<std::int64_t>(bytes); }

private:
    std::FILE* f_ = nullptr;
    std::uint64_t size_ = 0;
    std::int64_t failAfter_ = -1;
};

// The limits of the reader: a longer line or message is skipped and counted;
// reading resumes at the next separator.
inline constexpr std::size_t kMboxMaxLine = 4u << 20;
inline constexpr std::size_t kMboxMaxMessage = 64u << 20;
// The most of a subject or a sender that is decoded: many times what a
// stored subject (254 bytes) or sender (139) can come from.
inline constexpr std::size_t kMboxMaxHeaderText = 16u << 10;

// One message of the file as read: its header lines (as they stand, folded
// lines included, without the separator) and its body, each line ended by
// CR LF, ">From" lines unescaped. The empty line before the next separator
// belongs to the separator.
struct MboxMessage {
    std::vector<std::string> headerLines;
    std::string headerText;
    std::string body;
    bool tooLarge = false;  // a line or the message broke a limit
};

class MboxReader {
public:
    // Throws MboxError when the file cannot be opened.
    explicit MboxReader(const std::filesystem::path& file, std::size_t maxLine = kMboxMaxLine,
                        std::size_t maxMessage = kMboxMaxMessage);
    ~MboxReader();
    MboxReader(const MboxReader&) = delete;
    MboxReader& operator=(const MboxReader&) = delete;

    // The next message; false at the end of the file. Text before the first
    // separator is a message of its own when it holds any non-empty line.
    // Throws MboxError on a read error.
    bool Next(MboxMessage& out);
    std::uint64_t Position() const { return pos_; }
    std::uint64_t FileSize() const { return fileSize_; }

    // The number of separator lines of a file (at least 1), for progress.
    static std::uint64_t CountSeparators(const std::filesystem::path& file);

private:
    enum class LineResult { Line, TooLong, End };
    LineResult ReadLine(std::string& line);
    bool Fill();

    std::FILE* f_ = nullptr;
    std::size_t maxLine_, maxMessage_;
    std::vector<char> buf_;
    std::size_t bufPos_ = 0, bufLen_ = 0;
    std::uint64_t pos_ = 0, fileSize_ = 0;
    bool eof_ = false;
    bool started_ = false;      // a separator has been read
    bool pendingSep_ = false;   // the last line read was a separator
};

// The items of a message's header, names matched without regard to case and
// folded lines unfolded. Values start after the colon and one blank.
struct MboxHeaderItems {
    std::string sender, subject, messageId, references, newsgroups, xref;
    std::string dateText;
    bool hasDate = false;
    std::int32_t size = 0, lines = 0;
};
MboxHeaderItems ReadMboxHeaderItems(const std::vector<std::string>& headerLines);

// A decimal 32-bit count: 0 when not a number or negative.
std::int32_t MboxCount(std::string_view text);

// Why a message is not stored, in the order the checks run.
enum class MboxReject {
    None,
    NoMessageId,       // empty
    BadMessageId,      // no "<" first, no "@", over 120 bytes, bytes outside 33-126
    BadSender,         // 140 bytes or more, or blank
    TooLarge,          // a line or the message broke a reader limit
};
// Runs the checks; on success trims the Message-ID, makes subject and
// sender ready as the header parser does (encoded words decoded, tabs
// removed) and cuts the subject to `subjectCap` bytes at a character. Only
// the first kMboxMaxHeaderText bytes of the subject are decoded; a longer
// sender is refused.
MboxReject CheckMboxMessage(MboxHeaderItems& items, std::size_t subjectCap);

}  // namespace cvp
