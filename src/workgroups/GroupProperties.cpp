/*
 * Gathers the figures shown for a navigator node from the header, workgroup and subscription
 * tables, and writes the expiration choice back. A node is first turned into a pair of ids, the
 * pair then selects a kind, and the kind decides which rows are filled and which conditions are
 * counted. Two shared helpers run the counting queries and turn NULL into 0. The functions keep no
 * state between calls, and those that apply a value issue one update and leave any refresh to the
 * caller.
 */
#include "workgroups/GroupProperties.h"

#include <algorithm>

#include "core/db/Query.h"

namespace cvp {

namespace {

// Starts with a blank so that it can follow a table name or an alias. On SQL Server the counts
// then do not wait for writers, at the price of perhaps including uncommitted rows.
const char* NoLock(Connection& c) { return c.EngineKind() == Engine::MSSQL ? " with (NOLOCK)" : ""; }

// The counts over `where` (bound by `bind`) in one statement.
THeaderFigures Figures(Connection& gui, const std::string& where, const std::function<void(Query&)>& bind) {
    // `where` becomes part of the SQL text, so callers pass fixed conditions with parameter names
    // and supply the values through `bind`. A condition without parameters passes a null `bind`.
    Query q(gui);
    q.SQL.Add("select count(*), sum(case when IsRead=0 then 1 else 0 end), sum(case when IsRead=1 then 1 else 0 end),");
    q.SQL.Add("sum(case when IsDeleted=1 then 1 else 0 end), sum(case when Complete=1 then 1 else 0 end),");
    q.SQL.Add(std::string("sum(AvailParts), sum(TotalParts) from wgheaders") + NoLock(gui));
    q.SQL.Add("where " + where);
    if (bind)
        bind(q);
    q.Open();
    THeaderFigures f;
    if (!q.Eof()) {
        // Over no rows count(*) gives 0 but sum() gives NULL, which would otherwise have to be
        // handled by each caller.
        auto num = [&](int i) { return q.Fields(i).IsNull() ? std::int64_t{0} : q.Fields(i).AsInteger(); };
        // Filled by position: the select list and the members of THeaderFigures must keep the same
        // order.
        f = {num(0), num(1), num(2), num(3), num(4), num(5), num(6)};
    }
    q.Close();
    return f;
}

// Returns the first column of the first row, so it serves for count(*) and equally for a single
// stored value such as AutoExpire. No row and NULL both give 0.
std::int64_t CountOf(Connection& gui, const std::string& sql, const std::function<void(Query&)>& bind) {
    Query q(gui);
    q.SQL.Add(sql);
    if (bind)
        bind(q);
    q.Open();
    const std::int64_t n = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return n;
}

void AddCounts(TGroupProperties& p, const THeaderFigures& f, bool completion) {
    p.Rows.push_back({"Total Messages", std::to_string(f.Total)});
    p.Rows.push_back({"Unread Messages", std::to_string(f.Unread)});
    p.Rows.push_back({"Read Messages", std::to_string(f.Read)});
    p.Rows.push_back({"Deleted Messages", std::to_string(f.Deleted)});
    // Messages are measured against all messages and parts against all parts: 30 complete of 120
    // messages gives "25%", whatever the parts say. Only subscriptions and aggregated groups ask
    // for these two rows.
    if (completion) {
        p.Rows.push_back({"Multi-part message completion", PercentText(f.Complete, f.Total)});
        p.Rows.push_back({"Multi-part parts completion", PercentText(f.AvailParts, f.TotalParts)});
    }
}

}  // namespace

// The tests go from special to general. A node under Saved Items is caught before its level
// matters, and at level 2 the direct parent is passed over: tag 15 under 4 under 2 gives {2, 15}.
// The 0 given for a root is what later selects the root itself.
std::pair<int, int> PropertiesIDs(const TWorkgroupNodeRef& node) {
    if (node.Level == 0)
        return {node.NodeTag, 0};
    if (node.ParentTag == SavedItemsNodeTag)
        return {SavedItemsNodeTag, node.NodeTag};
    if (node.Level == 2)
        return {node.GrandparentTag, node.NodeTag};
    return {node.ParentTag, node.NodeTag};
}

std::string PercentText(std::int64_t part, std::int64_t whole) {
    if (whole < 1)
        return "0%";
    // Multiplying first keeps the digits an integer division would lose: 2 of 3 is 200 / 3, "66%".
    // As the result is truncated, 199 of 200 reads "99%", and "100%" is not reached before `part`
    // equals `whole`.
    return std::to_string(part * 100 / whole) + "%";
}

int StepPercent(int n, int count) {
    if (count < 1)
        return 100;
    // Widened to 64 bits before the multiplication, since n * 100 overflows an int from about 21.5
    // million on. With a stale count, step 12 of 10 gives 120 and is cut to 100.
    return std::clamp(static_cast<int>(static_cast<std::int64_t>(n) * 100 / count), 0, 100);
}

TGroupProperties ReadGroupProperties(Connection& gui, int W, int itemID, const TWorkgroupNodeRef& node,
                                     const TNodeColumnTexts& cols) {
    TGroupProperties p;
    // The order matters: item 0 selects the workgroup before the node's Aggregated flag is looked
    // at. Ids that fit no branch leave the kind at None, and the result has no rows.
    if (W > 0 && itemID == 0)
        p.Kind = TPropertiesKind::Workgroup;
    else if (W > 0 && node.Aggregated)
        p.Kind = TPropertiesKind::Aggregated;
    else if (W > 0)
        p.Kind = TPropertiesKind::Subscription;
    else if (W == TrashNodeTag)
        p.Kind = TPropertiesKind::Trash;
    else if (W == SavedItemsNodeTag)
        p.Kind = itemID == 0 ? TPropertiesKind::SavedItems : TPropertiesKind::Folder;
    else if (W == ImportedMessagesNodeTag)
        p.Kind = TPropertiesKind::Imported;

    // The returned function holds copies of the pointer and the number, so `name` should be a
    // literal that outlives it.
    auto bindInt = [](const char* name, int v) { return [name, v](Query& q) { q.ParamByName(name).SetInt(v); }; };
    switch (p.Kind) {
        case TPropertiesKind::Workgroup: {
            p.Object = node.Text;
            p.Parent = "Workgroups";
            p.SubscriptionCount = static_cast<int>(
                CountOf(gui, std::string("select count(*) from workgrpdtl") + NoLock(gui) + " where WorkgroupID=:W",
                        bindInt("W", W)));
            p.Rows.push_back({"Newsgroup Subscriptions", std::to_string(p.SubscriptionCount)});
            // FolderID=0 leaves out messages filed in a Saved Items folder, which can still carry
            // this workgroup's id; they are counted under their folder.
            AddCounts(p, Figures(gui, "WorkgroupID=:W and FolderID=0", bindInt("W", W)), false);
            p.ExpirationEnabled = true;
            p.AutoExpire = static_cast<int>(CountOf(
                gui, std::string("select AutoExpire from workgroups") + NoLock(gui) + " where WorkgroupID=:W",
                bindInt("W", W)));
            p.Details = true;
            break;
        }
        case TPropertiesKind::Aggregated: {
            p.Object = node.Text;
            p.Parent = node.ParentText;
            p.Rows.push_back({"Server", "[Multiple Servers]"});
            const std::vector<int> ids = AggregateIDList(node.AggregateIDs);
            std::string in;
            // Makes one parameter for each id, so three ids give ":N0,:N1,:N2". The binding loop
            // below must use the same numbering.
            for (std::size_t i = 0; i < ids.size(); ++i)
                in += (i ? ",:N" : ":N") + std::to_string(i);
            // An empty list would give "in ()", which is not standard SQL. "in (NULL)" matches no
            // row, so the counts come out as 0.
            if (in.empty())
                in = "NULL";
            AddCounts(p, Figures(gui, "NewsgroupID in (" + in + ") and FolderID=0",
                                 [&](Query& q) {
                                     for (std::size_t i = 0; i < ids.size(); ++i)
                                         q.ParamByName("N" + std::to_string(i)).SetInt(ids[i]);
                                 }),
                      true);
            break;
        }
        case TPropertiesKind::Subscription: {
            p.ExpirationEnabled = true;
            p.SubscriptionItems = true;
            // Read by both ids, because a newsgroup can have a row in more than one workgroup,
            // each with its own choice.
            p.AutoExpire = static_cast<int>(CountOf(
                gui,
                std::string("select AutoExpire from workgrpdtl") + NoLock(gui) + " where NewsgroupID=:G and WorkgroupID=:W",
                [&](Query& q) {
                    q.ParamByName("G").SetInt(itemID);
                    q.ParamByName("W").SetInt(W);
                }));
            p.Object = node.Text;
            p.Parent = node.ParentText;
            // These six texts come from the navigator's columns without a query, so they can be
            // older than the counts added below them.
            p.Rows.push_back({"Server", cols.Server});
            p.Rows.push_back({"Last Update", cols.LastUpdate});
            p.Rows.push_back({"Expiry", cols.Expiry});
            p.Rows.push_back({"Server Message Count", cols.MessageCount});
            p.Rows.push_back({"Lowest Article on Server", cols.Low});
            p.Rows.push_back({"Highest Article on Server", cols.High});
            // Counted by newsgroup alone; the workgroup id plays no part in these figures.
            AddCounts(p, Figures(gui, "NewsgroupID=:G and FolderID=0", bindInt("G", itemID)), true);
            break;
        }
        case TPropertiesKind::Trash:
            p.Object = "Trash";
            p.Parent = "System";
            // Deleted is a mark on the header and not a place, so this counts marked messages of
            // every workgroup and folder.
            p.Rows.push_back({"Messages Waiting to be Purged",
                              std::to_string(Figures(gui, "IsDeleted=1", nullptr).Total)});
            break;
        case TPropertiesKind::Folder:
            p.Object = node.Text;
            p.Parent = "Saved Items";
            AddCounts(p, Figures(gui, "FolderID=:F", bindInt("F", itemID)), false);
            break;
        case TPropertiesKind::SavedItems:
            p.Object = node.Text;
            p.Parent = "System";
            p.Rows.push_back({"Number of Folders",
                              std::to_string(CountOf(gui,
                                                     std::string("select count(*) from workgroups") + NoLock(gui) +
                                                         " where IsFolder=1",
                                                     nullptr))});
            // The reverse of the FolderID=0 condition used above: the filed messages of all
            // folders together.
            AddCounts(p, Figures(gui, "FolderID<>0", nullptr), false);
            break;
        case TPropertiesKind::Imported:
            p.Object = node.Text;
            p.Parent = "Workgroups";
            // WorkgroupID 0 marks imported messages, which include those RemoveFolder hands over
            // from a removed folder.
            AddCounts(p, Figures(gui, "WorkgroupID=0", nullptr), false);
            break;
        case TPropertiesKind::None: break;
    }
    return p;
}

void ApplyGroupAutoExpire(Connection& gui, int W, int itemID, int value) {
    Query q(gui);
    // An itemID of 0 means the workgroup itself, as PropertiesIDs gives it for a root. :G is bound
    // only here, since the other statement does not have it.
    if (itemID != 0) {
        q.SQL.Add("update workgrpdtl set AutoExpire=:V where WorkgroupID=:W and NewsgroupID=:G");
        q.ParamByName("G").SetInt(itemID);
    } else {
        q.SQL.Add("update workgroups set AutoExpire=:V where WorkgroupID=:W");
    }
    q.ParamByName("V").SetInt(value);
    q.ParamByName("W").SetInt(W);
    q.ExecSQL();
}

std::vector<TSubscriptionDetails> ReadSubscriptionDetails(Connection& gui, int W, const std::function<bool(int)>& step) {
    std::vector<TSubscriptionDetails> rows;
    {
        const std::string nl = NoLock(gui);
        Query q(gui);
        q.SQL.Add("select d.NewsgroupID, n.GroupName, s.ServerName, d.LastUpdate, d.Expiry, d.MessageCount,");
        q.SQL.Add("d.MessageLow, d.MessageHigh, d.AutoExpire from workgrpdtl d" + nl);
        // With inner joins a subscription lacking its newsgroup or server row is left out, so the
        // list can be shorter than SubscriptionCount, which counts workgrpdtl alone.
        q.SQL.Add("inner join newsgroups n" + nl + " on n.NewsgroupID=d.NewsgroupID");
        q.SQL.Add("inner join servers s" + nl + " on s.ServerID=n.ServerID");
        q.SQL.Add("where d.WorkgroupID=:W order by n.GroupName");
        q.ParamByName("W").SetInt(W);
        for (q.Open(); !q.Eof(); q.Next()) {
            TSubscriptionDetails d;
            d.NewsgroupID = static_cast<int>(q.Fields(0).AsInteger());
            d.GroupName = q.Fields(1).AsString();
            d.ServerName = q.Fields(2).AsString();
            // Fields are read by position, in the order of the select list. NULL becomes 0 here,
            // the value that stands for "Never".
            d.LastUpdate = q.Fields(3).IsNull() ? 0 : q.Fields(3).AsDateTime();
            d.Expiry = q.Fields(4).IsNull() ? 0 : q.Fields(4).AsFloat();
            d.MessageCount = q.Fields(5).IsNull() ? 0 : q.Fields(5).AsInteger();
            d.MessageLow = q.Fields(6).IsNull() ? std::string() : q.Fields(6).AsString();
            d.MessageHigh = q.Fields(7).IsNull() ? std::string() : q.Fields(7).AsString();
            d.AutoExpire = q.Fields(8).IsNull() ? 0 : static_cast<int>(q.Fields(8).AsInteger());
            rows.push_back(std::move(d));
        }
        q.Close();
    }
    // Starts only after the list query is closed, so the counting queries do not run while its
    // rows are still being read.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (step && !step(static_cast<int>(i) + 1)) {
            // Drops the rows that have no figures yet, so that they cannot be taken for real
            // zeros. A stop at step 3 (i = 2) keeps the first two rows, both complete.
            rows.resize(i);
            break;
        }
        const int g = rows[i].NewsgroupID;
        rows[i].Figures = Figures(gui, "NewsgroupID=:G and FolderID=0", [g](Query& q) { q.ParamByName("G").SetInt(g); });
    }
    return rows;
}

void ApplySubscriptionAutoExpire(Connection& gui, int G, int value) {
    Query q(gui);
    // There is no workgroup condition here, unlike in ApplyGroupAutoExpire, so the choice reaches
    // the newsgroup in each workgroup that holds it.
    q.SQL.Add("update workgrpdtl set AutoExpire=:V where NewsgroupID=:G");
    q.ParamByName("V").SetInt(value);
    q.ParamByName("G").SetInt(G);
    q.ExecSQL();
}

int SubscriptionAutoExpire(Connection& gui, int G) {
    // Where the newsgroup has several rows, the value is that of the first one the database
    // returns.
    return static_cast<int>(CountOf(gui, std::string("select AutoExpire from workgrpdtl") + NoLock(gui) +
                                             " where NewsgroupID=:G",
                                    [G](Query& q) { q.ParamByName("G").SetInt(G); }));
}

}  // namespace cvp
