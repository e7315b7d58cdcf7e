#include "workgroups/Navigator.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "servers/HeaderJobs.h"
#include "services/CommandNames.h"
#include "services/Logs.h"
#include "workgroups/Folders.h"

namespace cvp {

// The subscription columns as the queries read them.
struct TSubscriptionRow {
    int NewsgroupID = 0;
    std::string GroupName;
    std::string ServerName;
    bool Available = false;
    std::optional<TDateTime> LastUpdate, LastNewHeader;
    double Expiry = 0;
    std::int64_t MessageCount = 0;
    std::string MessageHigh, MessageLow;
};

namespace {

bool IsMSSQL(Connection& c) { return c.EngineKind() == Engine::MSSQL; }
// The table hint of SQL Server reads.
const char* NoLock(Connection& c) { return IsMSSQL(c) ? " with (NOLOCK)" : ""; }

// "select <cols> from <table>" for a statement that stops at its first row:
// TOP 1 on SQL Server, LIMIT 1 (appended by FirstRowEnd) elsewhere.
std::string FirstRowStart(Connection& c, const char* cols, const char* table) {
    return std::string(IsMSSQL(c) ? "select TOP 1 " : "select ") + cols + " from " + table + NoLock(c);
}
const char* FirstRowEnd(Connection& c) { return IsMSSQL(c) ? "" : " limit 1"; }

bool HasRow(Query& q) {
    q.Open();
    const bool row = !q.Eof();
    q.Close();
    return row;
}

std::optional<TDateTime> DateOf(const Field& f) {
    if (f.IsNull())
        return std::nullopt;
    const TDateTime t = f.AsDateTime();
    // A zero date (MariaDB's default) counts as never.
    if (t == 0)
        return std::nullopt;
    return t;
}

TSubscriptionRow ReadRow(Query& q, bool withNames) {
    TSubscriptionRow r;
    r.NewsgroupID = static_cast<int>(q.FieldByName("NewsgroupID").AsInteger());
    if (withNames) {
        r.GroupName = q.FieldByName("GroupName").AsString();
        r.ServerName = q.FieldByName("ServerName").AsString();
        const Field a = q.FieldByName("Available");
        r.Available = !a.IsNull() && a.AsInteger() == 1;
    }
    r.LastUpdate = DateOf(q.FieldByName("LastUpdate"));
    r.LastNewHeader = DateOf(q.FieldByName("LastNewHeader"));
    const Field e = q.FieldByName("Expiry");
    r.Expiry = e.IsNull() ? 0 : e.AsFloat();
    const Field m = q.FieldByName("MessageCount");
    r.MessageCount = m.IsNull() ? 0 : m.AsInteger();
    r.MessageHigh = q.FieldByName("MessageHigh").AsString();
    r.MessageLow = q.FieldByName("MessageLow").AsString();
    return r;
}

constexpr const char* kSubscriptionColumns =
    "LastUpdate, Expiry, MessageCount, MessageHigh, MessageLow, LastNewHeader";

}  // namespace

struct TNavigatorCore::Busy {
    // Others (the auto-queue) may hold the tree too: this releases only its own hold.
    SharedHold::Scope hold{Control().WorkgroupTreeBusy};
};

TNavigatorCore::TNavigatorCore(std::function<Connection&()> gui) : gui_(std::move(gui)) {}

Connection& TNavigatorCore::Gui() { return gui_(); }

void TNavigatorCore::Refresh() {
    if (RefreshConnection)
        RefreshConnection();
}

void TNavigatorCore::Notify() {
    if (Changed)
        Changed();
}

// ---- unread tests -----------------------------------------------------------

namespace {
// Whether a header not in the Trash has `key` = `value` and meets `more`;
// reads the first row only.
bool ProbeHeaders(Connection& c, const char* key, int value, const std::string& more) {
    Query q(c);
    q.SQL.Add(FirstRowStart(c, "MessageRef", "wgheaders"));
    q.SQL.Add(std::string("where ") + key + "=:K");
    q.SQL.Add("and IsDeleted=0" + more + FirstRowEnd(c));
    q.ParamByName("K").SetInt(value);
    return HasRow(q);
}
}  // namespace

bool TNavigatorCore::ProbeWorkgroup(int workgroupID, bool unreadOnly) {
    return ProbeHeaders(Gui(), "WorkgroupID", workgroupID, unreadOnly ? " and FolderID=0 and IsRead=0" : " and FolderID=0");
}

bool TNavigatorCore::ProbeFolder(int folderID) { return ProbeHeaders(Gui(), "FolderID", folderID, " and IsRead=0"); }

bool TNavigatorCore::ProbeSubscription(int newsgroupID) {
    return ProbeHeaders(Gui(), "NewsgroupID", newsgroupID, " and FolderID=0 and IsRead=0");
}

std::vector<int> TNavigatorCore::UnreadNewsgroups(int workgroupID) {
    Connection& c = Gui();
    Query q(c);
    q.SQL.Add(std::string("select distinct NewsgroupID from wgheaders") + NoLock(c));
    q.SQL.Add("where FolderID=0 and IsDeleted=0 and IsRead=0");
    if (workgroupID > 0) {
        q.SQL.Add("and WorkgroupID=:W");
        q.ParamByName("W").SetInt(workgroupID);
    }
    std::vector<int> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    q.Close();
    return out;
}

// ---- the rebuild --------------------------------------------------------------

void TNavigatorCore::FillSubscriptionColumns(TNavNode& n, const TSubscriptionRow& r) const {
    auto dateText = [&](const std::optional<TDateTime>& t) -> std::string {
        if (!t)
            return "Never";
        return Options.DateTimeText ? Options.DateTimeText(*t) : DisplayStamp(*t);
    };
    n.Columns[kColLastUpdate] = dateText(r.LastUpdate);
    n.Columns[kColExpiry] = FixedText(r.Expiry, 6, 2, Options.DecimalSeparator) + " days";
    n.Columns[kColMsgCount] = std::to_string(r.MessageCount);
    n.Columns[kColHigh] = r.MessageHigh;
    n.Columns[kColLow] = r.MessageLow;
    n.Columns[kColStatus] = kClickToRefresh;
    n.Columns[kColLastNewHeader] = dateText(r.LastNewHeader);
}

void TNavigatorCore::AddSubscriptions(int wgNode, int mirrorNode, int workgroupID) {
    Connection& c = Gui();
    Query q(c);
    q.SQL.Add(std::string("select workgrpdtl.NewsgroupID, GroupName, ServerName, Available, ") + kSubscriptionColumns);
    q.SQL.Add(std::string("from workgrpdtl") + NoLock(c));
    q.SQL.Add(std::string("inner join newsgroups") + NoLock(c) + " on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID");
    q.SQL.Add(std::string("inner join servers") + NoLock(c) + " on newsgroups.ServerID=servers.ServerID");
    q.SQL.Add("where workgrpdtl.WorkgroupID=:W");
    q.SQL.Add("order by GroupName, workgrpdtl.NewsgroupID");
    q.ParamByName("W").SetInt(workgroupID);
    std::vector<TSubscriptionRow> rows;
    for (q.Open(); !q.Eof(); q.Next())
        rows.push_back(ReadRow(q, true));
    q.Close();

    std::string lastName;
    bool first = true;
    int group = -1;
    auto subscriptionNode = [&](const TSubscriptionRow& r) {
        TNavNode n;
        n.NodeTag = r.NewsgroupID;
        n.Text = Options.NGAbbreviations ? AbbreviateGroupName(r.GroupName) : r.GroupName;
        n.ImageIndex = r.Available ? -1 : kImgUnavailable;
        n.Columns[kColServer] = r.ServerName;
        FillSubscriptionColumns(n, r);
        return n;
    };
    for (const TSubscriptionRow& r : rows) {
        if (first || r.GroupName != lastName) {
            first = false;
            lastName = r.GroupName;
            TNavNode n = subscriptionNode(r);
            TNavNode m;
            m.NodeTag = n.NodeTag;
            m.Text = n.Text;
            group = Tree.Add(wgNode, std::move(n));
            Mirror.Add(mirrorNode, std::move(m));
            continue;
        }
        TNavNode& g = Tree.At(group);
        if (!g.Aggregated) {
            // The group node becomes an aggregated group; its first child
            // takes over what it showed.
            g.Aggregated = true;
            g.AggregateIDs = std::to_string(g.NodeTag) + "," + std::to_string(r.NewsgroupID);
            TNavNode copy;
            copy.NodeTag = g.NodeTag;
            copy.Text = g.Text;
            copy.ImageIndex = g.ImageIndex;
            copy.Columns = g.Columns;
            g.ImageIndex = -1;
            g.Columns = {};
            g.Columns[kColServer] = "[Multiple Servers]";
            Tree.Add(group, std::move(copy));
        } else {
            g.AggregateIDs += "," + std::to_string(r.NewsgroupID);
        }
        Tree.Add(group, subscriptionNode(r));
    }
}

bool TNavigatorCore::LoadWorkgroups() {
    if (Control().WorkgroupTreeBusy)
        return false;
    bool importedMade = false;
    {
        Busy busy;
        Refresh();
        Connection& c = Gui();

        // The selection is found again by its parent's text and its position.
        std::string keyText;
        int keyPos = -1;
        bool child = false;
        if (!Tree.Empty() && Tree.Selected >= 0) {
            const TNavNode& s = Tree.At(Tree.Selected);
            if (s.Parent >= 0) {
                keyText = Tree.At(s.Parent).Text;
                keyPos = Tree.SiblingIndex(Tree.Selected);
                child = true;
            } else {
                keyText = s.Text;
            }
        }
        int target = 0;

        // The new-data marks stay on the rebuilt nodes: by the node's tag
        // and its parent's.
        std::vector<std::pair<int, int>> marked;
        for (int i = 0; i < Mirror.Count(); ++i)
            if (Mirror.At(i).NewData)
                marked.emplace_back(Mirror.ParentTag(i), Mirror.At(i).NodeTag);

        Tree.Clear();
        Mirror.Clear();
        struct Cleanup {
            TNavigatorCore* self;
            ~Cleanup() { self->Notify(); }
        } notifyAtEnd{this};

        const std::vector<TWorkgroupChoice> workgroups = WorkgroupChoices(c);
        lastLoadHadWorkgroups_ = !workgroups.empty();

        for (const auto& [id, description] : workgroups) {
            TNavNode n;
            n.NodeTag = id;
            n.Text = description;
            n.Columns[kColStatus] = kClickToRefresh;
            TNavNode m;
            m.NodeTag = id;
            m.Text = description;
            const bool key = lastLoadHadWorkgroups_ && description == keyText;
            n.ImageIndex = m.ImageIndex = key ? kImgWorkgroupOpen : kImgWorkgroupClosed;
            n.Expanded = m.Expanded = key && child;
            bool unread = false;
            try {
                unread = ProbeWorkgroup(id, true);
            } catch (const DatabaseError&) {
                // The mark is left off; the rebuild goes on.
            }
            n.Bold = m.Bold = unread;
            const int node = Tree.Add(-1, std::move(n));
            const int mirror = Mirror.Add(-1, std::move(m));
            if (key)
                target = node;
            AddSubscriptions(node, mirror, id);
        }

        // Imported Messages: headers that belong to no workgroup.
        bool hasImported = false;
        try {
            hasImported = ProbeWorkgroup(0, false);
        } catch (const DatabaseError&) {
        }
        if (hasImported) {
            TNavNode n;
            n.NodeTag = ImportedMessagesNodeTag;
            n.Text = "Imported Messages";
            n.ImageIndex = kImgImported;
            n.Bold = true;
            n.Columns[kColStatus] = kClickToRefresh;
            TNavNode m;
            m.NodeTag = n.NodeTag;
            m.Text = n.Text;
            m.ImageIndex = n.ImageIndex;
            m.Bold = true;
            Tree.Add(-1, std::move(n));
            Mirror.Add(-1, std::move(m));
            importedMade = true;
        }

        // Saved Items with its folders.
        TNavNode si;
        si.NodeTag = SavedItemsNodeTag;
        si.Text = "Saved Items";
        si.ImageIndex = kImgSavedItems;
        si.Columns[kColStatus] = kClickToRefresh;
        TNavNode msi;
        msi.NodeTag = si.NodeTag;
        msi.Text = si.Text;
        msi.ImageIndex = si.ImageIndex;
        const int saved = Tree.Add(-1, std::move(si));
        const int mirrorSaved = Mirror.Add(-1, std::move(msi));
        if (lastLoadHadWorkgroups_ && Tree.At(saved).Text == keyText)
            target = saved;
        const std::vector<TWorkgroupChoice> folderRows = WorkgroupChoices(c, true);
        for (const auto& [id, description] : folderRows) {
            TNavNode f;
            f.NodeTag = id;
            f.Text = description;
            f.ImageIndex = kImgFolder;
            f.Columns[kColStatus] = kClickToRefresh;
            TNavNode mf;
            mf.NodeTag = id;
            mf.Text = description;
            mf.ImageIndex = kImgFolder;
            bool unread = false;
            try {
                unread = ProbeFolder(id);
            } catch (const DatabaseError&) {
            }
            f.Bold = mf.Bold = unread;
            Tree.Add(saved, std::move(f));
            Mirror.Add(mirrorSaved, std::move(mf));
            if (unread)
                Tree.At(saved).Bold = Mirror.At(mirrorSaved).Bold = true;
        }

        // The Trash.
        TNavNode t;
        t.NodeTag = TrashNodeTag;
        t.Text = "Trash";
        t.ImageIndex = Control().TrashImageIndex;
        TNavNode mt;
        mt.NodeTag = t.NodeTag;
        mt.Text = t.Text;
        mt.ImageIndex = t.ImageIndex;
        const int trash = Tree.Add(-1, std::move(t));
        Mirror.Add(-1, std::move(mt));
        if (lastLoadHadWorkgroups_ && Tree.At(trash).Text == keyText)
            target = trash;

        for (int i = 0; i < Mirror.Count(); ++i) {
            const std::pair<int, int> key{Mirror.ParentTag(i), Mirror.At(i).NodeTag};
            if (std::find(marked.begin(), marked.end(), key) != marked.end())
                Mirror.At(i).NewData = true;
        }

        if (lastLoadHadWorkgroups_) {
            HighlightNGroupsFull();

            // The selection comes back at its place.
            int select = -1;
            if (keyText.empty()) {
                select = Tree.Empty() ? -1 : 0;
            } else if (keyPos == -1) {
                select = target;
            } else {
                const std::vector<int> kids = Tree.Children(target);
                if (kids.empty())
                    select = target;
                else if (keyPos < static_cast<int>(kids.size()))
                    select = kids[static_cast<std::size_t>(keyPos)];
                else if (keyPos - 1 < static_cast<int>(kids.size()))
                    select = kids[static_cast<std::size_t>(keyPos - 1)];
            }
            Tree.Selected = select;
            if (select >= 0) {
                // Scrolled into view: its ancestors are open.
                for (int p = Tree.At(select).Parent; p >= 0; p = Tree.At(p).Parent)
                    Tree.At(p).Expanded = true;
                Mirror.Selected = MirrorOf(select);
                for (int p = Mirror.Selected >= 0 ? Mirror.At(Mirror.Selected).Parent : -1; p >= 0;
                     p = Mirror.At(p).Parent)
                    Mirror.At(p).Expanded = true;
            }
        }
    }
    RunPending();
    if (importedMade)
        UpdateWorkgroup(0);
    return true;
}

// ---- refreshes ---------------------------------------------------------------

int TNavigatorCore::MirrorOf(int treeIndex) const {
    if (treeIndex < 0 || treeIndex >= Tree.Count())
        return -1;
    const TNavNode& n = Tree.At(treeIndex);
    if (n.Level == 0)
        return Mirror.RootWithTag(n.NodeTag);
    // A per-server subscription stands in the mirror through its group.
    const int node = n.Level == 2 ? n.Parent : treeIndex;
    const TNavNode& s = Tree.At(node);
    if (s.Level != 1)
        return -1;
    const int root = Mirror.RootWithTag(Tree.At(s.Parent).NodeTag);
    return root < 0 ? -1 : Mirror.ChildWithTag(root, s.NodeTag);
}

void TNavigatorCore::UpdateGroups(int workgroupID, int newsgroupID) {
    if (Control().WorkgroupTreeBusy) {
        // A rebuild or refresh holds the tree: this one runs after it.
        pendingUpdates_.emplace_back(workgroupID, newsgroupID);
        return;
    }
    {
        Busy busy;
        Refresh();
        Connection& c = Gui();
        struct Cleanup {
            TNavigatorCore* self;
            ~Cleanup() { self->Notify(); }
        } notifyAtEnd{this};
        std::optional<TSubscriptionRow> row;
        bool rowRead = false;
        std::optional<bool> unread;
        for (int i = 0; i < Tree.Count(); ++i) {
            TNavNode& n = Tree.At(i);
            if (n.Level == 0 || n.Aggregated)
                continue;
            const int parentTag = Tree.ParentTag(i);
            if (n.NodeTag == newsgroupID && parentTag != SavedItemsNodeTag) {
                if (!rowRead) {
                    rowRead = true;
                    Query q(c);
                    q.SQL.Add(std::string("select NewsgroupID, ") + kSubscriptionColumns + " from workgrpdtl" + NoLock(c));
                    q.SQL.Add("where workgrpdtl.NewsgroupID=:N");
                    q.ParamByName("N").SetInt(newsgroupID);
                    q.Open();
                    if (!q.Eof())
                        row = ReadRow(q, false);
                    q.Close();
                }
                if (row) {
                    const std::string server = n.Columns[kColServer];
                    FillSubscriptionColumns(n, *row);
                    n.Columns[kColServer] = server;
                }
                if (!unread)
                    unread = ProbeSubscription(newsgroupID);
                if (!*unread)
                    n.Bold = false;
                else
                    BoldSubscription(i);
            }
            if (parentTag == SavedItemsNodeTag) {
                n.Columns[kColStatus] = kClickToRefresh;
                if (ProbeFolder(n.NodeTag)) {
                    n.Bold = true;
                    Tree.At(n.Parent).Bold = true;
                    const int m = MirrorOf(i);
                    if (m >= 0) {
                        Mirror.At(m).Bold = true;
                        if (Mirror.At(m).Parent >= 0)
                            Mirror.At(Mirror.At(m).Parent).Bold = true;
                    }
                }
            }
        }
    }
    RunPending();
}

void TNavigatorCore::RunPending() {
    while (!pendingUpdates_.empty() && !Control().WorkgroupTreeBusy) {
        const auto [w, n] = pendingUpdates_.front();
        pendingUpdates_.erase(pendingUpdates_.begin());
        try {
            UpdateGroups(w, n);
        } catch (const std::exception&) {
            // Like their callers, a refresh that fails leaves the nodes as
            // they are; the next rebuild catches up.
        }
    }
}

void TNavigatorCore::UnboldWorkgroupChildren(int workgroupID) {
    for (int i = 0; i < Tree.Count(); ++i) {
        TNavNode& n = Tree.At(i);
        bool under = false;
        if (n.Level == 1)
            under = Tree.ParentTag(i) == workgroupID;
        else if (n.Level == 2)
            under = Tree.At(Tree.At(n.Parent).Parent).NodeTag == workgroupID;
        if (under && n.Bold) {
            n.Columns[kColStatus] = kClickToRefresh;
            n.Bold = false;
        }
    }
    for (int i = 0; i < Mirror.Count(); ++i)
        if (Mirror.At(i).Level == 1 && Mirror.ParentTag(i) == workgroupID)
            Mirror.At(i).Bold = false;
}

void TNavigatorCore::UpdateWorkgroup(int workgroupID) {
    if (Control().WorkgroupTreeBusy || workgroupID < 0)
        return;
    {
        Busy busy;
        Refresh();
        struct Cleanup {
            TNavigatorCore* self;
            ~Cleanup() { self->Notify(); }
        } notifyAtEnd{this};
        const int tag = workgroupID == 0 ? ImportedMessagesNodeTag : workgroupID;
        enum class Result { Open, Unread, Read, Gone } result = Result::Open;
        const int root = Tree.RootWithTag(tag);
        if (root >= 0) {
            Tree.At(root).Columns[kColStatus] = kClickToRefresh;
            if (ProbeWorkgroup(workgroupID, true)) {
                Tree.At(root).Bold = true;
                result = Result::Unread;
            } else if (tag != ImportedMessagesNodeTag) {
                Tree.At(root).Bold = false;
                result = Result::Read;
            } else if (ProbeWorkgroup(workgroupID, false)) {
                Tree.At(root).Bold = false;
                result = Result::Read;
            } else {
                Tree.Remove(root);
                result = Result::Gone;
            }
            const int m = Mirror.RootWithTag(tag);
            if (m >= 0) {
                if (result == Result::Gone)
                    Mirror.Remove(m);
                else
                    Mirror.At(m).Bold = result == Result::Unread;
            }
        }

        int saved = -1;
        for (int i = 0; i < Tree.Count(); ++i)
            if (Tree.At(i).Level == 1 && Tree.At(i).NodeTag == workgroupID &&
                Tree.ParentTag(i) == SavedItemsNodeTag) {
                saved = Tree.At(i).Parent;
                Tree.At(saved).Columns[kColStatus] = kClickToRefresh;
                break;
            }

        if (result == Result::Unread)
            HighlightNGroupsWG(workgroupID);
        else
            UnboldWorkgroupChildren(workgroupID);

        if (saved >= 0) {
            bool anyBold = false;
            const int mirrorSaved = Mirror.RootWithTag(SavedItemsNodeTag);
            for (int f : Tree.Children(saved)) {
                TNavNode& folder = Tree.At(f);
                folder.Bold = ProbeFolder(folder.NodeTag);
                folder.Columns[kColStatus] = kClickToRefresh;
                anyBold = anyBold || folder.Bold;
                if (mirrorSaved >= 0)
                    if (int mf = Mirror.ChildWithTag(mirrorSaved, folder.NodeTag); mf >= 0)
                        Mirror.At(mf).Bold = folder.Bold;
            }
            Tree.At(saved).Bold = anyBold;
            if (mirrorSaved >= 0)
                Mirror.At(mirrorSaved).Bold = anyBold;
        }
    }
    RunPending();
}

void TNavigatorCore::BoldSubscription(int i) {
    TNavNode& n = Tree.At(i);
    n.Bold = true;
    Tree.At(n.Parent).Bold = true;
    if (n.Level == 2)
        Tree.At(Tree.At(n.Parent).Parent).Bold = true;
    const int m = MirrorOf(i);
    if (m >= 0) {
        Mirror.At(m).Bold = true;
        if (Mirror.At(m).Parent >= 0)
            Mirror.At(Mirror.At(m).Parent).Bold = true;
    }
}

void TNavigatorCore::UnboldGroup(int workgroupID, int newsgroupID) {
    if (Control().WorkgroupTreeBusy)
        return;
    {
        Busy busy;
        Refresh();
        struct Cleanup {
            TNavigatorCore* self;
            ~Cleanup() { self->Notify(); }
        } notifyAtEnd{this};
        int node = -1;
        for (int i = 0; i < Tree.Count() && node < 0; ++i)
            if (Tree.At(i).Level > 0 && !Tree.At(i).Aggregated && Tree.At(i).NodeTag == newsgroupID)
                node = i;
        const bool unread = node >= 0 && ProbeSubscription(newsgroupID);
        if (node >= 0 && Tree.At(node).Columns[kColStatus] != kClickToRefresh)
            RefreshNodeCounts(node);  // counts on show stay true
        if (unread) {
            // Messages marked unread again: the subscription is marked again.
            BoldSubscription(node);
        } else if (node >= 0) {
            const int parent = Tree.At(node).Parent;
            const int m = MirrorOf(node);
            Tree.At(node).Bold = false;
            bool childBold = false;
            for (int k : Tree.Children(parent))
                childBold = childBold || Tree.At(k).Bold;
            if (m >= 0)
                Mirror.At(m).Bold = false;
            // The parent keeps its mark while another child is unread; the
            // navigator shows the group as one node and unmarks it at once.
            if (!childBold) {
                Tree.At(parent).Bold = false;
                if (m >= 0 && Mirror.At(m).Parent >= 0)
                    Mirror.At(Mirror.At(m).Parent).Bold = false;
            }
        }
    }
    RunPending();
}

void TNavigatorCore::BoldingPass(int g) {
    int aggregate = 0;
    for (int i = 0; i < Tree.Count(); ++i) {
        TNavNode& n = Tree.At(i);
        if (n.NodeTag != g || n.Level == 0 || Tree.ParentTag(i) <= 0)
            continue;
        if (n.Level == 1) {
            n.Columns[kColStatus] = kClickToRefresh;
            n.Bold = true;
            if (!n.Aggregated)
                break;
        } else if (n.Level == 2) {
            n.Columns[kColStatus] = kClickToRefresh;
            n.Bold = true;
            TNavNode& p = Tree.At(n.Parent);
            if (p.Aggregated && !p.Bold) {
                aggregate = p.NodeTag;
                p.Bold = true;
            }
        }
    }
    for (int i = 0; i < Mirror.Count(); ++i) {
        TNavNode& m = Mirror.At(i);
        if (m.Level == 1 && Mirror.ParentTag(i) > 0 && (m.NodeTag == g || (aggregate != 0 && m.NodeTag == aggregate))) {
            m.Bold = true;
            break;
        }
    }
}

void TNavigatorCore::HighlightNGroupsFull() {
    // Only a subscribed newsgroup has nodes to mark: one probe per
    // subscription finds the same set as a pass over every header.
    Connection& c = Gui();
    Query q(c);
    q.SQL.Add(std::string("select distinct NewsgroupID from workgrpdtl") + NoLock(c));
    q.SQL.Add(std::string("where exists (select MessageRef from wgheaders") + NoLock(c));
    q.SQL.Add("where wgheaders.NewsgroupID=workgrpdtl.NewsgroupID");
    q.SQL.Add("and FolderID=0 and IsDeleted=0 and IsRead=0)");
    std::vector<int> groups;
    for (q.Open(); !q.Eof(); q.Next())
        groups.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    q.Close();
    for (int g : groups)
        BoldingPass(g);
}

void TNavigatorCore::HighlightNGroupsWG(int workgroupID) {
    if (workgroupID <= 0)
        return;
    UnboldWorkgroupChildren(workgroupID);
    for (int g : UnreadNewsgroups(workgroupID))
        BoldingPass(g);
}

void TNavigatorCore::UpdateTrash() {
    const int image = Control().TrashImageIndex;
    for (TNavTree* t : {&Tree, &Mirror})
        for (int i = t->Count() - 1; i >= 0; --i)
            if (t->At(i).NodeTag == TrashNodeTag) {
                t->At(i).ImageIndex = image;
                break;
            }
    Notify();
}

// ---- counts ---------------------------------------------------------------------

std::string TNavigatorCore::GetGroupCounts(int workgroupID, int id, const std::string& kind) {
    Connection& c = Gui();
    auto count = [&](const char* extra) -> std::int64_t {
        Query q(c);
        q.SQL.Add(std::string("select Count(MessageRef) as RecCount from wgheaders") + NoLock(c));
        if (kind == "W") {
            q.SQL.Add("where WorkgroupID=:W and FolderID=0");
            q.ParamByName("W").SetInt(workgroupID);
        } else if (kind == "N") {
            q.SQL.Add("where NewsgroupID=:N and FolderID=0");
            q.ParamByName("N").SetInt(id);
        } else if (kind == "F" && id != 0) {
            q.SQL.Add("where FolderID=:F");
            q.ParamByName("F").SetInt(id);
        } else if (kind == "F") {
            q.SQL.Add("where FolderID <> 0");
        } else {
            const std::vector<int> ids = AggregateIDList(kind);
            if (ids.empty())
                return 0;
            AddIdList(q, "where NewsgroupID in ", ids);
            q.SQL.Add("and FolderID=0");
        }
        q.SQL.Add("and IsDeleted=0");
        if (*extra)
            q.SQL.Add(extra);
        q.Open();
        const std::int64_t n = q.Eof() ? 0 : q.Fields(0).AsInteger();
        q.Close();
        return n;
    };
    const std::int64_t total = count("");
    const std::int64_t unread = count("and IsRead=0");
    const std::int64_t isNew = count("and IsNew=1");
    return std::to_string(total) + " Total, " + std::to_string(unread) + " Unread, " + std::to_string(isNew) + " New";
}

void TNavigatorCore::RefreshNodeCounts(int i) {
    TNavNode& n = Tree.At(i);
    std::string text;
    if (n.Level > 0) {
        const int parentTag = Tree.ParentTag(i);
        if (parentTag <= 0 && !(n.Level == 2 && Tree.At(n.Parent).Aggregated))
            text = GetGroupCounts(parentTag, n.NodeTag, "F");
        else if (n.Aggregated)
            text = GetGroupCounts(parentTag, 0, n.AggregateIDs);
        else
            text = GetGroupCounts(parentTag, n.NodeTag, "N");
    } else if (n.NodeTag == SavedItemsNodeTag) {
        text = GetGroupCounts(0, 0, "F");
    } else if (n.NodeTag > 0) {
        text = GetGroupCounts(n.NodeTag, 0, "W");
    } else {
        return;  // Trash and Imported Messages
    }
    n.Columns[kColStatus] = text;
}

void TNavigatorCore::RefreshGroupCounts() {
    if (Tree.Selected < 0)
        return;
    Refresh();
    RefreshNodeCounts(Tree.Selected);
    Notify();
}

bool TNavigatorCore::RefreshAllGroupCounts() {
    Refresh();
    ShowProgress("Retrieving message counts...", "Please wait...", true);
    bool done = true;
    try {
        const int n = Tree.Count();
        for (int i = 0; i < n; ++i) {
            if (!StepProgress("*", "*", (i + 1) * 100 / n)) {
                done = false;
                break;
            }
            RefreshNodeCounts(i);
        }
    } catch (...) {
        CloseProgress();
        Notify();
        throw;
    }
    CloseProgress();
    Notify();
    return done;
}

// ---- reading the selection ------------------------------------------------------

std::optional<TWorkgroupNodeRef> TNavigatorCore::SelectedRef() const {
    if (Tree.Selected < 0 || Tree.Selected >= Tree.Count())
        return std::nullopt;
    return NodeRefOf(Tree, Tree.Selected);
}

int TNavigatorCore::Counterpart(int m, bool rightClick, int from) const {
    if (m < 0 || m >= Mirror.Count())
        return -1;
    const TNavNode& mn = Mirror.At(m);
    for (int i = from < 0 ? 0 : from; i < Tree.Count(); ++i) {
        const TNavNode& n = Tree.At(i);
        if (n.NodeTag != mn.NodeTag)
            continue;
        if (mn.Level == 0) {
            if (n.Level == 0)
                return i;
            continue;
        }
        if (mn.Level != 1 || n.NodeTag < 0)
            continue;
        const bool levelFits = rightClick ? n.Level == 1 : n.Level >= 1;
        if (levelFits && Tree.ParentTag(i) == Mirror.ParentTag(m))
            return i;
    }
    return -1;
}

int TNavigatorCore::NextUnread(int currentWorkgroupID) const {
    for (int i = Tree.Selected < 0 ? 0 : Tree.Selected; i < Tree.Count(); ++i) {
        const TNavNode& n = Tree.At(i);
        const bool kind = (n.Level == 0 && n.NodeTag > 0) || (n.Level == 1 && Tree.ParentTag(i) == SavedItemsNodeTag);
        if (kind && n.Bold && n.NodeTag != currentWorkgroupID)
            return i;
    }
    return -1;
}

int TNavigatorCore::FindGroupNode(bool isWorkgroup, int groupID, bool aggregateView) const {
    for (int i = 0; i < Tree.Count(); ++i) {
        const TNavNode& n = Tree.At(i);
        if (isWorkgroup ? (n.Level == 0 && n.NodeTag == groupID)
                        : (n.Level == 1 && n.NodeTag == groupID && (!n.Aggregated || aggregateView)))
            return i;
    }
    return -1;
}

bool TNavigatorCore::MarkNewData(int workgroupID, const std::vector<int>& newsgroupIDs) {
    for (int i = 0; i < Mirror.Count(); ++i) {
        const TNavNode& n = Mirror.At(i);
        if (n.Parent < 0 || Mirror.At(n.Parent).NodeTag != workgroupID ||
            std::find(newsgroupIDs.begin(), newsgroupIDs.end(), n.NodeTag) == newsgroupIDs.end())
            continue;
        Mirror.At(i).NewData = true;
        Mirror.At(n.Parent).NewData = true;
        Notify();
        return true;
    }
    return false;
}

void TNavigatorCore::ClearNewData(int mirrorIndex) {
    if (mirrorIndex >= 0 && mirrorIndex < Mirror.Count())
        Mirror.At(mirrorIndex).NewData = false;
}

// ---- the command table ----------------------------------------------------------

namespace {
struct CommandRow {
    const char* name;
    // One character per state in the order of TNavState: '1', '0' or '='.
    const char* states;
};
const CommandRow kCommandTable[] = {
    {"mnuNew", "111=111"},
    {"mnuEdit", "0010001"},
    {"mnuDelete", "0010011"},
    {"mnuGetHeaders", "0010010"},
    {cmd::GetHeaders, "0010010"},
    {"mnuGetNewHeaders", "0010010"},
    {cmd::GetNewHeadersSelected, "0010010"},
    {cmd::BrowseMessages, "0010011"},
    {cmd::NewHeadersForWorkgroups, "0010000"},
    {cmd::NewHeadersForNewsgroups, "0010000"},
    {cmd::NewWorkgroup, "1111110"},
    {cmd::EditWorkgroup, "0010000"},
    {cmd::DeleteWorkgroup, "0010000"},
    {cmd::PostToNewsgroup, "0000010"},
    {"mRemoveNewsgroup1", "0000010"},
    {cmd::NewFolder, "0001101"},
    {cmd::RenameFolder, "0000001"},
    {cmd::RemoveFolder, "0000001"},
    {"mnuPrint", "0111111"},
    {cmd::WorkgroupMarkRead, "0010010"},
    {cmd::DeleteAllMessages, "0010011"},
    {cmd::ServerGroupAccess, "0000010"},
    {cmd::ServerConversion, "0010000"},
    {cmd::AddSubscriptionFromServer, "0010010"},
    {cmd::WorkgroupProperties, "0======"},
};
}  // namespace

TNavState NavigatorState(const TNavTree& tree) {
    if (tree.Empty())
        return TNavState::EmptyTree;
    if (tree.Selected < 0 || tree.Selected >= tree.Count())
        return TNavState::NothingSelected;
    int root = tree.Selected;
    while (tree.At(root).Parent >= 0)
        root = tree.At(root).Parent;
    const int tag = tree.At(root).NodeTag;
    if (root == tree.Selected) {
        if (tag == SavedItemsNodeTag)
            return TNavState::SavedItems;
        return tag > 0 ? TNavState::Workgroup : TNavState::ImportedOrTrash;
    }
    if (tag == SavedItemsNodeTag)
        return TNavState::Folder;
    return tag > 0 ? TNavState::Subscription : TNavState::NothingSelected;
}

int CommandState(const char* command, TNavState state) {
    for (const CommandRow& r : kCommandTable)
        if (std::strcmp(r.name, command) == 0) {
            const char c = r.states[static_cast<int>(state)];
            return c == '=' ? -1 : c - '0';
        }
    return -1;
}

const std::vector<const char*>& NavigatorCommands() {
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        for (const CommandRow& r : kCommandTable)
            v.push_back(r.name);
        return v;
    }();
    return names;
}

}  // namespace cvp
