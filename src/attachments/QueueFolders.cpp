/*
 * Supplies the choices of the folder box, judges and composes a typed folder, and keeps the folder
 * history in MRUList.txt. LoadFolderChoices puts the history lines first and notes how many there
 * are; NewFolderHistory relies on that count to leave the defaults and workgroup folders out when
 * StoreFolderHistory writes the file again. ComposeWizardFolder runs the length checks, creates an
 * absolute folder through CreateSaveFolder and tells its caller whether the history should be
 * stored. The profile list and the pattern files stand apart from this path.
 */
#include "attachments/QueueFolders.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "attachments/SaveNames.h"
#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/IniFile.h"
#include "core/base/Paths.h"
#include "core/db/Query.h"

namespace cvp {

namespace {

// The history file is read whole; a longer one is not a history.
constexpr std::uintmax_t kMaxHistoryBytes = 1 << 20;

bool ContainsIgnoringCase(const std::vector<std::string>& items, const std::string& text) {
    return std::any_of(items.begin(), items.end(), [&](const std::string& i) { return SameTextAscii(i, text); });
}

}  // namespace

bool IsAbsoluteTyped(std::string_view text) { return IsAbsoluteFolder(Trim(text)); }

std::string WithoutTrailingSlash(std::string_view text) {
    std::string t(text);
    // A lone "/" stays, because without it the root folder would become an empty text. One slash
    // goes per call: "/a//" becomes "/a/".
    if (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t;
}

bool FolderTooShort(std::string_view text) { return Trim(text).size() < 3; }

bool FolderTooLong(std::string_view text) { return text.size() > kMaxSaveDirBytes; }

bool CreateSaveFolder(std::string_view folder, TDateTime today, std::string& expanded) {
    // Set before the first test, so that the caller can name the folder that was tried when the
    // result is false.
    expanded = WithoutTrailingSlash(ExpandDateMacros(Trim(folder), today));
    std::error_code ec;
    if (fs::is_directory(expanded, ec))
        return true;
    return ForceFolder(expanded) && fs::is_directory(expanded, ec);
}

std::filesystem::path MRUListPath(const std::filesystem::path& dataFolder) { return dataFolder / "MRUList.txt"; }

std::vector<std::string> ReadFolderHistory(const std::filesystem::path& dataFolder) {
    std::vector<std::string> lines;
    const fs::path file = MRUListPath(dataFolder);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // A missing file sets ec and counts as an empty history, as does one that is too long; neither
    // is reported.
    if (ec || size > kMaxHistoryBytes)
        return lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The binary stream keeps the CR of the line ends that StoreFolderHistory writes; left in
        // place, it would become part of the folder name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

FolderChoices LoadFolderChoices(Connection* gui, const std::filesystem::path& dataFolder,
                                const std::vector<std::string>& defaults) {
    FolderChoices c;
    c.Items = ReadFolderHistory(dataFolder);
    // Taken before anything is appended: three history lines and four defaults give a count of 3
    // and up to seven items, and only the first three can return to the history file.
    c.HistoryCount = static_cast<int>(c.Items.size());
    for (const auto& d : defaults)
        if (!Trim(d).empty() && !ContainsIgnoringCase(c.Items, d))
            c.Items.push_back(d);
    if (gui) {
        Query q(*gui);
        q.SQL.Add(gui->EngineKind() == Engine::MSSQL ? "select SaveFolder from workgroups with (NOLOCK)"
                                                      : "select SaveFolder from workgroups");
        for (q.Open(); !q.Eof(); q.Next()) {
            if (q.Fields(0).IsNull())
                continue;
            const std::string folder(q.Fields(0).AsView());
            if (!Trim(folder).empty() && !ContainsIgnoringCase(c.Items, folder))
                c.Items.push_back(folder);
        }
        q.Close();
    }
    return c;
}

std::vector<std::string> NewFolderHistory(const FolderChoices& choices, const std::string& folder, int mruLimit) {
    std::vector<std::string> list;
    if (mruLimit <= 0)
        return list;
    list.push_back(folder);
    const int n = std::min<int>(choices.HistoryCount, static_cast<int>(choices.Items.size()));
    // The match is exact, unlike the one for the box, so "/Data" and "/data" can both stay. With
    // the lines /a, /b, /c, the folder /b and a limit of 2, the result is /b, /a.
    for (int i = 0; i < n && static_cast<int>(list.size()) < mruLimit; ++i)
        if (choices.Items[static_cast<std::size_t>(i)] != folder)
            list.push_back(choices.Items[static_cast<std::size_t>(i)]);
    return list;
}

void StoreFolderHistory(const std::filesystem::path& dataFolder, const FolderChoices& choices,
                        const std::string& folder, int mruLimit) {
    std::string text;
    for (const auto& line : NewFolderHistory(choices, folder, mruLimit))
        text += line + "\r\n";
    const fs::path file = MRUListPath(dataFolder);
    WholeFileError error;
    if (!WriteWholeFile(file, text, &error, {.replaceReadOnly = true}))
        throw std::system_error(error.code, "Cannot write " + file.string());
}

std::string WorkgroupSaveFolder(Connection& gui, int workgroupID) {
    Query q(gui);
    q.SQL.Add("select SaveFolder from workgroups");
    q.SQL.Add("where WorkgroupID=:W");
    q.ParamByName("W").SetInt(workgroupID);
    q.Open();
    std::string folder;
    if (!q.Eof() && !q.Fields(0).IsNull())
        folder = Trim(q.Fields(0).AsView());
    q.Close();
    return folder;
}

WizardFolderResult ComposeWizardFolder(const WizardFolderInput& in, TDateTime today) {
    WizardFolderResult r;
    // A group name or subject is one folder level, never a way out of its root.
    const std::string group = in.AddNewsgroup ? SanitizeOutsideName(in.Newsgroup) : std::string();
    const std::string subject = in.AddSubject ? SanitizeOutsideName(in.Subject) : std::string();
    // With nothing typed, the levels alone form a relative folder, and nothing is created or
    // stored: "g" and "s" give "g/s", and no levels give an empty SaveDir without a problem.
    // Blanks alone are not empty and end as TooShort.
    if (in.Typed.empty()) {
        std::string dir = group;
        if (!subject.empty())
            dir = dir.empty() ? subject : dir + "/" + subject;
        if (FolderTooLong(dir)) {
            r.Problem = FolderProblem::TooLong;
            return r;
        }
        r.SaveDir = dir;
        return r;
    }
    if (FolderTooShort(in.Typed)) {
        r.Problem = FolderProblem::TooShort;
        return r;
    }
    std::string t = in.Typed;
    // Trimming and dropping the slash before each join avoids a doubled one: "/data/" with the
    // levels "g" and "s" becomes "/data/g", then "/data/g/s".
    for (const std::string& level : {group, subject})
        if (!level.empty())
            t = WithoutTrailingSlash(Trim(t)) + "/" + level;
    // Set before the remaining checks, so that the box shows the composed folder after TooLong and
    // CannotCreate too.
    r.BoxText = t;
    if (FolderTooLong(t)) {
        r.Problem = FolderProblem::TooLong;
        return r;
    }
    if (IsAbsoluteTyped(t) && !CreateSaveFolder(t, today, r.Expanded)) {
        r.Problem = FolderProblem::CannotCreate;
        return r;
    }
    // Taken from t and not from r.Expanded, so the placeholders stay in the request instead of
    // being fixed to today's date.
    r.SaveDir = WithoutTrailingSlash(t);
    r.StoreHistory = true;
    return r;
}

std::vector<PPProfileName> LoadPPProfiles(Connection& gui) {
    std::vector<PPProfileName> list{{0, "<No Post Processing>"}};
    Query q(gui);
    q.SQL.Add("select ProfileID, Description from ppsetprofiles");
    q.SQL.Add("order by Description");
    for (q.Open(); !q.Eof(); q.Next())
        list.push_back({q.Fields(0).AsInteger(), q.Fields(1).IsNull() ? "" : Trim(q.Fields(1).AsView())});
    q.Close();
    return list;
}

void SavePatternFile(const std::filesystem::path& file, const std::string& search, const std::string& format) {
    IniFile ini(file);
    ini.WriteString("Patterns", "Search", search);
    ini.WriteString("Patterns", "Format", format);
}

std::pair<std::string, std::string> LoadPatternFile(const std::filesystem::path& file) {
    std::ifstream probe(file, std::ios::binary);
    // The probe tells an unreadable file from one that merely lacks the keys, for which the
    // defaults below give empty texts. A stream need not set errno, so ENOENT stands in for 0.
    if (!probe)
        throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Cannot read " + file.string());
    IniFile ini(file);
    return {ini.ReadString("Patterns", "Search", ""), ini.ReadString("Patterns", "Format", "")};
}

}  // namespace cvp
