#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/Connection.h"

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
// application's command (Exec= of its .desktop file); empty when unknown.
struct Association {
    std::string MimeType;
    std::string FileType;  // the MIME comment
    std::string Program;   // the Exec= line
    std::string DesktopId;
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

// Starts the program for the file in its folder (argv, no shell); without a
// program opens the file with the desktop. False when nothing could start.
bool StartLaunch(const std::string& path, Connection* gui, const XdgDirs& dirs);

}  // namespace cvp
