#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cvp {

// The schema version this program works with; kept in the settings row
// "DBVersion".
inline constexpr const char* kCurrentDBVersion = "108.0";

// Every version text of the upgrade chain, oldest first: "1.0" ... "98.0",
// "98.1", "99.0" ... "108.0" (109 texts; each but the last is the source of
// one upgrade step whose target is the next text).
const std::vector<std::string>& KnownDBVersions();

// Compares two version texts of the form "<digits>.<digits>" as numbers, the
// part before the point first ("9.0" < "10.0", "98.0" < "98.1" < "99.0").
// Negative, zero or positive; nullopt when either text has another form.
std::optional<int> CompareDBVersions(const std::string& a, const std::string& b);

// The version that the upgrade step from `version` leads to; nullopt for the
// current version and for texts outside the chain.
std::optional<std::string> NextDBVersion(const std::string& version);

enum class DBVersionState {
    Current,  // "108.0": nothing to do
    Older,    // a version of the chain before the current one: upgrade
    Newer,    // a well-formed version after the current one: refuse
    Unknown,  // not a version of the chain: refuse
};

struct DBVersionCheck {
    DBVersionState state = DBVersionState::Unknown;
    std::string message;  // for Newer and Unknown: why the database is refused
};

// Classifies the stored version text (compared exactly: no trimming, no
// other spellings). A database whose version is not known is not used:
// running this program's queries on it could damage it.
DBVersionCheck CheckDBVersion(const std::string& stored);

}  // namespace cvp
