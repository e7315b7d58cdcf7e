#include "maintenance/Sweep.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/SessionState.h"
#include "maintenance/FolderRemoval.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

// Sessions the gathered keys of one table may be lost with before the sweep
// gives up.
constexpr int kKeySessions = 3;

std::mutex gateMutex;
std::function<void(bool)>& Gate() {
    static std::function<void(bool)> gate;
    return gate;
}

// Only an absolute root other than "/" is ever swept.
bool UsableRoot(const std::string& root) {
    if (root.empty())
        return false;
    const std::filesystem::path p(root);
    return p.is_absolute() && p.relative_path() != std::filesystem::path();
}

}  // namespace

void SetCleanupAllowWork(std::function<void(bool)> gate) {
    std::lock_guard lock(gateMutex);
    Gate() = std::move(gate);
}

void CleanupAllowWork(bool allow) {
    std::function<void(bool)> gate;
    {
        std::lock_guard lock(gateMutex);
        gate = Gate();
    }
    if (gate)
        gate(allow);
}

TSweep::TSweep(Connection& conn, SweepOptions options, SweepProgress progress)
    : conn_(conn), o_(std::move(options)), p_(std::move(progress)) {}

void TSweep::Task(const std::string& text) {
    if (p_.Task)
        p_.Task(text);
}
void TSweep::TaskPercent(int percent) {
    if (p_.TaskPercent)
        p_.TaskPercent(percent);
}
void TSweep::Overall(int percent) {
    if (p_.Overall)
        p_.Overall(percent);
}
void TSweep::At(const std::string& step) {
    if (o_.Checkpoint)
        o_.Checkpoint(step);
}

void TSweep::Exec(const std::string& sql) {
    Query q(conn_, "QryUpdate");
    q.SQL.SetText(sql);
    q.ExecSQL();
}

std::int64_t TSweep::Count(const std::string& sql) {
    Query q(conn_, "QryHeaders");
    q.SQL.SetText(sql);
    q.Open();
    const std::int64_t n = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return n;
}

bool TSweep::TableExists(const std::string& table) {
    switch (conn_.EngineKind()) {
    case Engine::ADS:
        return Count("select count(*) from sqlite_master where type='table' and name='" + table + "' collate nocase") > 0;
    case Engine::MySQL:
        return Count("select count(*) from information_schema.TABLES where TABLE_SCHEMA=database() and TABLE_NAME='" +
                     table + "'") > 0;
    default: return Count("select count(*) from sys.tables where name='" + table + "'") > 0;
    }
}

bool TSweep::Any(const std::string& table, const std::string& where) {
    const std::string sql = conn_.EngineKind() == Engine::MSSQL
                                ? "select count(*) from (select top 1 1 as x from " + table + " where " + where + ") t"
                                : "select count(*) from (select 1 as x from " + table + " where " + where +
                                      " limit 1) t";
    return Count(sql) > 0;
}

void TSweep::DeleteWhere(const std::string& table, const std::string& where, const std::string& key) {
    if (conn_.EngineKind() == Engine::ADS) {
        Exec("delete from " + table + " where " + where);
        return;
    }
    const int batch = o_.BatchRows > 0 ? o_.BatchRows : 50000;
    if (!key.empty() && conn_.EngineKind() == Engine::MySQL && DeleteByKeys(table, where, key, batch))
        return;
    const std::string sql = conn_.EngineKind() == Engine::MySQL
                                ? "delete from " + table + " where " + where + " limit " + std::to_string(batch)
                                : "delete top (" + std::to_string(batch) + ") from " + table + " where " + where;
    for (;;) {
        Query q(conn_, "QryUpdate");
        q.SQL.SetText(sql);
        q.ExecSQL();
        if (q.RowsAffected() < batch)
            break;
    }
}

// MariaDB: one read of the table gathers the keys of the doomed rows into a
// temporary table of the session; the rows then go in batches of those keys,
// each batch finding its rows through the key's index (the condition checked
// again). A batch of LIMIT rows would read the table again from its start
// each time, passing every kept row. false: no temporary table.
//
// The keys live as long as the session: when the server drops it, the next
// statement runs on a new session without them, and the keys are gathered
// again there (the rows deleted meanwhile stay deleted).
bool TSweep::DeleteByKeys(const std::string& table, const std::string& where, const std::string& key, int batch) {
    struct Refused {};
    const std::string column = table + "." + key;
    SessionState keys(conn_, [&](Connection&) {
        try {
            Exec("drop temporary table if exists sweepkeys");
            // The key's own type (and collation), so the join uses its index.
            Exec("create temporary table sweepkeys engine=MyISAM select " + column + " as k from " + table +
                 " where 1=0");
            Exec("alter table sweepkeys add index (k)");
        } catch (const DatabaseError& e) {
            if (e.IsConnectionLost())
                throw;
            throw Refused{};
        } catch (const std::exception&) {
            throw Refused{};
        }
        // Distinct: a key of many rows (a message's parts) is looked at once,
        // from the key's index alone when the condition needs nothing else.
        Exec("insert into sweepkeys select distinct " + column + " from " + table + " where " + column +
             " is not null and " + where);
    });
    for (int round = 1;; ++round) {
        bool gathered = false;
        try {
            keys.SetUp();
            gathered = true;
            At("keys:" + table + ":gathered");
            DeleteGatheredKeys(table, where, column, batch);
            break;
        } catch (const Refused&) {
            if (round > 1)
                throw std::runtime_error("The sweep could not gather the keys of " + table + " again");
            return false;
        } catch (const DatabaseError& e) {
            // The session went, and its keys with it: a statement lost it, or
            // one on the new session found no keys.
            const bool sessionWent = gathered ? !keys.Intact() : e.IsConnectionLost();
            if (!sessionWent || round >= kKeySessions)
                throw;
        }
    }
    Exec("drop temporary table if exists sweepkeys");
    // Rows without a key have none to gather.
    Exec("delete from " + table + " where " + column + " is null and " + where);
    return true;
}

// The batches of the gathered keys, in key order.
void TSweep::DeleteGatheredKeys(const std::string& table, const std::string& where, const std::string& column,
                                int batch) {
    const std::string limit = " order by k limit " + std::to_string(batch) + ") t";
    std::string last;
    for (bool first = true;; first = false) {
        std::string upto;
        {
            Query q(conn_, "QryHeaders");
            q.SQL.SetText("select max(k) from (select k from sweepkeys" +
                          (first ? std::string() : std::string(" where k>:Last")) + limit);
            if (!first)
                q.ParamByName("Last").SetString(last);
            q.Open();
            const bool end = q.Eof() || q.Fields(0).IsNull();
            if (!end)
                upto = q.Fields(0).AsString();
            q.Close();
            if (end)
                break;
        }
        Query d(conn_, "QryUpdate");
        d.SQL.SetText("delete " + table + " from sweepkeys straight_join " + table + " on " + column +
                      "=sweepkeys.k where " + (first ? std::string() : "sweepkeys.k>:Last and ") +
                      "sweepkeys.k<=:Upto and " + where);
        if (!first)
            d.ParamByName("Last").SetString(last);
        d.ParamByName("Upto").SetString(upto);
        d.ExecSQL();
        last = upto;
        At("keys:" + table);
    }
}

void TSweep::GatherWorkgroups() {
    workgroups_ = {0};
    Query q(conn_, "QryHeaders");
    q.SQL.SetText("select WorkgroupID from workgroups where IsFolder=0");
    for (q.Open(); !q.Eof(); q.Next())
        workgroups_.push_back(q.Fields(0).AsInteger());
    q.Close();
}

void TSweep::Run() {
    conn_.Connect();
    GatherWorkgroups();

    Overall(0);
    Task("Checking for invalid newsgroups...");
    TaskPercent(0);
    DeleteWhere("newsgroups", "not exists (select 1 from servers s where s.ServerID=newsgroups.ServerID)");
    TaskPercent(100);
    At("newsgroups");

    Overall(10);
    Task("Checking for invalid subscriptions...");
    TaskPercent(0);
    DeleteWhere("workgrpdtl", "not exists (select 1 from workgroups w where w.WorkgroupID=workgrpdtl.WorkgroupID)");
    TaskPercent(50);
    DeleteWhere("workgrpdtl", "not exists (select 1 from newsgroups n where n.NewsgroupID=workgrpdtl.NewsgroupID)");
    TaskPercent(100);
    At("subscriptions");

    // Trash bookkeeping without deleted headers, deleted headers without it.
    if (!Any("wgheaders", "IsDeleted=1"))
        DeleteWhere("purgedata", "1=1");
    if (!Any("purgedata", "1=1"))
        DeleteWhere("wgheaders", "IsDeleted=1");
    At("trash");

    Overall(20);
    Task("Checking for orphaned headers...");
    TaskPercent(0);
    // Imported (0) and kept (-1) messages have no subscription.
    DeleteWhere("wgheaders",
                "WorkgroupID>0 and not exists (select 1 from workgrpdtl d where "
                "d.WorkgroupID=wgheaders.WorkgroupID and d.NewsgroupID=wgheaders.NewsgroupID)",
                "MessageRef");
    TaskPercent(100);
    At("headers");

    Overall(30);
    Task("Checking for orphaned message parts...");
    TaskPercent(0);
    for (std::size_t k = 0; k < workgroups_.size(); ++k) {
        const std::string table = PartsTableName(static_cast<int>(workgroups_[k]));
        if (TableExists(table))
            DeleteWhere(table, "not exists (select 1 from wgheaders h where h.MessageRef=" + table + ".HeaderID)",
                        "HeaderID");
        TaskPercent(static_cast<int>((k + 1) * 100 / workgroups_.size()));
    }
    At("parts");

    Overall(50);
    Task("Checking for orphaned bodies...");
    TaskPercent(0);
    if (o_.BodiesAsFiles)
        SweepBodyFolders();
    else
        SweepBodyRows();
    At("bodies");

    Overall(75);
    Task("Checking for invalid message text...");
    TaskPercent(0);
    DeleteWhere("wgmessage", "not exists (select 1 from wgheaders h where h.MessageRef=wgmessage.HeaderID)",
                "HeaderID");
    TaskPercent(100);
    At("text");

    Overall(90);
    Task("Checking for orphaned attachment references...");
    TaskPercent(0);
    DeleteWhere("wgattach", "not exists (select 1 from wgheaders h where h.MessageRef=wgattach.HeaderID)",
                "HeaderID");
    TaskPercent(100);
    At("attachments");

    Overall(100);
    Task("Checking for invalid post-processing sets...");
    TaskPercent(0);
    // A set goes once none of its jobs is queued; its items with it.
    DeleteWhere("ppsets", "not exists (select 1 from ppsetitems i inner join queue q on q.QueueID=i.QueueID where "
                          "i.SetID=ppsets.SetID)");
    DeleteWhere("ppsetitems", "not exists (select 1 from ppsets s where s.SetID=ppsetitems.SetID)");
    At("sets");

    if (conn_.EngineKind() == Engine::MSSQL) {
        Task("Shrinking database...");
        TaskPercent(50);
        Exec("Exec ShrinkDB");
        Task("Defragmenting indexes...");
        TaskPercent(100);
        Exec("Exec DefragDB");
    }
}

// Every entry of a workgroup's body folder that is not the folder of one of
// its existing headers goes (partial downloads keep theirs), except the
// folder of a header of another workgroup: that is the only copy of a body
// whose move did not happen (a kept message whose folder stayed under its
// old workgroup), and it is moved to its header's workgroup. Folders of
// workgroups that no longer exist are not visited.
void TSweep::SweepBodyFolders() {
    if (!UsableRoot(o_.BodiesPath)) {
        notes_.push_back("Body folders were not checked: the body folder is not an absolute path.");
        return;
    }
    const std::filesystem::path root(o_.BodiesPath);
    std::vector<std::filesystem::path> doomed;
    // Folders with no header of their own workgroup: the name may still be
    // that of a header elsewhere.
    std::unordered_map<std::string, std::vector<std::filesystem::path>> strays;
    for (std::size_t k = 0; k < workgroups_.size(); ++k) {
        TaskPercent(static_cast<int>(k * 100 / workgroups_.size()));
        const std::int64_t id = workgroups_[k];
        const std::filesystem::path folder = root / std::to_string(id);
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)))
            continue;
        std::unordered_set<std::string> keep;
        {
            Query q(conn_, "QryHeaders");
            q.SQL.SetText("select MessageRef from wgheaders where WorkgroupID=:W");
            q.ParamByName("W").SetInt(id);
            for (q.Open(); !q.Eof(); q.Next())
                keep.insert(MD5Hex(q.Fields(0).AsView()));
            q.Close();
        }
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.' || keep.count(name))
                continue;
            std::error_code sec;
            if (std::filesystem::is_directory(std::filesystem::symlink_status(it->path(), sec)))
                strays[name].push_back(it->path());
            else
                doomed.push_back(it->path());
        }
        if (ec)
            throw std::runtime_error("Unable to read " + folder.string() + ": " + ec.message());
    }
    RescueStrayFolders(root, strays);
    for (auto& [name, paths] : strays)
        doomed.insert(doomed.end(), paths.begin(), paths.end());
    // Side by side: each removal mostly waits on the disk.
    ForEachSideBySide(doomed.size(), kFolderRemovalThreads, [&](std::size_t i) {
        const std::filesystem::path& path = doomed[i];
        std::error_code lec;
        // A link goes as a link; what it points to is never touched.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, lec)))
            std::filesystem::remove(path, lec);
        else
            ShellDeleteFile(path.string(), root);
    });
    TaskPercent(100);
}

// Takes out of `strays` every folder named for an existing header (in any
// workgroup) and moves it to that header's workgroup; what is left belongs
// to no header. One read of the headers, only when there are strays.
void TSweep::RescueStrayFolders(const std::filesystem::path& root,
                                std::unordered_map<std::string, std::vector<std::filesystem::path>>& strays) {
    if (strays.empty())
        return;
    std::vector<std::pair<std::string, std::int64_t>> found;  // header, workgroup
    {
        Query q(conn_, "QryHeaders");
        q.SQL.SetText("select MessageRef, WorkgroupID from wgheaders");
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::string ref(q.Fields(0).AsView());
            if (strays.count(MD5Hex(ref)))
                found.emplace_back(ref, q.Fields(1).AsInteger());
        }
        q.Close();
    }
    for (const auto& [ref, workgroup] : found) {
        auto it = strays.find(MD5Hex(ref));
        if (it == strays.end())
            continue;  // a second header of the same name: already handled
        const std::filesystem::path target = BodyFolder(root, workgroup, ref);
        for (const std::filesystem::path& from : it->second)
            if (from != target && !MoveBodyFolder(from, target))
                notes_.push_back("The body folder " + from.string() + " belongs to a message of workgroup " +
                                 std::to_string(workgroup) + " but could not be moved to " + target.string() +
                                 "; it was kept.");
        strays.erase(it);
    }
}

// Moves a body folder to `target`. When the target exists, the files it
// lacks are moved into it and the folder goes once empty. False (nothing
// lost) when something stays behind.
bool TSweep::MoveBodyFolder(const std::filesystem::path& from, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        std::filesystem::rename(from, target, ec);
        return !ec;
    }
    bool all = true;
    for (std::filesystem::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path to = target / it->path().filename();
        std::error_code mec;
        if (std::filesystem::exists(std::filesystem::symlink_status(to, mec)))
            all = false;
        else if (std::filesystem::rename(it->path(), to, mec); mec)
            all = false;
    }
    if (ec || !all)
        return false;
    return std::filesystem::remove(from, ec) && !ec;
}

// Body rows whose part is in no parts table of the list. A missing parts
// table could hold the part: then nothing is removed.
void TSweep::SweepBodyRows() {
    std::string where;
    for (const std::int64_t id : workgroups_) {
        const std::string table = PartsTableName(static_cast<int>(id));
        if (!TableExists(table)) {
            notes_.push_back("The parts table " + table +
                             " is missing: no body rows were removed. Run the repair of the database first.");
            return;
        }
        where += (where.empty() ? "" : " and ") + std::string("not exists (select 1 from ") + table + " p where " +
                 "p.MessageRef=wgbodies.PartID)";
    }
    DeleteWhere("wgbodies", where, "PartID");
    TaskPercent(100);
}

}  // namespace cvp
