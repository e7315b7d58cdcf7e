/*
 * Takes chosen messages or the whole Trash back to live, or purges chosen ones at once, keeping
 * purgedata and wgheaders in step. The chosen-message commands work through their keys in groups
 * of kTrashGroup, one transaction per group, and stop at a cancel or the first error while earlier
 * groups stay committed. Purging also enters body folders in the caller's PurgePendingList before
 * the commit and has them removed only after it.
 */
#include "maintenance/TrashCommands.h"

#include <memory>

#include "core/db/Query.h"

namespace cvp {

bool RestoreMessage(Connection& gui, const std::string& key) {
    // -1 means that no purgedata row was found; the header update below then runs on its own.
    int purgeOK = -1;
    {
        Query q(gui);
        q.SQL.Add("select PurgeOK from purgedata where JobParams=:Ref");
        q.ParamByName("Ref").SetString(key);
        q.Open();
        if (!q.Eof())
            purgeOK = static_cast<int>(q.Fields(0).AsInteger());
        q.Close();
    }
    if (purgeOK == 1)
        return false;
    if (purgeOK == 0) {
        Query del(gui);
        // PurgeOK=0 is tested again here, so an approval made after the select keeps its row and
        // shows up as zero affected rows.
        del.SQL.Add("delete from purgedata where JobParams=:Ref and PurgeOK=0");
        del.ParamByName("Ref").SetString(key);
        del.ExecSQL();
        // Approved meanwhile: the delete thread may hold it already.
        if (del.RowsAffected() == 0)
            return false;
    }
    Query up(gui);
    up.SQL.Add("update wgheaders set IsDeleted=0 where MessageRef=:Ref");
    up.ParamByName("Ref").SetString(key);
    up.ExecSQL();
    // A waiting entry that was deleted counts as a restore even if the update reports no header
    // row.
    return up.RowsAffected() > 0 || purgeOK == 0;
}

namespace {
// With 450 keys, step gets 0, 200 and 400 before the groups and 450 at the end; with no keys it
// gets a single 0. The final answer of step is ignored, as nothing is left to cancel.
template <typename Fn>
TrashRunResult InGroups(Connection& gui, const std::vector<std::string>& keys, const TrashStep& step, Fn&& one) {
    TrashRunResult r;
    std::size_t i = 0;
    while (i < keys.size()) {
        if (step && !step(i)) {
            r.Cancelled = true;
            break;
        }
        const std::size_t end = std::min(keys.size(), i + kTrashGroup);
        try {
            // Counted apart from r.Done and added only after the commit, so a group that fails
            // adds nothing.
            std::size_t done = 0;
            Transaction t(gui);
            for (std::size_t k = i; k < end; ++k)
                done += one(keys[k]) ? 1 : 0;
            t.Commit();
            r.Done += done;
        } catch (const std::exception& e) {
            r.Error = e.what();
            break;
        }
        i = end;
    }
    if (step && !r.Cancelled && r.Error.empty())
        step(keys.size());
    return r;
}
}  // namespace

TrashRunResult RestoreMessages(Connection& gui, const std::vector<std::string>& keys, const TrashStep& step) {
    // Keys that RestoreMessage refuses are not errors; they only leave Done smaller than the
    // number of keys.
    return InGroups(gui, keys, step, [&](const std::string& key) { return RestoreMessage(gui, key); });
}

std::int64_t RestoreAll(Connection& gui) {
    Transaction t(gui);
    gui.ExecRaw("delete from purgedata");
    Query up(gui);
    // The IsDeleted<>0 condition keeps live headers out of the row count that is returned.
    up.SQL.Add("update wgheaders set IsDeleted=0 where IsDeleted<>0");
    up.ExecSQL();
    const std::int64_t n = up.RowsAffected();
    t.Commit();
    return n;
}

TrashRunResult PurgeSelected(Connection& gui, const std::vector<std::string>& keys, bool bodiesAsFiles,
                             const std::string& bodiesPath, PurgePendingList& list, const TrashStep& step) {
    PurgeStores stores;
    stores.BodiesAsFiles = bodiesAsFiles;
    stores.BodiesPath = bodiesPath;
    stores.Transactional = TrashIsTransactional(gui);
    stores.ApprovedOnly = false;
    TrashRunResult r;
    std::size_t i = 0;
    while (i < keys.size()) {
        if (step && !step(i)) {
            r.Cancelled = true;
            break;
        }
        const std::size_t end = std::min(keys.size(), i + kTrashGroup);
        // Declared outside the try so that the catch block can still take these entries off the
        // list.
        std::vector<PurgePendingList::Item> items;
        try {
            std::size_t done = 0;
            Transaction t(gui);
            for (std::size_t k = i; k < end; ++k) {
                const PurgeResult one = PurgeOneMessage(gui, kPurgeArticle, keys[k], stores);
                if (one.Outcome == PurgeOutcome::Purged) {
                    ++done;
                    if (!one.Folder.empty())
                        items.push_back({one.WorkgroupID, keys[k]});
                }
            }
            // Listed before the commit, so that no committed purge has a folder the list does not
            // yet know about.
            list.Add(items);
            t.Commit();
            r.Done += done;
        } catch (const std::exception& e) {
            // The error may come before list.Add or from the commit after it. The break then skips
            // RemovePurgedFolders for this group.
            list.Remove(items);
            r.Error = e.what();
            break;
        }
        RemovePurgedFolders(list, bodiesPath, items);
        i = end;
    }
    if (step && !r.Cancelled && r.Error.empty())
        step(keys.size());
    return r;
}

}  // namespace cvp
