#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/db/Connection.h"
#include "workgroups/Folders.h"
#include "workgroups/NavigatorTree.h"

// The print-out of a workgroup's subscriptions, as the navigator shows them,
// and the workgroup picker's list.

namespace cvp {

// One printed report: the workgroup's name and one line per subscription
// (Newsgroup, Server, Last Update, Expiry, Message Count).
struct TGroupReport {
    std::string Workgroup;
    std::vector<std::array<std::string, 5>> Lines;
};

// The report of the root node `workgroupNode` from the tree's texts: every
// node after it up to the next root, except aggregated groups (their
// children, one per server, give the lines).
TGroupReport GroupReport(const TNavTree& tree, int workgroupNode);

// "&Selected Workgroup": the root node whose report is printed for the
// selected node (itself, its parent or its grandparent); -1 when nothing is
// selected or the selection is Saved Items or a folder (nothing to print).
enum class TPrintSelection { Node, NothingSelected, NothingToPrint };
std::pair<TPrintSelection, int> PrintRootOf(const TNavTree& tree);

// "&All Workgroups": every root with a workgroup's tag, in tree order.
std::vector<int> PrintableWorkgroups(const TNavTree& tree);

// The workgroup picker: every workgroup (no folder) by name.

}  // namespace cvp
