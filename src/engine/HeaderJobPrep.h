#pragma once
// Header-job preparation on the scheduler's side: the missing articles a
// new-headers job retries, the forgetting of them by full and catch-up
// requests, and the automatic-expiry flags of the job.
#include <string>
#include <vector>

#include "core/text/UInt64Lib.h"

namespace cvp {

class TThreadManager;
class TWorkerThread;

// Sorted runs of missing article numbers, one line each: "first-last" for
// two or more consecutive numbers, the number alone otherwise. The numbers
// may come in any order and repeated; 0 is no article and is left out.
std::vector<std::string> FoldMissingRuns(std::vector<UInt64> numbers);

// Forgets the group's missing articles.
void ClearMissingHeaders(TThreadManager& tm, int newsgroupId);
// Fills the worker's MissingRanges from the group's missing articles (when
// the setting MissingHeaders is on), then drops every entry older than two
// days.
void LoadMissingRanges(TThreadManager& tm, TWorkerThread& worker);

}  // namespace cvp
