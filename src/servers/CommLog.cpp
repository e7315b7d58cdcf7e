#include "servers/CommLog.h"

#include <algorithm>

#include "core/base/FileUtils.h"
#include "core/db/Query.h"
#include "servers/ServerSql.h"

namespace cvp {

int CommLogPercent(std::int64_t index, std::int64_t count) {
    if (count <= 0 || index >= count)
        return 100;
    return static_cast<int>(std::max<std::int64_t>(0, index) * 100 / count);
}

std::vector<TCommLogRow> LoadCommLog(Connection& gui, int serverId, const std::function<void(int)>& step) {
    std::int64_t count = 0;
    {
        Query c(gui);
        c.SQL.Add("select count(*) as LCount from commlog");
        c.SQL.Add("where ServerID=:ServerID");
        c.ParamByName("ServerID").SetInt(serverId);
        c.Open();
        count = c.Eof() ? 0 : c.Fields(0).AsInteger();
        c.Close();
    }
    const int cap = static_cast<int>(kMaxCommLogRows);
    count = std::min<std::int64_t>(count, cap);
    std::vector<TCommLogRow> rows;
    Query q(gui);
    // Newest first, so that a log longer than the cap keeps its end.
    q.SQL.Add(SelectTop(gui.EngineKind(), cap) + "EventDate, EventText from commlog");
    q.SQL.Add("where ServerID=:ServerID");
    q.SQL.Add("order by EventDate desc, EventText desc");
    q.SQL.Add(LimitRows(gui.EngineKind(), cap));
    q.ParamByName("ServerID").SetInt(serverId);
    for (q.Open(); !q.Eof() && rows.size() < kMaxCommLogRows; q.Next()) {
        TCommLogRow r;
        r.EventDate = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsDateTime();
        r.EventText = q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString();
        rows.push_back(std::move(r));
        if (step)
            step(CommLogPercent(static_cast<std::int64_t>(rows.size()), count));
    }
    q.Close();
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::string CommLogLine(const std::string& dateText, const std::string& eventText) {
    return "[" + dateText + "] " + eventText + "\r\n";
}

std::string ProposedLogFileName(const std::string& serverName) {
    std::string name = CleanFileName(serverName);
    return (name.empty() ? std::string("Server") : name) + ".log";
}

bool SaveCommLog(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& lines,
                 const std::function<void(int)>& step) {
    const auto n = static_cast<std::int64_t>(lines.size());
    return WriteWholeFile(file, [&](const WholeFilePut& put) {
        std::int64_t i = 0;
        for (const auto& [date, text] : lines) {
            if (step)
                step(CommLogPercent(++i, n));
            if (!put(CommLogLine(date, text)))
                return;
        }
    });
}

}  // namespace cvp
