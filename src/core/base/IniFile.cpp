#include "core/base/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// One lock for every INI file of the process: the read-modify-write of two
// writers must not interleave.
std::mutex& IniMutex() {
    static std::mutex m;
    return m;
}


struct Document {
    std::vector<std::string> lines;  // without line ends
    bool crlf = false;
    bool bom = false;
    bool exists = false;
    // Lower-case section name to [first, end) of its first section's lines.
    mutable std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> sections;
    mutable bool indexed = false;
    mutable std::size_t indexedLines = 0;

    static Document Parse(std::string data) {
        Document d;
        if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            d.bom = true;
            data.erase(0, 3);
        }
        std::size_t i = 0;
        while (i < data.size()) {
            std::size_t start = i;
            while (i < data.size() && data[i] != '\r' && data[i] != '\n')
                ++i;
            d.lines.emplace_back(data, start, i - start);
            if (i < data.size() && data[i] == '\r') {
                ++i;
                if (i < data.size() && data[i] == '\n') {
                    d.crlf = true;
                    ++i;
                }
            } else if (i < data.size()) {
                ++i;
            }
        }
        return d;
    }

    // The name of a section line, without the copy: a large file's lines are
    // walked for every key read.
    static std::optional<std::string_view> SectionNameView(const std::string& line) {
        std::size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] != '[')
            return std::nullopt;
        std::size_t close = line.find(']', p + 1);
        return TrimView(
            std::string_view(line).substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1));
    }
    static std::optional<std::string> SectionName(const std::string& line) {
        if (auto v = SectionNameView(line))
            return std::string(*v);
        return std::nullopt;
    }

    // Key and raw value of a key line; nullopt for blank, comment and other lines.
    static std::optional<std::pair<std::string_view, std::string_view>> KeyValueView(const std::string& line) {
        std::size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == ';' || line[p] == '[')
            return std::nullopt;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        std::string_view key = TrimView(std::string_view(line).substr(0, eq));
        if (key.empty())
            return std::nullopt;
        return std::make_pair(key, std::string_view(line).substr(eq + 1));
    }
    static std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& line) {
        if (auto kv = KeyValueView(line))
            return std::make_pair(std::string(kv->first), std::string(kv->second));
        return std::nullopt;
    }

    // [begin, end) of the lines of the first section named `name` (the
    // header excluded); nullopt when there is none.
    std::optional<std::pair<std::size_t, std::size_t>> FindSection(std::string_view name) const {
        // A large file kept in memory is asked for many keys: its sections
        // are found through an index, made at the first look-up after a change.
        if (!indexed || indexedLines != lines.size()) {
            sections.clear();
            std::size_t open = lines.size();
            std::string openName;
            for (std::size_t i = 0; i <= lines.size(); ++i) {
                std::optional<std::string_view> s;
                if (i < lines.size() && !(s = SectionNameView(lines[i])))
                    continue;
                if (open < lines.size())
                    sections.emplace(std::move(openName), std::make_pair(open + 1, i));  // the first one wins
                if (s) {
                    open = i;
                    openName = LowerCaseAscii(*s);
                }
            }
            indexed = true;
            indexedLines = lines.size();
        }
        const auto it = sections.find(LowerCaseAscii(name));
        if (it == sections.end())
            return std::nullopt;
        return it->second;
    }
    // Every change of the lines drops the index.
    void Edited() { indexed = false; }

    std::optional<std::size_t> FindKey(std::pair<std::size_t, std::size_t> range, std::string_view key) const {
        for (std::size_t i = range.first; i < range.second; ++i) {
            auto kv = KeyValueView(lines[i]);
            if (kv && SameTextAscii(kv->first, key))
                return i;
        }
        return std::nullopt;
    }

    std::string Text() const {
        std::string eol = crlf ? "\r\n" : "\n";
        std::string data = bom ? "\xEF\xBB\xBF" : "";
        for (const auto& l : lines)
            data += l + eol;
        return data;
    }

    // New files get 0600: they may hold enciphered logins.
    void Save(const fs::path& target) const {
        WholeFileError error;
        if (!WriteWholeFile(target, Text(), &error, {.newFileMode = 0600, .replaceReadOnly = true}))
            throw std::system_error(error.code, "cannot write " + target.string());
    }
};

// The value as written: one line; enclosed in double quotes when reading
// would otherwise change it (blanks at an end, or enclosing quotes of its
// own), since a read trims and removes one pair of quotes.
std::string CleanValue(std::string_view value) {
    std::string v;
    v.reserve(value.size() + 2);
    for (char c : value) {
        if (c == '\0')
            continue;
        v.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
    if (v.empty())
        return v;
    auto edge = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    if (edge(v.front()) || edge(v.back()) || quoted)
        v = '"' + v + '"';
    return v;
}

std::string CheckedName(std::string_view name, bool isKey) {
    std::string n = Trim(name);
    bool bad = n.empty() || n.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    if (isKey)
        bad = bad || n.find('=') != std::string::npos || n[0] == '[' || n[0] == ';';
    else
        bad = bad || n.find(']') != std::string::npos;
    if (bad)
        throw std::invalid_argument("invalid INI " + std::string(isKey ? "key" : "section") + " name '" + std::string(name) + "'");
    return n;
}

// Cuts to `max` bytes without splitting a UTF-8 sequence.
void CutValue(std::string& v, std::size_t max) {
    if (v.size() <= max)
        return;
    std::size_t n = max;
    std::size_t back = 0;
    while (n > 0 && back < 3 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) {
        --n;
        ++back;
    }
    if ((static_cast<unsigned char>(v[n]) & 0xC0) != 0x80 && static_cast<unsigned char>(v[n]) >= 0xC0)
        v.resize(n);  // the cut fell inside the sequence starting at n
    else
        v.resize(max);
}

// What tells one state of a file on disk from another: a rename gives
// another inode, a write in place another size or change time.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    explicit FileStamp(const struct stat& st)
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim) {}
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// A file's times are only as fine as the file system keeps them (a clock
// tick; whole seconds where they carry no nanoseconds): two writes in place
// within one tick may leave the same size and times. A file read while its
// last change is that recent is read again at its next use.
bool Settled(const struct stat& st) {
    const bool wholeSeconds = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
    const long long margin = wholeSeconds ? 2'000'000'000LL : 100'000'000LL;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; };
    return ns(now) - ns(st.st_ctim) > margin;
}

// The parsed files of the process, each with the state of the file it was
// read from or written to: a key is read from memory while the file on disk
// is as it was, and the file is read again once another writer changed it.
struct CachedFile {
    Document doc;
    std::optional<FileStamp> stamp;  // none: not known to match the disk
    bool settled = false;            // read when its times could tell every write apart, or written by us
};
constexpr std::size_t kCachedFiles = 32;

std::map<std::string, CachedFile>& Cache() {
    static std::map<std::string, CachedFile> files;
    return files;
}

std::string TooLargeText(const fs::path& file, std::uintmax_t size) {
    return file.string() + " is " + std::to_string((size + (1 << 20) - 1) >> 20) + " MiB; an INI file of more than " +
           std::to_string(IniFile::kMaxFileSize >> 20) + " MiB is not read";
}

// Why a file that exists cannot be taken: unreadable or too large.
struct Refusal {
    int code;
    std::string text;
};

// Reads and parses the file into `entry` (IniMutex held); a refusal when
// it exists but cannot be read whole or is too large.
std::optional<Refusal> Load(const fs::path& file, CachedFile& entry) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Refusal{errno, "cannot read " + file.string()};
    struct stat before {};
    std::string data;
    int err = 0;
    if (::fstat(fd, &before) != 0) {
        err = errno;
    } else if (static_cast<std::uintmax_t>(before.st_size) > IniFile::kMaxFileSize) {
        ::close(fd);
        return Refusal{EFBIG, TooLargeText(file, static_cast<std::uintmax_t>(before.st_size))};
    } else {
        // Bounded even when the file grows while it is read.
        data.resize(static_cast<std::size_t>(before.st_size) + 1);
        std::size_t have = 0;
        for (;;) {
            if (have == data.size()) {
                if (data.size() > IniFile::kMaxFileSize)
                    break;
                data.resize(std::min<std::size_t>(data.size() * 2, IniFile::kMaxFileSize + 1));
            }
            const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                err = errno;
            if (n <= 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        data.resize(have);
    }
    struct stat after {};
    const bool same = err == 0 && ::fstat(fd, &after) == 0 && FileStamp(before) == FileStamp(after);
    ::close(fd);
    if (err != 0)
        return Refusal{err, "cannot read " + file.string()};
    if (data.size() > IniFile::kMaxFileSize)
        return Refusal{EFBIG, TooLargeText(file, data.size())};
    entry.doc = Document::Parse(std::move(data));
    entry.doc.exists = true;
    // Changed while it was read: what was read is used once.
    entry.stamp = same ? std::optional<FileStamp>(FileStamp(after)) : std::nullopt;
    entry.settled = same && Settled(after);
    return std::nullopt;
}

// The cache entry of `file` matching the disk (IniMutex held): from memory
// when the file is as it was read or written, else read afresh; a missing
// file gives an empty document. A refusal when the file exists but cannot
// be taken (the entry is then dropped).
std::optional<Refusal> Current(const fs::path& file, CachedFile*& out) {
    auto& cache = Cache();
    const std::string key = file.string();
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= kCachedFiles)
            cache.clear();
        it = cache.emplace(key, CachedFile{}).first;
    }
    CachedFile& entry = it->second;
    out = &entry;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        const int err = errno;
        entry = CachedFile{};
        if (err == ENOENT || err == ENOTDIR)
            return std::nullopt;
        cache.erase(it);
        out = nullptr;
        return Refusal{err, "cannot read " + file.string()};
    }
    if (entry.stamp && entry.settled && *entry.stamp == FileStamp(st))
        return std::nullopt;
    if (auto refused = Load(file, entry)) {
        cache.erase(it);
        out = nullptr;
        return refused;
    }
    return std::nullopt;
}

// For a read: the document, empty for a file that is missing or refused (its
// defaults are read).
const Document& ForRead(const fs::path& file) {
    static const Document kNone;
    CachedFile* entry = nullptr;
    Current(file, entry);
    return entry ? entry->doc : kNone;
}

// For a change: the cache entry, which the caller edits and saves through
// Save. A file that exists but cannot be read, or is too large, throws:
// writing it back would lose every line it holds.
CachedFile& ForWrite(const fs::path& file) {
    CachedFile* entry = nullptr;
    if (auto refused = Current(file, entry))
        throw std::system_error(refused->code, std::generic_category(), refused->text);
    return *entry;
}

// Writes the edited entry through to disk; what is on disk afterwards is
// known without reading it back. A failed write forgets the entry.
void Save(const fs::path& file, CachedFile& entry) {
    try {
        entry.doc.Save(file);
    } catch (...) {
        Cache().erase(file.string());
        throw;
    }
    entry.doc.exists = true;
    struct stat st {};
    entry.stamp = ::stat(file.c_str(), &st) == 0 ? std::optional<FileStamp>(FileStamp(st)) : std::nullopt;
    entry.settled = true;
}

}  // namespace

IniFile::IniFile(fs::path fileName) : fileName_(std::move(fileName)) {}

std::string IniFile::TooLarge() const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fileName_, ec);
    return !ec && size > kMaxFileSize ? TooLargeText(fileName_, size) : std::string();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    std::string result;
    bool found = false;
    {
        std::lock_guard lock(IniMutex());
        const Document& d = ForRead(fileName_);
        if (auto range = d.FindSection(Trim(section))) {
            if (auto k = d.FindKey(*range, Trim(key))) {
                result = Trim(Document::KeyValueView(d.lines[*k])->second);
                if (result.size() >= 2 && (result.front() == '"' || result.front() == '\'') && result.back() == result.front())
                    result = result.substr(1, result.size() - 2);
                found = true;
            }
        }
    }
    if (!found) {
        result = std::string(defaultValue);
        // The platform drops trailing blanks of the default.
        while (!result.empty() && result.back() == ' ')
            result.pop_back();
    }
    CutValue(result, kMaxValueLength);
    return result;
}

namespace {

// Sets one key in the loaded document; false when the line already reads so.
bool SetKey(Document& d, const std::string& s, const std::string& k, const std::string& v) {
    if (auto range = d.FindSection(s)) {
        if (auto line = d.FindKey(*range, k)) {
            std::string updated = Document::KeyValue(d.lines[*line])->first + "=" + v;
            if (d.lines[*line] == updated)
                return false;
            d.lines[*line] = updated;  // a key line: the sections stay where they are
        } else {
            std::size_t at = range->second;
            while (at > range->first && IsBlankText(d.lines[at - 1]))
                --at;
            d.lines.insert(d.lines.begin() + static_cast<std::ptrdiff_t>(at), k + "=" + v);
            d.Edited();
        }
    } else {
        if (!d.lines.empty() && !IsBlankText(d.lines.back()))
            d.lines.emplace_back();
        d.lines.push_back("[" + s + "]");
        d.lines.push_back(k + "=" + v);
        d.Edited();
    }
    return true;
}

}  // namespace

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string s = CheckedName(section, false), k = CheckedName(key, true), v = CleanValue(value);
    std::lock_guard lock(IniMutex());
    CachedFile& f = ForWrite(fileName_);
    if (SetKey(f.doc, s, k, v))
        Save(fileName_, f);
}

void IniFile::WriteStrings(const std::vector<IniWrite>& writes) {
    // Every name is checked before the file is touched: all or nothing.
    std::vector<std::array<std::string, 3>> clean;
    clean.reserve(writes.size());
    for (const IniWrite& w : writes)
        clean.push_back({CheckedName(w.Section, false), CheckedName(w.Key, true), CleanValue(w.Value)});
    std::lock_guard lock(IniMutex());
    CachedFile& f = ForWrite(fileName_);
    bool changed = false;
    for (const auto& [s, k, v] : clean)
        changed = SetKey(f.doc, s, k, v) || changed;
    if (changed)
        Save(fileName_, f);
}

std::string IniText(std::string_view start, const std::vector<IniWrite>& writes) {
    Document d = Document::Parse(std::string(start));
    for (const IniWrite& w : writes)
        SetKey(d, CheckedName(w.Section, false), CheckedName(w.Key, true), CleanValue(w.Value));
    return d.Text();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(IniMutex());
    CachedFile& f = ForWrite(fileName_);
    Document& d = f.doc;
    auto range = d.FindSection(Trim(section));
    if (!range)
        return;
    auto line = d.FindKey(*range, Trim(key));
    if (!line)
        return;
    d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(*line));
    d.Edited();
    Save(fileName_, f);
}

void IniFile::EraseSection(std::string_view section) {
    std::lock_guard lock(IniMutex());
    CachedFile& f = ForWrite(fileName_);
    Document& d = f.doc;
    auto range = d.FindSection(Trim(section));
    if (!range)
        return;
    d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                  d.lines.begin() + static_cast<std::ptrdiff_t>(range->second));
    d.Edited();
    Save(fileName_, f);
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    std::lock_guard lock(IniMutex());
    const Document& d = ForRead(fileName_);
    std::vector<std::string> keys;
    auto range = d.FindSection(Trim(section));
    if (!range)
        return keys;
    for (std::size_t i = range->first; i < range->second; ++i) {
        auto kv = Document::KeyValue(d.lines[i]);
        if (!kv)
            continue;
        bool seen = false;
        for (const auto& k : keys)
            seen = seen || SameTextAscii(k, kv->first);
        if (!seen)
            keys.push_back(kv->first);
    }
    return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::lock_guard lock(IniMutex());
    const Document& d = ForRead(fileName_);
    std::vector<std::string> names;
    for (const auto& l : d.lines) {
        auto s = Document::SectionName(l);
        if (!s)
            continue;
        bool seen = false;
        for (const auto& n : names)
            seen = seen || SameTextAscii(n, *s);
        if (!seen)
            names.push_back(*s);
    }
    return names;
}

bool IniFile::SectionExists(std::string_view section) const {
    std::lock_guard lock(IniMutex());
    return ForRead(fileName_).FindSection(Trim(section)).has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    std::lock_guard lock(IniMutex());
    const Document& d = ForRead(fileName_);
    auto range = d.FindSection(Trim(section));
    return range && d.FindKey(*range, Trim(key)).has_value();
}

std::vector<std::string> CommaTextToList(std::string_view text) {
    std::vector<std::string> items;
    // NUL counts as a blank so that every step moves on.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t i = 0;
    while (i < text.size() && blank(text[i]))
        ++i;
    while (i < text.size()) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.push_back(text[i++]);
            }
        } else {
            while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',')
                item.push_back(text[i++]);
        }
        items.push_back(std::move(item));
        while (i < text.size() && blank(text[i]))
            ++i;
        if (i < text.size() && text[i] == ',') {
            if (i + 1 == text.size())
                items.emplace_back();
            do
                ++i;
            while (i < text.size() && blank(text[i]));
        }
    }
    return items;
}

std::string ListToCommaText(const std::vector<std::string>& items) {
    if (items.size() == 1 && items[0].empty())
        return "\"\"";
    std::string out;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const std::string& s = items[n];
        bool quote = false;
        for (char c : s)
            quote = quote || static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
        if (n > 0)
            out.push_back(',');
        if (!quote) {
            out += s;
            continue;
        }
        out.push_back('"');
        for (char c : s) {
            if (c == '"')
                out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    return out;
}

}  // namespace cvp
