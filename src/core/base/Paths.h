#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cvp {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxNameBytes = 255;

// `name` cut to at most maxBytes, the one cut of every long file name
// (saved, staged or recorded): the end of its stem goes, never half a UTF-8
// sequence, and its ending stays: an extension of at most 20 bytes after
// its dot with the short dot segments before it (".part01.rar", ".7z.001":
// at most 10 bytes each, 32 in all). Without such an extension it is cut
// at maxBytes.
std::string CutFileName(std::string_view name, std::size_t maxBytes);

// The n-th numbered twin of `name` (n > 0), the one numbering of every
// saved or listed name: "-n" before its extension (from its last dot, one
// that starts the name counting as none), "photo.jpg" giving "photo-1.jpg"
// and "a.tar.gz" "a.tar-1.gz"; where the whole passes maxBytes it is cut
// first as CutFileName cuts, so the twin of a long name keeps the whole
// ending that name keeps.
std::string NumberedFileName(std::string_view name, std::uint64_t n, std::size_t maxBytes);

// A file name taken from outside data (article, subject, group, NZB) made
// safe to use as one path component: control characters, "/" and "\" are
// removed, surrounding blanks trimmed, the length capped at maxBytes
// (CutFileName). Returns "" when nothing
// usable is left or the name is "." or "..".
std::string SanitizeOutsideName(std::string_view name, std::size_t maxBytes = kMaxNameBytes);

// Joins root and a name from outside data. Nullopt when the name is refused
// or the result would not stay under root (also through a symbolic link
// that exists below root).
std::optional<fs::path> SafeJoin(const fs::path& root, std::string_view outsideName);

// True when `p`, resolved as far as it exists, lies inside `root` (or is it).
bool IsInside(const fs::path& root, const fs::path& p);

// Stored folder texts use "/": a "\" in imported data becomes "/".
std::string ToStoredPath(std::string_view text);

// The private temporary folder of this process: a folder of mode 0700 under
// `tempFolder` (created on first use). Files made through MakeTempFile are
// remembered so that the program only ever deletes what it made.
class TempFiles {
public:
    explicit TempFiles(fs::path tempFolder);
    const fs::path& Folder() const { return folder_; }
    // Creates a new empty file with mkstemp; the name starts with `prefix`
    // and ends with `suffix`. Throws std::system_error on failure.
    fs::path MakeTempFile(std::string_view prefix = "cvp", std::string_view suffix = ".tmp");
    // Deletes every file this object made that still exists; returns how many.
    std::size_t RemoveMadeFiles();
    // Counts a file that other code made in Folder() as made here, so that
    // RemoveMadeFiles deletes it too.
    void Adopt(const fs::path& file);

private:
    fs::path folder_;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace cvp
