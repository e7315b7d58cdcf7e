/*
 * Builds the status text of the database line by line: first what the ini file says about the
 * connection, then a row count per table. Counting needs a live connection of the same engine the
 * ini file names; otherwise the text ends after the connection lines. A table that cannot be read
 * becomes a line of its own instead of an error, so one damaged table does not hide the others.
 * PartsWorkgroupIDs also serves the embedded maintenance loop, which needs the same list of parts
 * tables.
 */
#include "maintenance/StorageStatus.h"

#include <utility>

#include "core/db/Query.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

// Label and table of the counted tables, in the order shown; the parts
// tables come before "Workgroups (".
const std::vector<std::pair<const char*, const char*>>& CountedTables() {
    static const std::vector<std::pair<const char*, const char*>> tables = {
        {"AttachExec (", "attachexec"},       {"AttachQueue (", "attachqueue"},
        {"AutoFilterDtl (", "autofilterdtl"}, {"AutoFilters (", "autofilters"},
        {"CommLog (", "commlog"},             {"FilterSettings (", "filtersettings"},
        {"Filters (", "filters"},             {"Killfilter (", "killfilter"},
        {"LayoutDtl (", "layoutdtl"},         {"Layouts (", "layouts"},
        {"Logfile (", "logfile"},             {"Missingheaders (", "missingheaders"},
        {"Newsgroups (", "newsgroups"},       {"Outbox (", "outbox"},
        {"PPScripts (", "ppscripts"},         {"PPSetItems (", "ppsetitems"},
        {"PPSetProfiles (", "ppsetprofiles"}, {"PPSets (", "ppsets"},
        {"Profiles (", "profiles"},           {"Purgedata (", "purgedata"},
        {"Queue (", "queue"},                 {"Queuedata (", "queuedata"},
        {"Schedule (", "schedule"},           {"ScoreColors (", "scorecolors"},
        {"Servers (", "servers"},             {"Settings (", "settings"},
        {"Trackmsgs (", "trackmsgs"},         {"WGAttach (", "wgattach"},
        {"WGAutomate (", "wgautomate"},       {"WGBodies (", "wgbodies"},
        {"WGHeaders (", "wgheaders"},         {"WGMessage (", "wgmessage"},
        {"Workgroups (", "workgroups"},       {"Workgrpdtl (", "workgrpdtl"},
    };
    return tables;
}

// Throws when the table is absent or unreadable; countLine below turns that into the damage line.
std::int64_t CountRows(Connection& conn, const std::string& table) {
    Query q(conn, "StorageCount");
    q.SQL.Add("select Count(*) as RecCount from " + table);
    q.Open();
    const std::int64_t n = q.FieldByName("RecCount").AsInteger();
    q.Close();
    return n;
}

}  // namespace

// Lets errors through, as an empty list would look like a database without workgroups. Both
// callers catch them and decide for themselves.
std::vector<int> PartsWorkgroupIDs(Connection& conn) {
    std::vector<int> ids;
    Query q(conn, "PartsWorkgroups");
    q.SQL.Add("select WorkgroupID from workgroups ");
    q.SQL.Add("where IsFolder=0 ");
    q.SQL.Add("order by WorkgroupID");
    for (q.Open(); !q.Eof(); q.Next())
        ids.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    q.Close();
    return ids;
}

std::vector<std::string> StorageStatusLines(const StorageStatusInput& in,
                                            const std::function<void(const std::string&)>& line,
                                            const std::function<bool()>& stop) {
    std::vector<std::string> out;
    // Keeps the line and hands it on at once, so the callback sees the same lines in the same
    // order as the returned list.
    auto add = [&](const std::string& text) {
        out.push_back(text);
        if (line)
            line(text);
    };
    // Used without a test, so databaseIni must be set, unlike conn, which may be null.
    const IniFile& ini = *in.databaseIni;
    const std::string engine = ini.ReadString("Connect", "Engine", "ADS");
    add("Engine: " + engine);
    add(kStorageRule);
    if (engine == "ADS") {
        add("Host: (Local)");
        add("Port: (n/a)");
    } else if (engine == "MySQL") {
        add("Host: " + ini.ReadString("Connect", "Host", "Localhost"));
        add("Port: " + ini.ReadString("Connect", "Port", "3306"));
        add("Catalog: " + ini.ReadString("Connect", "Catalog", "corvane"));
    } else {
        add("Server: " + ini.ReadString("Connect", "Server", ""));
        add("Catalog: " + ini.ReadString("Connect", "Catalog", ""));
    }
    add(kStorageRule);

    // Counts come only from the engine that runs, and only when it is the
    // one the file names (the same comparison, letter case included).
    if (!in.conn || in.running == Engine::None || engine != EngineText(in.running))
        return out;
    // Closes the parenthesis that each label opens: "Queue (" becomes "Queue (corrupted!)", or
    // "Queue (12 records)" when the count succeeds.
    const std::string broken = in.running == Engine::MySQL ? "corruption detected)" : "corrupted!)";
    auto countLine = [&](const std::string& label, const std::string& table) {
        try {
            add(label + std::to_string(CountRows(*in.conn, table)) + " records)");
        } catch (const std::exception&) {
            add(label + broken);
        }
    };
    for (const auto& [label, table] : CountedTables()) {
        // Asked before each table, so a count already running is finished first; the lines made so
        // far are returned.
        if (stop && stop())
            return out;
        // Made a string because comparing the two character pointers would compare addresses, not
        // text.
        if (std::string(table) == "workgroups") {
            std::vector<int> ids;
            try {
                // Assigned only on success. After a failure the list stays empty, the loop below
                // adds nothing, and the workgroups table still gets its own line.
                ids = PartsWorkgroupIDs(*in.conn);
            } catch (const std::exception&) {
                add("Parts tables (" + broken);
            }
            for (int id : ids) {
                if (stop && stop())
                    return out;
                const std::string parts = PartsTableName(id);
                countLine(parts + " (", parts);
            }
        }
        countLine(label, table);
    }
    return out;
}

}  // namespace cvp
