#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "messages/commands/CommandEnv.h"
#include "messages/commands/MergeSaveDialogs.h"

namespace cvp {

// The totals of a message's part rows after a merge: the parts present in
// sequence (a number seen twice, or below 1, adds nothing), and the gaps
// before the highest number present.
struct PartTotals {
    std::int64_t Lines = 0;
    std::int64_t Bytes = 0;
    int Gaps = 0;
};
// `parts`: (Part, LineCount, ByteCount) in Part order.
struct PartLine {
    std::int64_t Part = 0;
    std::int64_t Lines = 0;
    std::int64_t Bytes = 0;
};
PartTotals CountMergedParts(const std::vector<PartLine>& parts);

// "Merge Partial Message Sets": the selected incomplete headers become the
// lowest selected one. The sources' parts, stored bodies (body files are
// moved to the survivor's names; a part whose file cannot move is marked
// not fetched) and jobs go to the survivor; their headers, message texts
// and attachment rows go. One transaction; the list is reloaded.
void MergeMessages(CommandEnv& env);

// "Join Single Parts": the selected messages become the parts 1..n of the
// first one in the order the user sets. Everything stored of them goes
// (bodies, texts, attachment rows, jobs); every part is to be fetched again.
void JoinParts(CommandEnv& env, MergeSaveDialogs& dialogs);

}  // namespace cvp
