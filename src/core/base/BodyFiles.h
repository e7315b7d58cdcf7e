#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cvp {

// Where the stored parts of a message live when bodies are kept as files:
// one folder per message, BodiesPath/<WorkgroupID>/<md5 of the message's
// reference>, and one ".cvb" file per part, named by the md5 of the message's
// reference followed by the part's Message-ID. Files of older versions are
// named by the md5 of the part's Message-ID alone: read, never written.
// Messages kept after their subscription went have WorkgroupID -1.

// The largest part a body file holds. The worker refuses a larger article
// and the combine a larger file: with one limit, nothing the worker stores
// is refused later.
inline constexpr std::size_t kMaxBodyFileBytes = std::size_t(64) << 20;

std::filesystem::path BodyFolder(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                 std::string_view headerRef);
// The name every writer uses.
std::filesystem::path BodyFilePath(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                   std::string_view headerRef, std::string_view partMessageID);
// The older name of the same part.
std::filesystem::path OldBodyFilePath(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                      std::string_view headerRef, std::string_view partMessageID);
// The file a reader opens: the current name when it exists, else the older
// name when that exists, else the current name (which does not exist).
std::filesystem::path ExistingBodyFilePath(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                           std::string_view headerRef, std::string_view partMessageID);

// Writes `text` to `path` under a temporary name in the same folder, then
// renames it over `path`: a reader never sees half a file, and a failed
// write leaves nothing behind. False with the reason in `error`.
bool WriteBodyFile(const std::filesystem::path& path, std::string_view text, std::string& error);

// A fetched part is written by the worker that fetched it to a staged file
// at the top of the bodies folder (the folder is made when missing); the
// scheduler moves it to its final name when it records the part, so that a
// final name only ever holds a part the database is about to mark. The
// staged path, or empty with the reason in `error` (nothing is left).
std::filesystem::path StageBodyFile(const std::filesystem::path& bodiesPath, std::string_view text,
                                    std::string& error);
// Moves a staged file to its final name (its folder exists). False with
// the reason in `error`; the staged file is then still there.
bool PlaceStagedBody(const std::filesystem::path& staged, const std::filesystem::path& path, std::string& error);
// Removes a staged file; nothing when `staged` is empty.
void DiscardStagedBody(const std::filesystem::path& staged);
// Removes the staged files a run left when it ended abruptly; the count.
std::size_t RemoveStagedBodies(const std::filesystem::path& bodiesPath);

// False for a bodies folder the program must never delete in: empty,
// relative or the file-system root.
bool BodiesPathUsable(const std::filesystem::path& bodiesPath);

struct BodyFilesRemoved {
    std::size_t Removed = 0;
    std::size_t Failed = 0;
    std::string FirstError;  // the path and the reason of the first failure
};
// Removes every body file of the store, <workgroup>/<32 hex digits>/*.cvb
// under bodiesPath, and the folders they leave empty. Anything else stays,
// and no symbolic link is followed (nothing when !BodiesPathUsable).
BodyFilesRemoved RemoveBodyFiles(const std::filesystem::path& bodiesPath);

}  // namespace cvp
