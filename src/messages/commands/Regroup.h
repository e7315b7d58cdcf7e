#pragma once
#include <cstdint>
#include <optional>

#include "core/db/WidePageCache.h"
#include "messages/ListNeighbours.h"
#include "messages/commands/CommandEnv.h"

namespace cvp {

// The workgroup "&Regroup Articles" works on: the navigator's focused node
// (a workgroup, or the workgroup above a subscription or a server's
// subscription), else the list's open workgroup. nullopt for the Trash,
// Saved Items and its folders, Imported Messages, or nothing open.
std::optional<int> RegroupWorkgroupID(const std::optional<NavigatorNode>& focused, const MessageListController& list);

struct RegroupCounts {
    std::int64_t Rows = 0;     // live headers read
    std::int64_t Grouped = 0;  // headers that now carry a key (replies excluded)
};

// The pass: recomputes the article-group key of every live top-level
// header of the workgroup with its grouping settings, in (Sender,
// ThreadSubject) order; replies keep their References. Steps the progress
// window (never when the count is 0). The caller holds the transaction.
RegroupCounts RegroupArticles(Connection& gui, int workgroupID, const Settings& options);

// While it lives, the embedded database keeps a whole workgroup's header
// pages in memory (256 MiB) and sorts in memory; the previous settings come
// back at its end. Made outside any transaction. Other engines: nothing.
class RegroupTuning {
public:
    explicit RegroupTuning(Connection& gui) : cache_(gui, 256 * 1024) {}

private:
    WidePageCache cache_;
};

// The command: chooses the workgroup (or refuses with "Cannot regroup
// articles"), runs the pass in one transaction under the progress window,
// then reloads the list.
void RegroupCommand(CommandEnv& env);

}  // namespace cvp
