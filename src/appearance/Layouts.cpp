/*
 * Stores named window arrangements in two tables and puts them back on a LayoutSurface. A typed
 * name goes through LayoutKey and is looked up in layouts; the LayoutID found there selects the
 * rows of layoutdtl, one for each pane or column, told apart by ObjectName. Saving reads the
 * surface and writes those rows; loading reads them and drives the surface, panes before columns.
 * The Size field has two meanings: a pane's size in a pane row, a column's display position in a
 * column row.
 */
#include "appearance/Layouts.h"

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

// The part of a layoutdtl row that a load needs. Visible is written on insert but not read back
// here.
struct DetailRow {
    std::int64_t Size = 0;
    bool Minimized = false;
};

// Looks up one object's row in a layout. An empty result means the layout has no such row, which
// the load treats as "leave this object as it is", unlike a row whose Size is 0.
std::optional<DetailRow> ReadDetail(Connection& conn, std::int64_t id, const char* object) {
    Query q(conn);
    q.SQL.Add("select Size, Minimized from layoutdtl ");
    q.SQL.Add("where LayoutID=:ID ");
    q.SQL.Add("and ObjectName=:O");
    q.ParamByName("ID").SetInt(id);
    q.ParamByName("O").SetString(object);
    q.Open();
    std::optional<DetailRow> out;
    if (!q.Eof()) {
        DetailRow r;
        r.Size = q.Fields(0).AsInteger();
        // Only the value 1 counts as minimized; any other number reads as open.
        r.Minimized = q.Fields(1).AsInteger() == 1;
        out = r;
    }
    q.Close();
    return out;
}

// Adds a row without looking for an existing one, so the caller must know that the object has none
// or delete it first, as the overwrite in SaveLayout does.
void InsertDetail(Connection& conn, std::int64_t id, const char* object, std::int64_t size, bool minimized,
                  bool visible) {
    Query q(conn);
    q.SQL.Add("insert into layoutdtl (");
    q.SQL.Add("LayoutID,ObjectName,Size,Minimized,Visible) values (");
    q.SQL.Add(":ID, :O, :S, :M, :V)");
    q.ParamByName("ID").SetInt(id);
    q.ParamByName("O").SetString(object);
    q.ParamByName("S").SetInt(size);
    q.ParamByName("M").SetInt(minimized ? 1 : 0);
    q.ParamByName("V").SetInt(visible ? 1 : 0);
    q.ExecSQL();
}

// Changes only Size and Minimized and leaves Visible as stored. When the layout has no row for the
// object, the update matches nothing and no row is created.
void UpdatePane(Connection& conn, std::int64_t id, const char* object, std::int64_t size, bool minimized) {
    Query q(conn);
    q.SQL.Add("update layoutdtl set ");
    q.SQL.Add("Size=:S, ");
    q.SQL.Add("Minimized=:M ");
    q.SQL.Add("where LayoutID=:ID ");
    q.SQL.Add("and ObjectName=:O");
    q.ParamByName("S").SetInt(size);
    q.ParamByName("M").SetInt(minimized ? 1 : 0);
    q.ParamByName("ID").SetInt(id);
    q.ParamByName("O").SetString(object);
    q.ExecSQL();
}

void DeleteDetail(Connection& conn, std::int64_t id, const char* object) {
    Query q(conn);
    q.SQL.Add("delete from layoutdtl ");
    q.SQL.Add("where LayoutID=:ID ");
    q.SQL.Add("and ObjectName=:O");
    q.ParamByName("ID").SetInt(id);
    q.ParamByName("O").SetString(object);
    q.ExecSQL();
}

// Clears LayoutLoading however the load ends.
class LoadingScope {
public:
    // The flag is raised on construction and lowered by the destructor, so an early return or an
    // exception in the load also lowers it. The scope keeps a reference, so the surface must
    // outlive it.
    explicit LoadingScope(LayoutSurface& s) : s_(s) { s_.SetLayoutLoading(true); }
    ~LoadingScope() { s_.SetLayoutLoading(false); }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    LayoutSurface& s_;
};

}  // namespace

// These strings are the ObjectName values in the database. Changing one would leave the rows of
// layouts already saved unfound.
const char* PaneObjectName(LayoutPane pane) {
    switch (pane) {
        case LayoutPane::NavPane: return "NavPane";
        case LayoutPane::QueuePane: return "QueuePane";
        case LayoutPane::MsgViewer: return "MsgViewer";
        case LayoutPane::ImgViewer: return "ImgViewer";
    }
    return "";
}

// The index is the column's fixed number, not its place on screen, and the strings are stored as
// ObjectName, so neither their order nor their spelling can change freely. A number outside 0 to 9
// gives an empty string instead of reading past the array.
const char* ColumnObjectName(int column) {
    static const char* const names[kLayoutColumns] = {"MsgThreadCol", "MsgSubjCol",    "MsgPartsCol", "MsgLinesCol",
                                                      "MsgSizeCol",   "MsgDateCol",    "MsgExpiresCol",
                                                      "MsgFromCol",   "MsgMsgIDCol",   "MsgScoreCol"};
    return column >= 0 && column < kLayoutColumns ? names[column] : "";
}

// Trimming comes before the cut, so leading blanks do not use up the 50 bytes: three blanks
// followed by 50 ASCII letters keep all 50 letters. Saving, finding and deleting all use this
// form, so they agree on the same row.
std::string LayoutKey(const std::string& typed) { return std::string(CutToBytes(Trim(typed), 50)); }

std::vector<std::string> ListLayouts(Connection& conn) {
    std::vector<std::string> out;
    Query q(conn);
    q.SQL.Add("select LayoutName from layouts ");
    q.SQL.Add("order by LayoutName");
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(Trim(q.Fields(0).AsString()));
    q.Close();
    return out;
}

// Applies LayoutKey itself, so callers may pass the name as typed. An empty result means that no
// layout has the name.
std::optional<std::int64_t> FindLayout(Connection& conn, const std::string& typed) {
    Query q(conn);
    q.SQL.Add("select LayoutID from layouts ");
    q.SQL.Add("where LayoutName=:N");
    q.ParamByName("N").SetString(LayoutKey(typed));
    q.Open();
    std::optional<std::int64_t> id;
    if (!q.Eof())
        id = q.Fields(0).AsInteger();
    q.Close();
    return id;
}

// Works in two ways. For a known name it asks first and then rewrites the rows under the existing
// LayoutID; for a new one it inserts the layouts row, looks up its id and inserts a full set of
// rows.
LayoutSave SaveLayout(Connection& conn, const std::string& typed, LayoutSurface& surface,
                      const std::function<bool()>& confirmOverwrite) {
    const std::string name = LayoutKey(typed);
    if (name.empty())
        return LayoutSave::EmptyName;
    if (auto id = FindLayout(conn, name)) {
        // An empty confirmOverwrite counts as a refusal, so a caller that cannot ask never
        // overwrites. This check stands before the first write.
        if (!confirmOverwrite || !confirmOverwrite())
            return LayoutSave::Declined;
        // Pane rows are updated in place (a missing one stays missing);
        // column rows are replaced.
        for (LayoutPane p : kLayoutPanes)
            UpdatePane(conn, *id, PaneObjectName(p), surface.PaneSize(p), surface.PaneMinimized(p));
        // Deleting before inserting leaves exactly one row per column, even where the layout had
        // none or several. The Size written is the column's position, and columns are stored as
        // visible and not minimized.
        for (int c = 0; c < kLayoutColumns; ++c) {
            DeleteDetail(conn, *id, ColumnObjectName(c));
            InsertDetail(conn, *id, ColumnObjectName(c), surface.ColumnPosition(c), false, true);
        }
        return LayoutSave::Overwritten;
    }
    {
        Query q(conn);
        q.SQL.Add("insert into layouts (");
        q.SQL.Add("LayoutName) values (");
        q.SQL.Add(":N)");
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    // The insert does not hand back the new LayoutID, so it is read by name; the detail rows need
    // it.
    const auto id = FindLayout(conn, name);
    if (!id)
        return LayoutSave::Created;
    for (LayoutPane p : kLayoutPanes)
        InsertDetail(conn, *id, PaneObjectName(p), surface.PaneSize(p), surface.PaneMinimized(p), false);
    for (int c = 0; c < kLayoutColumns; ++c)
        InsertDetail(conn, *id, ColumnObjectName(c), surface.ColumnPosition(c), false, true);
    return LayoutSave::Created;
}

// Applies what the layout has and skips what it lacks, so a layout with missing rows still counts
// as Loaded. An empty name returns before the loading flag is touched.
LayoutLoad LoadLayout(Connection& conn, const std::string& typed, LayoutSurface& surface) {
    if (LayoutKey(typed).empty())
        return LayoutLoad::EmptyName;
    LoadingScope loading(surface);
    const auto id = FindLayout(conn, typed);
    if (!id)
        return LayoutLoad::NotFound;
    for (LayoutPane p : kLayoutPanes) {
        // While the connections have their own window, the stored QueuePane row is passed over and
        // that pane's size and state stay as they are.
        if (p == LayoutPane::QueuePane && surface.ConnectionsUndocked())
            continue;
        const auto row = ReadDetail(conn, *id, PaneObjectName(p));
        if (!row)
            continue;
        // The pane is opened before its size is set and collapsed again only afterwards, so the
        // stored size is applied to an open pane. A collapsed pane then takes its restore position
        // from the surface, not from the row.
        surface.SetPaneMinimized(p, false);
        surface.SetPaneSize(p, static_cast<int>(row->Size));
        if (row->Minimized) {
            surface.SetPaneMinimized(p, true);
            surface.SetPaneRestorePos(p, surface.CollapsedRestoreSize(p));
        } else if (p == LayoutPane::MsgViewer || p == LayoutPane::ImgViewer) {
            // The loading flag keeps the splitter's restore from redisplaying the message, so an
            // open viewer pane asks for it here, once its size is set.
            surface.ViewMessage();
        }
    }
    for (int c = 0; c < kLayoutColumns; ++c) {
        const auto row = ReadDetail(conn, *id, ColumnObjectName(c));
        // Only the ten places exist; anything else was not written by us.
        if (!row || row->Size < 0 || row->Size >= kLayoutColumns)
            continue;
        // Row Size is the target position: a MsgDateCol row (column 5) with Size 2 moves column 5
        // to position 2. The current position is asked anew for each column, since earlier moves
        // may have shifted it.
        if (surface.ColumnPosition(c) != row->Size)
            surface.MoveColumn(c, static_cast<int>(row->Size));
    }
    return LayoutLoad::Loaded;
}

// The detail rows go first because their LayoutID can only be found while the layouts row still
// exists. An unknown name deletes nothing and is not reported.
void DeleteLayout(Connection& conn, const std::string& typed) {
    if (auto id = FindLayout(conn, typed)) {
        Query q(conn);
        q.SQL.Add("delete from layoutdtl ");
        q.SQL.Add("where LayoutID=:ID");
        q.ParamByName("ID").SetInt(*id);
        q.ExecSQL();
    }
    Query q(conn);
    q.SQL.Add("delete from layouts ");
    q.SQL.Add("where LayoutName=:N");
    q.ParamByName("N").SetString(LayoutKey(typed));
    q.ExecSQL();
}

}  // namespace cvp
