#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "settings/Settings.h"

namespace cvp {

// Launching saved attachments: the program a file type opens with (the
// user's override in attachexec, else the desktop's default application),
// the "Always launch" marks (settings rows "EXEC" + extension) and the
// argument vector that starts it. Programs start without a shell.

// Where the desktop's file associations live (the XDG folders).
struct XdgDirs {
    std::vector<std::string> data;    // $XDG_DATA_HOME, then $XDG_DATA_DIRS
    std::vector<std::string> config;  // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
    static XdgDirs FromEnvironment();
};

// The desktop's view of an extension (".jpg"): its MIME type (by the
// shared-mime-info globs), the type's comment and the default
// application's command (Exec= of its .desktop file), the type's own or,
// failing that, that of the nearest type it is a kind of (the database's
// aliases and subclasses; every text type is a kind of text/plain); empty
// when unknown.
struct Association {
    std::string MimeType;
    std::string FileType;  // the MIME comment
    std::string Program;   // the Exec= line
    std::string DesktopId;
    bool Terminal = false;  // Terminal=true: a program that needs a terminal to run in
};
Association GetAssociation(const std::string& ext, const XdgDirs& dirs);

// The argument vector of a program text for a file. An override is split
// at blanks outside double quotes; "%1" stands for the file and %VAR% for
// an environment variable; without "%1" the file comes last. An Exec= line
// takes %f %F %u %U as the file and drops the other field codes. The file
// is always one argument.
std::vector<std::string> BuildLaunchArgv(const std::string& program, const std::string& path, bool desktopExec,
                                         const std::function<std::optional<std::string>(const std::string&)>& env);

// Types that are never launched without asking: executables, scripts,
// desktop entries, AppImages.
bool LaunchWithoutAskingRefused(const std::string& fileName, const std::string& mimeType);

// "EXEC" + the upper-cased extension: the settings row of the mark.
std::string ExecSettingName(const std::string& fileName);
// The mark of an extension: nullopt without a row, else its value.
std::optional<std::string> ReadExecSetting(Connection& gui, const std::string& fileName);
// Sets the mark to "Yes" (update or insert).
void WriteExecSettingYes(Connection& gui, const std::string& fileName);
// attachexec's override of an extension: the program and its type text.
std::optional<std::pair<std::string, std::string>> ReadOverride(Connection& gui, const std::string& fileName);

// Starts the program for the file in its folder (argv, no shell): `program`
// when given (a program the user typed, split as an override is), else the
// type's override, else the desktop's default application, else the
// desktop's opener (OpenWithDesktop). A default application that runs in a
// terminal (Terminal=true) starts in the desktop's terminal ($TERMINAL, else
// x-terminal-emulator, with -e); with none the desktop's opener decides, and
// when it opens nothing either the launch failed for want of a terminal.
// NoProgram when none opens it: nothing is started then. Failed when the
// program would not start: `failure` then names it with the reason
// ("viewer: not found"), which the Error Log gets too.
enum class LaunchStart { Started, NoProgram, Failed };
LaunchStart StartLaunchWith(const std::string& path, Connection* gui, const XdgDirs& dirs,
                            const std::string& program = {}, std::string* failure = nullptr);
// The same; true only when a program started.
bool StartLaunch(const std::string& path, Connection* gui, const XdgDirs& dirs);
// Hands the file to the desktop's opener (gio open, else xdg-open, found on
// PATH): Started when it took the file, NoProgram when it found nothing to
// open it with or is not there.
LaunchStart OpenWithDesktop(const std::string& path);
// What the user is told when nothing can open a file.
inline constexpr const char* kNoProgramInstruction = "Unable to launch attachment...";
std::string NoProgramText(const std::string& fileName);
// What the user is told when the program would not start (`failure` as
// StartLaunchWith gives it).
std::string StartFailedText(const std::string& fileName, const std::string& failure);

// ---------------------------------------------------------------------------
// Launching a message's attachment

// Where launching looks for programs and puts files it extracts again.
struct LaunchContext {
    XdgDirs dirs;
    // The program's private temporary folder; `adopt` hands a file made
    // there to its clean-up at shutdown.
    std::filesystem::path tempFolder;
    std::function<void(const std::filesystem::path&)> adopt;
    // The running program's folders and temporary files.
    static LaunchContext FromProgram();
};

// The saved file of a message's attachment: wgattach's SavePath when a
// regular file is there, else empty.
std::string SavedAttachmentPath(Connection& gui, const std::string& fileName, const std::string& messageRef);

// `OpenSavedAttachment`: opens the saved file of an attachment without
// asking; a saved file that is gone is extracted again into the temporary
// folder from the stored message. Every failure is told to the user here.
// `program`: a program the user typed for this launch (empty: the type's own).
enum class LaunchOutcome { Launched, BodyUnreachable, BodyDeleted, ExtractFailed, NoProgram, StartFailed };
LaunchOutcome OpenSavedAttachment(Connection& gui, const Settings& settings, const LaunchContext& context,
                                  const std::string& FileName, const std::string& MessageRef, std::int64_t WorkgroupID,
                                  bool Quiet, const std::string& program = {});

// What the launch confirmation shows for an extension: its type ("Files of
// type:") and program ("Open with:"), and whether the type may be marked
// "Always launch".
struct LaunchConfirmation {
    std::string FileTypeText;
    std::string Program;
    bool MayAlwaysLaunch = true;
};
LaunchConfirmation ConfirmationFor(Connection& gui, const std::string& fileName, const XdgDirs& dirs);
// Whether launching a file needs the confirmation: no "Yes" mark, or a type
// that is never launched unasked whatever its mark says.
bool LaunchNeedsConfirmation(Connection& gui, const std::string& fileName, const XdgDirs& dirs);
// A saved file with an execute permission bit.
bool ExecutableOnDisk(const std::string& path);
// The one rule of every launch of a saved attachment: it asks first when
// the type asks (above) or when the saved file is marked executable,
// whatever the type's "Always launch" mark says.
bool LaunchMustAsk(Connection& gui, const std::string& fileName, const std::string& savedPath, const XdgDirs& dirs);

// ---------------------------------------------------------------------------
// The launch rules: "Always launch" marks and the programs that override
// the desktop's choice, as the rules dialog lists and changes them.

struct FileTypeRow {
    std::string Extension;    // upper case with its dot
    std::string Type;         // the type text, or the extension
    std::string Application;  // the program, or "Unknown Application"
    std::int64_t ExecID = 0;  // the override's row, 0 for none
};
inline constexpr const char* kUnknownApplication = "Unknown Application";
inline constexpr std::size_t kMaxOverrideBytes = 250;

std::vector<FileTypeRow> LoadFileTypes(Connection& gui, const XdgDirs& dirs);
// Whether a settings row "EXEC" + the extension exists, whatever its value.
bool ExtensionHasMark(Connection& gui, const std::string& ext);
// Marks the extension and stores its program (the override row is written
// also when the program is the desktop's own; an override kept from an
// earlier removal is updated).
void AddAlwaysLaunch(Connection& gui, const std::string& ext, const std::string& fileType, const std::string& program);
// The change of a row's program: nothing when it is unchanged and no reset
// was asked; a reset drops the override; a row without one gets one.
void ChangeOverride(Connection& gui, const FileTypeRow& row, const std::string& current, const std::string& program,
                    bool reset);
// Drops the mark; returns the ExecID of an override the type keeps (0: none).
std::int64_t RemoveAlwaysLaunch(Connection& gui, const std::string& ext);
void DeleteOverride(Connection& gui, std::int64_t execID);

}  // namespace cvp
