#pragma once
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/DateTime.h"
#include "core/base/Paths.h"
#include "core/base/ThreadControl.h"

namespace cvp {

// The temporary folder `tempFolder`, created (one level) when missing. When
// it cannot be had, a warning names it and `fallback` is returned.
std::string GetTempFolder(const std::string& tempFolder, const std::string& fallback);

// A new, empty temporary file "CP……….tmp" made with mkstemp in the private
// temporary folder; its full path. Throws std::system_error on failure.
fs::path MakeTempFileName(TempFiles& temp);

// Renames a file without ever replacing one: 0, or the errno (EEXIST when
// `to` is taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// Why WriteWholeFile failed: the system's error, and whether the temporary
// file had been made (false: the folder took no new file at all).
struct WholeFileError {
    std::error_code code;
    bool created = false;
};

// How WriteWholeFile treats the file it replaces and a new one.
struct WholeFileOptions {
    // A new file's mode, less the umask, as open(2) gives it.
    mode_t newFileMode = 0666;
    // A file this user may not write: refused (EACCES), as a write in place
    // would be, for the files the user names; the program's own files are
    // replaced all the same, as they always were.
    bool replaceReadOnly = false;
};

// Gives `file` the content `bytes` so that it is never seen half-written: a
// hidden temporary file beside it is written, synced and renamed over it,
// then the folder is synced. On failure the temporary file goes, `file`
// stays as it was, and *error says why. A replaced file keeps its mode. A
// symbolic link is followed: the file it names is replaced.
bool WriteWholeFile(const fs::path& file, std::string_view bytes, WholeFileError* error = nullptr,
                    WholeFileOptions options = {});
// The same for content made piece by piece, so that no copy of all of it is
// held: `produce` hands each piece to `put`, which returns false once a
// write has failed (the rest may then be skipped). Pieces are buffered.
using WholeFilePut = std::function<bool(std::string_view)>;
bool WriteWholeFile(const fs::path& file, const std::function<void(const WholeFilePut& put)>& produce,
                    WholeFileError* error = nullptr, WholeFileOptions options = {});

// Makes sure a folder exists, with its missing parents.
bool ForceFolder(const std::string& path);

// Bytes free to this user on the volume of `folder` (or of its nearest
// existing parent); nullopt when that cannot be read.
std::optional<std::uint64_t> FreeBytes(const std::string& folder);
// Whether `freeBytes` is more than `lowDiskMB` whole megabytes.
bool FreeSpaceIsEnough(std::uint64_t freeBytes, long long lowDiskMB);

// Free-space guard of the download and attachment threads: true when the
// volume has more than `lowDiskMB` MB free, or when that cannot be read.
// Otherwise false, and with `diskFullAutoStop` every thread is asked to end.
bool FolderHasFreeSpace(const std::string& folder, long long lowDiskMB = 500, bool diskFullAutoStop = false);
// The same for the database folder; true at once when the database lives on
// another machine (MySQL engine with a host other than localhost/127.0.0.1).
bool DataFolderHasFreeSpace(const std::string& folder, const std::string& mysqlHost, long long lowDiskMB = 500,
                            bool diskFullAutoStop = false);

// Deletes a file or a folder with its contents for good, but only when it
// lies inside `managedRoot` (and is not the root itself).
bool ShellDeleteFile(const std::string& path, const fs::path& managedRoot);

// Opens a file, folder or address with its associated program (xdg-open,
// the path passed as one argument). Does nothing for an empty argument.
void ShellOpen(const std::string& fileOrURL);
// A program of that name in a folder of PATH.
std::optional<std::string> FindOnPath(const std::string& name);
// Hands a file, or a web address, to the desktop's opener (gio open, else
// xdg-open, found on PATH) and waits briefly for its answer: true when it
// took it, false when it found nothing to open it with (its exit status)
// or is not there.
bool DesktopOpenerTakes(const std::string& path);

// Special folders with a trailing "/": the user's data folder
// ($XDG_DATA_HOME, default ~/.local/share) and documents folder (the XDG
// documents folder, else the home folder). `fallback` when none is known.
std::string LocalAppDataFolder(const std::string& fallback);
std::string DocumentsFolder(const std::string& fallback);
// The user's download folder (the XDG download folder, else ~/Downloads).
std::string DownloadsFolder(const std::string& fallback);

// Total size in bytes of the files in a folder; folders whose names begin
// with "." are never descended into. Symbolic links are not followed.
std::int64_t FolderSize(const std::string& folder, bool recursive);

// MD5 of the trimmed text as 32 lower-case hex digits (body file names).
std::string MD5Hex(std::string_view text);
std::string DigestToHex(const std::array<unsigned char, 16>& digest);
// SHA-256 of the bytes as they are (nothing trimmed), as 64 lower-case hex
// digits.
std::string SHA256Hex(std::string_view bytes);

// How CleanFileName treats the dots and dashes that start a name: dropped
// (a name made of a text: a subject, a server's name), or dropped but for
// the ending of a file's own name that they hold (VisibleFileName).
enum class LeadingDots { Drop, KeepEnding };

// A file name from outside data made safe: forbidden characters become "_",
// trailing "_" go, then control characters, "/" and "\" are stripped,
// leading dots and dashes removed (as `leading` says) and the length
// capped. "" when nothing usable is left (the caller must then choose a
// name of its own).
std::string CleanFileName(std::string_view name, LeadingDots leading = LeadingDots::Drop);

// `name` without the run of `leading` characters ("." and "-") that starts
// it: no hidden file, nothing that reads as a program option. Its ending
// stays: where that run holds the dot of its extension (a name that is
// nothing but an ending, "....rar" or ".rar") the extension is kept behind
// a "_" ("_.rar").
std::string VisibleFileName(std::string_view name, std::string_view leading);

// Replaces "<d>", "<m>" and "<y>" (any case) by the day, month (two digits)
// and year of `today` (default: the local date now).
std::string ExpandDateMacros(std::string_view path);
std::string ExpandDateMacros(std::string_view path, TDateTime today);

// Priority of the whole process: 0 idle ... 4 high, 5 the highest allowed.
// Other levels change nothing. Raising needs privileges: false when the
// system refused it for any thread (the caller reports it).
bool SetProcessPriority(int level);

// Asks the threads to pause and waits through `waitForPause` (the pause
// window, or WaitForThreadsPaused). When that fails the request is taken
// back and the threads are woken again. True when they all paused.
bool PauseWorkerThreads(ThreadControl& control, const std::function<bool()>& waitForPause);
// Waits until the queue, cleanup, purge, parser threads, the scheduler and
// the attachment thread have paused (AllThreadsPaused); false after `timeout` or when `cancelled` returns true.
bool WaitForThreadsPaused(ThreadControl& control, std::chrono::milliseconds timeout,
                          const std::function<bool()>& cancelled = {});

}  // namespace cvp
