#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/db/Connection.h"

// The queue statistics: per news server the bytes, jobs, held jobs and jobs
// in error that the table `queue` holds for it, and their totals.

namespace cvp {

struct QueueInfoRow {
    std::string ServerName;
    std::int64_t Bytes = 0;
    std::int64_t Jobs = 0;
    std::int64_t Held = 0;
    std::int64_t Errors = 0;
};

// By server name. The embedded database lists only servers that exist; the
// server engines also list jobs of a deleted server, under an empty name.
std::vector<QueueInfoRow> LoadQueueInfo(Connection& gui);
QueueInfoRow QueueInfoTotals(const std::vector<QueueInfoRow>& rows);
// Megabytes with two decimals ("3.00").
std::string QueuedMBText(std::int64_t bytes);

}  // namespace cvp
