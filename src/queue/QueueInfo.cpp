/*
 * Sums the table queue by server in one grouped query and turns each group into a QueueInfoRow,
 * read by column position. The query text depends on the engine, while the totals are added up
 * from the loaded rows and need no database.
 */
#include "queue/QueueInfo.h"

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"

namespace cvp {

std::vector<QueueInfoRow> LoadQueueInfo(Connection& gui) {
    const Engine engine = gui.EngineKind();
    Query q(gui);
    // SQL Server sums an int column as int, which fails above 2147483647, so Bytes is widened
    // before the sum.
    q.SQL.Add(engine == Engine::MSSQL
                  ? "select S.ServerName, sum(cast(Q.Bytes as BigInt)) as ByteCount, Count(*) as Counter,"
                  : "select S.ServerName, sum(Q.Bytes) as ByteCount, Count(*) as Counter,");
    q.SQL.Add("sum(Q.OnHold) as OnHold, sum(Q.Error) as ErrCount");
    if (engine == Engine::ADS) {
        q.SQL.Add("from queue as Q");
        q.SQL.Add("inner join servers as S on S.ServerID=Q.ServerID");
    } else {
        q.SQL.Add(engine == Engine::MSSQL ? "from queue as Q with (NOLOCK)" : "from queue as Q");
        q.SQL.Add(engine == Engine::MSSQL ? "left join servers as S with (NOLOCK) on S.ServerID=Q.ServerID"
                                          : "left join servers as S on S.ServerID=Q.ServerID");
    }
    // Grouped by name too: every selected column is grouped (ONLY_FULL_GROUP_BY).
    q.SQL.Add("group by Q.ServerID, S.ServerName");
    q.SQL.Add("order by S.ServerName");
    std::vector<QueueInfoRow> rows;
    // A sum over nothing but NULL values is NULL itself and counts as 0 here.
    auto number = [&](int col) { return q.Fields(col).IsNull() ? 0 : TextToInt64(q.Fields(col).AsView()); };
    for (q.Open(); !q.Eof(); q.Next()) {
        QueueInfoRow r;
        r.ServerName = q.Fields(0).IsNull() ? "" : Trim(q.Fields(0).AsView());
        r.Bytes = number(1);
        r.Jobs = number(2);
        r.Held = number(3);
        r.Errors = number(4);
        rows.push_back(std::move(r));
    }
    q.Close();
    return rows;
}

// An empty list gives a Totals row of zeros.
QueueInfoRow QueueInfoTotals(const std::vector<QueueInfoRow>& rows) {
    QueueInfoRow t;
    t.ServerName = "Totals";
    for (const auto& r : rows) {
        t.Bytes += r.Bytes;
        t.Jobs += r.Jobs;
        t.Held += r.Held;
        t.Errors += r.Errors;
    }
    return t;
}

// Divides by 1024 * 1024: 1572864 bytes give 1.50, written with the user's decimal separator.
std::string QueuedMBText(std::int64_t bytes) {
    return FixedText(static_cast<double>(bytes) / 1048576.0, 15, 2, UserNumberFormat().decimalSeparator);
}

}  // namespace cvp
