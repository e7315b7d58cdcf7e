/*
 * Loads and stores what a message list remembers per node: sort, last message, filter, column
 * widths and hide/show text, plus a workgroup's options. Most queries are put together from
 * RowTable and RowWhere and bound by SetRowCondition, all three switching on newsgroupID -1, so
 * table, condition and parameters agree. Imported messages take their settings from a ListIni
 * instead. Reads give raw values; ResolveWidths and NormalizeHideShow are separate steps for the
 * caller.
 */
#include "messages/ViewState.h"

#include <algorithm>
#include <cmath>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SqlText.h"
#include "core/base/DateTime.h"
#include "messages/ListSort.h"

namespace cvp {

// With a default of 9 points, 12 points give 8 * 9 / 12 = 6 lines; 18 points would give 4 and are
// raised to 5.
int ReadingLines(double points, double defaultPoints) {
    constexpr int kMost = 8, kLeast = 5;
    // Smaller fonts gain no extra lines, and zero or negative sizes never reach the division
    // below.
    if (points <= defaultPoints || points <= 0 || defaultPoints <= 0)
        return kMost;
    return std::clamp(static_cast<int>(std::lround(kMost * defaultPoints / points)), kLeast, kMost);
}

namespace {
class IniFileListIni final : public ListIni {
public:
    explicit IniFileListIni(const std::string& path) : ini_(path) {}
    std::string Read(const std::string& s, const std::string& k, const std::string& def) override {
        return ini_.ReadString(s, k, def);
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override {
        try {
            ini_.WriteString(s, k, v);
        } catch (const std::exception&) {
            // A read-only data folder loses the view state, nothing more.
        }
    }

private:
    IniFile ini_;
};

// A column missing from the result and a NULL both give `def`, so a table without one of the
// columns still loads. Callers can't tell the two cases apart.
int IntOf(const Query& q, const char* name, int def = 0) {
    int c = q.FindField(name);
    if (c < 0 || q.Fields(c).IsNull())
        return def;
    return static_cast<int>(q.Fields(c).AsInteger());
}

std::string TextOf(const Query& q, const char* name) {
    int c = q.FindField(name);
    if (c < 0 || q.Fields(c).IsNull())
        return {};
    return q.Fields(c).AsString();
}

int IniInt(ListIni& ini, const char* section, const char* key, const char* def) {
    return static_cast<int>(TextToInt64(ini.Read(section, key, def)));
}

// The row of a node: a workgroup or folder, or a subscription by both keys.
void SetRowCondition(Query& q, int workgroupID, int newsgroupID) {
    q.ParamByName("WorkgroupID").SetInt(workgroupID);
    // RowWhere names this parameter only for a subscription, so the test here has to stay the same
    // as the one there.
    if (newsgroupID != -1)
        q.ParamByName("NewsgroupID").SetInt(newsgroupID);
}

std::string RowTable(int newsgroupID) { return newsgroupID == -1 ? "workgroups" : "workgrpdtl"; }
std::string RowWhere(int newsgroupID) {
    return newsgroupID == -1 ? " where WorkgroupID=:WorkgroupID"
                             : " where WorkgroupID=:WorkgroupID and NewsgroupID=:NewsgroupID";
}
}  // namespace

std::shared_ptr<ListIni> MakeIniFileListIni(const std::string& path) { return std::make_shared<IniFileListIni>(path); }

ColumnWidths ResolveWidths(const ColumnWidths& stored) {
    ColumnWidths w = stored;
    // A NULL width was read as 0 and so is replaced too. A stored 10 in section 2 becomes 40,
    // while 11 stays.
    for (std::size_t k = 0; k < w.size(); ++k)
        if (w[k] <= 10)
            w[k] = kDefaultColumnWidths[k];
    return w;
}

std::optional<ViewState> ReadViewState(Connection& gui, int workgroupID, int newsgroupID) {
    Query q(gui);
    q.SQL.Add("select * from " + RowTable(newsgroupID) + RowWhere(newsgroupID));
    SetRowCondition(q, workgroupID, newsgroupID);
    q.Open();
    if (q.Eof()) {
        q.Close();
        return std::nullopt;
    }
    ViewState v;
    v.LastSortOrder = IntOf(q, "LastSortOrder");
    v.LastMessageID = TextOf(q, "LastMessageID");
    // NULL or a missing column gives 0 here, not the -1 a fresh ViewState starts with.
    v.LastFilter = IntOf(q, "LastFilter");
    for (std::size_t k = 0; k < 9; ++k)
        v.Widths[k] = IntOf(q, kWidthColumns[k]);
    v.HideShow = TextOf(q, "HideShow");
    q.Close();
    return v;
}

ViewState ImportedViewState(ListIni& ini) {
    ViewState v;
    v.LastFilter = -1;
    // The fallback is turned into text because IniInt takes its default in that form; a missing
    // Parts key therefore gives 40.
    for (std::size_t k = 0; k < 9; ++k)
        v.Widths[k] = IniInt(ini, "ImportMsgs", kImportWidthKeys[k], std::to_string(kDefaultColumnWidths[k]).c_str());
    return v;
}

ImportedSort ReadImportedSort(ListIni& ini) {
    ImportedSort s;
    s.SortColumn = ini.Read("NZBImport", "SortColumn", "SUBJECT");
    s.Reverse = ini.Read("NZBImport", "SortReverse", "0") == "1";
    s.PaneOption = IniInt(ini, "NZBImport", "PaneOption", "0");
    s.PaneAutoZoom = IniInt(ini, "NZBImport", "PaneAutoZoom", "0");
    return s;
}

void SaveSort(Connection& gui, int sortIndex, bool reverse, int workgroupID, int newsgroupID) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    const int code = SortCode(sortIndex, reverse);
    Query q(gui);
    q.SQL.Add("update " + RowTable(newsgroupID) + " set LastSortOrder=:Code" + RowWhere(newsgroupID));
    q.ParamByName("Code").SetInt(code);
    SetRowCondition(q, workgroupID, newsgroupID);
    q.ExecSQL();
}

void SaveLastMessage(Connection& gui, const std::string& messageRef, int workgroupID, int newsgroupID) {
    try {
        // Inside the try, so a DatabaseError raised by the refresh is dropped like one from the
        // update.
        MySQLRefresh(gui.EngineKind(), &gui, Now());
        Query q(gui);
        q.SQL.Add("update " + RowTable(newsgroupID) + " set LastMessageID=:Ref" + RowWhere(newsgroupID));
        q.ParamByName("Ref").SetString(messageRef);
        SetRowCondition(q, workgroupID, newsgroupID);
        q.ExecSQL();
    } catch (const DatabaseError&) {
        // The next open simply selects nothing.
    }
}

// The character at index n stands for section n, so padding with "1" shows the sections the text
// doesn't reach: "110" becomes "1101111111". Text longer than ten characters is kept whole.
std::string NormalizeHideShow(std::string_view text) {
    std::string t(TrimView(text));
    if (t.empty())
        return "1111111111";
    while (t.size() < 10)
        t += '1';
    return t;
}

std::string BuildHideShow(const std::array<bool, 8>& shown) {
    // These fill indexes 0 and 1, which SectionShown ignores, so shown[0] lands at index 2 for
    // section 2. Hiding only section 3 gives "1110111111".
    std::string t = "11";
    for (bool s : shown)
        t += s ? '1' : '0';
    return t;
}

void SaveHideShowText(Connection& gui, const std::string& text, int workgroupID, int newsgroupID) {
    if (workgroupID <= 0)
        return;
    try {
        Query q(gui);
        q.SQL.Add("update " + RowTable(newsgroupID) + " set HideShow=:Text" + RowWhere(newsgroupID));
        q.ParamByName("Text").SetString(text);
        SetRowCondition(q, workgroupID, newsgroupID);
        q.ExecSQL();
    } catch (const DatabaseError&) {
        // The view keeps what it shows; the next load reads the table.
    }
}

// There is no condition, so all rows of both tables change. An error on the first table ends the
// loop before the second is tried.
void SaveColumnVisibilityDefault(Connection& gui, const std::string& text) {
    for (const char* table : {"workgroups", "workgrpdtl"}) {
        Query q(gui);
        q.SQL.Add(std::string("update ") + table + " set HideShow=:Text");
        q.ParamByName("Text").SetString(text);
        q.ExecSQL();
    }
}

void SaveDefaultWidths(Connection& gui, const ColumnWidths& widths, const std::array<bool, 9>& takesPart,
                       bool overwrite) {
    // Each statement has its own try, so a failure in one table or column doesn't keep the rest
    // from being written.
    auto run = [&](const std::string& sql) {
        try {
            Query q(gui);
            q.SQL.Add(sql);
            q.ExecSQL();
        } catch (const DatabaseError&) {
            // Groups that could not be written keep their widths.
        }
    };
    for (const char* table : {"workgroups", "workgrpdtl"}) {
        if (overwrite) {
            // Parts to score, then the subject last.
            std::string sets;
            // A comma goes before all but the first entry. With sections 1 and 2 taking part at
            // 350 and 40, the list is "PartsCol=40,SubjCol=350".
            for (std::size_t k = 1; k < 9; ++k)
                if (takesPart[k])
                    sets += std::string(sets.empty() ? "" : ",") + kWidthColumns[k] + "=" + std::to_string(widths[k]);
            if (takesPart[0])
                sets += std::string(sets.empty() ? "" : ",") + kWidthColumns[0] + "=" + std::to_string(widths[0]);
            if (!sets.empty())
                run(std::string("update ") + table + " set " + sets);
        } else {
            // One statement per column, because each condition tests the very column it fills: a
            // row with a Parts width but no Lines width gets only the latter.
            for (std::size_t k = 0; k < 9; ++k) {
                if (!takesPart[k])
                    continue;
                const std::string c = kWidthColumns[k];
                run(std::string("update ") + table + " set " + c + "=" + std::to_string(widths[k]) + " where (" + c +
                    " = 0) or (" + c + " IS NULL)");
            }
        }
    }
}

std::optional<WorkgroupOptions> ReadWorkgroupOptions(Connection& gui, int workgroupID) {
    Query q(gui);
    q.SQL.Add("select * from workgroups where WorkgroupID=:WorkgroupID");
    q.ParamByName("WorkgroupID").SetInt(workgroupID);
    q.Open();
    if (q.Eof()) {
        q.Close();
        return std::nullopt;
    }
    WorkgroupOptions o;
    o.IsFolder = IntOf(q, "IsFolder") == 1;
    o.SaveFolder = TextOf(q, "SaveFolder");
    o.SkipSaveDialog = IntOf(q, "SkipSaveDialog") == 1;
    o.PaneSetting = IntOf(q, "PaneSetting");
    o.AutoZoom = IntOf(q, "AutoZoom");
    o.ThreadExpand = IntOf(q, "ThreadExpand");
    o.LayoutName = TextOf(q, "LayoutName");
    // The default of -1 keeps "not set" apart from a stored 0.
    o.LocalCharSet = IntOf(q, "LocalCharSet", -1);
    o.MsgLimit = IntOf(q, "MsgLimit");
    q.Close();
    return o;
}

void SaveColumnWidth(Connection& gui, int section, int width, int workgroupID, int newsgroupID) {
    if (section < 1 || section > 9)
        return;
    try {
        Query q(gui);
        // Section 7 reads index 6, FromCol. The name is joined into the SQL because a column can't
        // be a parameter; the range check above keeps the index inside the array.
        const std::string column = kWidthColumns[section - 1];
        if (newsgroupID == -1) {
            q.SQL.Add("update workgroups set " + column + "=:Width where WorkgroupID=:WG");
        } else {
            q.SQL.Add("update workgrpdtl set " + column + "=:Width where WorkgroupID=:WG and NewsgroupID=:NG");
            q.ParamByName("NG").SetInt(newsgroupID);
        }
        q.ParamByName("Width").SetInt(width);
        q.ParamByName("WG").SetInt(workgroupID);
        q.ExecSQL();
    } catch (const DatabaseError&) {
        // The list keeps the width for this run.
    }
}

}  // namespace cvp
