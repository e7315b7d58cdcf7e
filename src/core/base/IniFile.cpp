#include "core/base/IniFile.h"
#include <array>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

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

    // `forWrite`: a file that exists but cannot be read throws, since
    // writing it back would drop every line it holds.
    static Document Load(const fs::path& file, bool forWrite = false) {
        Document d;
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) {
            if (forWrite && errno != ENOENT && errno != ENOTDIR)
                throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
            return d;
        }
        std::string data;
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, n);
        const bool failed = std::ferror(f) != 0;
        const int err = errno;
        std::fclose(f);
        if (failed && forWrite)
            throw std::system_error(err, std::generic_category(), "cannot read " + file.string());
        d = Parse(std::move(data));
        d.exists = true;
        return d;
    }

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

    static std::optional<std::string> SectionName(const std::string& line) {
        std::size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] != '[')
            return std::nullopt;
        std::size_t close = line.find(']', p + 1);
        return Trim(std::string_view(line).substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1));
    }

    // Key and raw value of a key line; nullopt for blank, comment and other lines.
    static std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& line) {
        std::size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == ';' || line[p] == '[')
            return std::nullopt;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        std::string key = Trim(std::string_view(line).substr(0, eq));
        if (key.empty())
            return std::nullopt;
        return std::make_pair(key, line.substr(eq + 1));
    }

    // [begin, end) of the lines of the first section named `name` (the
    // header excluded); nullopt when there is none.
    std::optional<std::pair<std::size_t, std::size_t>> FindSection(std::string_view name) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto s = SectionName(lines[i]);
            if (!s || !SameTextAscii(*s, name))
                continue;
            std::size_t end = i + 1;
            while (end < lines.size() && !SectionName(lines[end]))
                ++end;
            return std::make_pair(i + 1, end);
        }
        return std::nullopt;
    }

    std::optional<std::size_t> FindKey(std::pair<std::size_t, std::size_t> range, std::string_view key) const {
        for (std::size_t i = range.first; i < range.second; ++i) {
            auto kv = KeyValue(lines[i]);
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

}  // namespace

IniFile::IniFile(fs::path fileName) : fileName_(std::move(fileName)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    std::string result;
    bool found = false;
    {
        std::lock_guard lock(IniMutex());
        Document d = Document::Load(fileName_);
        if (auto range = d.FindSection(Trim(section))) {
            if (auto k = d.FindKey(*range, Trim(key))) {
                result = Trim(Document::KeyValue(d.lines[*k])->second);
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
            d.lines[*line] = updated;
        } else {
            std::size_t at = range->second;
            while (at > range->first && IsBlankText(d.lines[at - 1]))
                --at;
            d.lines.insert(d.lines.begin() + static_cast<std::ptrdiff_t>(at), k + "=" + v);
        }
    } else {
        if (!d.lines.empty() && !IsBlankText(d.lines.back()))
            d.lines.emplace_back();
        d.lines.push_back("[" + s + "]");
        d.lines.push_back(k + "=" + v);
    }
    return true;
}

}  // namespace

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string s = CheckedName(section, false), k = CheckedName(key, true), v = CleanValue(value);
    std::lock_guard lock(IniMutex());
    Document d = Document::Load(fileName_, true);
    if (SetKey(d, s, k, v))
        d.Save(fileName_);
}

void IniFile::WriteStrings(const std::vector<IniWrite>& writes) {
    // Every name is checked before the file is touched: all or nothing.
    std::vector<std::array<std::string, 3>> clean;
    clean.reserve(writes.size());
    for (const IniWrite& w : writes)
        clean.push_back({CheckedName(w.Section, false), CheckedName(w.Key, true), CleanValue(w.Value)});
    std::lock_guard lock(IniMutex());
    Document d = Document::Load(fileName_, true);
    bool changed = false;
    for (const auto& [s, k, v] : clean)
        changed = SetKey(d, s, k, v) || changed;
    if (changed)
        d.Save(fileName_);
}

std::string IniText(std::string_view start, const std::vector<IniWrite>& writes) {
    Document d = Document::Parse(std::string(start));
    for (const IniWrite& w : writes)
        SetKey(d, CheckedName(w.Section, false), CheckedName(w.Key, true), CleanValue(w.Value));
    return d.Text();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(IniMutex());
    Document d = Document::Load(fileName_, true);
    auto range = d.FindSection(Trim(section));
    if (!range)
        return;
    auto line = d.FindKey(*range, Trim(key));
    if (!line)
        return;
    d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(*line));
    d.Save(fileName_);
}

void IniFile::EraseSection(std::string_view section) {
    std::lock_guard lock(IniMutex());
    Document d = Document::Load(fileName_, true);
    auto range = d.FindSection(Trim(section));
    if (!range)
        return;
    d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                  d.lines.begin() + static_cast<std::ptrdiff_t>(range->second));
    d.Save(fileName_);
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    std::lock_guard lock(IniMutex());
    Document d = Document::Load(fileName_);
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
    Document d = Document::Load(fileName_);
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
    return Document::Load(fileName_).FindSection(Trim(section)).has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    std::lock_guard lock(IniMutex());
    Document d = Document::Load(fileName_);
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
