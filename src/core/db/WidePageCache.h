#pragma once
#include <cstdint>

#include "core/db/Connection.h"

namespace cvp {

// While it lives, an embedded-database connection keeps up to `kib` KiB of
// pages in memory and its temporary structures (sorts, statement journals)
// in memory too; the connection's own settings come back at its end, which
// also gives the pages beyond the old size back. For one large piece of
// work: a write that changes rows spread over a whole table dirties nearly
// every page of it, and with the default cache (2 MiB) SQLite spills them
// into the log one by one while the statements still run. Made outside any
// transaction (SQLite refuses a temp_store change inside one); other engines
// and a connection in a transaction: nothing.
class WidePageCache {
public:
    WidePageCache(Connection& conn, std::int64_t kib);
    ~WidePageCache();
    WidePageCache(const WidePageCache&) = delete;
    WidePageCache& operator=(const WidePageCache&) = delete;

    bool Active() const { return tuned_; }

private:
    Connection& conn_;
    bool tuned_ = false;
    std::int64_t cacheSize_ = 0;
    std::int64_t tempStore_ = 0;
};

}  // namespace cvp
