#include "WindowRoadViews.h"

#include <QTest>
#include <QTextBrowser>

#include "engine/StatusFlags.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessageListModel.h"
#include "messages/ui/MessagePane.h"

namespace cvp::test {

namespace {
// The view itself, or the view inside the page that holds it.
FrmMessages* As(QWidget* view) {
    if (!view)
        return nullptr;
    if (auto* m = qobject_cast<FrmMessages*>(view))
        return m;
    return view->findChild<FrmMessages*>();
}
}  // namespace

QAbstractItemModel* MessagesModel(QWidget* view) {
    auto* m = As(view);
    return m ? m->Model() : nullptr;
}

QTableView* MessagesTable(QWidget* view) {
    auto* m = As(view);
    return m ? m->tvMessages : nullptr;
}

std::string PreviewText(QWidget* view) {
    auto* m = As(view);
    return m && m->Pane() ? m->Pane()->edtMessagePane->toPlainText().toStdString() : std::string();
}

void DoubleClickPreview(QWidget* view) {
    if (auto* m = As(view); m && m->Pane())
        QTest::mouseDClick(m->Pane()->edtMessagePane->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
}

std::vector<ListRow> MessageRows(QWidget* view) {
    std::vector<ListRow> out;
    auto* m = As(view);
    if (!m)
        return out;
    const MessageList& rows = m->List().Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ListRow r;
        r.Dummy = rows.IsDummy(i);
        r.Level = rows.Level(i);
        if (!r.Dummy) {
            r.MessageRef = std::string(rows.MessageRef(i));
            r.Saved = rows.Flags(i)[sfSaved] == '1';
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace cvp::test
