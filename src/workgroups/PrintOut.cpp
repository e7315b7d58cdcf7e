/*
 * Reads the navigator tree for printing: PrintRootOf climbs from the selection to its root, and
 * GroupReport turns the nodes below such a root into lines of column texts.
 */
#include "workgroups/PrintOut.h"

#include "core/db/Query.h"

namespace cvp {

TGroupReport GroupReport(const TNavTree& tree, int root) {
    TGroupReport r;
    r.Workgroup = tree.At(root).Text;
    // Display order puts the whole subtree directly after its root, so the next level 0 node ends
    // the report.
    for (int i = root + 1; i < tree.Count() && tree.At(i).Level > 0; ++i) {
        const TNavNode& n = tree.At(i);
        if (n.Aggregated)
            continue;
        r.Lines.push_back({n.Text, n.Columns[kColServer], n.Columns[kColLastUpdate], n.Columns[kColExpiry],
                           n.Columns[kColMsgCount]});
    }
    return r;
}

std::pair<TPrintSelection, int> PrintRootOf(const TNavTree& tree) {
    if (tree.Selected < 0 || tree.Selected >= tree.Count())
        return {TPrintSelection::NothingSelected, -1};
    int root = tree.Selected;
    while (tree.At(root).Parent >= 0)
        root = tree.At(root).Parent;
    // Tested on the root, so a folder below Saved Items is refused as well.
    if (tree.At(root).NodeTag == SavedItemsNodeTag)
        return {TPrintSelection::NothingToPrint, -1};
    return {TPrintSelection::Node, root};
}

std::vector<int> PrintableWorkgroups(const TNavTree& tree) {
    std::vector<int> out;
    for (int i = 0; i < tree.Count(); ++i)
        if (tree.At(i).Level == 0 && tree.At(i).NodeTag > 0)
            out.push_back(i);
    return out;
}


}  // namespace cvp
