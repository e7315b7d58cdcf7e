/*
 * Turns values into the lines of the backup text files and back. The writer chooses a plain line,
 * a block or base64 through CvpNeedsBase64, so that ReadCvpField gets back the bytes that were put
 * in. It collects its output in a temporary file beside the target, and only Commit, called last,
 * puts that file in place; without it the destructor throws the file away. The reader hands out
 * lines from a buffer and counts them, so that a CvpFormatError can name the place. The number
 * functions use forms that do not depend on the locale.
 */
#include "backup/CvpFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "core/text/Base64.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

std::string Describe(const std::string& file, std::size_t line, const std::string& section,
                     const std::string& reason) {
    std::string s = file;
    if (line > 0)
        s += ", line " + std::to_string(line);
    if (!section.empty())
        s += ", section " + section;
    return s + ": " + reason;
}

// Takes off spaces and tabs only, not line breaks. The result points into the caller's text and is
// valid only as long as that is.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Folds the ASCII letters only, without the locale; other bytes, such as those of an umlaut in
// UTF-8, must be equal.
bool UpperEq(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

// The base class is initialized first, so Describe still sees the full strings before the members
// below move them away.
CvpFormatError::CvpFormatError(std::string file, std::size_t line, std::string section, std::string reason)
    : std::runtime_error(Describe(file, line, section, reason)),
      file_(std::move(file)),
      line_(line),
      section_(std::move(section)),
      reason_(std::move(reason)) {}

// --- Values --------------------------------------------------------------

std::string CvpDayNumber(double days) {
    // Infinity and NaN have no day number a reader could take, so they are written as 0.
    if (!std::isfinite(days))
        days = 0;
    char buf[64];
    // Six decimals are steps of 0.0864 seconds, fine enough for ParseCvpDayNumber to find the
    // whole second again.
    auto r = std::to_chars(buf, buf + sizeof buf, days, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

// The whole text must be a finite number; a rest such as in "1.5x" gives nullopt, so the caller
// can use its fallback.
std::optional<double> ParseCvpFloat(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty())
        return std::nullopt;
    std::string s(text);
    // A comma counts as the decimal sign only when there is no point: "1,5" gives 1.5, but
    // "1,234.5" keeps its comma and is refused.
    if (s.find('.') == std::string::npos)
        for (char& c : s)
            if (c == ',')
                c = '.';
    // std::from_chars does not accept a leading plus sign.
    if (s.front() == '+')
        s.erase(0, 1);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan", hence the test for a finite value.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<double> ParseCvpDayNumber(std::string_view text) {
    auto v = ParseCvpFloat(text);
    if (!v)
        return std::nullopt;
    // Goes back to the whole second that the six decimals blurred. Example: 02:57:47 is second
    // 10667 of the day and is written as .123461; read back, that is 10667.03 seconds, which
    // rounds to 10667.
    return std::round(*v * 86400.0) / 86400.0;
}

// Takes whole numbers only: "12.0" is refused because of its rest, and a value beyond 64 bits
// because from_chars reports it as out of range.
std::optional<std::int64_t> ParseCvpInt(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

std::string CvpFloatText(double value) {
    if (!std::isfinite(value))
        return "0";
    // Whole numbers are written without a decimal part, 3.0 as "3". The limit is 2^53, below which
    // a double holds each whole number exactly; it also keeps the cast within 64 bits.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return std::to_string(static_cast<std::int64_t>(value));
    char buf[64];
    // Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 is written as "0.3".
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// Tells whether the plain form would read back as something else. `block` selects the form to
// test: a single line, where any line break is a reason, or a block, where only certain breaks
// are.
bool CvpNeedsBase64(std::string_view field, std::string_view value, bool block) {
    if (value.find('\0') != std::string_view::npos)
        return true;
    if (!block) {
        // These three texts mean something to ReadCvpField: a plain "NULL" would come back as a
        // null, and the other two would open a value that has no end line. The limit of 1 MiB
        // keeps plain lines well below the reader's 16 MiB.
        return value == "NULL" || value == "StartBase64" || value == "StartBlock" ||
               value.find_first_of("\r\n") != std::string_view::npos || value.size() > (1u << 20);
    }
    // A line equal to this one inside the value would end the block too early.
    const std::string endLine = std::string(field) + "=EndBlock";
    std::size_t start = 0;
    for (;;) {
        std::size_t brk = value.find_first_of("\r\n", start);
        std::string_view line = value.substr(start, brk == std::string_view::npos ? std::string_view::npos : brk - start);
        if (line == endLine || line.size() > (1u << 20))
            return true;
        if (brk == std::string_view::npos)
            return false;
        // The reader joins block lines with CR LF, so only that pair survives. "a\r\nb" passes and
        // the search goes on at "b"; "a\nb" needs base64.
        if (value[brk] != '\r' || brk + 1 >= value.size() || value[brk + 1] != '\n')
            return true;  // a lone CR or LF would come back as a line break of another kind
        start = brk + 2;
    }
}

// --- Writing -------------------------------------------------------------

CvpWriter::CvpWriter(fs::path target) : target_(std::move(target)) {
    // The temporary file lies in the target's own folder because rename cannot move a file to
    // another file system. For "Data.cvp" the pattern is ".Data.cvp.XXXXXX".
    std::string pattern = (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the final name over the X characters, so it needs a writable copy with a
    // closing zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        throw CvpWriteError(std::strerror(errno));
    temp_ = name.data();
    ::fchmod(fd_, 0600);
}

// Also cleans up after a Commit that failed: the descriptor is then closed at most once, and the
// temporary file is removed because committed_ is still false. Text still in the buffer is
// dropped, not written.
CvpWriter::~CvpWriter() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void CvpWriter::Put(std::string_view bytes) {
    buf_.append(bytes);
    // Writes to the file in pieces of at least 64 KiB, so that the many short lines do not each
    // cost a system call.
    if (buf_.size() >= (1u << 16))
        Flush();
}

void CvpWriter::Flush() {
    std::size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interruption by a signal is tried again; other errors end the export of this file.
    while (done < buf_.size()) {
        ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CvpWriteError(std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    buf_.clear();
}

void CvpWriter::Line(std::string_view text) {
    Put(text);
    Put("\r\n");
}

void CvpWriter::Base64(std::string_view field, std::string_view value) {
    Put(field);
    Line("=StartBase64");
    const std::string enc = Base64Encode(std::string(value));
    // Lines of 76 characters, which the reader joins again. Example: 100 bytes become 136
    // characters, written as lines of 76 and 60.
    for (std::size_t i = 0; i < enc.size(); i += 76)
        Line(std::string_view(enc).substr(i, 76));
    Put(field);
    Line("=EndBase64");
}

void CvpWriter::Field(std::string_view field, std::string_view value, bool isNull) {
    // Null is tested first, so "=NULL" always stands for a real null here; the text "NULL" goes
    // out as base64 and comes back as text.
    if (isNull) {
        Put(field);
        Line("=NULL");
    } else if (CvpNeedsBase64(field, value, false)) {
        Base64(field, value);
    } else {
        Put(field);
        Put("=");
        Line(value);
    }
}

void CvpWriter::Setting(std::string_view name, std::string_view value) {
    // Unlike Field, this writes the text "NULL" plainly. ReadCvpField keeps that text in the value
    // beside the null marker, so it is not lost.
    if (value != "NULL" && CvpNeedsBase64(name, value, false)) {
        Base64(name, value);
        return;
    }
    Put(name);
    Put("=");
    Line(value);
}

void CvpWriter::Block(std::string_view field, std::string_view value, bool isNull) {
    if (isNull) {
        Field(field, {}, true);
        return;
    }
    if (CvpNeedsBase64(field, value, true)) {
        Base64(field, value);
        return;
    }
    Put(field);
    Line("=StartBlock");
    // The line break after the value belongs to the format. A value "a\r\n" gives the line "a" and
    // an empty line, which the reader joins to "a\r\n" again.
    Line(value);
    Put(field);
    Line("=EndBlock");
}

// The order matters: the content is on the disk before the rename makes it visible, so a crash
// leaves either the old file or the complete new one under the target's name.
void CvpWriter::Commit() {
    Flush();
    if (::fsync(fd_) != 0)
        throw CvpWriteError(std::strerror(errno));
    const int fd = fd_;
    // Cleared before the close, so the destructor does not close the same descriptor again when
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0)
        throw CvpWriteError(std::strerror(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw CvpWriteError(std::strerror(errno));
    committed_ = true;
    // The folder entry itself.
    const int dir = ::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    // Errors are ignored here, since the new file already stands under its name.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// --- Reading -------------------------------------------------------------

void CvpRecord::Add(CvpField f) {
    // Counted before the move, which may leave the field's strings empty.
    bytes_ += f.value.size() + f.name.size();
    fields_.push_back(std::move(f));
}

const CvpField* CvpRecord::Get(std::string_view upperName) const {
    // Searches from the end, so of several fields with the same name the last one counts. Names
    // are stored in upper case and compared exactly, so the caller must pass upper case. The
    // pointer is valid only until the next Add.
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
        if (it->name == upperName)
            return &*it;
    return nullptr;
}

CvpReader::CvpReader(const fs::path& file, std::string displayName) : name_(std::move(displayName)) {
    f_ = std::fopen(file.c_str(), "rb");
    if (!f_)
        throw CvpFormatError(name_, 0, {}, std::string("cannot be opened: ") + std::strerror(errno));
    buf_.resize(1u << 16);
}

CvpReader::~CvpReader() {
    if (f_)
        std::fclose(f_);
}

void CvpReader::Fail(const std::string& reason) const { throw CvpFormatError(name_, line_, section_, reason); }

// Replaces the whole buffer, so it may be called only when every byte in it has been used. The end
// of the file is remembered, while a read error is thrown and not taken for the end.
bool CvpReader::Fill() {
    if (eof_)
        return false;
    end_ = std::fread(buf_.data(), 1, buf_.size(), f_);
    pos_ = 0;
    if (end_ == 0) {
        if (std::ferror(f_))
            Fail(std::string("read error: ") + std::strerror(errno));
        eof_ = true;
        return false;
    }
    return true;
}

int CvpReader::Peek() {
    if (pos_ >= end_ && !Fill())
        return -1;
    // The cast keeps the byte 0xFF at 255; as a signed char it would be -1 and look like the end
    // of the file.
    return static_cast<unsigned char>(buf_[pos_]);
}

int CvpReader::Get() {
    const int c = Peek();
    if (c >= 0)
        ++pos_;
    return c;
}

// Returns the line without its break, with leading blanks kept, as the content of blocks needs. An
// empty line is a line and gives true; false means the file has ended. A last line without a break
// is returned too.
bool CvpReader::ReadExact(std::string& line) {
    line.clear();
    if (Peek() < 0)
        return false;
    // Counted before reading, so that an error names the line it occurs in.
    ++line_;
    for (;;) {
        if (pos_ >= end_ && !Fill())
            break;
        const char* start = buf_.data() + pos_;
        const void* nl = std::memchr(start, '\n', end_ - pos_);
        const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : end_ - pos_;
        // Checked before the append, so a file without line breaks cannot fill the memory.
        if (line.size() + take > kCvpMaxLine)
            Fail("a line is longer than 16 MiB");
        // A line may run over the end of the buffer; each turn adds the part at hand until a line
        // feed or the end of the file comes.
        line.append(start, take);
        pos_ += take;
        if (nl) {
            ++pos_;
            break;
        }
    }
    // Accepts CR LF and LF alike. Just one CR is removed; a further one belongs to the text.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Passes over empty lines and also the blanks before the text of a line. Every byte up to the
// space counts as blank, and the line feeds passed are counted to keep the line numbers right.
bool CvpReader::ReadSkippingBlanks(std::string& line) {
    for (;;) {
        const int c = Peek();
        if (c < 0)
            return false;
        if (c > ' ')
            break;
        if (c == '\n')
            ++line_;
        ++pos_;
    }
    return ReadExact(line);
}

bool CvpReader::NextSectionLine(std::string& line) {
    for (;;) {
        const int c = Peek();
        // Byte 26 is the old end mark of text files (Ctrl+Z). It is not consumed, so a further
        // call gives false again. Inside a section ReadSkippingBlanks treats it as a blank.
        if (c < 0 || c == 26)
            return false;
        if (c > ' ')
            break;
        if (c == '\n')
            ++line_;
        ++pos_;
    }
    return ReadExact(line);
}

// Looks at the start only, so the name after the "=" is not compared with that of the opening
// line.
bool IsCvpEndSection(std::string_view line) { return line.substr(0, 10) == "EndSection"; }

// Reads the value that starts on `line` and consumes its further lines up to the end line. `exact`
// is set only for base64, whose bytes are to be taken as they are.
CvpField ReadCvpField(CvpReader& in, const std::string& line, bool blockAllowed) {
    CvpField f;
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return f;  // no "=": an empty name, which no column has
    f.name = line.substr(0, eq);
    for (char& c : f.name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    std::string_view value(line);
    value.remove_prefix(eq + 1);
    // The end line must repeat the field name as the opening line spelled it, so this uses the
    // line and not the upper-case name.
    const std::string head = line.substr(0, eq + 1);
    if (value == "StartBase64") {
        const std::string endLine = head + "EndBase64";
        std::string text, l;
        for (;;) {
            if (!in.ReadExact(l))
                in.Fail("the file ends inside the value of " + line.substr(0, eq));
            if (l == endLine)
                break;
            text += TrimBlanks(l);
            // The limit is the base64 length of the largest value: four characters for every three
            // bytes, plus one last padded group.
            if (text.size() > kCvpMaxBlock / 3 * 4 + 4)
                in.Fail("a value is longer than 256 MiB");
        }
        auto bytes = Base64Decode(text);
        if (!bytes)
            in.Fail("the value of " + line.substr(0, eq) + " is no base64 text");
        f.value = std::move(*bytes);
        f.exact = true;
        return f;
    }
    if (blockAllowed && value == "StartBlock") {
        const std::string endLine = head + "EndBlock";
        std::string l;
        bool first = true;
        for (;;) {
            if (!in.ReadExact(l))
                in.Fail("the file ends inside the block of " + line.substr(0, eq));
            if (l == endLine)
                break;
            // The break goes between two lines and not after the last one, so a block with a
            // single empty line gives an empty text.
            if (!first)
                f.value += "\r\n";
            first = false;
            f.value += l;
            if (f.value.size() > kCvpMaxBlock)
                in.Fail("a block is longer than 256 MiB");
        }
        return f;
    }
    f.value = std::string(value);
    // The text stays in the value, so a caller for whom "NULL" is an ordinary text can still use
    // it.
    f.nullMarker = value == "NULL";
    return f;
}

// Consumes the section with its end line, which is not part of the result. Empty lines and leading
// blanks are lost on the way.
std::vector<std::string> ReadCvpRawLines(CvpReader& in) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t total = 0;
    for (;;) {
        if (!in.ReadSkippingBlanks(line))
            in.Fail("the section has no end line");
        if (IsCvpEndSection(line))
            return lines;
        total += line.size();
        if (total > kCvpMaxBlock)
            in.Fail("the section is longer than 256 MiB");
        lines.push_back(line);
    }
}

std::optional<fs::path> FindFileAnyCase(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    // The exact spelling wins when several spellings stand side by side. Otherwise the first match
    // in the folder's listing is taken, whose order is not defined. A folder that cannot be read
    // gives nullopt.
    if (fs::is_regular_file(folder / name, ec))
        return folder / name;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (UpperEq(it->path().filename().string(), name) && it->is_regular_file(ec))
            return it->path();
    return std::nullopt;
}

std::string SlashPath(std::string text) {
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

}  // namespace cvp
