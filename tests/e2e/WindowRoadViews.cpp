/*
 * Lets end-to-end tests read and drive a message view through a plain QWidget pointer. Each helper
 * first resolves that pointer to the FrmMessages it is or contains, then reaches the list, table
 * or preview through it. A missing view yields null, false or an empty result, not a failed
 * assertion.
 */
#include "WindowRoadViews.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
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
    // Empty text can mean no view, no pane or a blank preview; callers can't tell which.
    return m && m->Pane() ? m->Pane()->edtMessagePane->toPlainText().toStdString() : std::string();
}

void DoubleClickPreview(QWidget* view) {
    // The click goes to the viewport because that child widget receives a text browser's mouse
    // events.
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
        // Dummy rows keep their place, so indexes in the result match the list, but their
        // reference and saved flag are not filled in.
        if (!r.Dummy) {
            r.MessageRef = std::string(rows.MessageRef(i));
            r.Saved = rows.Flags(i)[sfSaved] == '1';
        }
        out.push_back(std::move(r));
    }
    return out;
}

bool ShowsLoadedGroup(QWidget* view, int workgroupID, int newsgroupID) {
    auto* m = As(view);
    if (!m)
        return false;
    // Matching IDs alone are not enough, since a load may still be running for that group.
    const MessageListController& list = m->List();
    return !list.LoadRunning() && list.CurrentWorkgroupID == workgroupID && list.CurrentNewsgroupID == newsgroupID;
}

bool SelectAllWhenSettled(QWidget* view, int quietMs, int timeoutMs) {
    QTableView* table = MessagesTable(view);
    QAbstractItemModel* model = MessagesModel(view);
    if (!table || !model)
        return false;
    QElapsedTimer sinceChange, overall;
    sinceChange.start();
    overall.start();
    // Each model change restarts the quiet period: with quietMs 300, a reset at 250 ms delays
    // selection until at least 550 ms.
    const auto changed = [&] { sinceChange.restart(); };
    const QMetaObject::Connection links[] = {
        QObject::connect(model, &QAbstractItemModel::modelReset, changed),
        QObject::connect(model, &QAbstractItemModel::layoutChanged, changed),
        QObject::connect(model, &QAbstractItemModel::rowsInserted, changed),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, changed)};
    bool selected = false;
    while (overall.elapsed() < timeoutMs) {
        QTest::qWait(50);
        if (sinceChange.elapsed() < quietMs || model->rowCount() == 0)
            continue;
        table->setFocus();
        table->setCurrentIndex(model->index(0, 0));
        table->selectAll();
        QTest::qWait(100);
        // A change during the 100 ms wait restarts the clock and fails this test, so the loop
        // tries again.
        selected = sinceChange.elapsed() >= 100 &&
                   table->selectionModel()->selectedRows().size() == model->rowCount();
        if (selected)
            break;
    }
    // The lambda refers to a local timer, so the connections must end before this function
    // returns.
    for (const QMetaObject::Connection& c : links)
        QObject::disconnect(c);
    return selected;
}

}  // namespace cvp::test
