#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

// An INI file with the rules of the Windows profile functions, so that
// cvp.ini, Database.ini, autowatch.ini and theme files read and write as
// they always have:
// - "[Section]" lines and "key=value" lines; section and key names compare
//   without regard to (ASCII) case; the first matching section, and the
//   first matching key in it, wins;
// - a value read is trimmed, loses one pair of enclosing quotes (" or '),
//   and is cut to 2047 bytes, as through the platform's 2048-byte buffer;
// - lines the program does not know (other keys, comments, their order, the
//   file's line ends) are kept as they are;
// - every write goes to disk at once: the whole file is written to a
//   temporary file beside it and renamed over it. New files get mode 0600
//   (they may hold enciphered logins); a rewritten file keeps its mode.
// A key written by one object is seen by the next reader at once. A file is
// read once and kept parsed for the whole process; it is read again only
// when it changed on disk (another inode, size or time: another writer). A
// file larger than kMaxFileSize is refused: reads give the defaults and
// writes throw, leaving it as it is. Calls in one process are serialised.
// Bytes pass unchanged; files the program writes are UTF-8.
// One key of a batch write.
struct IniWrite {
    std::string Section;
    std::string Key;
    std::string Value;
};

class IniFile {
public:
    static constexpr std::size_t kMaxValueLength = 2047;
    // No file the program writes comes near it.
    static constexpr std::uintmax_t kMaxFileSize = 8 * 1024 * 1024;

    explicit IniFile(std::filesystem::path fileName);
    const std::filesystem::path& FileName() const { return fileName_; }

    // The value, or defaultValue when the file, section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Creates the key, section and file as needed. CR and LF in the value
    // become blanks and NUL bytes are dropped (a value is one line); a value
    // with blanks at an end or enclosing quotes is written in double quotes
    // so that it reads back unchanged. Throws
    // std::invalid_argument for a name that cannot be written as one
    // (empty, or holding a line break, "=" in a key, "]" in a section) and
    // std::system_error when the file cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Several keys in one read and one rewrite (one fsync and rename), in
    // the given order, with WriteString's rules; a bad name throws before
    // anything is written.
    void WriteStrings(const std::vector<IniWrite>& writes);
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);
    // The key names of a section, in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::vector<std::string> ReadSections() const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Why the file is refused ("<file> is 50 MiB; an INI file of more than
    // 8 MiB is not read"), "" when it is missing or not too large.
    std::string TooLarge() const;

private:
    std::filesystem::path fileName_;
};

// The text of a new INI file: `start` (whose line ends the keys follow) with
// the keys of `writes` set in order, by WriteStrings' rules. For a file that
// must appear whole, written with WriteWholeFile.
std::string IniText(std::string_view start, const std::vector<IniWrite>& writes);

// Comma text, the platform's list-in-one-value form (used for lists kept in
// one key): items separated by commas (blanks outside quotes also separate),
// an item holding a blank, comma or double quote written in double quotes
// with inner quotes doubled.
std::vector<std::string> CommaTextToList(std::string_view text);
std::string ListToCommaText(const std::vector<std::string>& items);

}  // namespace cvp
