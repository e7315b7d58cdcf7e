/*
 * Writes ten table sections, from servers and newsgroups to kill filters, and reads them back.
 * Export replaces many row ids with names, through a substitute given for each section; import
 * turns the names into ids again with Refs, which reads rows already stored in the open
 * transaction. A section therefore has to come after those it refers to: Servers before
 * Newsgroups, and both of them and Workgroups before WorkrpDtl. LastFilter, ProfileID and MoveTo
 * are read as numbers instead and translated through old-to-new maps. With pass.apply off, name
 * lookups give 0.
 */
#include "backup/GroupsFile.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/Progress.h"
#include "core/db/DatabaseError.h"
#include "core/db/QueryCalls.h"

namespace cvp {

namespace {

using Names = std::unordered_map<std::int64_t, std::string>;
using Ids = std::unordered_map<std::string, std::int64_t>;

std::optional<std::string> Lookup(const Names& names, std::int64_t id) {
    auto it = names.find(id);
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

// The first member is the null flag, so Text("") is a value that is present but empty, while
// Null() is no value. The export substitutes choose between the two when a name can't be found.
ExportCell Text(std::string s) { return ExportCell{false, std::move(s)}; }
ExportCell Null() { return ExportCell{true, {}}; }

struct Newsgroup {
    std::int64_t server = 0;
    std::string name;
};

// Keeps each group's server id beside its name, so that the export can put the server's name in
// front without a query for each row.
std::unordered_map<std::int64_t, Newsgroup> LoadNewsgroups(Connection& conn) {
    std::unordered_map<std::int64_t, Newsgroup> out;
    ForEachRow(conn, "select NewsgroupID, ServerID, GroupName from newsgroups", [&](const Query& q) {
        out.emplace(q.Fields(0).AsInteger(), Newsgroup{q.Fields(1).AsInteger(), q.Fields(2).AsString()});
    });
    return out;
}

// The names of the rows a section refers to, as they stand in the open
// transaction (loaded once per section).
struct Refs {
    // Name to id, matched by exact text, letter case included. A name that isn't found gives 0,
    // and so does each lookup when LoadRefs left the maps empty.
    Ids servers, workgroups, autofilters, filters;
    // Newsgroups are many: each one named is looked up once and kept
    // (server id, "\x01", group name).
    Connection* conn = nullptr;
    // The readers hold Refs as const, so the cache and the query have to be mutable. Misses are
    // cached as 0 too: an unknown name costs one query per section, however often it recurs. This
    // holds only while no newsgroups rows are added during the life of the Refs.
    mutable std::unordered_map<std::string, std::int64_t> newsgroups;
    mutable std::shared_ptr<Query> ngQuery;

    // The separator keeps the two parts apart. Without it, server 1 with group "2x" and server 12
    // with group "x" would share the key "12x".
    static std::string NgKey(std::int64_t server, const std::string& group) {
        return std::to_string(server) + '\x01' + group;
    }
    std::int64_t Server(const std::string& name) const {
        auto it = servers.find(name);
        return it == servers.end() ? 0 : it->second;
    }
    std::int64_t Workgroup(const std::string& name) const {
        auto it = workgroups.find(name);
        return it == workgroups.end() ? 0 : it->second;
    }
    // Resolves "server:group" by splitting it with the known server names, then looking the pair
    // up in the cache and, failing that, in the table. An unknown server becomes id 0 and the
    // query still runs, because ReadNewsgroups stores groups of unknown servers under ServerID 0.
    // Without a connection, a pair not in the cache gives 0.
    std::int64_t Newsgroup(const std::string& value) const {
        auto [server, group] = SplitServerGroup(value, servers);
        const std::int64_t serverId = Server(server);
        const std::string key = NgKey(serverId, group);
        if (auto it = newsgroups.find(key); it != newsgroups.end())
            return it->second;
        if (!conn)
            return 0;
        // Built at the first miss and kept, so later lookups only change the parameters. It is
        // closed after each read, before the next one binds new values.
        if (!ngQuery) {
            ngQuery = std::make_shared<Query>(*conn);
            ngQuery->SQL.Add("select NewsgroupID from newsgroups where ServerID=:S and GroupName=:G");
        }
        ngQuery->ParamByName("S").SetInt(serverId);
        ngQuery->ParamByName("G").SetString(group);
        ngQuery->Open();
        const std::int64_t id = ngQuery->Eof() ? 0 : ngQuery->Fields(0).AsInteger();
        ngQuery->Close();
        newsgroups.emplace(key, id);
        return id;
    }
    static std::int64_t In(const Ids& ids, const std::string& name) {
        auto it = ids.find(name);
        return it == ids.end() ? 0 : it->second;
    }
};

// emplace doesn't overwrite, so a name borne by two rows keeps just one of their ids, and the
// unordered iteration doesn't settle which.
Ids InvertNames(const Names& names) {
    Ids ids;
    for (const auto& [id, name] : names)
        ids.emplace(name, id);
    return ids;
}

// Sees the tables as the import has left them so far, so the rows a section refers to must be
// stored before its reader calls this. Pass newsgroups as true if the reader calls
// Refs::Newsgroup; otherwise conn stays null and that lookup can only give 0.
Refs LoadRefs(ImportPass& pass, bool newsgroups) {
    Refs r;
    if (!pass.apply)
        return r;
    Connection& c = *pass.conn;
    r.servers = InvertNames(LoadNames(c, "servers", "ServerID", "ServerName"));
    r.workgroups = InvertNames(LoadNames(c, "workgroups", "WorkGroupID", "Description"));
    r.autofilters = InvertNames(LoadNames(c, "autofilters", "FilterID", "FilterName"));
    r.filters = InvertNames(LoadNames(c, "filters", "FilterID", "FilterName"));
    if (newsgroups)
        r.conn = &c;
    return r;
}

// A missing field comes back as an empty string. Callers that must tell the two apart, or need the
// null marker, use rec.Get themselves.
std::string Value(const CvpRecord& rec, const char* upper) {
    const CvpField* f = rec.Get(upper);
    return f ? FieldText(*f) : std::string();
}

// Translates an id from the file through an old-to-new map. With 7 mapped to 21, 7 gives 21 and an
// unmapped 8 gives 0, so an old id is never stored as it stands.
std::int64_t Mapped(const std::unordered_map<std::int64_t, std::int64_t>& map, std::int64_t old) {
    auto it = map.find(old);
    return it == map.end() ? 0 : it->second;
}

// --- Readers -------------------------------------------------------------

void ReadServers(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from servers");
    std::vector<ColumnRule> cols = {
        {"ServerName", ColKind::Text},          {"ServerAddr", ColKind::Text},
        {"Port", ColKind::Text, "119"},         {"MaxConnections", ColKind::Int, "2", "2"},
        {"Priority", ColKind::Int, "0", "0"},   {"RASRequired", ColKind::Int, "0", "0"},
        {"RASName", ColKind::Text},             {"LimitEnabled", ColKind::Int, "0", "0"},
        {"DLLimit", ColKind::Int, "0", "0"},    {"LimitCutoff", ColKind::Int, "0", "0"},
        {"ResetParam", ColKind::Int, "0", "0"}, {"LastLimitReset", ColKind::Date, "now", "0"},
        {"Authenticate", ColKind::Int, "0", "0"}, {"UserID", ColKind::Text},
        {"BytesPerLimit", ColKind::Count, "0", "0"}, {"BytesTotal", ColKind::Count, "0", "0"},
        {"LastTotalReset", ColKind::Date, "now", "0"}, {"LastGroupCheck", ColKind::Date, "now", "0"},
        {"UseMsgID", ColKind::Int, "0", "0"},   {"ExcludeHeaders", ColKind::Int, "0", "0"},
        {"Disabled", ColKind::Int, "0", "0"},   {"HeaderLimit", ColKind::Int, "0", "0"},
        {"SmallMsgs", ColKind::Int, "0", "0"},  {"RetryLimit", ColKind::Int, "3", "3"},
        {"RetryTimer", ColKind::Int, "60", "60"}, {"UseSSL", ColKind::Int, "0", "0"},
        {"HdrCompression", ColKind::Int, "0", "0"}, {"ResetOn430", ColKind::Int, "0", "0"},
    };
    // Password stands in the second list because it has no ColumnRule; fill has to set such
    // columns itself, for each record. The other readers follow the same split.
    RecordInserter ins(pass, "servers", cols, {"Password"});
    std::unordered_set<std::string> seen;
    const auto fill = [&](const CvpRecord& rec) {
        // The password under either spelling, the later line winning.
        const CvpField* pw = rec.Get("PASSWORD");
        const CvpField* pw2 = rec.Get("PASSWRD");
        // Comparing the pointers stands for comparing file order, which needs the fields of a
        // record to lie in one array in the order they were read. A container with separate nodes
        // would break this choice.
        if (pw && pw2)
            pw = pw2 > pw ? pw2 : pw;
        else if (!pw)
            pw = pw2;
        // No password line stores an empty string, but a null marker stores NULL, so the two cases
        // stay distinct in the table.
        if (!pw)
            ins.Value("Password").SetString("");
        else if (pw->nullMarker)
            ins.Value("Password").SetNull();
        else
            ins.Value("Password").SetString(FieldText(*pw));
        // Other sections refer to a server by its name, so two servers of one name couldn't be
        // told apart there. The test uses the UpperName form of each name, while NULL names are
        // left out of it and may repeat.
        const std::string name = ins.TextOf("ServerName");
        if (!ins.Value("ServerName").IsNull() && !seen.insert(UpperName(name)).second)
            in.Fail("two servers are named " + name);
    };
    ReadTableRecords(pass, in, ins, {.kind = {true, {}}, .what = "server", .fill = fill});
}

void ReadNewsgroups(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from newsgroups");
    const Refs refs = LoadRefs(pass, false);
    RecordInserter ins(pass, "newsgroups",
                       {{"GroupName", ColKind::Text},
                        {"IsNew", ColKind::Int, "0", "0"},
                        {"MsgCount", ColKind::Int, "0", "0"},
                        {"Available", ColKind::Int, "1", "1"}},
                       {"ServerID", "ProfileID", "Hidden"});
    // These live outside fill because values carry over: a record without SERVERID takes the
    // server of the record before it, and hidden is handed back to FieldInt as a fallback. Records
    // must therefore reach fill in file order. lastServer saves a lookup while the same name
    // repeats.
    std::int64_t serverId = 0, hidden = 0;
    std::string lastServer;
    const auto fill = [&](const CvpRecord& rec) {
        if (const CvpField* s = rec.Get("SERVERID")) {
            const std::string name = FieldText(*s);
            if (name != lastServer) {
                lastServer = name;
                serverId = refs.Server(name);
            }
        }
        hidden = FieldInt(rec, "HIDDEN", hidden, 0);
        ins.Value("ServerID").SetInt(serverId);
        ins.Value("Hidden").SetInt(hidden);
        ins.Value("ProfileID").SetInt(Mapped(pass.run->profiles, FieldInt(rec, "PROFILEID", 0, 0)));
    };
    ReadTableRecords(
        pass, in, ins,
        {.kind = {true, {}}, .what = "newsgroup", .store = RowStore::Batch, .progressEvery = 64, .fill = fill});
}

void ReadWorkgroups(ImportPass& pass, CvpReader& in, bool& firstWorkgroups,
                    std::unordered_map<std::int64_t, std::int64_t>& workgroupIds) {
    // Must run before the deletes below, while the old workgroup ids can still be read. It is done
    // for the first Workgroups section only, since by a second one the table would hold imported
    // rows. With old workgroups 4 and 5 and a folder 6, dropParts gains 0, 4 and 5.
    if (pass.apply && firstWorkgroups) {
        // The message store's tables of the workgroups being replaced.
        pass.dropParts.insert(0);
        ForEachRow(*pass.conn, "select WorkGroupID from workgroups where IsFolder=0",
                   [&](const Query& q) { pass.dropParts.insert(static_cast<int>(q.Fields(0).AsInteger())); });
    }
    firstWorkgroups = false;
    // The message tables are emptied before workgroups, so that no message row is left pointing at
    // a workgroup already deleted.
    for (const char* t : {"wgbodies", "wgattach", "wgmessage", "wgheaders", "workgroups"})
        ExecIfApply(pass, std::string("delete from ") + t);
    std::vector<ColumnRule> cols = {{"Description", ColKind::Text},
                                 {"LastMessageID", ColKind::Text},
                                 {"HideShow", ColKind::Text},
                                 {"SaveFolder", ColKind::PathNullEmpty},
                                 {"GroupExclude", ColKind::TextNullEmpty},
                                 {"LayoutName", ColKind::TextNullEmpty},
                                 {"LocalCharSet", ColKind::Int, "-1", "-1"}};
    for (const char* c : {"LastSortOrder", "SubjCol", "PartsCol", "LinesCol", "SizeCol", "DateCol", "ExpiryCol",
                          "FromCol", "MsgIDCol", "ScoreCol", "IsFolder", "IsDefault", "SkipSaveDialog",
                          "PaneSetting", "AutoZoom", "ThreadExpand", "AutoExpire", "CrossPostLimit", "AutoQueue",
                          "GetNewAutoSelect", "SkipGrouping", "GroupThreshold", "GroupStyle", "GroupCharCount",
                          "MsgLimit"})
        cols.push_back({c, ColKind::Int, "0", "0"});
    RecordInserter ins(pass, "workgroups", cols, {"LastFilter", "MoveTo"});
    // MoveTo may name a workgroup that comes later in the section and has no new id yet. Rows are
    // therefore stored with 0 and the real targets set once all ids are known. If old 3 moves to
    // old 7, and they are stored as 1 and 2, the pair (1, 7) ends as MoveTo=2 on row 1.
    std::vector<std::pair<std::int64_t, std::int64_t>> moveTo;  // new id, old MoveTo
    // Each Workgroups section replaces the table, so ids noted from an earlier one no longer name
    // its rows.
    workgroupIds.clear();
    const auto fill = [&](const CvpRecord& rec) {
        ins.Value("LastFilter").SetInt(Mapped(pass.run->filters, FieldInt(rec, "LASTFILTER", 0, 0)));
        ins.Value("MoveTo").SetInt(0);
    };
    const auto stored = [&](const CvpRecord& rec, std::int64_t id) {
        const std::int64_t old = FieldInt(rec, "WORKGROUPID", 0, 0);
        // 0 means no id in the file, so it is not mapped. A MoveTo of 0 needs no update either, as
        // fill has already stored that value.
        if (old != 0)
            workgroupIds[old] = id;
        if (const std::int64_t to = FieldInt(rec, "MOVETO", 0, 0); to != 0)
            moveTo.emplace_back(id, to);
    };
    ReadTableRecords(pass, in, ins, {.kind = {true, {}}, .what = "workgroup", .fill = fill, .stored = stored});
    if (!pass.apply)
        return;
    Query q(*pass.conn);
    q.SQL.Add("update workgroups set MoveTo=:MoveTo where WorkGroupID=:ID");
    for (const auto& [id, old] : moveTo) {
        // A target that the section didn't contain maps to 0, which leaves the workgroup without
        // one.
        q.ParamByName("MoveTo").SetInt(Mapped(workgroupIds, old));
        q.ParamByName("ID").SetInt(id);
        q.ExecSQL();
    }
}

// Only spaces and tabs count as blank: "" and "  " become "0", while " 12" is returned unchanged,
// its space included. The caller stores these values as text, so nothing here checks that they are
// numbers.
std::string ZeroIfBlank(std::string s) {
    if (s.find_first_not_of(" \t") == std::string::npos)
        return "0";
    return s;
}

void ReadWorkGrpDtl(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from workgrpdtl");
    const Refs refs = LoadRefs(pass, true);
    std::vector<ColumnRule> cols = {{"LastUpdate", ColKind::Date, "now", "0"},
                                 {"LastMessageID", ColKind::Text},
                                 {"HideShow", ColKind::Text},
                                 {"LastNewHeader", ColKind::Date, "", ""}};
    for (const char* c : {"MessageCount", "LastSortOrder", "Deleted", "SubjCol", "PartsCol", "LinesCol", "SizeCol",
                          "DateCol", "ExpiryCol", "FromCol", "AutoExpire", "AutoExpDelete", "MsgIDCol",
                          "GetNewAutoSelect", "ScoreCol"})
        cols.push_back({c, ColKind::Int, "0", "0"});
    RecordInserter ins(pass, "workgrpdtl", cols,
                       {"WorkgroupID", "NewsGroupID", "MessageLow", "MessageHigh", "LastHeader", "Expiry", "LastFilter"});
    // Workgroup and newsgroup carry over from record to record, each on its own: a record that
    // gives only NEWSGROUPID belongs to the workgroup named last. A name that is given but unknown
    // sets the id to 0 and does not keep the earlier one.
    std::int64_t wg = 0, ng = 0;
    std::string lastWg, lastNg;
    const auto fill = [&](const CvpRecord& rec) {
        if (const CvpField* f = rec.Get("WORKGROUPID")) {
            const std::string name = FieldText(*f);
            if (name != lastWg) {
                lastWg = name;
                wg = refs.Workgroup(name);
            }
        }
        if (const CvpField* f = rec.Get("NEWSGROUPID")) {
            const std::string name = FieldText(*f);
            if (name != lastNg) {
                lastNg = name;
                ng = refs.Newsgroup(name);
            }
        }
        ins.Value("WorkgroupID").SetInt(wg);
        ins.Value("NewsGroupID").SetInt(ng);
        ins.Value("MessageLow").SetString(ZeroIfBlank(Value(rec, "MESSAGELOW")));
        ins.Value("MessageHigh").SetString(ZeroIfBlank(Value(rec, "MESSAGEHIGH")));
        ins.Value("LastHeader").SetString(ZeroIfBlank(Value(rec, "LASTHEADER")));
        // A missing or unreadable expiry counts as 0. Large values are capped, so 12000 is stored
        // as 9999; there is no lower bound, and a negative value passes through.
        double expiry = 0;
        if (const CvpField* f = rec.Get("EXPIRY"))
            expiry = ParseCvpFloat(f->value).value_or(0);
        ins.Value("Expiry").SetFloat(std::min(expiry, 9999.0));
        ins.Value("LastFilter").SetInt(Mapped(pass.run->filters, FieldInt(rec, "LASTFILTER", 0, 0)));
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {true, {}}, .what = "workgroup detail", .store = RowStore::Batch, .fill = fill});
}

void ReadTrackMsgs(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from trackmsgs");
    RecordInserter ins(pass, "trackmsgs",
                       {{"MessageID", ColKind::Text},
                        {"DeleteDate", ColKind::Date, "now", "0"},
                        {"OfInterest", ColKind::Int, "0", "0"}});
    // Replaces what the Text rule put into MessageID, so it depends on fill running after the
    // column rules. With a missing or null field the rule's value stays.
    const auto fill = [&](const CvpRecord& rec) {
        // Message-IDs are bytes from the wire, not typed text.
        if (const CvpField* f = rec.Get("MESSAGEID"); f && !f->nullMarker)
            ins.Value("MessageID").SetString(f->value);
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {true, {}}, .what = "tracked message", .store = RowStore::Skippable, .fill = fill});
}

void ReadSchedules(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from schedule");
    const Refs refs = LoadRefs(pass, false);
    std::vector<ColumnRule> cols = {{"EventType", ColKind::Text},
                                 {"LastRun", ColKind::Date, "now", "0"},
                                 {"NextRun", ColKind::Date, "now", "0"},
                                 {"Priority", ColKind::Int, "0", "5"}};
    for (const char* c : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "StartTime",
                          "Disabled", "Repeat", "StopTime", "RecInterval"})
        cols.push_back({c, ColKind::Int, "0", "0"});
    RecordInserter ins(pass, "schedule", cols, {"WorkgroupID", "FilterID"});
    // Holds the workgroup named last, for records that have no WORKGROUPID line. The filter is not
    // carried over in this way: it starts from 0 for each record.
    std::int64_t wg = 0;
    std::string lastWg;
    const auto fill = [&](const CvpRecord& rec) {
        if (const CvpField* f = rec.Get("WORKGROUPID")) {
            const std::string name = FieldText(*f);
            if (name != lastWg) {
                lastWg = name;
                wg = refs.Workgroup(name);
            }
        }
        ins.Value("WorkgroupID").SetInt(wg);
        std::int64_t filter = 0;
        if (const CvpField* f = rec.Get("FILTERID"); f && !f->nullMarker)
            filter = Refs::In(refs.filters, FieldText(*f));
        ins.Value("FilterID").SetInt(filter);
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {false, {}}, .what = "schedule", .store = RowStore::Skippable, .fill = fill});
}

// Needs no references of its own, but its rows must be stored before AutoFilterDtl and WGAutomate
// are read, since both find their rule by FilterName.
void ReadAutoFilters(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from autofilters");
    RecordInserter ins(pass, "autofilters", {{"FilterName", ColKind::Text}});
    ReadTableRecords(pass, in, ins, {.kind = {false, {}}, .what = "AutoFilters", .store = RowStore::Skippable});
}

void ReadAutoFilterDtl(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from autofilterdtl");
    const Refs refs = LoadRefs(pass, false);
    RecordInserter ins(pass, "autofilterdtl",
                       {{"Sequence", ColKind::Int, "0", "0"},
                        {"FilterJoin", ColKind::TextNullEmpty},
                        {"FilterField", ColKind::TextNullEmpty},
                        {"FilterOp", ColKind::Text},
                        {"FilterValue", ColKind::TextNullEmpty}},
                       {"FilterID"});
    // A null operator is stored as "=", in place of what the column rule gave; a missing one keeps
    // the rule's value. A detail whose rule name is unknown gets FilterID 0.
    const auto fill = [&](const CvpRecord& rec) {
        if (const CvpField* f = rec.Get("FILTEROP"); f && f->nullMarker)
            ins.Value("FilterOp").SetString("=");
        ins.Value("FilterID").SetInt(Refs::In(refs.autofilters, Value(rec, "FILTERID")));
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {false, {}}, .what = "AutoFilterDtl", .store = RowStore::Skippable, .fill = fill});
}

void ReadWGAutomate(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from wgautomate");
    const Refs refs = LoadRefs(pass, true);
    std::vector<ColumnRule> cols = {{"Priority", ColKind::Int, "5", "0"},
                                 {"SaveDir", ColKind::PathNullSql},
                                 {"ExpDate", ColKind::Date, "", ""},
                                 {"LastMatchDate", ColKind::Date, "", ""}};
    for (const char* c : {"AutoQueue", "Trash", "MarkInteresting", "Disabled", "QueueAsHold", "MarkKeep", "MarkRead",
                          "SetScore", "ScoreValue", "IgnoreBranch", "Expires", "LastMatchCount"})
        cols.push_back({c, ColKind::Int, "0", "0"});
    RecordInserter ins(pass, "wgautomate", cols, {"WorkgroupID", "NewsgroupID", "FilterID", "FolderID"});
    // Missing, null and empty all mean no reference and give 0 without a lookup. This matches the
    // export, which writes a null cell when the id has no row. Unlike in ReadWorkGrpDtl, nothing
    // carries over from the record before.
    auto ref = [](const CvpRecord& rec, const char* upper, auto&& lookup) -> std::int64_t {
        const CvpField* f = rec.Get(upper);
        if (!f || f->nullMarker || f->value.empty())
            return 0;
        return lookup(FieldText(*f));
    };
    const auto fill = [&](const CvpRecord& rec) {
        ins.Value("WorkgroupID").SetInt(refs.Workgroup(Value(rec, "WORKGROUPID")));
        ins.Value("NewsgroupID").SetInt(ref(rec, "NEWSGROUPID", [&](const std::string& v) { return refs.Newsgroup(v); }));
        ins.Value("FilterID").SetInt(
            ref(rec, "FILTERID", [&](const std::string& v) { return Refs::In(refs.autofilters, v); }));
        // Folders are rows of the workgroups table, told apart by IsFolder, so a folder's name is
        // looked up among the workgroups.
        ins.Value("FolderID").SetInt(ref(rec, "FOLDERID", [&](const std::string& v) { return refs.Workgroup(v); }));
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {false, {}}, .what = "WGAutomate", .store = RowStore::Skippable, .fill = fill});
}

void ReadKillFilters(ImportPass& pass, CvpReader& in) {
    ExecIfApply(pass, "delete from killfilter");
    const Refs refs = LoadRefs(pass, true);
    RecordInserter ins(pass, "killfilter", {{"Subject", ColKind::TextNullEmpty}, {"Author", ColKind::TextNullEmpty}},
                       {"WorkgroupID", "NewsgroupID"});
    // The file's FILTERID is not used, as it is this table's own key and no other section refers
    // to it. An absent newsgroup has to skip the lookup: an empty text would otherwise be searched
    // as group "" of server 0.
    const auto fill = [&](const CvpRecord& rec) {
        ins.Value("WorkgroupID").SetInt(refs.Workgroup(Value(rec, "WORKGROUPID")));
        const CvpField* ng = rec.Get("NEWSGROUPID");
        ins.Value("NewsgroupID").SetInt(ng && !ng->nullMarker && !ng->value.empty() ? refs.Newsgroup(FieldText(*ng)) : 0);
    };
    ReadTableRecords(pass, in, ins,
                     {.kind = {false, {}}, .what = "Kill Filter", .store = RowStore::Skippable, .fill = fill});
}

}  // namespace

// A server name may itself hold a colon, so each prefix that ends at one is tried, shortest first.
// With a server "news:119", the text "news:119:alt.test" fails at "news", then matches and leaves
// "alt.test". If no prefix is a known server, the first colon divides the text. Without a colon
// the whole text is the server and the group is empty.
std::pair<std::string, std::string> SplitServerGroup(const std::string& value, const Ids& servers) {
    const auto first = value.find(':');
    if (first == std::string::npos)
        return {value, {}};
    for (auto pos = first; pos != std::string::npos; pos = value.find(':', pos + 1))
        if (servers.count(value.substr(0, pos)))
            return {value.substr(0, pos), value.substr(pos + 1)};
    return {value.substr(0, first), value.substr(first + 1)};
}

void ExportGroupsFile(Connection& conn, CvpWriter& out) {
    // The name maps are read once, before the first section, and the substitutes below capture
    // them by reference. They must outlive each section call.
    const Names servers = LoadNames(conn, "servers", "ServerID", "ServerName");
    const Names workgroups = LoadNames(conn, "workgroups", "WorkGroupID", "Description");
    const Names filters = LoadNames(conn, "filters", "FilterID", "FilterName");
    const Names autofilters = LoadNames(conn, "autofilters", "FilterID", "FilterName");
    const auto newsgroups = LoadNewsgroups(conn);

    // For references whose absence the import reads back as "none": a lost name becomes a null
    // cell and not an empty text.
    auto orNull = [](const std::optional<std::string>& s) { return s ? Text(*s) : Null(); };
    // server ":" group; nullopt when the newsgroup is gone.
    auto groupName = [&](std::int64_t id) -> std::optional<std::string> {
        auto it = newsgroups.find(id);
        if (it == newsgroups.end())
            return std::nullopt;
        // A group whose server is gone keeps its name after a bare colon, as in ":alt.test". On
        // import this splits into server "" and the group, which then finds server id 0.
        return Lookup(servers, it->second.server).value_or("") + ":" + it->second.name;
    };

    // The substitute is asked with a column name and the row; a cell it returns replaces the
    // column's own value, and nullopt leaves that value as it is. Column names are compared in
    // upper case.
    auto section = [&](const char* open, const char* close, const char* table, const char* order, bool blocks,
                       const char* message, ExportSubstitute sub) {
        StepProgress("*", message, 0);
        ExportTableSection(conn, out, {open, close, table, order, blocks, std::move(sub)});
    };
    section("Servers", "Servers", "servers", "ServerID", true, "Servers...",
            [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                // The server's own id is written as its name, the same text by which the
                // Newsgroups section refers to it.
                if (col != "SERVERID")
                    return std::nullopt;
                const ExportCell* name = row.Get("SERVERNAME");
                return name ? *name : Text("");
            });
    section("Newsgroups", "Newsgroups", "newsgroups", "NewsgroupID", true, "Newsgroups...",
            [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                if (col != "SERVERID")
                    return std::nullopt;
                return Text(Lookup(servers, row.Id("SERVERID")).value_or(""));
            });
    section("Workgroups", "Workgroups", "workgroups", "WorkGroupID", true, "Workgroups...", {});
    // The opening and closing names differ here. ImportGroupsFile knows the section by
    // "WorkrpDtl", so a change to the opening name has to be made there as well.
    section("WorkrpDtl", "WorkgrpDtl", "workgrpdtl", "WorkgroupID, NewsGroupID", true, "Workgroup Details...",
            [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                if (col == "WORKGROUPID")
                    return Text(Lookup(workgroups, row.Id(col)).value_or(""));
                // A lost newsgroup is written as ":" and not as null, because the import takes
                // this field as server and group; the colon splits into two empty names.
                if (col == "NEWSGROUPID")
                    return Text(groupName(row.Id(col)).value_or(":"));
                return std::nullopt;
            });
    section("TrackMsgs", "TrackMsgs", "trackmsgs", "MessageID", true, "TrackMsgs...", {});
    section("Schedules", "Schedules", "schedule", "EventID", true, "Schedules...",
            [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                if (col == "WORKGROUPID")
                    return orNull(Lookup(workgroups, row.Id(col)));
                // FILTERID is written as a name from filters only for "Delete With Filters"
                // events. For other event types the column keeps its own value.
                if (col == "FILTERID") {
                    const ExportCell* type = row.Get("EVENTTYPE");
                    if (type && !type->null && type->text == "Delete With Filters")
                        return orNull(Lookup(filters, row.Id(col)));
                }
                return std::nullopt;
            });
    section("AutoFilters", "AutoFilters", "autofilters", "FilterID", false, "Automation Rules...", {});
    section("AutoFilterDtl", "AutoFilterDtl", "autofilterdtl", "FilterID, Sequence", true, "Automation Rules...",
            [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                if (col == "FILTERID")
                    return orNull(Lookup(autofilters, row.Id(col)));
                if (col == "WORKGROUPID")
                    return orNull(Lookup(workgroups, row.Id(col)));
                return std::nullopt;
            });
    // Shared by WGAutomate and KillFilter. References to rows that are gone become null, and
    // FOLDERID is looked up among the workgroups like WORKGROUPID.
    auto ruleRefs = [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
        if (col == "FILTERID")
            return orNull(Lookup(autofilters, row.Id(col)));
        if (col == "WORKGROUPID" || col == "FOLDERID")
            return orNull(Lookup(workgroups, row.Id(col)));
        if (col == "NEWSGROUPID")
            return orNull(groupName(row.Id(col)));
        return std::nullopt;
    };
    section("WGAutomate", "WGAutomate", "wgautomate", "RecordID", true, "Automation Rules...", ruleRefs);
    // FILTERID has to be held back from ruleRefs, which would take the key for an automation rule:
    // kill filter 3 would be written with the name of autofilter 3.
    section("KillFilter", "KillFilter", "killfilter", "FilterID", false, "Kill Filters...",
            [&](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
                if (col == "FILTERID")
                    return std::nullopt;  // the table's own key
                return ruleRefs(col, row);
            });
}

// Hands each section to its reader by the section's opening name. The workgroup state is kept here
// so that it outlasts a single call of ReadWorkgroups, which tells its first run from later ones
// by firstWorkgroups.
void ImportGroupsFile(ImportPass& pass, CvpReader& in) {
    bool firstWorkgroups = true;
    std::unordered_map<std::int64_t, std::int64_t> workgroupIds;
    RunSectionLoop(in, {
        {"Servers", 11, [&] { ReadServers(pass, in); }},
        {"Newsgroups", 22, [&] { ReadNewsgroups(pass, in); }},
        {"Workgroups", 33, [&] { ReadWorkgroups(pass, in, firstWorkgroups, workgroupIds); }},
        {"WorkrpDtl", 44, [&] { ReadWorkGrpDtl(pass, in); }},
        {"TrackMsgs", 55, [&] { ReadTrackMsgs(pass, in); }},
        {"Schedules", 66, [&] { ReadSchedules(pass, in); }},
        {"AutoFilters", 77, [&] { ReadAutoFilters(pass, in); }},
        {"AutoFilterDtl", 89, [&] { ReadAutoFilterDtl(pass, in); }},
        {"WGAutomate", 100, [&] { ReadWGAutomate(pass, in); }},
        {"KillFilter", 100, [&] { ReadKillFilters(pass, in); }},
    });
    // Runs after the last section, so the ids are those of the workgroups finally stored. It is
    // the counterpart of dropParts: with imported workgroups 1 and 2, createParts gains 0, 1 and
    // 2. A file without a Workgroups section leaves firstWorkgroups true, and neither set is
    // touched here.
    if (pass.apply && !firstWorkgroups) {
        pass.createParts.insert(0);
        ForEachRow(*pass.conn, "select WorkGroupID from workgroups where IsFolder=0",
                   [&](const Query& q) { pass.createParts.insert(static_cast<int>(q.Fields(0).AsInteger())); });
    }
}

}  // namespace cvp
