#include "core/db/WidePageCache.h"

#include <string>

#include "core/db/Query.h"

namespace cvp {

namespace {

std::int64_t PragmaValue(Connection& conn, const std::string& name) {
    Query q(conn);
    q.SQL.Add("PRAGMA " + name);
    q.Open();
    const std::int64_t v = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return v;
}

}  // namespace

WidePageCache::WidePageCache(Connection& conn, std::int64_t kib) : conn_(conn) {
    if (conn.EngineKind() != Engine::ADS || conn.InTransaction() || !conn.Connected())
        return;
    try {
        cacheSize_ = PragmaValue(conn, "cache_size");
        tempStore_ = PragmaValue(conn, "temp_store");
        // Negative sizes are KiB, positive ones pages: a larger setting stays.
        const bool wider = cacheSize_ < 0 ? -cacheSize_ < kib : cacheSize_ * 4 < kib;
        conn.ExecRaw("PRAGMA cache_size=" + std::to_string(wider ? -kib : cacheSize_));
        conn.ExecRaw("PRAGMA temp_store=MEMORY");
        tuned_ = true;
    } catch (const std::exception&) {
        // Only speed depends on it.
    }
}

WidePageCache::~WidePageCache() {
    if (!tuned_)
        return;
    try {
        conn_.ExecRaw("PRAGMA cache_size=" + std::to_string(cacheSize_));
        if (!conn_.InTransaction())
            conn_.ExecRaw("PRAGMA temp_store=" + std::to_string(tempStore_));
    } catch (const std::exception&) {
    }
}

}  // namespace cvp
