// Home and End in every kind of list the windows use (a table, a tree, a
// plain list), offscreen, with more rows than fit and more columns than fit:
// they go to the first or last row, select it and show it, with Ctrl too;
// Shift extends the selection; the list never scrolls sideways.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/ListKeys.h"

namespace cvp {
namespace {

constexpr int kRows = 200;
constexpr int kColumns = 30;

// One list of each kind, filled with kRows rows of kColumns columns (a plain
// list has one), wider and taller than its window.
struct ListUnderTest {
    std::unique_ptr<QAbstractItemView> view;
    bool extended = true;  // several rows can be selected
    // The row of an index, counted as the list shows its rows.
    std::function<int(const QModelIndex&)> rowOf;
    // The index of a row so counted, in column `column`.
    std::function<QModelIndex(int row, int column)> at;
};

ListUnderTest Table() {
    auto* view = new ListKeys<QTableView>;
    auto* model = new QStandardItemModel(kRows, kColumns, view);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            model->setItem(r, c, new QStandardItem(QString("r%1 c%2").arg(r).arg(c)));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListUnderTest l;
    l.view.reset(view);
    l.rowOf = [](const QModelIndex& i) { return i.row(); };
    l.at = [model](int row, int column) { return model->index(row, column); };
    return l;
}

// A tree whose last row has rows of its own, open to view: they are the
// last rows a user can reach.
ListUnderTest Tree() {
    auto* view = new ListKeys<QTreeWidget>;
    view->setColumnCount(kColumns);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int r = 0; r < kRows - 3; ++r) {
        auto* item = new QTreeWidgetItem(view);
        for (int c = 0; c < kColumns; ++c)
            item->setText(c, QString("r%1 c%2").arg(r).arg(c));
    }
    QTreeWidgetItem* last = view->topLevelItem(kRows - 4);
    for (int k = 0; k < 3; ++k)
        new QTreeWidgetItem(last, {QString("child %1").arg(k)});
    last->setExpanded(true);
    for (int c = 0; c < kColumns; ++c)
        view->setColumnWidth(c, 120);
    ListUnderTest l;
    l.view.reset(view);
    l.rowOf = [](const QModelIndex& i) { return i.parent().isValid() ? kRows - 3 + i.row() : i.row(); };
    l.at = [view, last](int row, int column) {
        return view->indexFromItem(row < kRows - 3 ? view->topLevelItem(row) : last->child(row - (kRows - 3)), column);
    };
    return l;
}

ListUnderTest List() {
    auto* view = new ListKeys<QListView>;
    auto* model = new QStandardItemModel(kRows, 1, view);
    for (int r = 0; r < kRows; ++r)
        model->setItem(r, 0, new QStandardItem(QString("row %1").arg(r)));
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    ListUnderTest l;
    l.view.reset(view);
    l.extended = false;
    l.rowOf = [](const QModelIndex& i) { return i.row(); };
    l.at = [model](int row, int) { return model->index(row, 0); };
    return l;
}

TEST(ListKeys, HomeAndEndSelectTheFirstOrLastRowAndShowIt) {
    const struct {
        const char* name;
        std::function<ListUnderTest()> make;
    } lists[] = {{"table", Table}, {"tree", Tree}, {"list", List}};
    const struct {
        const char* name;
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;  // in a list of several selected rows
        int shown;
    } cases[] = {
        {"Home", 120, Qt::Key_Home, Qt::NoModifier, {0}, 0},
        {"End", 120, Qt::Key_End, Qt::NoModifier, {kRows - 1}, kRows - 1},
        {"Ctrl+Home", 130, Qt::Key_Home, Qt::ControlModifier, {0}, 0},
        {"Ctrl+End", 10, Qt::Key_End, Qt::ControlModifier, {kRows - 1}, kRows - 1},
        {"Shift+End", kRows - 3, Qt::Key_End, Qt::ShiftModifier, {kRows - 3, kRows - 2, kRows - 1}, kRows - 1},
        {"Shift+Home", 2, Qt::Key_Home, Qt::ShiftModifier, {0, 1, 2}, 0},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        ListUnderTest list = l.make();
        QAbstractItemView* view = list.view.get();
        view->resize(360, 240);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The user clicked a row in the second column, the list
            // scrolled to its start.
            view->horizontalScrollBar()->setValue(0);
            view->scrollTo(list.at(c.from, 1));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              view->visualRect(list.at(c.from, 1)).center());
            ASSERT_EQ(list.rowOf(view->currentIndex()), c.from);
            ASSERT_EQ(view->horizontalScrollBar()->value(), 0);
            QTest::keyClick(view, c.key, c.modifiers);
            std::vector<int> selected;
            for (const QModelIndex& i : view->selectionModel()->selectedIndexes())
                selected.push_back(list.rowOf(i));
            std::sort(selected.begin(), selected.end());
            selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
            EXPECT_EQ(selected, list.extended ? c.selected : std::vector<int>{c.shown});
            const QModelIndex current = view->currentIndex();
            EXPECT_EQ(list.rowOf(current), c.shown);
            // The row is in view; the list did not scroll sideways.
            EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(current)));
            EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
            if (list.extended) {
                EXPECT_EQ(current.column(), 1);
            }
        }
    }
}

// Rows the list hides are passed over, and an empty list keeps its place.
TEST(ListKeys, HiddenRowsArePassedOver) {
    ListUnderTest list = Table();
    auto* view = static_cast<QTableView*>(list.view.get());
    view->resize(360, 240);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    for (int r : {0, 1, kRows - 1})
        view->setRowHidden(r, true);
    view->setCurrentIndex(list.at(50, 0));
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->currentIndex().row(), 2);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->currentIndex().row(), kRows - 2);

    view->model()->removeRows(0, kRows);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_FALSE(view->currentIndex().isValid());
}

}  // namespace
}  // namespace cvp
