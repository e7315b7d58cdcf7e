/*
 * Holds the ordered chain of schema versions and places a stored version text in it.
 * CheckDBVersion looks for the exact text in the chain first and falls back on a numeric
 * comparison just to tell a newer database from a damaged value. NextDBVersion walks the same
 * chain, so the order of KnownDBVersions decides the upgrade path.
 */
#include "schema/DBVersion.h"

#include <algorithm>

namespace cvp {

namespace {

// "<digits>.<digits>", each part 1 to 9 digits.
bool ParseVersion(const std::string& text, long& major, long& minor) {
    const auto dot = text.find('.');
    if (dot == std::string::npos) return false;
    const auto parse = [](const std::string& part, long& out) {
        // Nine digits keep the value at 999999999 or less, which fits a 32-bit long.
        if (part.empty() || part.size() > 9) return false;
        out = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    // The split is at the first point, so "1.2.3" fails: its second part "2.3" holds a character
    // that is not a digit.
    return parse(text.substr(0, dot), major) && parse(text.substr(dot + 1), minor);
}

}  // namespace

const std::vector<std::string>& KnownDBVersions() {
    static const std::vector<std::string> versions = [] {
        std::vector<std::string> v;
        // The last major must match kCurrentDBVersion, or the upgrade steps would end at another
        // version than the one accepted as current.
        for (int major = 1; major <= 108; ++major) {
            v.push_back(std::to_string(major) + ".0");
            if (major == 98) v.push_back("98.1");
        }
        return v;
    }();
    return versions;
}

std::optional<int> CompareDBVersions(const std::string& a, const std::string& b) {
    long amaj = 0, amin = 0, bmaj = 0, bmin = 0;
    if (!ParseVersion(a, amaj, amin) || !ParseVersion(b, bmaj, bmin)) return std::nullopt;
    if (amaj != bmaj) return amaj < bmaj ? -1 : 1;
    if (amin != bmin) return amin < bmin ? -1 : 1;
    return 0;
}

std::optional<std::string> NextDBVersion(const std::string& version) {
    const auto& known = KnownDBVersions();
    const auto it = std::find(known.begin(), known.end(), version);
    if (it == known.end() || it + 1 == known.end()) return std::nullopt;
    return *(it + 1);
}

DBVersionCheck CheckDBVersion(const std::string& stored) {
    const auto& known = KnownDBVersions();
    // What is shown of a damaged value: printable characters, at most 40.
    std::string shown;
    for (char c : stored.substr(0, 40)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (stored == kCurrentDBVersion) return {DBVersionState::Current, {}};
    if (std::find(known.begin(), known.end(), stored) != known.end())
        return {DBVersionState::Older, {}};
    // Reached by texts outside the chain: "108.1" is newer, while "99.5" and "0108.0" (equal as a
    // number, spelled differently) end as unknown.
    const auto order = CompareDBVersions(stored, kCurrentDBVersion);
    if (order && *order > 0) {
        return {DBVersionState::Newer,
                "The database has schema version " + shown +
                    ", which is newer than this program supports (" + kCurrentDBVersion +
                    "). Please use a newer version of Corvane Pro with this database."};
    }
    return {DBVersionState::Unknown,
            "The database has an unknown schema version (\"" + shown +
                "\"). It cannot be upgraded to version " + kCurrentDBVersion +
                " and is not used, to avoid damaging it."};
}

}  // namespace cvp
