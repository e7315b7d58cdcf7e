/*
 * Writes and reads the sections of Settings.cvp: settings rows, the lines of two text files and
 * eight database tables. The exporter writes parent tables before the tables that refer to them,
 * because the readers resolve each reference against what has been stored so far. Filter and
 * layout references travel as names, program references as old numbers that the import maps to new
 * ids. Database changes, writers and id maps wait for pass.apply, so a pass without it only reads.
 * Restored text files are staged in the pass, not put in place here.
 */
#include "backup/SettingsFile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "core/db/DatabaseError.h"
#include "core/db/QueryCalls.h"
#include "core/text/CodePages.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// The lines of a text file (LF ends a line, one CR before it goes).
std::vector<std::string> FileLines(const fs::path& file) {
    // A file that cannot be opened gives the same empty list as an empty file, so a caller that
    // must tell them apart has to look for the file first. The stream is binary, so the CR is
    // removed by hand: "a\r\nb" gives "a" and "b", and a last line without LF still counts.
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return lines;
    std::string line;
    std::size_t total = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Counts the text without its line ends. The limit is checked before the line is stored,
        // so the list never holds more than kCvpMaxBlock bytes of text.
        total += line.size();
        if (total > kCvpMaxBlock)
            throw CvpWriteError(file.string() + " is longer than 256 MiB");
        lines.push_back(line);
    }
    return lines;
}

// Puts the lines between the NewSection and EndSection marks unchanged. An empty list gives just
// the two marks, and the division by lines.size() is then never reached.
void WriteRawSection(CvpWriter& out, const std::string& name, const std::vector<std::string>& lines) {
    out.Line("NewSection=" + name);
    std::size_t i = 0;
    for (const auto& l : lines) {
        // Counting before the division makes the last line report 100: four lines report 25, 50,
        // 75 and 100.
        ++i;
        StepProgress("*", "*", static_cast<int>(i * 100 / lines.size()));
        out.Line(l);
    }
    out.Line("EndSection=" + name);
}

// Prepares a restored text file without touching the target's place in the folder: the writer goes
// into pass.stagedFiles with its target path, and the caller renames it after the commit. A rolled
// back import thus leaves the old file as it was.
void Stage(ImportPass& pass, const fs::path& target, const std::vector<std::string>& lines) {
    if (!pass.apply)
        return;
    auto w = std::make_unique<CvpWriter>(target);
    for (const auto& l : lines)
        w->Line(l);
    // A second section of the same file replaces the first.
    for (auto it = pass.stagedFiles.begin(); it != pass.stagedFiles.end(); ++it)
        if (it->first == target) {
            // Erasing invalidates the iterator, so the loop has to end here. One match is enough,
            // since this function keeps at most one entry for a target.
            pass.stagedFiles.erase(it);
            break;
        }
    // The pass takes ownership of the writer, which must outlive this call for the caller to
    // finish it.
    pass.stagedFiles.emplace_back(target, std::move(w));
}


// --- Readers -------------------------------------------------------------

void ReadSettings(ImportPass& pass, CvpReader& in) {
    // The database keeps its own DBVersion row: it is spared here, and the file's value is passed
    // over below. A value from the file could otherwise claim a table layout this database does
    // not have.
    ExecIfApply(pass, "delete from settings where SettingName <> 'DBVersion'");
    // Holds the upper-cased names, so "Foo" and "FOO" count as the same setting. It is filled in
    // both passes, so a duplicate is found before anything is changed.
    std::unordered_set<std::string> seen;
    std::unique_ptr<Query> q;
    if (pass.apply) {
        // The query exists only in the apply pass; the lines that use q below come after the check
        // of pass.apply.
        q = std::make_unique<Query>(*pass.conn);
        q->SQL.Add("insert into settings (SettingName,SettingValue) values (:SettingName,:SettingValue)");
    }
    std::string line;
    int n = 0;
    for (;;) {
        if (!in.ReadSkippingBlanks(line))
            in.Fail("the section has no end line");
        // The only regular way out. Running out of input before the end mark is a failure, so a
        // file cut short is not taken for a complete one.
        if (IsCvpEndSection(line))
            return;
        // The first "=" splits the line, so a value may hold more of them: "A=b=c" is the setting
        // "A". A line with no "=" is reported through Skip and the section goes on.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            pass.Skip(in, "a line without \"=\"");
            continue;
        }
        const std::string name = TextToUtf8(line.substr(0, eq));
        // The field is read before any of the checks that may pass over it, so the reader has
        // consumed it whichever way the loop goes on.
        const CvpField f = ReadCvpField(in, line, false);
        ++n;
        if (name == "DBVersion")
            continue;
        // A repeated name fails the import instead of letting one value silently win.
        if (!seen.insert(UpperName(name)).second)
            in.Fail("two settings are named " + name);
        if (!pass.apply)
            continue;
        StepProgress("*", RecordProgressText("setting", n), -1);
        q->ParamByName("SettingName").SetString(name);
        q->ParamByName("SettingValue").SetString(FieldText(f));
        q->ExecSQL();
    }
}

// Replaces all view filters. The rows get new ids, so each old id is recorded with its new one for
// whoever still holds old numbers.
void ReadFilters(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from filters");
    RecordInserter ins(pass, "filters", {{"FilterName", ColKind::Text}, {"HideGroups", ColKind::Int, "0", "0"}});
    const auto stored = [&](const CvpRecord& rec, std::int64_t id) {
        // A record without a readable FILTERID only goes without a map entry. For example, a
        // filter exported as 12 and stored as 3 gives filters[12] = 3.
        if (const CvpField* old = rec.Get("FILTERID"); old && pass.apply)
            if (auto v = ParseCvpInt(old->value))
                pass.run->filters[*v] = id;
    };
    ReadTableRecords(pass, in, ins, {.kind = {true, {}}, .what = "filter", .stored = stored});
}

// Name -> id of a table as it stands in the transaction.
std::unordered_map<std::string, std::int64_t> NameIds(ImportPass& pass, const std::string& table,
                                                      const std::string& idColumn, const std::string& nameColumn) {
    // Without pass.apply the map stays empty, and IdOf then gives 0 for every name. With it, rows
    // stored earlier in the same transaction are found too.
    std::unordered_map<std::string, std::int64_t> ids;
    if (!pass.apply)
        return ids;
    for (const auto& [id, name] : LoadNames(*pass.conn, table, idColumn, nameColumn))
        ids.emplace(name, id);
    return ids;
}

// An unknown name gives 0, which the detail readers store as the parent id instead of failing.
std::int64_t IdOf(const std::unordered_map<std::string, std::int64_t>& ids, const std::string& name) {
    auto it = ids.find(name);
    return it == ids.end() ? 0 : it->second;
}

void ReadFilterSettings(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from filtersettings");
    // Looked up once, at the start of the section. The Filters section therefore has to come
    // earlier in the file, or its filters are not in the map and their details get FilterID 0.
    const auto filters = NameIds(pass, "filters", "FilterID", "FilterName");
    // The names in the last argument are columns that fill sets by hand for each record; the
    // others are taken from the record by their rules.
    RecordInserter ins(pass, "filtersettings",
                       {{"FilterJoin", ColKind::Text}, {"FilterField", ColKind::Text}, {"FilterOp", ColKind::Text},
                        {"FilterValue", ColKind::Text}},
                       {"FilterID", "Sequence"});
    const auto fill = [&](const CvpRecord& rec) {
        // A record without SEQUENCE gets 1. One that has the field but no number in it fails the
        // import, since the order of the filter's conditions would be lost.
        std::int64_t sequence = 1;
        if (const CvpField* f = rec.Get("SEQUENCE")) {
            auto v = ParseCvpInt(f->value);
            if (!v)
                in.Fail("Sequence \"" + f->value + "\" is no number");
            sequence = *v;
        }
        // Despite its name the field holds the filter's name, put there by ExportSettingsFile. Ids
        // are given anew on import, so an old number would point to the wrong filter.
        const CvpField* name = rec.Get("FILTERID");
        ins.Value("FilterID").SetInt(name ? IdOf(filters, FieldText(*name)) : 0);
        ins.Value("Sequence").SetInt(sequence);
    };
    ReadTableRecords(pass, in, ins, {.kind = {true, {}}, .what = "filter detail", .fill = fill});
}

// Score colours are referred to by no other section, so no old ids are kept here.
void ReadScoreColors(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from scorecolors");
    RecordInserter ins(pass, "scorecolors",
                       {{"RangeLow", ColKind::Int, "0", "0"},
                        {"RangeHigh", ColKind::Int, "0", "0"},
                        {"ScoreColor", ColKind::TextNullEmpty},
                        {"Description", ColKind::TextNullEmpty}});
    ReadTableRecords(pass, in, ins, {.kind = {false, {}}, .what = "ScoreColors", .store = RowStore::Skippable});
}

// Replaces the sender identities and, like ReadFilters, records old id to new id, here in
// pass.run->profiles.
void ReadProfiles(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from profiles");
    RecordInserter ins(pass, "profiles",
                       {{"ProfileName", ColKind::Text},
                        {"Identity", ColKind::Text},
                        {"NetAddress", ColKind::Text},
                        {"Organization", ColKind::Text},
                        {"ReplyTo", ColKind::Text},
                        {"UsedLast", ColKind::Int, "0", "0"},
                        {"XNoArchive", ColKind::Int, "0", "0"},
                        {"Signature", ColKind::Text},
                        {"CustomHeaders", ColKind::Text},
                        {"XFace", ColKind::Text}});
    const auto stored = [&](const CvpRecord& rec, std::int64_t id) {
        if (const CvpField* old = rec.Get("PROFILEID"); old && pass.apply)
            if (auto v = ParseCvpInt(old->value))
                pass.run->profiles[*v] = id;
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {true, {"SIGNATURE", "CUSTOMHEADERS", "XFACE"}}, .what = "profile", .stored = stored});
}

// Replaces the programs and fills pass.run->scripts, which ReadPPSetProfiles needs. The section
// must therefore come before PPSetProfiles.
void ReadPPScripts(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from ppscripts");
    RecordInserter ins(pass, "ppscripts",
                       {{"Description", ColKind::TextNullEmpty},
                        {"Executable", ColKind::PathNullEmpty},
                        {"Parameters", ColKind::TextNullEmpty},
                        {"WaitOnTerminate", ColKind::Int, "0", "0"}});
    const auto fill = [&](const CvpRecord&) {
        // Adds the command line to pass.programs, the list that also gets the shutdown program of
        // cvp.ini. A record without an executable adds nothing.
        if (const std::string exe = ins.TextOf("Executable"); !exe.empty())
            pass.programs.push_back(exe + " " + ins.TextOf("Parameters"));
    };
    const auto stored = [&](const CvpRecord& rec, std::int64_t id) {
        // 0 stands for a missing SCRIPTID and is never mapped, because a slot value of 0 means "no
        // program" in ReadPPSetProfiles.
        const std::int64_t old = FieldInt(rec, "SCRIPTID", 0, 0);
        if (pass.apply && old != 0)
            pass.run->scripts[old] = id;
    };
    ReadTableRecords(
        pass, in, ins,
        {.kind = {false, {}}, .what = "PPScripts", .store = RowStore::Skippable, .fill = fill, .stored = stored});
}

// Replaces the post-processing profiles. Their Script1 to Script5 columns hold program ids of the
// exporting database and are translated through the map ReadPPScripts filled.
void ReadPPSetProfiles(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from ppsetprofiles");
    std::vector<ColumnRule> cols = {{"Description", ColKind::TextNullEmpty}};
    for (int i = 1; i <= 5; ++i)
        cols.push_back({"File" + std::to_string(i), ColKind::TextNullEmpty});
    for (const char* c : {"UnRarToFolder", "Overwrite", "IgnoreDLErrors"})
        cols.push_back({c, ColKind::Int, "0", "0"});
    // These five names serve twice: the inserter is told that fill supplies them, and fill walks
    // the same list, so every such column gets a value for each record.
    std::vector<std::string> scripts;
    for (int i = 1; i <= 5; ++i)
        scripts.push_back("Script" + std::to_string(i));
    RecordInserter ins(pass, "ppsetprofiles", cols, scripts);
    const auto fill = [&](const CvpRecord& rec) {
        for (const auto& s : scripts) {
            const std::int64_t old = FieldInt(rec, UpperName(s), 0, 0);
            std::int64_t id = 0;
            // If program 7 was stored under the new id 3, a slot with 7 becomes 3. A slot with 0
            // stays 0 without a message, and a number missing from the map becomes 0 with one.
            if (old != 0) {
                auto it = pass.run->scripts.find(old);
                if (it != pass.run->scripts.end())
                    id = it->second;
                else
                    pass.Skip(in, "the program " + std::to_string(old) + " of " + s +
                                      " was not imported; the slot is left empty");
            }
            ins.Value(s).SetInt(id);
        }
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {false, {}}, .what = "PPSetProfile", .store = RowStore::Skippable, .fill = fill});
}

// Replaces the layouts. No id map is kept, since LayoutDtl refers to a layout by name.
void ReadLayouts(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from layouts");
    RecordInserter ins(pass, "layouts", {{"LayoutName", ColKind::Text}});
    ReadTableRecords(pass, in, ins, {.kind = {true, {}}, .what = "layout"});
}

void ReadLayoutDtl(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from layoutdtl");
    // As with the filters, the names are looked up at the start of the section, so Layouts has to
    // be read before it.
    const auto layouts = NameIds(pass, "layouts", "LayoutID", "LayoutName");
    RecordInserter ins(pass, "layoutdtl",
                       {{"ObjectName", ColKind::TextNullEmpty},
                        {"Size", ColKind::Int, "0", "0"},
                        {"Minimized", ColKind::Int, "0", "0"},
                        {"Visible", ColKind::Int, "1", "1"}},
                       {"LayoutID"});
    const auto fill = [&](const CvpRecord& rec) {
        // LAYOUTID holds the layout's name; a missing or unknown one is stored as 0.
        const CvpField* name = rec.Get("LAYOUTID");
        ins.Value("LayoutID").SetInt(name ? IdOf(layouts, FieldText(*name)) : 0);
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {true, {}}, .what = "layout detail", .store = RowStore::Skippable, .fill = fill});
}

// The exporting data folder of a DataFolder section: one absolute folder,
// else nothing.
std::string ReadDataFolderSection(CvpReader& in) {
    // The lines are read before they are judged, so the section is consumed even when its content
    // is refused.
    const auto lines = ReadCvpRawLines(in);
    if (lines.size() != 1)
        return {};
    std::string folder = SlashPath(TextToUtf8(lines.front()));
    // Trailing slashes go because RestoredIniLines compares by text: "/data/cvp/" becomes
    // "/data/cvp". The size check keeps the root as "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // A relative path or one with a drive letter gives an empty string, and RestoredIniLines then
    // moves no folder.
    return !folder.empty() && folder.front() == '/' ? folder : std::string();
}

}  // namespace

std::string DataFolderText(const fs::path& dataFolder) {
    // With the error code a failure does not throw; the folder is then used as it was given.
    std::error_code ec;
    fs::path absolute = fs::absolute(dataFolder, ec);
    if (ec)
        absolute = dataFolder;
    // Works on the text alone, so links are not followed. "/data/x/../cvp/" becomes "/data/cvp",
    // the form in which exporter and importer can be compared.
    std::string text = absolute.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<std::string> RestoredIniLines(const std::vector<std::string>& lines, const std::string& from,
                                          const std::string& to) {
    std::vector<std::string> out;
    bool folders = false;
    for (const auto& raw : lines) {
        std::string line = TextToUtf8(raw);
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            // Set anew at each section line, so the special treatment ends with the next section.
            // Case does not matter, and a header without "]" counts as another section.
            folders = close != std::string::npos && UpperName(line.substr(1, close - 1)) == "FOLDERS";
            out.push_back(line);
            continue;
        }
        const auto eq = line.find('=');
        // Other sections, comment lines and lines without "=" fall through and are kept. An "="
        // was found, so line[0] exists.
        if (folders && eq != std::string::npos && line[0] != ';') {
            std::string value = SlashPath(line.substr(eq + 1));
            // The tests below use the text without its quotes, while value keeps them: a quoted
            // folder that is not moved is written back quoted.
            std::string bare = value;
            if (bare.size() >= 2 && bare.front() == '"' && bare.back() == '"')
                bare = bare.substr(1, bare.size() - 2);
            // The temporary folder is emptied at shutdown: the root or the
            // home folder from a file is never taken as any of these folders.
            std::string folder = bare;
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            // A folder of the old data folder (bodies, headers, temporary
            // files) belongs to the new one: else this data folder's program
            // would write into the other's.
            if (!from.empty() && !to.empty() && from != "/" &&
                (folder == from || (folder.size() > from.size() && folder.compare(0, from.size(), from) == 0 &&
                                    folder[from.size()] == '/'))) {
                // Keeps the part below the data folder: from "/old/cvp" to "/new/cvp",
                // "/old/cvp/Bodies" becomes "/new/cvp/Bodies". The result is written without
                // quotes or a trailing slash.
                folder = to + folder.substr(from.size());
                bare = value = folder;
            }
            // Without HOME the text is empty and matches no folder that passes the other tests.
            // Trailing slashes are cut as for folder, so "/home/a/" and "/home/a" compare equal.
            const char* home = std::getenv("HOME");
            std::string homeFolder = home ? home : "";
            while (homeFolder.size() > 1 && homeFolder.back() == '/')
                homeFolder.pop_back();
            // Runs after the move, so a moved folder is judged by its new place. Skipping the push
            // drops the whole line, and the restored file then has no entry for that key.
            if (bare.empty() || bare.front() != '/' || folder == "/" || folder == homeFolder)
                continue;
            line = line.substr(0, eq + 1) + value;
        }
        out.push_back(line);
    }
    return out;
}

// The order of the sections is part of the format: Filters before FilterSettings, PPScripts before
// PPSetProfiles, Layouts before LayoutDtl.
void ExportSettingsFile(Connection& conn, const fs::path& dataFolder, CvpWriter& out) {
    // Settings lines.
    {
        // The rows are gathered first because the progress needs their number. A NULL value is
        // written as empty text.
        std::vector<std::pair<std::string, std::string>> rows;
        ForEachRow(conn, "select SettingName, SettingValue from settings order by SettingName", [&](const Query& q) {
            rows.emplace_back(q.Fields(0).AsString(), q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString());
        });
        out.Line("NewSection=Settings");
        std::size_t i = 0;
        for (const auto& [name, value] : rows) {
            // The counter is raised before the division, so three rows report 33, 66 and 100.
            StepProgress("*", "*", static_cast<int>(++i * 100 / rows.size()));
            out.Setting(name, value);
        }
        out.Line("EndSection=Settings");
    }
    // Where the folders of cvp.ini that lie in the data folder are, for the
    // import to take them into its own (before the INIFile section it
    // reads them for).
    WriteRawSection(out, "DataFolder", {DataFolderText(dataFolder)});
    // A missing cvp.ini still gives an INIFile section, with no lines in it; a missing quick
    // filter file gives no section.
    const auto ini = FindFileAnyCase(dataFolder, "cvp.ini");
    WriteRawSection(out, "INIFile", ini ? FileLines(*ini) : std::vector<std::string>{});
    if (const auto qf = FindFileAnyCase(dataFolder, kQuickFiltersFileName))
        WriteRawSection(out, "QuickFilters", FileLines(*qf));

    const auto filters = LoadNames(conn, "filters", "FilterID", "FilterName");
    const auto layouts = LoadNames(conn, "layouts", "LayoutID", "LayoutName");
    // Turns a parent id into its name for the detail tables. An id without a row gives an empty
    // name.
    auto nameOf = [](const std::unordered_map<std::int64_t, std::string>& names, std::int64_t id) {
        auto it = names.find(id);
        return ExportCell{false, it == names.end() ? std::string() : it->second};
    };
    ExportTableSection(conn, out, {"Filters", "Filters", "filters", "FilterID", true, {}});
    ExportTableSection(conn, out,
                       {"FilterSettings", "FilterSettings", "filtersettings", "FilterID, Sequence", true,
                        [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                            // Only the parent id is replaced; no value means the column is left as
                            // it is.
                            if (col != "FILTERID")
                                return std::nullopt;
                            return nameOf(filters, row.Id("FILTERID"));
                        }});
    ExportTableSection(conn, out, {"Profiles", "Profiles", "profiles", "ProfileID", true, {}});
    ExportTableSection(conn, out, {"ScoreColors", "ScoreColors", "scorecolors", "RangeLow, RangeHigh", true, {}});
    StepProgress("*", "Post Processing Scripts...", 0);
    ExportTableSection(conn, out, {"PPScripts", "PPScripts", "ppscripts", "ScriptID", true, {}});
    StepProgress("*", "Post Processing Profiles...", 0);
    ExportTableSection(conn, out, {"PPSetProfiles", "PPSetProfiles", "ppsetprofiles", "ProfileID", true, {}});
    ExportTableSection(conn, out, {"Layouts", "Layouts", "layouts", "LayoutID", true, {}});
    ExportTableSection(conn, out,
                       {"LayoutDtl", "LayoutDtl", "layoutdtl", "LayoutID, ObjectName", true,
                        [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                            if (col != "LAYOUTID")
                                return std::nullopt;
                            return nameOf(layouts, row.Id("LAYOUTID"));
                        }});
}

void ImportSettingsFile(ImportPass& pass, CvpReader& in) {
    // Program numbers left from an earlier run would otherwise let a profile slot point to a
    // program that this file does not hold.
    pass.run->scripts.clear();
    // The exporting data folder; files written before name none.
    std::string exportedFrom;
    // An empty data folder stays empty, which turns off the moving of folders in RestoredIniLines.
    const std::string importingTo = pass.dataFolder.empty() ? std::string() : DataFolderText(pass.dataFolder);
    // The handlers share exportedFrom: the DataFolder one sets it and the INIFile one uses it. If
    // no DataFolder section came first it is still empty, and folders inside the old data folder
    // are not moved.
    RunSectionLoop(in, {
                           {"Settings", 11, [&] { ReadSettings(pass, in); }},
                           {"DataFolder", 11, [&] { exportedFrom = ReadDataFolderSection(in); }},
                           {"INIFile", 22,
                            [&] {
                                const auto lines = RestoredIniLines(ReadCvpRawLines(in), exportedFrom, importingTo);
                                // The program run at shutdown.
                                bool shutdown = false;
                                // Looks through the restored lines for the program to list in
                                // pass.programs. "AppPath=" has 8 characters, so
                                // "AppPath=/usr/bin/x" adds "/usr/bin/x" and an empty value adds
                                // nothing. The same key in another section is ignored.
                                for (const auto& l : lines) {
                                    if (!l.empty() && l.front() == '[')
                                        shutdown = UpperName(l) == "[EXECONSHUTDOWN]";
                                    else if (shutdown && UpperName(l.substr(0, 8)) == "APPPATH=" && l.size() > 8)
                                        pass.programs.push_back(l.substr(8));
                                }
                                Stage(pass, pass.dataFolder / "cvp.ini", lines);
                            }},
                           {"QuickFilters", 33,
                            [&] {
                                // These lines are only converted to UTF-8; no folder in them is
                                // moved.
                                std::vector<std::string> lines;
                                for (const auto& l : ReadCvpRawLines(in))
                                    lines.push_back(TextToUtf8(l));
                                Stage(pass, pass.dataFolder / kQuickFiltersFileName, lines);
                            }},
                           {"Filters", 44, [&] { ReadFilters(pass, in); }},
                           {"FilterSettings", 55, [&] { ReadFilterSettings(pass, in); }},
                           {"ScoreColors", 66, [&] { ReadScoreColors(pass, in); }},
                           {"Profiles", 77, [&] { ReadProfiles(pass, in); }},
                           {"PPScripts", 88, [&] { ReadPPScripts(pass, in); }},
                           {"PPSetProfiles", 100, [&] { ReadPPSetProfiles(pass, in); }},
                           {"Layouts", 100, [&] { ReadLayouts(pass, in); }},
                           {"LayoutDtl", 100, [&] { ReadLayoutDtl(pass, in); }},
                       });
}

}  // namespace cvp
