#include "attachments/Launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "attachments/AttachSql.h"
#include "attachments/SaveJobs.h"
#include "attachments/SaveNames.h"
#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/Process.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "engine/AttachmentUtility.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {

std::vector<std::string> SplitColon(const char* v, const std::string& fallback) {
    std::string s = v && *v ? v : fallback;
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ':'))
        if (!item.empty())
            out.push_back(item);
    return out;
}

std::optional<std::string> IniValue(const std::string& file, const std::string& section, const std::string& key) {
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            current = line;
            continue;
        }
        if (current != "[" + section + "]")
            continue;
        auto eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == key)
            return Trim(line.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace

XdgDirs XdgDirs::FromEnvironment() {
    XdgDirs d;
    const char* home = std::getenv("HOME");
    std::string h = home ? home : "";
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    d.data.push_back(dataHome && *dataHome ? dataHome : h + "/.local/share");
    for (auto& p : SplitColon(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        d.data.push_back(p);
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    d.config.push_back(configHome && *configHome ? configHome : h + "/.config");
    for (auto& p : SplitColon(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg"))
        d.config.push_back(p);
    return d;
}

namespace {

// The lines "name other" of a file of the mime database (aliases,
// subclasses), from every data folder, the user's first.
std::vector<std::pair<std::string, std::string>> MimePairs(const XdgDirs& dirs, const char* file) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& dir : dirs.data) {
        std::ifstream in(dir + "/mime/" + file);
        std::string line;
        while (std::getline(in, line)) {
            const std::string t = Trim(line);
            const auto blank = t.find(' ');
            if (t.empty() || t[0] == '#' || blank == std::string::npos)
                continue;
            out.emplace_back(LowerCaseAscii(t.substr(0, blank)), LowerCaseAscii(Trim(t.substr(blank + 1))));
        }
    }
    return out;
}

// A type and the types it is a kind of, nearest first: an alias stands for
// its own type, the parents are the database's subclass lines, and every
// text type is a kind of text/plain. A .nfo file (text/x-nfo) is so opened
// by the program of text/x-readme or, failing that, of text/plain.
std::vector<std::string> TypeAndParents(const std::string& type, const XdgDirs& dirs) {
    constexpr std::size_t kMaxTypes = 32;  // a loop or a long chain in the database ends here
    const auto aliases = MimePairs(dirs, "aliases");
    const auto subclasses = MimePairs(dirs, "subclasses");
    auto canonical = [&](const std::string& t) {
        for (const auto& [alias, own] : aliases)
            if (alias == t)
                return own;
        return t;
    };
    std::vector<std::string> chain{canonical(LowerCaseAscii(type))};
    auto add = [&](const std::string& t) {
        if (chain.size() < kMaxTypes && std::find(chain.begin(), chain.end(), t) == chain.end())
            chain.push_back(t);
    };
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::string current = chain[i];
        for (const auto& [child, parent] : subclasses)
            if (child == current)
                add(canonical(parent));
        if (current.rfind("text/", 0) == 0)
            add("text/plain");
    }
    return chain;
}

// The Exec= line of an installed application, by its desktop id, and
// whether it runs in a terminal (Terminal=true).
struct DesktopEntry {
    std::string Exec;
    bool Terminal = false;
};
std::optional<DesktopEntry> DesktopExec(const std::string& id, const XdgDirs& dirs) {
    if (id.empty() || id.find('/') != std::string::npos)
        return std::nullopt;
    for (const auto& d : dirs.data) {
        const std::string file = d + "/applications/" + id;
        if (auto exec = IniValue(file, "Desktop Entry", "Exec"); exec && !exec->empty()) {
            const auto terminal = IniValue(file, "Desktop Entry", "Terminal");
            return DesktopEntry{*exec, terminal && LowerCaseAscii(*terminal) == "true"};
        }
    }
    return std::nullopt;
}

// The first application of a list ("a.desktop;b.desktop;") that is installed.
bool TakeInstalled(const std::string& list, const XdgDirs& dirs, Association& a) {
    std::stringstream ss(list);
    for (std::string id; std::getline(ss, id, ';');) {
        id = Trim(id);
        if (auto entry = DesktopExec(id, dirs)) {
            a.DesktopId = id;
            a.Program = entry->Exec;
            a.Terminal = entry->Terminal;
            return true;
        }
    }
    return false;
}

}  // namespace

Association GetAssociation(const std::string& ext, const XdgDirs& dirs) {
    Association a;
    if (ext.empty())
        return a;
    const std::string glob = "*" + LowerCaseAscii(ext);
    int best = -1;
    for (const auto& dir : dirs.data) {
        std::ifstream in(dir + "/mime/globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            auto c1 = line.find(':');
            auto c2 = line.find(':', c1 + 1);
            if (c1 == std::string::npos || c2 == std::string::npos)
                continue;
            std::string pattern = line.substr(c2 + 1);
            pattern = pattern.substr(0, pattern.find(':'));
            int weight = std::atoi(line.substr(0, c1).c_str());
            if (LowerCaseAscii(pattern) == glob && weight > best) {
                best = weight;
                a.MimeType = line.substr(c1 + 1, c2 - c1 - 1);
            }
        }
        if (best >= 0)
            break;
    }
    if (a.MimeType.empty())
        return a;
    for (const auto& dir : dirs.data) {
        std::ifstream in(dir + "/mime/" + a.MimeType + ".xml");
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto at = xml.find("<comment>");
        if (at != std::string::npos) {
            auto end = xml.find("</comment>", at);
            a.FileType = xml.substr(at + 9, end - at - 9);
            break;
        }
    }
    std::vector<std::string> lists;
    for (const auto& c : dirs.config)
        lists.push_back(c + "/mimeapps.list");
    for (const auto& d : dirs.data)
        lists.push_back(d + "/applications/mimeapps.list");
    // For the type, then for each type it is a kind of: the user's default
    // first, then the programs added for the type, then those that the
    // installed applications declare (the desktop database), as the
    // desktop's own opener looks them up. An application that is not
    // installed is passed over.
    for (const std::string& type : TypeAndParents(a.MimeType, dirs)) {
        for (const char* group : {"Default Applications", "Added Associations"})
            for (const auto& l : lists)
                if (auto v = IniValue(l, group, type); v && TakeInstalled(*v, dirs, a))
                    return a;
        for (const auto& d : dirs.data)
            if (auto v = IniValue(d + "/applications/mimeinfo.cache", "MIME Cache", type);
                v && TakeInstalled(*v, dirs, a))
                return a;
    }
    return a;
}

std::vector<std::string> BuildLaunchArgv(const std::string& program, const std::string& path, bool desktopExec,
                                         const std::function<std::optional<std::string>(const std::string&)>& env) {
    // Quote-aware split; quotes group and are dropped.
    std::vector<std::string> tokens;
    std::string cur;
    bool quoted = false, have = false;
    for (char c : program) {
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if (c == ' ' && !quoted) {
            if (have)
                tokens.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        tokens.push_back(cur);
    std::vector<std::string> argv;
    bool placed = false;
    for (std::string t : tokens) {
        if (desktopExec) {
            if (t == "%f" || t == "%F" || t == "%u" || t == "%U") {
                argv.push_back(path);
                placed = true;
                continue;
            }
            if (t.size() == 2 && t[0] == '%' && t[1] != '%')
                continue;  // %i %c %k and the deprecated codes
            std::string out;
            for (std::size_t i = 0; i < t.size(); ++i) {
                if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') {
                    out += '%';
                    ++i;
                } else {
                    out += t[i];
                }
            }
            argv.push_back(out);
            continue;
        }
        if (t == "%1" || t == "%L") {
            argv.push_back(path);
            placed = true;
            continue;
        }
        // %VAR% from the environment.
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '%') {
                auto end = t.find('%', i + 1);
                if (end != std::string::npos && end > i + 1) {
                    std::string name = t.substr(i + 1, end - i - 1);
                    if (auto v = env(name)) {
                        out += *v;
                        i = end;
                        continue;
                    }
                }
            }
            out += t[i];
        }
        argv.push_back(out);
    }
    if (!placed && !argv.empty())
        argv.push_back(path);
    return argv;
}

bool LaunchWithoutAskingRefused(const std::string& fileName, const std::string& mimeType) {
    std::string category;
    FileTypeCategory(fileName, category);
    if (category == "E")
        return true;
    std::string ext = LowerCaseAscii(ExtractFileExt(fileName));
    for (const char* e : {".sh", ".bash", ".zsh", ".csh", ".py", ".pl", ".rb", ".php", ".desktop", ".appimage",
                          ".run", ".bin", ".jar", ".exe", ".com", ".bat", ".cmd", ".msi", ".js", ".vbs", ".ps1"})
        if (ext == e)
            return true;
    for (const char* m : {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                          "application/x-desktop", "application/vnd.appimage", "application/x-msdownload",
                          "application/x-ms-dos-executable", "application/x-pie-executable", "text/x-python",
                          "application/x-perl", "application/x-ruby", "application/java-archive"})
        if (mimeType == m)
            return true;
    return false;
}

std::string ExecSettingName(const std::string& fileName) { return "EXEC" + UpperCaseAscii(ExtractFileExt(fileName)); }

namespace {

// The "Always launch" rows by their setting names. The rules dialog names
// a type by its extension as entered, which may hold more than one dot
// (".tar.gz"): that extension is the name's whole tail.
std::string ExecSettingNameOfExt(const std::string& ext) { return "EXEC" + UpperCaseAscii(ext); }

std::optional<std::string> ReadExecSettingNamed(Connection& gui, const std::string& name) {
    Query q(gui);
    q.SQL.Add("select SettingValue " + ReadFrom(SqlEngineOf(gui), "settings") + " where SettingName=:Name");
    q.ParamByName("Name").SetString(name);
    q.Open();
    std::optional<std::string> v;
    if (!q.Eof())
        v = q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
    q.Close();
    return v;
}

void WriteExecSettingYesNamed(Connection& gui, const std::string& name) {
    Query q(gui);
    if (ReadExecSettingNamed(gui, name)) {
        q.SQL.Add("update settings set SettingValue='Yes' where SettingName=:Name");
    } else {
        q.SQL.Add("insert into settings (SettingName,SettingValue) values (:Name,'Yes')");
    }
    q.ParamByName("Name").SetString(name);
    q.ExecSQL();
}

}  // namespace

std::optional<std::string> ReadExecSetting(Connection& gui, const std::string& fileName) {
    return ReadExecSettingNamed(gui, ExecSettingName(fileName));
}

void WriteExecSettingYes(Connection& gui, const std::string& fileName) {
    WriteExecSettingYesNamed(gui, ExecSettingName(fileName));
}

std::optional<std::pair<std::string, std::string>> ReadOverride(Connection& gui, const std::string& fileName) {
    Query q(gui);
    q.SQL.Add("select Executable, FileType from attachexec where Extension=:Ext");
    q.ParamByName("Ext").SetString(UpperCaseAscii(ExtractFileExt(fileName)));
    q.Open();
    std::optional<std::pair<std::string, std::string>> v;
    if (!q.Eof())
        v = std::make_pair(q.Fields(0).IsNull() ? std::string() : Trim(q.Fields(0).AsView()),
                           q.Fields(1).IsNull() ? std::string() : Trim(q.Fields(1).AsView()));
    q.Close();
    return v;
}

std::string NoProgramText(const std::string& fileName) {
    const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
    return "No program is set to open " + (ext.empty() ? std::string("files without an extension") : ext + " files") +
           ", so " + fileName +
           " was not opened. Type the program to use in \"Open with:\" when launching, or give the file type a "
           "program under Tools, Manage \"Always Launch\" Filetypes.";
}

std::string StartFailedText(const std::string& fileName, const std::string& failure) {
    return "The program to open " + fileName + " could not be started:\r\r" + failure;
}

bool StartLaunch(const std::string& path, Connection* gui, const XdgDirs& dirs) {
    return StartLaunchWith(path, gui, dirs) == LaunchStart::Started;
}

namespace {

// The desktop's terminal program: $TERMINAL when it names one that is
// there, else the Debian alternative x-terminal-emulator. Both take the
// program to run after -e.
std::optional<std::string> DesktopTerminal() {
    if (const char* t = std::getenv("TERMINAL"); t && *t) {
        const std::string named = Trim(t);
        if (named.find('/') != std::string::npos) {
            if (::access(named.c_str(), X_OK) == 0)
                return named;
        } else if (auto found = FindOnPath(named)) {
            return found;
        }
    }
    return FindOnPath("x-terminal-emulator");
}

// Why a program did not start, as a user reads it.
std::string StartFailure(const std::string& program, int error) {
    return program + ": " + (error == ENOENT ? std::string("not found") : std::string(std::strerror(error)));
}

}  // namespace

LaunchStart OpenWithDesktop(const std::string& path) {
    return DesktopOpenerTakes(path) ? LaunchStart::Started : LaunchStart::NoProgram;
}

LaunchStart StartLaunchWith(const std::string& path, Connection* gui, const XdgDirs& dirs, const std::string& typed,
                            std::string* failure) {
    std::string program = Trim(typed);
    bool desktop = false;
    Association association;
    if (program.empty() && gui)
        if (auto o = ReadOverride(*gui, path))
            program = o->first;
    if (program.empty()) {
        association = GetAssociation(ExtractFileExt(path), dirs);
        program = association.Program;
        desktop = true;
    }
    auto env = [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    std::vector<std::string> argv =
        program.empty() ? std::vector<std::string>{} : BuildLaunchArgv(program, path, desktop, env);
    // No program of our own for the type: the desktop's opener may still
    // know one (a type it reads otherwise, a desktop's own settings).
    if (argv.empty())
        return OpenWithDesktop(path);
    // Started without a terminal, such a program would find no tty and end
    // at once, or write into ours.
    if (desktop && association.Terminal) {
        const std::optional<std::string> terminal = DesktopTerminal();
        if (!terminal) {
            if (OpenWithDesktop(path) == LaunchStart::Started)
                return LaunchStart::Started;
            const std::string why = association.DesktopId + " runs in a terminal, and no terminal program was found "
                                                            "($TERMINAL or x-terminal-emulator)";
            LogError("Attachments", "Launch",
                     "The program for " + std::filesystem::path(path).filename().string() + " could not be started",
                     why);
            if (failure)
                *failure = why;
            return LaunchStart::Failed;
        }
        argv.insert(argv.begin(), {*terminal, "-e"});
    }
    TProcess p;
    p.Arguments = argv;
    p.Directory = std::filesystem::path(path).parent_path().string();
    // The spawn runs on the launcher thread: wait (briefly) for its answer,
    // so that a program that is missing or not executable is reported.
    // Done is set at once when the spawn fails, else only when the program
    // has ended.
    constexpr int kStartWaitMs = 5000, kStepMs = 10;
    const std::shared_ptr<TProcessThread> started = p.Execute();
    for (int waited = 0; waited < kStartWaitMs && !started->Started(); waited += kStepMs)
        if (started->Done.WaitFor(kStepMs))
            break;
    if (started->Started())
        return LaunchStart::Started;
    const std::string why = StartFailure(argv.front(), started->StartError() != 0 ? started->StartError() : ETIMEDOUT);
    LogError("Attachments", "Launch",
             "The program for " + std::filesystem::path(path).filename().string() + " could not be started", why);
    if (failure)
        *failure = why;
    return LaunchStart::Failed;
}

// ---------------------------------------------------------------------------

LaunchContext LaunchContext::FromProgram() {
    LaunchContext c;
    c.dirs = XdgDirs::FromEnvironment();
    if (auto temps = ProgramTempFiles()) {
        c.tempFolder = temps->Folder();
        c.adopt = [temps](const std::filesystem::path& file) { temps->Adopt(file); };
    }
    return c;
}

std::string SavedAttachmentPath(Connection& gui, const std::string& fileName, const std::string& messageRef) {
    Query q(gui);
    const Engine dialect = SqlEngineOf(gui);
    q.SQL.Add("select SavePath " + ReadFrom(dialect, "wgattach"));
    q.SQL.Add("where HeaderID=:HeaderID and " + SameBytes(dialect, "FileName", "FileName"));
    q.ParamByName("HeaderID").SetString(messageRef);
    q.ParamByName("FileName").SetString(StoredAttachmentName(fileName));
    q.Open();
    std::string path = q.Eof() || q.Fields(0).IsNull() ? std::string() : Trim(q.Fields(0).AsView());
    q.Close();
    std::error_code ec;
    if (!path.empty() && !std::filesystem::is_regular_file(path, ec))
        path.clear();
    return path;
}

namespace {

// The message of a saved file that is gone and cannot be made again.
void ShowUnreachable(const std::string& lastLine) {
    ShowMessage("The saved attachment could not be located and Corvane is unable to\r"
                "generate a temporary file because the original message body\r" +
                    lastLine,
                "", TaskIcon::Information);
}

}  // namespace

LaunchOutcome OpenSavedAttachment(Connection& gui, const Settings& settings, const LaunchContext& context,
                                  const std::string& FileName, const std::string& MessageRef, std::int64_t WorkgroupID,
                                  bool Quiet, const std::string& program) {
    if (!Quiet)
        ShowProgress("Launching attachment...", "", true);
    struct CloseOnExit {
        bool open;
        ~CloseOnExit() {
            if (open)
                CloseProgress();
        }
    } progress{!Quiet};
    auto closeProgress = [&] {
        if (progress.open)
            CloseProgress();
        progress.open = false;
    };

    std::string path = SavedAttachmentPath(gui, FileName, MessageRef);
    if (path.empty()) {
        // Extract it again from the stored message, when that is still there.
        if (WorkgroupID < 0) {
            closeProgress();
            ShowUnreachable("is no longer available...");
            return LaunchOutcome::BodyUnreachable;
        }
        Query q(gui);
        q.SQL.Add("select IsSaved " + ReadFrom(SqlEngineOf(gui), "wgheaders"));
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(MessageRef);
        q.Open();
        const bool deleted = !q.Eof() && !q.Fields(0).IsNull() && q.Fields(0).AsInteger() == 2;
        q.Close();
        if (deleted) {
            closeProgress();
            ShowUnreachable("has already been deleted from the database...");
            return LaunchOutcome::BodyDeleted;
        }
        std::string saved;
        if (!context.tempFolder.empty())
            SaveArticleAttachment(gui, settings, FileName, context.tempFolder.string(), MessageRef, WorkgroupID, true,
                                  "", saved);
        if (saved.empty()) {
            closeProgress();
            ShowMessage("Unable to launch attachment...",
                        "The attachment " + FileName + " was not able to be saved as a temporary file.",
                        TaskIcon::Information);
            return LaunchOutcome::ExtractFailed;
        }
        // The copy goes with the temporary folder's other files at shutdown.
        if (context.adopt)
            context.adopt(saved);
        path = saved;
    }
    if (!Quiet)
        StepProgress("*", "*", 100);
    closeProgress();
    std::string failure;
    switch (StartLaunchWith(path, &gui, context.dirs, program, &failure)) {
        case LaunchStart::Started: break;
        case LaunchStart::NoProgram:
            ShowMessage(kNoProgramInstruction, NoProgramText(FileName), TaskIcon::Information);
            return LaunchOutcome::NoProgram;
        case LaunchStart::Failed:
            ShowMessage("Launch attachment failed...", StartFailedText(FileName, failure), TaskIcon::Error);
            return LaunchOutcome::StartFailed;
    }
    return LaunchOutcome::Launched;
}

LaunchConfirmation ConfirmationFor(Connection& gui, const std::string& fileName, const XdgDirs& dirs) {
    const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
    LaunchConfirmation c;
    std::string type;
    if (auto o = ReadOverride(gui, fileName)) {
        c.Program = o->first;
        type = o->second;
    }
    const Association a = GetAssociation(ExtractFileExt(fileName), dirs);
    if (c.Program.empty()) {
        c.Program = a.Program;
        type = a.FileType;
    }
    c.FileTypeText = type.empty() ? ext : ext + ": " + type;
    // The mark is a setting named "EXEC" and the extension, which its
    // column holds up to 16 bytes of (as the rules dialog takes them): a
    // longer extension a message names is asked about every time.
    c.MayAlwaysLaunch = !LaunchWithoutAskingRefused(fileName, a.MimeType) && ExecSettingName(fileName).size() <= 20;
    return c;
}

bool LaunchNeedsConfirmation(Connection& gui, const std::string& fileName, const XdgDirs& dirs) {
    auto mark = ReadExecSetting(gui, fileName);
    if (!mark || *mark != "Yes")
        return true;
    // A mark on an executable type (from older data or an import) is not honoured.
    return LaunchWithoutAskingRefused(fileName, GetAssociation(ExtractFileExt(fileName), dirs).MimeType);
}

bool ExecutableOnDisk(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool LaunchMustAsk(Connection& gui, const std::string& fileName, const std::string& savedPath, const XdgDirs& dirs) {
    return LaunchNeedsConfirmation(gui, fileName, dirs) || ExecutableOnDisk(savedPath);
}

// ---------------------------------------------------------------------------

std::vector<FileTypeRow> LoadFileTypes(Connection& gui, const XdgDirs& dirs) {
    std::vector<std::string> marked;
    {
        // LIKE ignores the case of ASCII letters on every engine here.
        Query q(gui);
        q.SQL.Add("select SettingName " + ReadFrom(SqlEngineOf(gui), "settings"));
        q.SQL.Add("where SettingName like 'EXEC%' and SettingValue='Yes'");
        q.SQL.Add("order by SettingName");
        for (q.Open(); !q.Eof(); q.Next())
            marked.push_back(q.Fields(0).AsString());
        q.Close();
    }
    std::vector<FileTypeRow> rows;
    for (const std::string& name : marked) {
        FileTypeRow row;
        row.Extension = name.substr(4);
        std::string program, type;
        Query q(gui);
        q.SQL.Add("select ExecID, Executable, FileType from attachexec where Extension=:Ext");
        q.ParamByName("Ext").SetString(row.Extension);
        q.Open();
        if (!q.Eof()) {
            row.ExecID = q.Fields(0).AsInteger();
            program = q.Fields(1).IsNull() ? std::string() : Trim(q.Fields(1).AsView());
            type = q.Fields(2).IsNull() ? std::string() : Trim(q.Fields(2).AsView());
        }
        q.Close();
        if (program.empty()) {
            const Association a = GetAssociation(row.Extension, dirs);
            program = a.Program;
            if (row.ExecID == 0 || type.empty())
                type = a.FileType;
        }
        row.Type = type.empty() ? row.Extension : type;
        row.Application = program.empty() ? kUnknownApplication : program;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool ExtensionHasMark(Connection& gui, const std::string& ext) {
    return ReadExecSettingNamed(gui, ExecSettingNameOfExt(ext)).has_value();
}

namespace {

std::int64_t OverrideID(Connection& gui, const std::string& ext) {
    Query q(gui);
    q.SQL.Add("select ExecID from attachexec where Extension=:Ext");
    q.ParamByName("Ext").SetString(UpperCaseAscii(ext));
    q.Open();
    const std::int64_t id = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return id;
}

void InsertOverride(Connection& gui, const std::string& ext, const std::string& fileType, const std::string& program) {
    Query q(gui);
    q.SQL.Add("insert into attachexec (Extension,FileType,Description,Executable,Parameters)");
    q.SQL.Add("values (:Ext,:FileType,'User Override',:Executable,NULL)");
    q.ParamByName("Ext").SetString(UpperCaseAscii(ext));
    q.ParamByName("FileType").SetString(std::string(CutToBytes(Trim(fileType), 50)));
    q.ParamByName("Executable").SetString(Trim(program));
    q.ExecSQL();
}

void UpdateOverride(Connection& gui, std::int64_t execID, const std::string& program) {
    Query q(gui);
    q.SQL.Add("update attachexec set Executable=:Executable where ExecID=:ExecID");
    q.ParamByName("Executable").SetString(Trim(program));
    q.ParamByName("ExecID").SetInt(execID);
    q.ExecSQL();
}

}  // namespace

void AddAlwaysLaunch(Connection& gui, const std::string& ext, const std::string& fileType, const std::string& program) {
    Transaction t(gui);
    WriteExecSettingYesNamed(gui, ExecSettingNameOfExt(ext));
    if (std::int64_t kept = OverrideID(gui, ext))
        UpdateOverride(gui, kept, program);
    else
        InsertOverride(gui, ext, fileType, program);
    t.Commit();
}

void ChangeOverride(Connection& gui, const FileTypeRow& row, const std::string& current, const std::string& program,
                    bool reset) {
    if (program == current && !reset)
        return;
    if (row.ExecID >= 1) {
        if (reset)
            DeleteOverride(gui, row.ExecID);
        else
            UpdateOverride(gui, row.ExecID, program);
        return;
    }
    if (reset)
        return;  // nothing to restore
    InsertOverride(gui, row.Extension, row.Type, program);
}

std::int64_t RemoveAlwaysLaunch(Connection& gui, const std::string& ext) {
    Query q(gui);
    q.SQL.Add("delete from settings where SettingName=:Name");
    q.ParamByName("Name").SetString(ExecSettingNameOfExt(ext));
    q.ExecSQL();
    return OverrideID(gui, ext);
}

void DeleteOverride(Connection& gui, std::int64_t execID) {
    Query q(gui);
    q.SQL.Add("delete from attachexec where ExecID=:ExecID");
    q.ParamByName("ExecID").SetInt(execID);
    q.ExecSQL();
}

}  // namespace cvp
