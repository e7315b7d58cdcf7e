// The line format of the configuration text files (Settings.cvp, Groups.cvp,
// Data.cvp): sections of setting lines, raw lines or records, column lines
// "<FIELD>=<value>", blocks for long texts and a base64 form for values the
// plain forms cannot carry. The writer replaces its file only when the file
// is complete; the reader is bounded and reports file, line and section.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

inline constexpr std::size_t kCvpMaxLine = 16u << 20;   // one line
inline constexpr std::size_t kCvpMaxBlock = 256u << 20;  // one block, one record

// A file that does not follow the format, or a value it cannot take.
class CvpFormatError : public std::runtime_error {
public:
    CvpFormatError(std::string file, std::size_t line, std::string section, std::string reason);
    const std::string& File() const { return file_; }
    std::size_t Line() const { return line_; }
    const std::string& Section() const { return section_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string file_;
    std::size_t line_;
    std::string section_;
    std::string reason_;
};

// A write or close that failed; what() holds the system's reason.
class CvpWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- Values --------------------------------------------------------------

// Day number with six decimals and a point ("40344.437500").
std::string CvpDayNumber(double days);
// A day number written with "." or ",", rounded to the second; nullopt when
// the text is no number.
std::optional<double> ParseCvpDayNumber(std::string_view text);
// A whole number (optional sign, digits, surrounding blanks allowed).
std::optional<std::int64_t> ParseCvpInt(std::string_view text);
// A decimal number with "." or ",".
std::optional<double> ParseCvpFloat(std::string_view text);
// A floating value as text: whole values as integers, others with up to 15
// significant digits and a point.
std::string CvpFloatText(double value);

// Whether a value needs the base64 form: a plain column (block false) that
// reads "NULL", "StartBase64" or "StartBlock", or holds CR, LF or NUL, or is
// longer than a line may be; a block whose text has CR or LF outside a CR LF
// pair, NUL, or a line equal to its end line ("<field>=EndBlock").
bool CvpNeedsBase64(std::string_view field, std::string_view value, bool block);

// --- Writing -------------------------------------------------------------

// Writes one file: under a temporary name in the target's folder, mode 0600,
// renamed over the target by Commit once complete and flushed. Without
// Commit (an error, an exception) the temporary file goes and any old file
// stays. Every write error throws CvpWriteError.
class CvpWriter {
public:
    explicit CvpWriter(std::filesystem::path target);
    ~CvpWriter();
    CvpWriter(const CvpWriter&) = delete;
    CvpWriter& operator=(const CvpWriter&) = delete;

    // One line; CR LF is appended.
    void Line(std::string_view text);
    // "<field>=<value>"; a null as "<field>=NULL"; a value the line cannot
    // carry in the base64 form.
    void Field(std::string_view field, std::string_view value, bool isNull = false);
    // A long text as a block ("<field>=StartBlock" ... "<field>=EndBlock"),
    // a null as "<field>=NULL", in the base64 form where needed.
    void Block(std::string_view field, std::string_view value, bool isNull = false);
    // A setting line: like Field, but a null is an empty value.
    void Setting(std::string_view name, std::string_view value);
    void Commit();
    const std::filesystem::path& Target() const { return target_; }

private:
    void Base64(std::string_view field, std::string_view value);
    void Put(std::string_view bytes);
    void Flush();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::string buf_;
    bool committed_ = false;
};

// --- Reading -------------------------------------------------------------

// One column line of a record.
struct CvpField {
    std::string name;   // upper case
    std::string value;  // as read (blocks joined by CR LF, base64 decoded)
    bool nullMarker = false;  // the plain value "NULL"
    bool exact = false;       // from the base64 form: the bytes as written
};

class CvpRecord {
public:
    void Clear() { fields_.clear(); bytes_ = 0; }
    void Add(CvpField f);
    // The last line of that (upper-case) name, or nullptr.
    const CvpField* Get(std::string_view upperName) const;
    std::size_t Bytes() const { return bytes_; }

private:
    std::vector<CvpField> fields_;
    std::size_t bytes_ = 0;
};

// Reads a file line by line, bounded; knows its line number and the section
// it is in for error reports.
class CvpReader {
public:
    // Throws CvpFormatError when the file cannot be opened.
    CvpReader(const std::filesystem::path& file, std::string displayName);
    ~CvpReader();
    CvpReader(const CvpReader&) = delete;
    CvpReader& operator=(const CvpReader&) = delete;

    // Between sections: skips blanks and line breaks; false at the end of
    // the file or at a Ctrl-Z.
    bool NextSectionLine(std::string& line);
    // A line as it stands (LF ends it, one CR before it is dropped); false
    // at the end of the file.
    bool ReadExact(std::string& line);
    // Skips blanks and empty lines first; false at the end of the file.
    bool ReadSkippingBlanks(std::string& line);

    [[noreturn]] void Fail(const std::string& reason) const;
    void SetSection(std::string name) { section_ = std::move(name); }
    const std::string& Section() const { return section_; }
    std::size_t LineNumber() const { return line_; }
    const std::string& DisplayName() const { return name_; }

private:
    int Peek();
    int Get();
    bool Fill();

    std::FILE* f_ = nullptr;
    std::string name_;
    std::string section_;
    std::size_t line_ = 0;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
};

// How a section's body is read.
struct CvpSectionKind {
    bool blankSkipping = true;
    // Upper-case names of the columns written as blocks.
    std::vector<std::string> blockFields;
};

// Reads the records of a section up to and including its end line (a line
// beginning "EndSection"); calls onRecord at each "EndRecord". Throws
// CvpFormatError when the end line is missing, a record is cut off, a block
// or base64 value is not closed or too long.
template <class OnRecord>
void ReadCvpRecords(CvpReader& in, const CvpSectionKind& kind, OnRecord&& onRecord);

// One setting line or one column line split at its first "=": reads the
// base64 form or a block (when `blockAllowed`) from `in` as needed.
CvpField ReadCvpField(CvpReader& in, const std::string& line, bool blockAllowed);

// The raw lines of a section up to its end line (blank-skipping).
std::vector<std::string> ReadCvpRawLines(CvpReader& in);

bool IsCvpEndSection(std::string_view line);

template <class OnRecord>
void ReadCvpRecords(CvpReader& in, const CvpSectionKind& kind, OnRecord&& onRecord) {
    CvpRecord rec;
    bool inRecord = false;
    std::string line;
    for (;;) {
        const bool got = kind.blankSkipping ? in.ReadSkippingBlanks(line) : in.ReadExact(line);
        if (!got)
            in.Fail(inRecord ? "the file ends inside a record" : "the section has no end line");
        if (IsCvpEndSection(line)) {
            if (inRecord)
                in.Fail("a record is cut off (no EndRecord)");
            return;
        }
        if (line.compare(0, 11, "StartRecord") == 0) {
            if (inRecord)
                in.Fail("a record is cut off (StartRecord inside a record)");
            inRecord = true;
            rec.Clear();
            continue;
        }
        if (line == "EndRecord") {
            if (!inRecord)
                in.Fail("EndRecord without StartRecord");
            inRecord = false;
            onRecord(const_cast<const CvpRecord&>(rec));
            continue;
        }
        const auto eq = line.find('=');
        std::string upper = line.substr(0, eq == std::string::npos ? 0 : eq);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        bool block = false;
        for (const auto& b : kind.blockFields)
            block = block || b == upper;
        CvpField f = ReadCvpField(in, line, block);
        if (!inRecord)
            continue;  // a line outside a record sets nothing
        rec.Add(std::move(f));
        if (rec.Bytes() > kCvpMaxBlock)
            in.Fail("a record is longer than 256 MiB");
    }
}

// The first file in `folder` whose name equals `name` without regard to
// letter case (the exact name first); nullopt when there is none.
std::optional<std::filesystem::path> FindFileAnyCase(const std::filesystem::path& folder, const std::string& name);

// "\" becomes "/" (folder and program paths written on Windows).
std::string SlashPath(std::string text);

}  // namespace cvp
