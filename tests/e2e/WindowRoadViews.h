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

}  // namespace cvp::test
