/*
 * Deletes a purged message's rows from the mail tables and keeps a list, on disk, of body folders
 * still to be removed. PurgeOneMessage neither begins nor commits a transaction and only names the
 * body folder in its result, so the caller settles the rows first and the disk afterwards. A
 * folder's item goes onto the pending list through Add, RemovePurgedFolders deletes the folder and
 * strikes the item, and Recover takes up what an earlier run left in the file. The items in memory
 * are guarded by the list's own mutex, and each change rewrites the whole file.
 */
#include "maintenance/DeletionModel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/db/MySQLTools.h"
#include "core/db/Query.h"
#include "maintenance/FolderRemoval.h"
#include "schema/Schema108.h"
#include "services/JobServices.h"
#include "services/ShellServices.h"

namespace cvp {

namespace fs = std::filesystem;

std::string HowDeletedCode(const std::string& howDeleted, std::int64_t deleteID) {
    const std::string c = howDeleted.empty() ? std::string() : howDeleted.substr(0, 1);
    if (c == "D" || c == "E" || c == "I")
        return c;
    if (c == "A" || c == "F" || c == "K")
        return c + ":" + std::to_string(deleteID);
    return "M";
}

// Judged by purgedata alone, not by the tables that hold the message's rows.
bool TrashIsTransactional(Connection& conn) { return TableIsTransactional(conn, "purgedata"); }

namespace {

constexpr const char* kCorrupt = " - possible corruption detected";

std::string DeleteText(const std::string& table) { return "Unable to delete record from " + table + kCorrupt; }

// Runs one keyed statement; a failure becomes the step's error.
std::int64_t Run(Connection& conn, const std::string& sql, const std::string& key, const std::string& description,
                 const std::string& table, bool bodyRows = false) {
    // The statement must bind its key as :Ref. The row count goes back to the caller because the
    // claim depends on it: zero rows means there was no matching entry to take.
    try {
        Query q(conn);
        q.SQL.SetText(sql);
        q.ParamByName("Ref").SetString(key);
        q.ExecSQL();
        return q.RowsAffected();
    } catch (const DatabaseError& e) {
        throw PurgeStepError(description, table, bodyRows, e.Kind(), e.what());
    }
}

}  // namespace

// A step that fails throws PurgeStepError and leaves the earlier deletes as executed, so undoing
// them is up to the caller's rollback. Without transactions the Trash entry is deleted last
// instead of first, so an interrupted purge still has its entry and can be repeated.
PurgeResult PurgeOneMessage(Connection& conn, const std::string& jobType, const std::string& key,
                            const PurgeStores& stores) {
    PurgeResult r;
    const bool article = jobType == kPurgeArticle;
    // Checked before any SQL runs, so an entry of another kind keeps both its entry and its
    // message.
    if (!article && jobType != kPurgeHeader) {
        r.Outcome = PurgeOutcome::UnknownType;
        return r;
    }
    const std::string claim = stores.ApprovedOnly ? "delete from purgedata where JobParams=:Ref and PurgeOK=1"
                                                  : "delete from purgedata where JobParams=:Ref";
    const std::string entryText = DeleteText("PURGEDATA");
    if (stores.Transactional) {
        // Claimed first: a restore or cancel that came before wins, and one
        // that comes later finds nothing to restore.
        if (Run(conn, claim, key, entryText, "PURGEDATA") == 0 && stores.ApprovedOnly)
            return r;
    } else {
        // Without a rollback, deleting the entry now would lose the request if a later step
        // failed. It is only read here; a missing entry counts as not approved, just like a
        // PurgeOK other than 1.
        try {
            Query q(conn);
            q.SQL.Add("select PurgeOK from purgedata where JobParams=:Ref");
            q.ParamByName("Ref").SetString(key);
            q.Open();
            const bool taken = !stores.ApprovedOnly || (!q.Eof() && q.Fields(0).AsInteger() == 1);
            q.Close();
            if (!taken)
                return r;
        } catch (const DatabaseError& e) {
            throw PurgeStepError("Unable to read PURGEDATA" + std::string(kCorrupt), "PURGEDATA", false, e.Kind(),
                                 e.what());
        }
    }

    // Starts as deleted, so a missing header row or a NULL mark lets the purge go on and clear
    // leftover rows. Only an explicit 0 protects the message.
    std::int64_t isDeleted = 1;
    try {
        Query q(conn);
        q.SQL.Add("select WorkgroupID, IsDeleted from wgheaders where MessageRef=:Ref");
        q.ParamByName("Ref").SetString(key);
        q.Open();
        if (!q.Eof()) {
            r.WorkgroupID = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
            isDeleted = q.Fields(1).IsNull() ? 1 : q.Fields(1).AsInteger();
        }
        q.Close();
    } catch (const DatabaseError& e) {
        throw PurgeStepError("Unable to read WGHEADERS" + std::string(kCorrupt), "WGHEADERS", false, e.Kind(),
                             e.what());
    }
    if (isDeleted == 0) {
        // Restored without its entry going: the entry is stale, the message stays.
        if (!stores.Transactional)
            Run(conn, claim, key, entryText, "PURGEDATA");
        // With transactions the claim above already took the entry, so either way the entry is
        // gone and none of the message's own rows were touched.
        r.Outcome = PurgeOutcome::LiveDropped;
        return r;
    }

    // The table name depends on the workgroup, so it must be worked out from the header row before
    // that row is deleted.
    const std::string parts = PartsTableName(static_cast<int>(r.WorkgroupID));
    auto body = [&] {
        // With bodies as files only the path is recorded: a folder removed here could not come
        // back if the transaction were rolled back.
        if (stores.BodiesAsFiles) {
            if (BodiesPathUsable(stores.BodiesPath))
                r.Folder = BodyFolder(stores.BodiesPath, r.WorkgroupID, key);
        } else {
            Run(conn, "delete from wgbodies where HeaderID=:Ref", key, DeleteText("WGBODIES"), "WGBODIES", true);
        }
    };
    auto attach = [&] {
        Run(conn, "delete from wgattach where HeaderID=:Ref", key, DeleteText("WGATTACH"), "WGATTACH");
    };
    auto partRows = [&] {
        // Does not go through Run, because the server's error code is needed to tell a missing
        // table from a real failure.
        try {
            Query q(conn);
            q.SQL.SetText("delete from " + parts + " where HeaderID=:Ref");
            q.ParamByName("Ref").SetString(key);
            q.ExecSQL();
        } catch (const DatabaseError& e) {
            // SQL Server: a workgroup whose parts table does not exist (208).
            if (conn.EngineKind() == Engine::MSSQL && e.Code() == 208)
                return;
            throw PurgeStepError(DeleteText(parts), parts, false, e.Kind(), e.what());
        }
    };
    auto message = [&] {
        Run(conn, "delete from wgmessage where HeaderID=:Ref", key, DeleteText("WGMESSAGE"), "WGMESSAGE");
    };
    // Its download jobs go with it: a job must never outlive its message.
    auto jobs = [&] {
        try {
            MessageJobsDrop drop(conn);  // one look when the message has none
            drop.Add(key);
            drop.Flush();
        } catch (const DatabaseError& e) {
            throw PurgeStepError(DeleteText("QUEUE"), "QUEUE", false, e.Kind(), e.what());
        }
    };
    auto header = [&] {
        if (stores.BeforeHeader)
            stores.BeforeHeader();
        Run(conn, "delete from wgheaders where MessageRef=:Ref", key, DeleteText("WGHEADERS"), "WGHEADERS");
    };
    // In the other order the header goes last, so without transactions a purge that broke off can
    // still read the workgroup on its next try. The attachment and message rows are deleted for
    // the article kind only.
    if (conn.EngineKind() == Engine::MSSQL && !article) {
        header();
        body();
        partRows();
        jobs();
    } else {
        body();
        if (article)
            attach();
        partRows();
        if (article)
            message();
        jobs();
        header();
    }
    if (!stores.Transactional)
        Run(conn, claim, key, entryText, "PURGEDATA");
    r.Outcome = PurgeOutcome::Purged;
    return r;
}

// --- the pending list of body folders ------------------------------------

namespace {
// 64 MiB, or 67,108,864 bytes; Read treats a larger file as having no items.
constexpr std::size_t kMaxListBytes = 64u << 20;
// 65,536 characters; Read skips a longer line and goes on with the next.
constexpr std::size_t kMaxLine = 64u << 10;

// A key may hold tabs or line breaks, which would split the list's lines; hex digits cannot. The
// bytes are taken as unsigned so that those above 127 still give an index from 0 to 15. "AB"
// becomes "4142".
std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// Accepts only the lowercase digits that Hex writes, in pairs: "41" gives 4 * 16 + 1 = 65, the
// letter A. On false, the output may hold part of the key and must not be used.
bool Unhex(const std::string& h, std::string& out) {
    if (h.size() % 2)
        return false;
    out.clear();
    auto v = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < h.size(); i += 2) {
        const int a = v(h[i]), b = v(h[i + 1]);
        if (a < 0 || b < 0)
            return false;
        out.push_back(static_cast<char>(a * 16 + b));
    }
    return true;
}

bool SameItem(const PurgePendingList::Item& a, const PurgePendingList::Item& b) {
    return a.WorkgroupID == b.WorkgroupID && a.Key == b.Key;
}
}  // namespace

// The caller must hold the mutex. The file mirrors the items in memory, so an empty list means no
// file at all.
bool PurgePendingList::WriteLocked() {
    if (file_.empty())  // no data folder: kept in memory only
        return true;
    std::error_code ec;
    if (items_.empty()) {
        fs::remove(file_, ec);
        return true;
    }
    std::string text;
    // Workgroup 7 with the key "AB" is written as 7, a tab, 4142 and a line break.
    for (const Item& i : items_)
        text += std::to_string(i.WorkgroupID) + "\t" + Hex(i.Key) + "\n";
    return WriteWholeFile(file_, text, nullptr, {.newFileMode = 0600, .replaceReadOnly = true});
}

// False means the file could not be written; the items are in memory even then. Duplicates are not
// filtered out.
bool PurgePendingList::Add(const std::vector<Item>& items) {
    if (items.empty())
        return true;
    std::lock_guard lock(mutex_);
    items_.insert(items_.end(), items.begin(), items.end());
    return WriteLocked();
}

void PurgePendingList::Remove(const std::vector<Item>& items) {
    if (items.empty())
        return;
    std::lock_guard lock(mutex_);
    // Erases one match for each item given, so a folder listed twice has to be removed twice.
    for (const Item& gone : items) {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return SameItem(i, gone); });
        if (it != items_.end())
            items_.erase(it);
    }
    WriteLocked();
}

// Reads what the file holds, not the items in memory. A damaged line is skipped by itself, so the
// rest of the list is still used.
std::vector<PurgePendingList::Item> PurgePendingList::Read() const {
    std::vector<Item> out;
    if (file_.empty())
        return out;
    std::error_code ec;
    const auto size = fs::file_size(file_, ec);
    if (ec || size > kMaxListBytes)
        return out;
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kMaxLine)
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        Item item;
        try {
            item.WorkgroupID = std::stoll(line.substr(0, tab));
        } catch (...) {
            continue;
        }
        // An item without a key names no message, so it is dropped.
        if (Unhex(line.substr(tab + 1), item.Key) && !item.Key.empty())
            out.push_back(std::move(item));
    }
    return out;
}

int PurgePendingList::Recover(Connection& conn, const fs::path& bodiesPath) {
    const std::vector<Item> listed = Read();
    int removed = 0;
    std::vector<Item> gone;
    if (BodiesPathUsable(bodiesPath)) {
        for (const Item& i : listed) {
            Query q(conn);
            q.SQL.Add("select count(*) from wgheaders where MessageRef=:Ref");
            q.ParamByName("Ref").SetString(i.Key);
            q.Open();
            // A header that is still there means the message was not purged after all, so its
            // folder must stay.
            const bool present = q.Fields(0).AsInteger() > 0;
            q.Close();
            if (!present)
                gone.push_back(i);
        }
    }
    std::vector<Item> stayed;
    if (!gone.empty()) {
        std::error_code ec;
        std::size_t existed = 0;
        // Counted before the removal, since afterwards a removed folder looks the same as one that
        // never existed.
        for (const Item& i : gone)
            existed += fs::exists(BodyFolder(bodiesPath, i.WorkgroupID, i.Key), ec) ? 1 : 0;
        stayed = RemoveBodyFolders(*this, bodiesPath, gone);
        // With 5 found and 2 left, the result is 3. The smaller value is subtracted because the
        // counts are unsigned: 1 found and 2 left gives 0 instead of wrapping round.
        removed = static_cast<int>(existed - std::min(existed, stayed.size()));
    }
    // Locked only now, so that Add and Remove are not held up during the queries and the folder
    // removal.
    std::lock_guard lock(mutex_);
    // Folders that stayed are tried again at the next start; items added
    // meanwhile stay too.
    for (const Item& i : stayed)
        if (std::none_of(items_.begin(), items_.end(), [&](const Item& l) { return SameItem(l, i); }))
            items_.push_back(i);
    WriteLocked();
    return removed;
}

namespace {
// Guards the pointer and the flag below; the items inside a list have that list's own mutex.
std::mutex g_listMutex;
std::unique_ptr<PurgePendingList> g_list;
bool g_listFixed = false;  // set by SetPurgePendingListFile
}  // namespace

PurgePendingList& SharedPurgePendingList() {
    std::lock_guard lock(g_listMutex);
    if (!g_listFixed) {
        const fs::path folder = DataFolder();
        // Worked out at every call, so a changed data folder gets a new list. Without a data
        // folder the path is empty and the list lives in memory only.
        const fs::path file = folder.empty() ? fs::path() : folder / "PurgePending.lst";
        // Lists of earlier data folders stay alive: a caller may still hold one.
        static std::vector<std::unique_ptr<PurgePendingList>> earlier;
        if (!g_list || g_list->File() != file) {
            if (g_list)
                earlier.push_back(std::move(g_list));
            g_list = std::make_unique<PurgePendingList>(file);
        }
    }
    return *g_list;
}

// From here on the data folder is no longer consulted. The previous list is destroyed, so no
// reference to it may still be in use.
void SetPurgePendingListFile(const fs::path& file) {
    std::lock_guard lock(g_listMutex);
    g_list = std::make_unique<PurgePendingList>(file);
    g_listFixed = true;
}

// Returns the items whose folders are still there. It does not strike the others from the list;
// that is left to the caller.
std::vector<PurgePendingList::Item> RemoveBodyFolders(PurgePendingList& list, const fs::path& bodiesPath,
                                                      const std::vector<PurgePendingList::Item>& items) {
    std::vector<PurgePendingList::Item> stayed;
    if (items.empty() || !BodiesPathUsable(bodiesPath))
        return stayed;
    BodyFolderRemover remover(bodiesPath);
    // Sized beforehand so that each worker writes only the slot of its own index, which needs no
    // lock.
    std::vector<FolderRemoved> results(items.size());
    ForEachSideBySide(items.size(), kFolderRemovalThreads, [&](std::size_t i) {
        try {
            results[i] = remover.Remove(items[i].WorkgroupID, MD5Hex(items[i].Key));
        } catch (const std::exception&) {
            results[i].Existed = true;  // not known to be gone
        }
    });
    remover.Sync();
    std::string first;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A folder that did not exist counts as done, so there is nothing to try again.
        if (!results[i].Existed || results[i].Removed)
            continue;
        stayed.push_back(items[i]);
        // The log entry gives the number of all that stayed, but the path and system error of the
        // first one only.
        if (first.empty())
            first = BodyFolder(bodiesPath, items[i].WorkgroupID, items[i].Key).string() +
                    (results[i].Error ? ": " + std::generic_category().message(results[i].Error) : std::string());
    }
    // Kept on the list by the callers; the next start tries them again.
    if (!stayed.empty() && list.FirstFailure())
        LogError("Purge", "Removing body folders",
                 std::to_string(stayed.size()) +
                     " body folder(s) of purged messages could not be removed; they are tried again at the next start",
                 first);
    return stayed;
}

void RemovePurgedFolders(PurgePendingList& list, const fs::path& bodiesPath,
                         const std::vector<PurgePendingList::Item>& items) {
    if (items.empty())
        return;
    const std::vector<PurgePendingList::Item> stayed = RemoveBodyFolders(list, bodiesPath, items);
    std::vector<PurgePendingList::Item> gone;
    // Items that stayed are left on the list, so the file still names them for Recover.
    for (const auto& i : items)
        if (std::none_of(stayed.begin(), stayed.end(), [&](const PurgePendingList::Item& s) { return SameItem(s, i); }))
            gone.push_back(i);
    list.Remove(gone);
}

}  // namespace cvp
