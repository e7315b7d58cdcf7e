/*
 * Stores a workgroup's settings, brings its subscription rows in line with an edited list, and
 * removes subscriptions or whole workgroups. Both kinds of removal share their stages: jobs go and
 * filed messages are set aside under id -1 in one transaction, then the other headers are deleted
 * in batches with the rows that depend on them, and the subscription or workgroup row goes last.
 * Because that row outlives its messages, a removal stopped halfway can be found and finished by a
 * later run. Where a progress window is open, it is closed before a question or notice is shown.
 */
#include "workgroups/WorkgroupEditor.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/KeyBatch.h"
#include "core/db/Query.h"
#include "core/text/HeaderWords.h"
#include "core/text/TextUtils.h"
#include "schema/PartsTables.h"
#include "schema/Schema108.h"
#include "workgroups/DeadlockRepeat.h"
#include "workgroups/Folders.h"
#include "workgroups/MoveSubscription.h"
#include "workgroups/Purge.h"
#include "workgroups/SubscriptionJobs.h"

namespace cvp {

namespace {
// Goes straight after a table name: it starts with its own space and is empty except on SQL
// Server. Reads with the hint do not wait for row locks and may see rows that are not committed
// yet.
const char* NoLock(Connection& c) { return c.EngineKind() == Engine::MSSQL ? " with (NOLOCK)" : ""; }

void Notice(const std::string& instruction, const std::string& content, TaskIcon icon = TaskIcon::Information) {
    ShowMessage(instruction, content, icon);
}

// The width counts bytes, so a text with multi-byte characters keeps fewer characters than the
// number suggests.
std::string Cut(const std::string& text, std::size_t width) { return std::string(CutToBytes(text, width)); }

// Must differ from the results of the common buttons, because the answer is compared with both
// kinds in one chain.
constexpr int kYesToAll = 100;

// Gives the first column of the first row; no row and a null value both give nullopt. Callers also
// use it as a test of existence, which works as long as the selected column is not null in the
// rows sought.
std::optional<int> LookUpInt(Connection& gui, const std::string& sql,
                             const std::vector<std::pair<std::string, std::string>>& texts,
                             const std::vector<std::pair<std::string, int>>& ints) {
    Query q(gui);
    q.SQL.Add(sql);
    for (const auto& [name, value] : texts)
        q.ParamByName(name).SetString(value);
    for (const auto& [name, value] : ints)
        q.ParamByName(name).SetInt(value);
    q.Open();
    std::optional<int> out;
    if (!q.Eof() && !q.Fields(0).IsNull())
        out = static_cast<int>(q.Fields(0).AsInteger());
    q.Close();
    return out;
}

// Body folders are built by appending ids to this root. With an empty or relative root they would
// resolve against the current directory, and the deletes below would work there.
bool UsableRoot(const std::filesystem::path& root) { return !root.empty() && root.is_absolute(); }
}  // namespace

// An index of 0 or below gives -1 whatever the text says, the same value that
// ReadWorkgroupSettings gives for a null LocalCharSet.
int LocalCharSetOf(const std::string& itemText, int itemIndex) {
    return itemIndex <= 0 ? -1 : CharsetNameToCode(itemText);
}

std::string SubscriptionEntryText(const TSubscriptionEntry& e) { return e.GroupName + " <" + e.ServerName + ">"; }

// Undoes SubscriptionEntryText: "comp.lang.c <News One>" becomes group "comp.lang.c" and server
// "News One". The first '<' splits the text, then one space before it and one closing '>' are
// dropped if present. Text without '<' is taken as a group with an empty server name.
TSubscriptionEntry ParseSubscriptionEntry(std::string_view entry) {
    TSubscriptionEntry e;
    const std::size_t lt = entry.find('<');
    if (lt == std::string_view::npos) {
        e.GroupName = std::string(entry);
        return e;
    }
    std::string_view group = entry.substr(0, lt);
    if (!group.empty() && group.back() == ' ')
        group.remove_suffix(1);
    std::string_view server = entry.substr(lt + 1);
    if (!server.empty() && server.back() == '>')
        server.remove_suffix(1);
    e.GroupName = std::string(group);
    e.ServerName = std::string(server);
    return e;
}

// Duplicates are found without regard to ASCII case, and the entry goes before the first one whose
// lower-cased text is greater. A list built through this method therefore stays sorted: "b" added
// to "A", "C" lands between them. False means the list is unchanged.
bool AddSubscriptionEntry(std::vector<std::string>& list, const std::string& entry) {
    for (const auto& e : list)
        if (SameTextAscii(e, entry))
            return false;
    const std::string key = LowerCaseAscii(entry);
    auto at = std::find_if(list.begin(), list.end(), [&](const std::string& e) { return LowerCaseAscii(e) > key; });
    list.insert(at, entry);
    return true;
}

std::vector<std::string> ReadSubscriptionEntries(Connection& gui, int workgroupID) {
    Query q(gui);
    const std::string nl = NoLock(gui);
    // These are inner joins, so a subscription whose newsgroup or server row is gone is not
    // listed.
    q.SQL.Add("select n.GroupName, s.ServerName from workgrpdtl d" + nl);
    q.SQL.Add("join newsgroups n" + nl + " on n.NewsgroupID=d.NewsgroupID");
    q.SQL.Add("join servers s" + nl + " on s.ServerID=n.ServerID");
    q.SQL.Add("where d.WorkgroupID=:W order by n.GroupName, s.ServerName");
    q.ParamByName("W").SetInt(workgroupID);
    // Filled through AddSubscriptionEntry, so the list follows the same case-blind order as later
    // additions rather than the database's own sorting.
    std::vector<std::string> out;
    for (q.Open(); !q.Eof(); q.Next())
        AddSubscriptionEntry(out, SubscriptionEntryText({q.Fields(0).AsString(), q.Fields(1).AsString()}));
    q.Close();
    return out;
}

std::optional<TWorkgroupSettings> ReadWorkgroupSettings(Connection& gui, int workgroupID) {
    Query q(gui);
    q.SQL.Add("select Description, SaveFolder, SkipSaveDialog, PaneSetting, AutoZoom, LocalCharSet, ThreadExpand,");
    q.SQL.Add("CrossPostLimit, MsgLimit, AutoQueue, SkipGrouping, GroupThreshold, GroupStyle, GroupCharCount,");
    q.SQL.Add(std::string("GroupExclude, LayoutName from workgroups") + NoLock(gui) + " where WorkgroupID=:W");
    q.ParamByName("W").SetInt(workgroupID);
    q.Open();
    std::optional<TWorkgroupSettings> out;
    if (!q.Eof()) {
        // Turns a null column into a default: 0, except for LocalCharSet, where 0 would differ
        // from the -1 that LocalCharSetOf gives when no charset is chosen.
        auto num = [&](const char* name, int dflt = 0) {
            const Field f = q.FieldByName(name);
            return f.IsNull() ? dflt : static_cast<int>(f.AsInteger());
        };
        TWorkgroupSettings s;
        s.Description = q.FieldByName("Description").AsString();
        s.SaveFolder = Trim(q.FieldByName("SaveFolder").AsString());
        s.SkipSaveDialog = num("SkipSaveDialog");
        s.PaneSetting = num("PaneSetting");
        s.AutoZoom = num("AutoZoom");
        s.LocalCharSet = num("LocalCharSet", -1);
        s.ThreadExpand = num("ThreadExpand");
        s.CrossPostLimit = num("CrossPostLimit");
        s.MsgLimit = num("MsgLimit");
        s.AutoQueue = num("AutoQueue");
        s.SkipGrouping = num("SkipGrouping");
        s.GroupStyle = num("GroupStyle");
        s.GroupCharCount = num("GroupCharCount");
        s.LayoutName = q.FieldByName("LayoutName").AsString();
        // With SkipGrouping 1 the stored threshold and exclusions are left unread and keep the
        // defaults of TWorkgroupSettings.
        if (s.SkipGrouping != 1) {
            s.GroupThreshold = num("GroupThreshold");
            s.GroupExclude = q.FieldByName("GroupExclude").AsString();
        }
        out = s;
    }
    q.Close();
    return out;
}

// The embedded engine needs a list of statements, MariaDB one, and both run on the given
// connection. On any other engine CreatePartsTable does the work without being handed this
// connection. Errors are thrown; SaveWorkgroup relies on that to take back the new row.
void CreateWorkgroupPartsTable(Connection& gui, int workgroupID) {
    switch (gui.EngineKind()) {
    case Engine::ADS:
        for (const auto& sql : SqliteCreatePartsTable(workgroupID))
            gui.ExecRaw(sql);
        break;
    case Engine::MySQL:
        gui.ExecRaw(MySqlCreatePartsTable(workgroupID, PartsTablesUseInnoDB()));
        break;
    default:
        CreatePartsTable(workgroupID, PartsTablesUseInnoDB());
        break;
    }
}

// Runs the checks first, then one update or insert, then for a new workgroup its parts table.
// Returns the id, or nullopt when a check has shown its notice, the user declined, or the table
// could not be made. The settings passed in change on the way, even if a later check refuses:
// SaveFolder takes its cleaned form and AutoZoom may become 0. Database errors from the checks and
// the save itself are thrown.
std::optional<int> SaveWorkgroup(Connection& gui, TWorkgroupSettings& s, std::optional<int> editID) {
    const std::string name = Trim(s.Description);
    if (name.empty()) {
        Notice("\"Description\" cannot be blank",
               "Please enter a name or other description in the \"Description\" field. This should be how you want "
               "this Workgropup to appear in the Workgroups view and Navigator.");
        return std::nullopt;
    }
    // Compared in upper case, so "trash" and "Trash" are refused alike; the notice then shows the
    // usual spelling.
    const std::string upper = UpperCaseAscii(name);
    if (upper == "TRASH" || upper == "SAVED ITEMS") {
        Notice("Invalid Workgroup name", std::string("The name \"") + (upper == "TRASH" ? "Trash" : "Saved Items") +
                                             "\" is a system folder and cannot be used as a Workgroup name.");
        return std::nullopt;
    }
    const std::optional<std::string> folder = CleanSaveFolder(s.SaveFolder);
    if (!folder) {
        // The root folder is never a save folder.
        Notice("Unable to create attachments folder",
               "Corvane Pro cannot save attachments into the root folder \"/\".");
        return std::nullopt;
    }
    // Empty and nullopt differ here: nullopt was refused above, while an empty folder is valid,
    // skips the directory check and is stored as null.
    s.SaveFolder = *folder;
    if (!s.SaveFolder.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(s.SaveFolder, ec)) {
            TaskDialog d;
            d.instruction = "Create attachments folder?";
            d.content = "The \"Save attachments to...\" folder you selected does not exist.\r\rWould you like to create \"" +
                        s.SaveFolder + "\"?";
            d.icon = TaskIcon::Question;
            d.commonButtons = kButtonYes | kButtonNo;
            // Any answer but Yes gives up the whole save, not just the folder.
            if (Prompts().Show(d).result != kResultYes)
                return std::nullopt;
            std::filesystem::create_directories(s.SaveFolder, ec);
            if (ec || !std::filesystem::is_directory(s.SaveFolder)) {
                Notice("Unable to create attachments folder",
                       "Corvane Pro was not able to create the directory:\r\r" + s.SaveFolder +
                           "\r\rPlease ensure that you have sufficient rights to create this folder and that there "
                           "are no invalid characters in the folder path.");
                return std::nullopt;
            }
        }
    }
    if (s.CrossPostLimit < 0 || s.CrossPostLimit > 99) {
        Notice("Invalid crosspost group limit value", "The crosspost group limit value must be between 0 and 99.");
        return std::nullopt;
    }
    // An edited workgroup passes its own id, a new one 0, so that the check can leave out the row
    // that already has this name.
    if (FolderNameInUse(gui, name, editID.value_or(0))) {
        Notice("Workgroup \"" + s.Description + "\" already exists",
               "A Workgroup or folder with the name \"" + s.Description +
                   "\" already exists. Each new Workgroup must have a unique name.");
        return std::nullopt;
    }
    // AutoZoom is kept with pane settings 1 and 2; with any other value 0 is stored, whatever the
    // caller passed.
    if (s.PaneSetting != 1 && s.PaneSetting != 2)
        s.AutoZoom = 0;
    const std::string exclude = Trim(s.GroupExclude);

    // Both statements share their parameter names, so one block below binds them for either.
    // Parameters that occur in just one statement are bound in its branch: W, GS and GC for the
    // update, LM for the insert. A new column needs its place in both texts and one binding below.
    Query q(gui);
    if (editID) {
        q.SQL.Add("update workgroups set Description=:D, SkipSaveDialog=:Skip, LocalCharSet=:CS, ThreadExpand=:TE,");
        q.SQL.Add("PaneSetting=:P, AutoZoom=:Z, CrossPostLimit=:CP, MsgLimit=:M, AutoQueue=:AQ, SkipGrouping=:SG,");
        q.SQL.Add("GroupThreshold=:GT, GroupStyle=:GS, GroupCharCount=:GC, GroupExclude=:GX, LayoutName=:L,");
        q.SQL.Add("SaveFolder=:S where WorkgroupID=:W");
        q.ParamByName("W").SetInt(*editID);
        q.ParamByName("GS").SetInt(s.GroupStyle);
        q.ParamByName("GC").SetInt(s.GroupCharCount);
    } else {
        // Grouping style and character count are stored only when a
        // workgroup is changed.
        q.SQL.Add("insert into workgroups (Description, LastSortOrder, LastMessageID, IsFolder, AutoExpire, SaveFolder,");
        q.SQL.Add("SkipSaveDialog, LocalCharSet, ThreadExpand, PaneSetting, CrossPostLimit, MsgLimit, AutoZoom,");
        q.SQL.Add("AutoQueue, SkipGrouping, GroupThreshold, GroupStyle, GroupCharCount, GroupExclude, LayoutName,");
        q.SQL.Add("GetNewAutoSelect)");
        q.SQL.Add("values (:D, 0, :LM, 0, 0, :S, :Skip, :CS, :TE, :P, :CP, :M, :Z, :AQ, :SG, :GT, 0, 0, :GX, :L, 0)");
        if (gui.EngineKind() == Engine::ADS)
            q.ParamByName("LM").SetString("");
        else
            q.ParamByName("LM").SetString("0");
    }
    q.ParamByName("D").SetString(Cut(name, 100));
    q.ParamByName("Skip").SetInt(s.SkipSaveDialog);
    q.ParamByName("CS").SetInt(s.LocalCharSet);
    q.ParamByName("TE").SetInt(s.ThreadExpand);
    q.ParamByName("P").SetInt(s.PaneSetting);
    q.ParamByName("Z").SetInt(s.AutoZoom);
    q.ParamByName("CP").SetInt(s.CrossPostLimit);
    q.ParamByName("M").SetInt(s.MsgLimit);
    q.ParamByName("AQ").SetInt(s.AutoQueue);
    q.ParamByName("SG").SetInt(s.SkipGrouping);
    q.ParamByName("GT").SetInt(s.GroupThreshold);
    q.ParamByName("GX").SetString(Cut(exclude, 120));
    q.ParamByName("L").SetString(Cut(Trim(s.LayoutName), 50));
    if (s.SaveFolder.empty())
        q.ParamByName("S").SetNull();
    else
        q.ParamByName("S").SetString(Cut(s.SaveFolder, 255));
    q.ExecSQL();
    if (editID)
        return *editID;

    // The new id is read back by name, with the name cut to 100 bytes exactly as it was stored;
    // searching for the uncut text would miss a longer name.
    const std::optional<int> id = LookUpInt(gui, std::string("select WorkgroupID from workgroups") + NoLock(gui) +
                                                     " where Description=:D",
                                            {{"D", Cut(name, 100)}}, {});
    if (!id) {
        Notice("An error occurred while creating the new workgroup",
               "Corvane Pro encountered an unknown database error while creating your new Workgroup.", TaskIcon::Error);
        return std::nullopt;
    }
    try {
        CreateWorkgroupPartsTable(gui, *id);
    } catch (const std::exception& e) {
        // Nothing would make the table later, and every header job of the
        // workgroup would fail: the new row goes again.
        try {
            // A failure of this delete is swallowed, so that the notice below still reports the
            // first error, which is the cause.
            Query del(gui);
            del.SQL.Add("delete from workgroups where WorkgroupID=:W");
            del.ParamByName("W").SetInt(*id);
            del.ExecSQL();
        } catch (const std::exception&) {
        }
        Notice("An error occurred while creating the new workgroup",
               "Corvane Pro could not create the table for the new workgroup's articles. The database reported:\r\r" +
                   std::string(e.what()),
               TaskIcon::Error);
        return std::nullopt;
    }
    return id;
}

namespace {

// One statement of the removal, with :G bound.
void ExecForGroup(Connection& gui, const std::string& sql, int G) {
    // Binds :G once by name, so each statement passed in must contain that parameter, whether it
    // holds a newsgroup or a workgroup id.
    Query q(gui);
    q.SQL.Add(sql);
    q.ParamByName("G").SetInt(G);
    q.ExecSQL();
}

// Reads the header ids to the end and closes the query before returning, because the callers then
// update or delete the very rows it walked.
std::vector<std::string> ReadRefs(Connection& gui, const std::string& sql, int G) {
    Query q(gui);
    q.SQL.Add(sql);
    q.ParamByName("G").SetInt(G);
    std::vector<std::string> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.Fields(0).AsString());
    q.Close();
    return out;
}

// Deletes by a list of header ids, one statement group per table, for batch
// after batch (each table's statements are parsed once for their length).
class RefDeletes {
public:
    // (statement head, key column) per table, in the order they run.
    RefDeletes(Connection& gui, const std::vector<std::pair<std::string, std::string>>& tables) {
        for (const auto& [head, column] : tables)
            batches_.push_back(std::make_unique<KeyBatch>(gui, head, column));
    }
    void Run(const std::vector<std::string>& refs) {
        // One table is finished before the next begins, so the order given to the constructor
        // holds for the whole list. With the headers named last, their dependent rows are gone
        // before they are.
        for (const auto& batch : batches_) {
            for (const std::string& ref : refs)
                batch->Add(ref);
            batch->Flush();
        }
    }

private:
    std::vector<std::unique_ptr<KeyBatch>> batches_;
};

// Tries a count that matches no rows: what matters is whether the statement runs, not its result.
// A database error counts as a missing table, except a lost connection, which is thrown on; taken
// for "missing", it would make the callers skip parts that exist.
bool TableExists(Connection& gui, const std::string& table) {
    try {
        Query q(gui);
        q.SQL.Add("select count(*) from " + table + " where 1=0");
        q.Open();
        q.Close();
        return true;
    } catch (const DatabaseError& e) {
        if (e.IsConnectionLost())
            throw;
        return false;
    }
}

}  // namespace

namespace {

// The headers a removal takes: those of one newsgroup or of one workgroup
// (Column is a constant name, never outside text).
struct THeaderScope {
    const char* Column;
    int ID;
};

// First, in one transaction: the mark (for a newsgroup) and the filed
// messages, which become WorkgroupID/NewsgroupID -1 with their parts in the
// shared table; their body folders move to -1 after the commit. From here
// on a stopped removal is finished by the next one (it takes every marked
// subscription), and the kept messages are out of its way.
// Moves a kept message's body folder; a folder already at the target
// takes the files it lacks. False when something stayed behind.
bool MoveKeptFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The short way: with no folder at the target, one rename moves everything. If it fails, for
    // instance because the target is on another volume, the file by file way below takes over.
    if (!fs::exists(to, ec)) {
        fs::create_directories(to.parent_path(), ec);
        fs::rename(from, to, ec);
        if (!ec)
            return true;
    }
    fs::create_directories(to, ec);
    // Two error codes are kept apart: ec belongs to the walk, and the inner one to a single file,
    // so a file that cannot be looked at does not end the walk.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code one;
        const fs::path target = to / it->path().filename();
        if (fs::exists(target, one))
            continue;  // the same part, stored already
        std::string error;
        // The outcome is not looked at here, because the second walk finds what stayed behind by
        // checking the target.
        MoveFileExact(it->path(), target, error);
    }
    // What is left is either stored at the target already or could not
    // move: only a folder whose every file is at the target may go.
    bool allThere = true;
    // Example: the source holds parts 1 and 2, the target part 1. Part 1 is skipped and part 2
    // moved; this walk then meets part 1, finds it at the target too, and the source folder may
    // go. Had part 2 failed to move, it would be missing at the target and the folder would stay.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code one;
        if (!fs::exists(to / it->path().filename(), one))
            allThere = false;
    }
    // A walk ended by an error has not seen every file, so its result cannot justify deleting the
    // folder.
    if (ec)
        return false;
    if (allThere)
        fs::remove_all(from, ec);
    return allThere && !ec;
}

// Filed means retrieved, not deleted and with a FolderID other than 0. Once their ids are -1,
// these headers no longer match the scope's column, which is why the batch deletion that follows
// passes them by. Running this again for the same scope finds none of them and moves nothing
// twice. JobsHeldError comes out before the commit, so a refused removal changes nothing here.
void KeepFiledMessages(Connection& gui, int W, THeaderScope scope, bool files,
                       const std::filesystem::path& bodiesPath, std::vector<std::filesystem::path>* unmoved) {
    const std::string parts = PartsTableName(W);
    // Id 0 names the shared table. If W's own table has the same name, the parts are already in
    // place; copying and then deleting by HeaderID within one table would lose them.
    const std::string keptParts = PartsTableName(0);
    const std::string where = std::string(" where ") + scope.Column + "=:G and Retrieved=1 and IsDeleted=0 and FolderID<>0";
    // Looked at before the transaction: a failing statement inside one is
    // not harmless on every engine.
    const bool moveParts = parts != keptParts && TableExists(gui, parts);
    std::vector<std::string> kept;
    const bool ofNewsgroup = std::string_view(scope.Column) == "NewsgroupID";
    // The whole block may run again after a deadlock, so it has to bear repeating: the list of
    // kept messages is assigned anew rather than appended to, and no file is touched inside.
    RepeatOnDeadlock(gui.EngineKind(), [&] {
        Transaction t(gui);
        // The jobs go first, with the mark: none may store a part after
        // its rows are gone. A job a worker holds refuses the removal.
        DeleteIdleJobs(gui, ofNewsgroup ? JobScope::Newsgroup : JobScope::Workgroup, scope.ID);
        if (ofNewsgroup)
            ExecForGroup(gui, "update workgrpdtl set Deleted=1 where NewsgroupID=:G", scope.ID);
        // Read before the update below, which takes these rows out of the condition. The list also
        // drives the moving of parts and, after the commit, of folders.
        kept = ReadRefs(gui, "select MessageRef from wgheaders" + where, scope.ID);
        if (moveParts)
            for (const std::string& ref : kept)
                // A part kept already (a removal cut short, a merge) stays as it is.
                for (const std::string& sql :
                     {CopyPartsSql(parts, keptParts, "p.HeaderID=:M"), "delete from " + parts + " where HeaderID=:M"}) {
                    // Runs the copy first and then the delete, for one header at a time. The
                    // shared transaction keeps a part from ending up in neither table.
                    Query q(gui);
                    q.SQL.Add(sql);
                    q.ParamByName("M").SetString(ref);
                    q.ExecSQL();
                }
        if (!kept.empty())
            ExecForGroup(gui, "update wgheaders set WorkgroupID=-1, NewsgroupID=-1" + where, scope.ID);
        t.Commit();
    });
    if (!files)
        return;
    // A file move cannot be rolled back, so it waits for the commit. A message without a body
    // folder is passed over. One whose folder stays, wholly or in part, is noted by its old path,
    // if the caller gave a list, so that the caller can spare it when it clears the workgroup's
    // folder.
    for (const std::string& ref : kept) {
        const std::filesystem::path from = BodyFolder(bodiesPath, W, ref);
        const std::filesystem::path to = BodyFolder(bodiesPath, -1, ref);
        std::error_code ec;
        if (!std::filesystem::is_directory(from, ec))
            continue;
        if (!MoveKeptFolder(from, to) && unmoved)
            unmoved->push_back(from);
    }
}

// Then the headers, a batch a transaction: each batch takes its headers'
// texts, attachment rows, bodies and parts (from W's table) with them, so a
// stop between batches leaves nothing without its header. Body folders go
// after each commit. False when `step` stopped it.
bool DeleteHeaderBatches(Connection& gui, int W, THeaderScope scope, bool files,
                         const std::filesystem::path& bodiesPath, const TRemovalStep& step) {
    const Engine engine = gui.EngineKind();
    const std::string parts = PartsTableName(W);
    const std::string where = std::string(" where ") + scope.Column + "=:G";
    // Counted once at the start. It feeds the progress, and a total of 0 saves the look for the
    // parts table; the loop itself ends on an empty batch, not on this number.
    std::int64_t total = 0;
    {
        Query q(gui);
        q.SQL.Add("select count(*) from wgheaders" + std::string(NoLock(gui)) + where);
        q.ParamByName("G").SetInt(scope.ID);
        q.Open();
        total = q.Eof() ? 0 : q.Fields(0).AsInteger();
        q.Close();
    }
    const std::string batch = std::to_string(kRemovalBatch);
    // There is no offset and no order: a deleted batch no longer matches, so the same statement
    // gives the next one. SQL Server puts the limit at the front, the other engines at the end.
    const std::string pick = engine == Engine::MSSQL ? "select top " + batch + " MessageRef from wgheaders" + where
                                                     : "select MessageRef from wgheaders" + where + " limit " + batch;
    // A workgroup whose parts table was never made (no header job yet) has
    // no parts to delete.
    const bool haveParts = total > 0 && TableExists(gui, parts);
    std::vector<std::pair<std::string, std::string>> tables;
    for (const char* table : {"wgbodies", "wgattach", "wgmessage"})
        tables.emplace_back(std::string("delete from ") + table + " where", "HeaderID");
    if (haveParts)
        tables.emplace_back("delete from " + parts + " where", "HeaderID");
    tables.emplace_back("delete from wgheaders where", "MessageRef");  // last: its rows name the others
    RefDeletes deletes(gui, tables);
    std::int64_t done = 0;
    std::vector<std::string> previous;
    for (;;) {
        std::vector<std::string> refs = ReadRefs(gui, pick, scope.ID);
        if (refs.empty())
            return true;
        // The same batch twice: its delete took nothing, and trying again
        // would never end.
        if (refs == previous)
            throw std::runtime_error("The headers of the newsgroup could not be deleted.");
        // The ids are read outside the block, so a repeat after a deadlock deletes the same
        // headers and not a fresh selection.
        RepeatOnDeadlock(engine, [&] {
            Transaction t(gui);
            deletes.Run(refs);
            t.Commit();
        });
        // Folders go after the commit: a stop in between can leave a folder without its header,
        // but not a header whose body files are gone.
        if (files)
            for (const std::string& ref : refs)
                ShellDeleteFile(BodyFolder(bodiesPath, W, ref).string(), bodiesPath);
        done += static_cast<std::int64_t>(refs.size());
        // Headers that arrive during the removal can carry the count past the first total: with
        // 2500 counted and 3000 done, the step gets 3000 of 3000. It is asked after the commit, so
        // a cancel keeps the finished batch.
        if (step && !step(done, std::max(total, done)))
            return false;
        previous = std::move(refs);
    }
}

}  // namespace

// The order of the stages is fixed. Setting aside the filed messages comes first, or the batches
// would delete them; the workgrpdtl row goes last, because its mark is how a later run finds a
// stopped removal. False means the step stopped it, with the row still marked. JobsHeldError comes
// from the first stage, before a change is committed.
bool RemoveSubscription(Connection& gui, int W, int G, bool bodiesAsFiles, const std::filesystem::path& bodiesPath,
                        const TRemovalStep& step, std::vector<std::filesystem::path>* unmoved) {
    const bool files = bodiesAsFiles && UsableRoot(bodiesPath);
    KeepFiledMessages(gui, W, {"NewsgroupID", G}, files, bodiesPath, unmoved);
    if (!DeleteHeaderBatches(gui, W, {"NewsgroupID", G}, files, bodiesPath, step))
        return false;
    RepeatOnDeadlock(gui.EngineKind(), [&] { ExecForGroup(gui, "delete from workgrpdtl where NewsgroupID=:G", G); });
    return true;
}

// Makes no check of its own: the caller must have seen that no workgroup holds the newsgroup. It
// opens no transaction either, so the row belongs to whatever the caller has open.
void InsertSubscriptionRow(Connection& gui, int W, int G) {
    Query ins(gui);
    ins.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, MessageCount, Expiry,");
    ins.SQL.Add("LastUpdate, AutoExpire, AutoExpDelete, GetNewAutoSelect) values (:W, :G, '0', '0', 0, 0, NULL, 0, 0, 0)");
    ins.ParamByName("W").SetInt(W);
    ins.ParamByName("G").SetInt(G);
    ins.ExecSQL();
}

namespace {

// Gives an empty name when the newsgroup row is gone, so a subscription left without one can still
// be shown and removed.
std::string GroupNameOf(Connection& gui, int G) {
    Query n(gui);
    n.SQL.Add(std::string("select GroupName from newsgroups") + NoLock(gui) + " where NewsgroupID=:G");
    n.ParamByName("G").SetInt(G);
    n.Open();
    std::string name = n.Eof() ? std::string() : n.Fields(0).AsString();
    n.Close();
    return name;
}

// The progress bar of a removal, stepped after each batch; false on Cancel.
TRemovalStep ProgressStep() {
    // Passes on what StepProgress returns, so a Cancel in the window becomes the false that ends
    // DeleteHeaderBatches.
    return [](std::int64_t done, std::int64_t total) { return StepProgress("*", "*", ProgressPercent(done, total)); };
}

// Ties the shared progress window to a scope, so that a return, a break or an exception closes it.
// Some paths call CloseProgress before a notice and then leave the scope, so the close has to bear
// being called twice.
struct ProgressWindow {
    ProgressWindow(const std::string& header, const std::string& message, bool cancel) {
        ShowProgress(header, message, cancel);
    }
    ~ProgressWindow() { CloseProgress(); }
};

}  // namespace

// Works in two passes. The first subscribes the listed groups and gathers in keptIDs those that
// belong to W; the second, for an edit, offers to remove what W holds beyond that set. An unknown
// server or group returns at once with Completed false and without the second pass, because an
// unfinished set would make wanted groups look dropped. Rows inserted up to then stay.
TSubscriptionPass ApplySubscriptions(Connection& gui, int W, bool editMode, const std::vector<std::string>& entries,
                                     bool bodiesAsFiles, const std::filesystem::path& bodiesPath) {
    TSubscriptionPass pass;
    std::set<int> keptIDs;
    std::string previous;
    int serverID = 0;
    bool haveServer = false;
    const std::string nl = NoLock(gui);
    // Closed before any message box (and on an error).
    std::optional<ProgressWindow> progress;
    // Resetting the optional closes the window, and a new emplace opens it with other texts; that
    // is how it makes way for questions further down.
    progress.emplace(editMode ? "Rebuilding Workgroup..." : "Building Workgroup...", "", false);
    const std::size_t n = entries.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TSubscriptionEntry e = ParseSubscriptionEntry(entries[i]);
        // Counts the entry about to be handled: three entries give 33, 66 and 100. The division is
        // sound because the loop does not run for an empty list.
        StepProgress("*", e.GroupName, static_cast<int>((i + 1) * 100 / n));
        // The server id is looked up again just when the name changes from one entry to the next.
        // The flag is needed for the first entry, whose server name may be empty and so equal the
        // initial value.
        if (!haveServer || e.ServerName != previous) {
            previous = e.ServerName;
            const auto id = LookUpInt(gui, "select ServerID from servers" + nl + " where ServerName=:S",
                                      {{"S", e.ServerName}}, {});
            if (!id) {
                progress.reset();
                Notice("Unable to retrieve ServerID for \"" + e.ServerName + "\"",
                       "Corvane Pro could not locate the selected server in the database.", TaskIcon::Error);
                return pass;
            }
            serverID = *id;
            haveServer = true;
        }
        const auto G = LookUpInt(gui, "select NewsgroupID from newsgroups" + nl + " where ServerID=:S and GroupName=:N",
                                 {{"N", e.GroupName}}, {{"S", serverID}});
        if (!G) {
            progress.reset();
            Notice("Unable to retrieve newsgroup ID numbers",
                   "Corvane Pro was not able to retrieve the required newsgroup ID numbers from the database.",
                   TaskIcon::Error);
            return pass;
        }
        // Tested before anything is recorded: a group held by another workgroup stays there and is
        // reported, not taken over.
        if (LookUpInt(gui, "select WorkgroupID from workgrpdtl" + nl + " where NewsgroupID=:G and WorkgroupID<>:W",
                      {}, {{"G", *G}, {"W", W}})) {
            pass.Skipped.push_back(SubscriptionEntryText(e));
            continue;
        }
        // Noted before the next check, so that groups already in W count as kept as well as the
        // new ones.
        keptIDs.insert(*G);
        if (LookUpInt(gui, "select NewsgroupID from workgrpdtl" + nl + " where NewsgroupID=:G and WorkgroupID=:W", {},
                      {{"G", *G}, {"W", W}}))
            continue;
        InsertSubscriptionRow(gui, W, *G);
    }
    if (editMode) {
        // Gathered before the first removal, because the removals delete the rows that this query
        // walks, and a question may be open in between.
        std::vector<int> removal;
        {
            Query q(gui);
            q.SQL.Add("select NewsgroupID from workgrpdtl" + nl + " where WorkgroupID=:W");
            q.ParamByName("W").SetInt(W);
            for (q.Open(); !q.Eof(); q.Next()) {
                const int g = static_cast<int>(q.Fields(0).AsInteger());
                if (!keptIDs.count(g))
                    removal.push_back(g);
            }
            q.Close();
        }
        // Yes removes one group, Yes To All also ends the asking for the rest, No keeps the group
        // and goes on. Any other answer ends the loop: removals already made stand, the remaining
        // groups stay subscribed, and the pass still counts as completed.
        bool yesToAll = false;
        for (int g : removal) {
            const std::string name = GroupNameOf(gui, g);
            if (!yesToAll) {
                TaskDialog d;
                d.instruction = "Unsubscribe from \"" + name + "\"?";
                d.content = "Are you sure you want to unsubscribe from\r" + name +
                            "?\r\rWarning! All messages for this Newsgroup will be removed except for retrieved "
                            "messages stored in a Saved Items folder";
                d.icon = TaskIcon::Question;
                d.commonButtons = kButtonYes | kButtonNo | kButtonCancel;
                d.buttons.push_back({kYesToAll, "Yes To &All"});
                // The progress window steps aside while the question is up.
                progress.reset();
                const int answer = Prompts().Show(d).result;
                progress.emplace("Removing deleted subscriptions...", name + "...", false);
                if (answer == kYesToAll)
                    yesToAll = true;
                else if (answer == kResultNo)
                    continue;
                else if (answer != kResultYes)
                    break;
            }
            StepProgress("Removing deleted subscriptions...", name + "...", 0);
            try {
                RemoveSubscription(gui, W, g, bodiesAsFiles, bodiesPath, ProgressStep());
            } catch (const JobsHeldError& e) {
                // It stays subscribed, with its headers and jobs.
                progress.reset();
                Notice("\"" + name + "\" cannot be removed now", e.what());
                progress.emplace("Removing deleted subscriptions...", "", false);
                continue;
            }
            pass.Removed.push_back(g);
        }
    }
    pass.Completed = true;
    return pass;
}

namespace {

// Marks the newsgroups, then removes every marked subscription (also one
// left marked by an earlier, interrupted removal), each with its name in
// the open progress window. False when the user stopped it.
bool RemoveMarkedSubscriptions(Connection& gui, const std::vector<int>& newsgroupIDs, bool bodiesAsFiles,
                               const std::filesystem::path& bodiesPath, std::vector<int>& removed,
                               std::vector<std::filesystem::path>* unmoved = nullptr) {
    // Nothing is marked while a worker holds a job of one of them.
    for (int g : newsgroupIDs)
        if (HeldJobCount(gui, JobScope::Newsgroup, g) > 0) {
            // The window belongs to the caller but must not cover the notice. The caller's scope
            // closes it once more, which the window allows for.
            CloseProgress();
            Notice("The newsgroup cannot be removed now", JobsHeldError().what());
            return false;
        }
    // The whole selection is marked up front. If the run stops at the first group, the others are
    // already on record and a later run takes them too.
    for (int g : newsgroupIDs)
        ExecForGroup(gui, "update workgrpdtl set Deleted=1 where NewsgroupID=:G", g);
    // The workgroup is read from each row and not taken from the caller, because marks left by an
    // earlier run may belong to other workgroups, whose parts table and body folders are then the
    // right ones.
    std::vector<std::pair<int, int>> marked;  // NewsgroupID, WorkgroupID
    {
        Query q(gui);
        q.SQL.Add("select NewsgroupID, WorkgroupID from workgrpdtl where Deleted=1");
        for (q.Open(); !q.Eof(); q.Next()) {
            const int g = static_cast<int>(q.Fields(0).AsInteger());
            // A newsgroup met in two rows is taken once, with the workgroup of the first: the
            // final delete goes by NewsgroupID alone and clears both.
            if (std::none_of(marked.begin(), marked.end(), [g](const auto& m) { return m.first == g; }))
                marked.emplace_back(g, static_cast<int>(q.Fields(1).AsInteger()));
        }
        q.Close();
    }
    for (const auto& [g, w] : marked) {
        if (!StepProgress("*", GroupNameOf(gui, g), 0))
            return false;
        try {
            if (!RemoveSubscription(gui, w, g, bodiesAsFiles, bodiesPath, ProgressStep(), unmoved))
                return false;
        } catch (const JobsHeldError& e) {
            // A worker took a job after the first look: nothing of this
            // subscription changed; it is no longer marked for removal.
            ExecForGroup(gui, "update workgrpdtl set Deleted=0 where NewsgroupID=:G", g);
            CloseProgress();
            Notice("The newsgroup cannot be removed now", e.what());
            return false;
        }
        // Reached once the subscription row is deleted, so the list holds finished removals and
        // stays right when a later group stops the run.
        removed.push_back(g);
    }
    return true;
}

}  // namespace

// The result names the groups really removed: after a stop it lacks some that were asked for, and
// it may hold others that were marked earlier. The delete thread is woken in either case, after
// the window has closed.
std::vector<int> UnsubscribeGroups(Connection& gui, const std::vector<int>& newsgroupIDs, bool bodiesAsFiles,
                                   const std::filesystem::path& bodiesPath) {
    std::vector<int> removed;
    {
        ProgressWindow progress("Unsubscribing from newsgroups...", "", true);
        RemoveMarkedSubscriptions(gui, newsgroupIDs, bodiesAsFiles, bodiesPath, removed);
    }
    Control().DeleteEvent.Set();
    return removed;
}

// Works from the outside in: subscriptions with their headers, headers left under the WorkgroupID,
// the rows that define the workgroup, its parts table, and last its body folder. Until the
// workgroups row goes, the command can be run again and picks up what is left, so false means not
// finished rather than undone. True is returned even if the table or some files could not be
// deleted.
bool DeleteWorkgroup(Connection& gui, int W, bool bodiesAsFiles, const std::filesystem::path& bodiesPath) {
    const bool files = bodiesAsFiles && UsableRoot(bodiesPath);
    // A first look before a window opens or a row is marked. A job taken after it is caught again
    // inside the transactions of the stages below.
    if (HeldJobCount(gui, JobScope::Workgroup, W) > 0) {
        Notice("The workgroup cannot be removed now", JobsHeldError().what());
        return false;
    }
    bool finished = false;
    // Body folders of kept messages that could not move to -1: they stay.
    std::vector<std::filesystem::path> unmoved;
    {
        ProgressWindow progress("Removing Workgroup...", "", true);
        // Read to the end first, since the removal deletes these rows. An empty list is fine: the
        // leftover headers are still handled.
        std::vector<int> groups;
        {
            Query q(gui);
            q.SQL.Add("select NewsgroupID from workgrpdtl where WorkgroupID=:W");
            q.ParamByName("W").SetInt(W);
            for (q.Open(); !q.Eof(); q.Next())
                groups.push_back(static_cast<int>(q.Fields(0).AsInteger()));
            q.Close();
        }
        std::vector<int> removed;
        // Then the headers left in it without a subscription, all of them,
        // retrieved or not, so that nothing of the workgroup stays behind.
        finished = RemoveMarkedSubscriptions(gui, groups, bodiesAsFiles, bodiesPath, removed, &unmoved);
        if (finished) {
            try {
                KeepFiledMessages(gui, W, {"WorkgroupID", W}, files, bodiesPath, &unmoved);
            } catch (const JobsHeldError& e) {
                CloseProgress();
                Notice("The workgroup cannot be removed now", e.what());
                Control().DeleteEvent.Set();
                return false;
            }
            // The step is asked first, so a Cancel pressed during the previous stage stops here,
            // before another batch is deleted.
            finished = StepProgress("*", "", 0) &&
                       DeleteHeaderBatches(gui, W, {"WorkgroupID", W}, files, bodiesPath, ProgressStep());
        }
    }
    if (!finished) {
        // What is left (marked subscriptions, their headers, the row) is
        // taken by running the command again.
        Control().DeleteEvent.Set();
        return false;
    }
    RepeatOnDeadlock(gui.EngineKind(), [&] {
        Transaction t(gui);
        // The order counts: the two filter deletes find their rows through wgautomate, so
        // wgautomate follows them, and the workgroups row goes last. One transaction keeps a
        // failure from leaving the workgroup without its rules.
        for (const char* sql : {"delete from workgrpdtl where WorkgroupID=:G", "delete from schedule where WorkgroupID=:G",
                                "delete from autofilterdtl where FilterID in (select FilterID from wgautomate where "
                                "WorkgroupID=:G)",
                                "delete from autofilters where FilterID in (select FilterID from wgautomate where "
                                "WorkgroupID=:G)",
                                "delete from wgautomate where WorkgroupID=:G", "delete from workgroups where WorkgroupID=:G"})
            ExecForGroup(gui, sql, W);
        t.Commit();
    });
    // Done after the commit, because on MariaDB a DROP TABLE would itself commit an open
    // transaction. The test for W above 0 protects the shared parts table, which belongs to id 0
    // and holds the parts of kept messages.
    if (W > 0) {
        try {
            if (gui.EngineKind() == Engine::MSSQL)
                DropPartsTable(W);
            else
                gui.ExecRaw("DROP TABLE IF EXISTS " + PartsTableName(W));
        } catch (const std::exception&) {
            // A table that cannot be dropped stays empty and unused.
        }
    }
    // For W 7 this is the folder "7" under the root. The test for W above 0 keeps the folder "-1"
    // with the kept bodies out of reach. It does not ask for bodiesAsFiles, so a folder that
    // exists although bodies are now stored elsewhere goes as well.
    if (W > 0 && UsableRoot(bodiesPath)) {
        const std::filesystem::path folder = bodiesPath / std::to_string(W);
        if (unmoved.empty()) {
            ShellDeleteFile(folder.string(), bodiesPath);
        } else {
            // Everything but the kept bodies that did not move.
            std::error_code ec;
            // The entries are gathered before the first delete, so the walk does not run over a
            // folder that is changing. An entry is spared when its path equals one in the unmoved
            // list; this relies on BodyFolder naming direct children of the workgroup's folder,
            // spelled the same way.
            std::vector<std::filesystem::path> others;
            for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (std::find(unmoved.begin(), unmoved.end(), it->path()) == unmoved.end())
                    others.push_back(it->path());
            for (const auto& p : others)
                ShellDeleteFile(p.string(), bodiesPath);
        }
    }
    Control().DeleteEvent.Set();
    return true;
}

}  // namespace cvp
