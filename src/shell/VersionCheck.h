#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The update check without its network: the version file and the colour of
// the running version.

namespace cvp {

// The largest version file read; a longer answer fails the check.
inline constexpr std::size_t kMaxVersionFileBytes = 4096;

struct VersionFile {
    std::string Final, Beta;
};
// Lines end at any run of CR and LF, so CR, LF and CRLF all work and blank
// lines are skipped; after the second line nothing is read.
VersionFile ParseVersionFile(std::string_view text);

// True (green) when the running version is the final one, or the beta one
// while the beta does not contain the final; otherwise red.
bool RunningVersionIsCurrent(std::string_view running, const VersionFile& latest);

// True when `url` is an https address whose host can be a real update
// server: not empty, and not a name reserved for examples (".example",
// ".invalid", ".test", "example.com" and the like), as the built-in
// placeholder address is.
bool UpdateAddressUsable(std::string_view url);

// The window's text as HTML, every version escaped.
std::string VersionCheckHtml(std::string_view running, const VersionFile& latest, std::string_view downloadUrl);

}  // namespace cvp
