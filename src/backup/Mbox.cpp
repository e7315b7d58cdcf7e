#include "backup/Mbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/base/Ascii.h"
#include "core/text/ArticleText.h"
#include "core/text/HeaderWords.h"
#include "core/text/LineSplit.h"
#include "core/text/TextUtils.h"
#include "messages/commands/SaveMessages.h"
#include "nntp/HeaderImport.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(std::string_view line) { return line.size() >= 5 && line.compare(0, 5, "From ") == 0; }

// Lines matching ^>+From  lose one ">": the inverse of EscapeMboxFromLine.
std::string_view Unescape(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == '>')
        ++i;
    if (i > 0 && line.substr(i, 5) == "From ")
        line.remove_prefix(1);
    return line;
}

bool StartsWithNoCase(std::string_view line, std::string_view name) {
    return line.size() >= name.size() && SameTextAscii(line.substr(0, name.size()), name);
}

std::string ErrnoText() { return std::strerror(errno); }

bool FieldNamed(std::string_view line, std::string_view field) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return SameTextAscii(name, field);
}

// The fields that say how a body is written. The stored text is decoded
// (quoted-printable, Base64) and holds only the text parts, so these fields
// of the article as received would contradict it.
bool DescribesBody(std::string_view line) {
    for (std::string_view field : {"MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Content-Disposition"})
        if (FieldNamed(line, field))
            return true;
    return false;
}

// Whether a stored text reads alike under the fields of the article it came
// from: one text/plain body, as it stands, of ASCII characters only (the
// charset a single part names is read so by every reader).
bool FieldsFitStoredText(const MimeFields& fields, std::string_view messageText) {
    const std::string& e = fields.EncodingName;
    if (fields.Multipart() || fields.Attachment || (!fields.Type.empty() && fields.Type != "text/plain") ||
        !(e.empty() || e == "7bit" || e == "8bit" || e == "binary"))
        return false;
    return std::all_of(messageText.begin(), messageText.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\x1b' && c != '\0'; });
}

}  // namespace

std::string MboxFromAddress(std::string_view sender) {
    std::size_t lt = sender.find('<');
    std::string_view addr = lt == std::string_view::npos ? sender : sender.substr(lt);
    bool ok = !addr.empty();
    for (unsigned char c : addr)
        if (c < 33 || c > 126)
            ok = false;
    return ok ? std::string(addr) : std::string("MAILER-DAEMON");
}

std::string ComposeMboxMessage(std::string_view sender, TDateTime date, std::string_view headerText,
                               std::string_view messageText) {
    std::string out;
    out.reserve(headerText.size() + messageText.size() + messageText.size() / 32 + 128);
    out += "From ";
    out += MboxFromAddress(sender);
    out += ' ';
    out += MboxDateText(date);
    out += "\r\n";
    std::vector<std::string_view> lines;
    SplitArticleLines(headerText, lines);
    MimeFieldReader reader;
    for (std::string_view line : lines)
        if (!line.empty())
            reader.Add(line);
    // The text as the windows show it, under fields that say so, unless the
    // article's own fields already fit it.
    std::string shown;
    const bool rewrite = !FieldsFitStoredText(reader.Fields(), messageText);
    if (rewrite) {
        shown = StoredTextToUtf8(headerText, messageText);
        messageText = shown;
    }
    bool first = true, dropping = false;
    for (std::string_view line : lines) {
        // A separator stored by an older import would make a second message.
        if (first && IsSeparator(line)) {
            first = false;
            continue;
        }
        first = false;
        if (line.empty())
            continue;
        // A field goes with its folded lines. The length of the body as
        // received is never the stored text's.
        if (line.front() != ' ' && line.front() != '\t')
            dropping = (rewrite && DescribesBody(line)) || FieldNamed(line, "Content-Length");
        if (dropping)
            continue;
        out += line;
        out += "\r\n";
    }
    if (rewrite)
        out += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    SplitArticleLines(messageText, lines);
    for (std::string_view line : lines) {
        std::size_t i = 0;
        while (i < line.size() && line[i] == '>')
            ++i;
        if (line.substr(i, 5) == "From ")
            out += '>';
        out += line;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

// --- MboxAppender ---

MboxAppender::~MboxAppender() {
    if (f_)
        std::fclose(f_);
}

void MboxAppender::Open(const fs::path& file) {
    if (f_)
        throw MboxError("already open");
    f_ = std::fopen(file.c_str(), "ab");
    if (!f_)
        throw MboxError(file.string() + ": " + ErrnoText());
    struct stat st;
    if (fstat(fileno(f_), &st) != 0 || std::fflush(f_) != 0) {
        std::string why = ErrnoText();
        std::fclose(f_);
        f_ = nullptr;
        throw MboxError(file.string() + ": " + why);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

void MboxAppender::Append(std::string_view message) {
    if (!f_)
        throw MboxError("not open");
    std::size_t n = message.size();
    bool injected = false;
    if (failAfter_ >= 0 && static_cast<std::size_t>(failAfter_) < n) {
        n = static_cast<std::size_t>(failAfter_);
        injected = true;
    }
    failAfter_ = -1;
    bool ok = std::fwrite(message.data(), 1, n, f_) == n && std::fflush(f_) == 0 && !injected;
    if (injected)
        std::fflush(f_);
    if (ok) {
        size_ += message.size();
        return;
    }
    std::string why = injected ? std::string("No space left on device") : ErrnoText();
    // Whole messages only: the part written is cut off again.
    std::clearerr(f_);
    if (ftruncate(fileno(f_), static_cast<off_t>(size_)) != 0)
        why += "; the file could not be cut back: " + ErrnoText();
    throw MboxError(why);
}

void MboxAppender::Close() {
    if (!f_)
        return;
    bool ok = std::fflush(f_) == 0;
    ok = fsync(fileno(f_)) == 0 && ok;
    std::string why = ok ? std::string() : ErrnoText();
    if (std::fclose(f_) != 0 && ok) {
        ok = false;
        why = ErrnoText();
    }
    f_ = nullptr;
    if (!ok)
        throw MboxError(why);
}

// --- MboxReader ---

MboxReader::MboxReader(const fs::path& file, std::size_t maxLine, std::size_t maxMessage)
    : maxLine_(maxLine), maxMessage_(maxMessage) {
    f_ = std::fopen(file.c_str(), "rb");
    if (!f_)
        throw MboxError(file.string() + ": " + ErrnoText());
    struct stat st;
    if (fstat(fileno(f_), &st) == 0)
        fileSize_ = static_cast<std::uint64_t>(st.st_size);
    buf_.resize(1u << 20);
}

MboxReader::~MboxReader() {
    if (f_)
        std::fclose(f_);
}

bool MboxReader::Fill() {
    if (bufPos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + bufPos_, bufLen_ - bufPos_);
        bufLen_ -= bufPos_;
        bufPos_ = 0;
    }
    if (eof_ || bufLen_ == buf_.size())
        return false;
    std::size_t n = std::fread(buf_.data() + bufLen_, 1, buf_.size() - bufLen_, f_);
    if (n == 0) {
        if (std::ferror(f_))
            throw MboxError("read error: " + ErrnoText());
        eof_ = true;
        return false;
    }
    bufLen_ += n;
    return true;
}

// One line without its LF (and the CR before it). A line longer than the
// limit is passed over to its end and reported as TooLong.
MboxReader::LineResult MboxReader::ReadLine(std::string& line) {
    line.clear();
    bool tooLong = false;
    for (;;) {
        const char* start = buf_.data() + bufPos_;
        std::size_t avail = bufLen_ - bufPos_;
        const void* nl = avail ? std::memchr(start, '\n', avail) : nullptr;
        std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
        if (!tooLong) {
            if (line.size() + take > maxLine_) {
                tooLong = true;
                line.clear();
            } else {
                line.append(start, take);
            }
        }
        bufPos_ += take;
        pos_ += take;
        if (nl) {
            ++bufPos_;
            ++pos_;
            if (!tooLong && !line.empty() && line.back() == '\r')
                line.pop_back();
            return tooLong ? LineResult::TooLong : LineResult::Line;
        }
        if (!Fill() && bufPos_ == bufLen_) {
            if (tooLong)
                return LineResult::TooLong;
            if (line.empty() && take == 0)
                return LineResult::End;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return LineResult::Line;
        }
    }
}

bool MboxReader::Next(MboxMessage& out) {
    out.headerLines.clear();
    out.headerText.clear();
    out.body.clear();
    out.tooLarge = false;
    bool inBody = false;
    bool any = pendingSep_;       // a separator always starts a message
    bool heldEmpty = false;       // an empty body line not yet written
    std::size_t total = 0;
    std::string line;
    for (;;) {
        LineResult r = ReadLine(line);
        if (r == LineResult::End)
            break;
        if (r == LineResult::TooLong) {
            out.tooLarge = true;
            any = true;
            continue;
        }
        if (IsSeparator(line)) {
            started_ = true;
            pendingSep_ = true;
            if (any)
                return true;
            // Only empty lines came before: the message starts here.
            any = true;
            inBody = false;
            heldEmpty = false;
            total = 0;
            out.body.clear();
            continue;
        }
        if (out.tooLarge)
            continue;
        total += line.size() + 2;
        if (total > maxMessage_) {
            out.tooLarge = true;
            out.headerLines.clear();
            out.headerText.clear();
            out.body.clear();
            std::string().swap(out.body);
            continue;
        }
        if (inBody) {
            if (heldEmpty)
                out.body += "\r\n";
            heldEmpty = line.empty();
            if (!heldEmpty) {
                out.body += Unescape(line);
                out.body += "\r\n";
                any = true;
            }
        } else if (line.empty()) {
            inBody = true;
        } else {
            out.headerLines.push_back(line);
            out.headerText += line;
            out.headerText += "\r\n";
            any = true;
        }
    }
    pendingSep_ = false;
    return any;
}

std::uint64_t MboxReader::CountSeparators(const fs::path& file) {
    MboxReader r(file, kMboxMaxLine, kMboxMaxMessage);
    std::uint64_t n = 0;
    std::string line;
    for (;;) {
        LineResult res = r.ReadLine(line);
        if (res == LineResult::End)
            break;
        if (res == LineResult::Line && IsSeparator(line))
            ++n;
    }
    return n ? n : 1;
}

// --- header items ---

std::int32_t MboxCount(std::string_view text) {
    text = TrimView(text);
    if (text.empty() || text.size() > 10)
        return 0;
    std::int64_t v = 0;
    for (char c : text) {
        if (!IsDigitAscii(c))
            return 0;
        v = v * 10 + (c - '0');
    }
    return v > INT32_MAX ? 0 : static_cast<std::int32_t>(v);
}

MboxHeaderItems ReadMboxHeaderItems(const std::vector<std::string>& headerLines) {
    MboxHeaderItems items;
    // Unfold: a line that begins with a blank or a tab continues the one
    // before it.
    std::vector<std::string> fields;
    for (const std::string& l : headerLines) {
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !fields.empty())
            fields.back() += l;
        else
            fields.push_back(l);
    }
    struct Name {
        std::string_view name;
        std::string* text;
    };
    std::string size, lines;
    const Name names[] = {{"From:", &items.sender},          {"Subject:", &items.subject},
                          {"Date:", &items.dateText},        {"Message-ID:", &items.messageId},
                          {"References:", &items.references}, {"Newsgroups:", &items.newsgroups},
                          {"Size:", &size},                   {"Lines:", &lines},
                          {"XRef:", &items.xref}};
    for (const std::string& f : fields) {
        for (const Name& n : names) {
            if (!StartsWithNoCase(f, n.name))
                continue;
            std::string_view v = std::string_view(f).substr(n.name.size());
            if (!v.empty())
                v.remove_prefix(1);  // the blank after the colon
            n.text->assign(v);
            if (n.text == &items.dateText)
                items.hasDate = true;
            break;
        }
    }
    items.size = MboxCount(size);
    items.lines = MboxCount(lines);
    return items;
}

MboxReject CheckMboxMessage(MboxHeaderItems& items, std::size_t subjectCap) {
    std::string id = Trim(items.messageId);
    if (id.empty())
        return MboxReject::NoMessageId;
    if (items.messageId.empty() || items.messageId[0] != '<' || id.find('@') == std::string::npos ||
        id.size() > 120)
        return MboxReject::BadMessageId;
    // As the header parser stores them: encoded words decoded (so that a
    // search finds the words), tabs removed; the subject cut at a character.
    // A header line may hold megabytes: the subject is cut to a bound
    // before it is decoded, and a sender that long is no sender.
    items.subject.resize(CutToBytes(items.subject, kMboxMaxHeaderText).size());
    HeaderImporter::CleanHeaderText(items.subject);
    items.subject.resize(CutToBytes(items.subject, subjectCap).size());
    if (items.sender.size() > kMboxMaxHeaderText)
        return MboxReject::BadSender;
    HeaderImporter::CleanHeaderText(items.sender);
    if (items.sender.size() >= 140 || TrimView(items.sender).empty())
        return MboxReject::BadSender;
    if (!IsPrintableToken(id))
        return MboxReject::BadMessageId;
    items.messageId = id;
    return MboxReject::None;
}

}  // namespace cvp
