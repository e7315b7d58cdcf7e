#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

class Query;

// One download request, a row of queuedata.
struct QueueRequest {
    std::string MessageID;
    int Priority = 5;
    std::string Subject;
    bool OnHold = false;
    std::string SaveDir;  // empty: none (NULL)
    bool SourceOnly = false, AutoSave = false;
    int PPSetID = 0;
};

// Writes download requests several rows a statement, in the order added:
// thousands of requests cost a few dozen statements (and round trips to a
// server) instead of one each. Nothing is written before Finish(), which
// belongs inside the caller's transaction.
class QueueRequestWriter {
public:
    struct Options {
        // A request for a Message-ID the queue holds already is left out
        // (that key conflict alone; any other failure still throws).
        // Otherwise it fails the statement.
        bool SkipQueued = false;
        // SourceOnly and AutoSave are written; otherwise they keep the
        // column's default.
        bool FlagColumns = true;
    };
    QueueRequestWriter(Connection& conn, Options options);
    ~QueueRequestWriter();
    QueueRequestWriter(const QueueRequestWriter&) = delete;
    QueueRequestWriter& operator=(const QueueRequestWriter&) = delete;

    void Add(QueueRequest request) { requests_.push_back(std::move(request)); }
    std::size_t Pending() const { return requests_.size(); }
    // Writes the requests gathered and forgets them.
    void Finish();

    // Multi-row statement sizes, largest first, ending in 1 (eight
    // parameters a row stay under every engine's limit).
    static constexpr std::array<std::size_t, 5> kBatches = {256, 64, 16, 4, 1};

private:
    Query& Batch(std::size_t slot);
    void WriteOneByOne();

    std::string Sql(std::size_t rows, bool skipQueued) const;
    void BindRow(Query& q, std::size_t& k, const QueueRequest& r) const;

    Connection& conn_;
    Options options_;
    std::vector<QueueRequest> requests_;
    std::unique_ptr<Query> batches_[kBatches.size()];
};

}  // namespace cvp
