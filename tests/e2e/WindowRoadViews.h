#pragma once
// What the window road reads of the message list window.
#include <string>
#include <vector>

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace cvp::test {

struct ListRow {
    std::string MessageRef;
    bool Dummy = false;
    unsigned Level = 0;
    bool Saved = false;
};

// The FrmMessages view's model, table and preview text; null / "" when the
// widget is not that view.
QAbstractItemModel* MessagesModel(QWidget* view);
QTableView* MessagesTable(QWidget* view);
std::string PreviewText(QWidget* view);
// A double click on the preview pane (it fetches a body not yet retrieved).
void DoubleClickPreview(QWidget* view);
// The list's rows in their order.
std::vector<ListRow> MessageRows(QWidget* view);
// Whether the view shows that subscription's list with no load running
// (a count alone can match the list it is replacing).
bool ShowsLoadedGroup(QWidget* view, int workgroupID, int newsgroupID);
// Focuses the list and selects every row once the model has stayed
// unchanged for quietMs: a reload that lands after the selection (the end
// of a header download refreshes the open list) would empty it, and a
// command key then acts on nothing. True when every row is selected.
bool SelectAllWhenSettled(QWidget* view, int quietMs = 500, int timeoutMs = 20000);

}  // namespace cvp::test
