/*
 * Reads, checks, writes and removes the folder rows of the workgroups table, and moves the stored
 * bodies of messages a removed folder leaves behind. Folders and workgroups share that table and
 * are told apart by IsFolder, so a name must be unique across both. Saving runs its checks first
 * and writes one row last. Removal does its database work in one transaction and touches the disk
 * only after the commit, because a file move cannot be rolled back with it.
 */
#include "workgroups/Folders.h"

#include <system_error>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {
// The hint is SQL Server syntax, so other engines get an empty text. With it a read does not wait
// for rows locked by a writer, but may see uncommitted data. The leading blank lets it follow a
// table name directly.
const char* NoLock(Connection& c) { return c.EngineKind() == Engine::MSSQL ? " with (NOLOCK)" : ""; }

void Notice(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Information);
}

// Values typed by the user, cut to their columns (the strict MariaDB
// session refuses a value too long).
std::string Cut(const std::string& text, std::size_t width) { return std::string(CutToBytes(text, width)); }
}  // namespace

// The root is tested twice. "/" must be caught before the slash is removed, or it would become ""
// and pass as "no folder"; "//" passes the first test, loses one slash and is caught by the
// second. "/data/in/" becomes "/data/in", and blank input gives "", which is not a refusal.
std::optional<std::string> CleanSaveFolder(std::string_view typed) {
    std::string s = Trim(typed);
    if (s == "/")
        return std::nullopt;
    if (!s.empty() && s.back() == '/')
        s.pop_back();
    if (s == "/")
        return std::nullopt;
    return s;
}

// Selects by id alone and does not look at IsFolder, so the caller must pass the id of a folder.
std::optional<TFolderSettings> ReadFolder(Connection& gui, int folderID) {
    Query q(gui);
    q.SQL.Add(std::string("select Description, SaveFolder, PaneSetting, AutoZoom, LayoutName, MsgLimit from workgroups") +
              NoLock(gui));
    q.SQL.Add("where WorkgroupID=:W");
    q.ParamByName("W").SetInt(folderID);
    q.Open();
    std::optional<TFolderSettings> out;
    if (!q.Eof()) {
        TFolderSettings s;
        // A NULL number reads as 0, the same value a new TFolderSettings starts with.
        auto num = [&](const char* name) {
            const Field f = q.FieldByName(name);
            return f.IsNull() ? 0 : static_cast<int>(f.AsInteger());
        };
        s.Name = q.FieldByName("Description").AsString();
        s.SaveFolder = q.FieldByName("SaveFolder").AsString();
        s.PaneSetting = num("PaneSetting");
        s.AutoZoom = num("AutoZoom");
        s.LayoutName = q.FieldByName("LayoutName").AsString();
        s.MsgLimit = num("MsgLimit");
        out = s;
    }
    q.Close();
    return out;
}

// The name is trimmed and cut to 100 bytes, the form in which SaveFolderSettings stores it, so a
// longer name is compared as it would stand in the table.
bool FolderNameInUse(Connection& gui, const std::string& name, int exceptID) {
    Query q(gui);
    q.SQL.Add(std::string("select WorkgroupID from workgroups") + NoLock(gui));
    q.SQL.Add("where Description=:D");
    q.ParamByName("D").SetString(Cut(Trim(name), 100));
    bool used = false;
    // The exempt row does not end the loop, because another row may hold the same name. With
    // matches 4 and 9 and exceptID 4, the first leaves `used` false and the second sets it.
    for (q.Open(); !q.Eof() && !used; q.Next())
        used = q.Fields(0).AsInteger() != exceptID;
    q.Close();
    return used;
}

bool SaveFolderSettings(Connection& gui, TFolderSettings& s, std::optional<int> editID, int* createdID) {
    const std::string name = Trim(s.Name);
    if (name.empty()) {
        Notice("The folder name cannot be blank", "You must enter a name for the new folder.");
        return false;
    }
    const std::optional<std::string> folder = CleanSaveFolder(s.SaveFolder);
    if (!folder) {
        Notice("Save attachments directory is not a valid path",
               "The specified directory \"" + Trim(s.SaveFolder) +
                   "\" for saving attachments is not valid. Corvane Pro cannot save attachments into the root "
                   "folder.");
        return false;
    }
    s.SaveFolder = *folder;
    if (!s.SaveFolder.empty()) {
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as "not a directory" and
        // leads to the question below; no exception is thrown.
        if (!std::filesystem::is_directory(s.SaveFolder, ec)) {
            TaskDialog d;
            d.instruction = "Create new directory?";
            d.content = "The \"Save attachments to...\" directory:\r\r" + s.SaveFolder +
                        "\r\rdoes not exist. Do you want to create this directory?";
            d.icon = TaskIcon::Question;
            d.commonButtons = kButtonYes | kButtonNo;
            if (Prompts().Show(d).result != kResultYes)
                return false;
            std::filesystem::create_directories(s.SaveFolder, ec);
            // A path that names an existing plain file also gets this far, so the result is tested
            // as a directory and not only for an error.
            if (ec || !std::filesystem::is_directory(s.SaveFolder)) {
                Notice("Could not create directory",
                       "Corvane Pro was not able to create the directory:\r\r" + s.SaveFolder +
                           "\r\rPlease ensure that Corvane has sufficient rights to do this and that there are no "
                           "invalid characters in the specified directory path.");
                return false;
            }
        }
    }
    // An edit exempts its own row, so a folder can be saved again under an unchanged name.
    if (FolderNameInUse(gui, name, editID.value_or(0))) {
        Notice("Duplicate folder name",
               "A folder or Workgroup named \"" + name + "\" already exists. Please use a unique name for the new folder.");
        return false;
    }
    // Applies the pane rule whatever the dialog sent: PaneSetting 3 with AutoZoom 1 is stored with
    // AutoZoom 0. The caller's struct changes too.
    if (!ZoomAllowed(s.PaneSetting))
        s.AutoZoom = 0;

    Query q(gui);
    if (!editID) {
        // Values match columns by position: the 13th is the constant 1 for IsFolder, which makes
        // the row a folder. A column added here needs its value at the same place. Both statements
        // use the same parameter names, so the binding below serves either; only the update has
        // :W.
        q.SQL.Add("insert into workgroups (Description, LastSortOrder, LastMessageID, LastFilter, SubjCol, PartsCol,");
        q.SQL.Add("LinesCol, SizeCol, DateCol, ExpiryCol, FromCol, MsgIDCol, IsFolder, SaveFolder, LocalCharSet,");
        q.SQL.Add("PaneSetting, LayoutName, MsgLimit, AutoZoom, AutoQueue)");
        q.SQL.Add("values (:D, 0, '', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, :S, -1, :P, :L, :M, :Z, 0)");
    } else {
        q.SQL.Add("update workgroups set SaveFolder=:S, PaneSetting=:P, AutoZoom=:Z, LayoutName=:L, MsgLimit=:M,");
        q.SQL.Add("Description=:D");
        q.SQL.Add("where WorkgroupID=:W");
        q.ParamByName("W").SetInt(*editID);
    }
    q.ParamByName("D").SetString(Cut(name, 100));
    // No save folder is stored as NULL, not as an empty text.
    if (s.SaveFolder.empty())
        q.ParamByName("S").SetNull();
    else
        q.ParamByName("S").SetString(Cut(s.SaveFolder, 255));
    q.ParamByName("P").SetInt(s.PaneSetting);
    q.ParamByName("Z").SetInt(s.AutoZoom);
    q.ParamByName("L").SetString(Cut(Trim(s.LayoutName), 50));
    q.ParamByName("M").SetInt(s.MsgLimit);
    q.ExecSQL();
    // Only an insert creates an id, so an edit leaves `createdID` untouched.
    if (!editID && createdID)
        *createdID = static_cast<int>(q.LastInsertId());
    return true;
}

int RemoveFolder(Connection& gui, int folderID, const std::filesystem::path& bodiesPath) {
    std::vector<std::string> kept;
    {
        Transaction t(gui);
        Query q(gui);
        // The refs are collected first, because the next update removes the WorkgroupID=-1 mark by
        // which these messages are found.
        q.SQL.Add("select MessageRef from wgheaders");
        q.SQL.Add("where FolderID=:F and WorkgroupID=-1");
        q.ParamByName("F").SetInt(folderID);
        for (q.Open(); !q.Eof(); q.Next())
            kept.push_back(q.Fields(0).AsString());
        q.Close();
        // Kept messages have no newsgroup left to go back to: they become
        // Imported Messages (their parts are in wgparts00 already).
        Query u(gui);
        u.SQL.Add("update wgheaders set WorkgroupID=0, NewsgroupID=0");
        u.SQL.Add("where FolderID=:F and WorkgroupID=-1");
        u.ParamByName("F").SetInt(folderID);
        u.ExecSQL();
        // Must follow the update of the kept messages: it clears FolderID on every row of the
        // folder, and run first it would leave that update nothing to match.
        Query f(gui);
        f.SQL.Add("update wgheaders set FolderID=0");
        f.SQL.Add("where FolderID=:F");
        f.ParamByName("F").SetInt(folderID);
        f.ExecSQL();
        Query d(gui);
        d.SQL.Add("delete from workgroups");
        d.SQL.Add("where WorkgroupID=:F");
        d.ParamByName("F").SetInt(folderID);
        d.ExecSQL();
        t.Commit();
    }
    int failed = 0;
    if (bodiesPath.empty() || !bodiesPath.is_absolute())
        return 0;
    for (const std::string& ref : kept) {
        // The workgroup id is part of what locates a body folder, so the change from -1 to 0 in
        // the table has to be repeated on disk.
        const std::filesystem::path from = BodyFolder(bodiesPath, -1, ref);
        std::error_code ec;
        // A message without a body folder has nothing to move and does not count as a failure.
        if (!std::filesystem::is_directory(from, ec))
            continue;
        const std::filesystem::path to = BodyFolder(bodiesPath, 0, ref);
        std::filesystem::create_directories(to.parent_path(), ec);
        if (std::filesystem::exists(to, ec)) {
            ++failed;  // never overwritten
            continue;
        }
        // A failed move is counted and the loop goes on, so one bad folder does not hold back the
        // others. The database change stays committed either way.
        std::filesystem::rename(from, to, ec);
        if (ec)
            ++failed;
    }
    return failed;
}

std::vector<TWorkgroupChoice> WorkgroupChoices(Connection& gui, bool folders) {
    Query q(gui);
    q.SQL.Add(std::string("select WorkgroupID, Description from workgroups") +
              (gui.EngineKind() == Engine::MSSQL ? " with (NOLOCK)" : ""));
    // This filter alone decides which of the two lists comes back from the shared table.
    q.SQL.Add(folders ? "where IsFolder=1" : "where IsFolder=0");
    q.SQL.Add("order by Description");
    std::vector<TWorkgroupChoice> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    q.Close();
    return out;
}

std::vector<std::string> LayoutNames(Connection& gui) {
    std::vector<std::string> out;
    Query q(gui);
    // The database does the sorting, so the order of upper and lower case follows its collation.
    q.SQL.Add("select LayoutName from layouts order by LayoutName");
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.Fields(0).AsString());
    q.Close();
    return out;
}

}  // namespace cvp
