// Named layouts on both engines, rows checked by SQL, against a recorded
// window: new, overwrite accepted and declined, blanks around names, loads
// of collapsed panes, a detached connections pane, unchanged and bad column
// positions, the redisplays, a failing load and delete.
#include "appearance/Layouts.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "support/SchemaDb.h"

namespace cvp {
namespace {

// A main window that records what the layout does to it.
class RecordedWindow final : public LayoutSurface {
public:
    struct Pane {
        int size = 0;
        bool minimized = false;
        int restore = -1;
    };
    std::map<LayoutPane, Pane> panes{{LayoutPane::NavPane, {250, false}},
                                     {LayoutPane::QueuePane, {480, false}},
                                     {LayoutPane::MsgViewer, {300, false}},
                                     {LayoutPane::ImgViewer, {200, true}}};
    // columns[c] = display position of column c
    std::array<int, kLayoutColumns> columns{0, 1, 3, 4, 5, 6, 7, 8, 9, 2};
    bool undocked = false;
    int views = 0, moves = 0;
    bool loading = false;
    std::vector<bool> loadingSeen;
    std::vector<std::string> log;
    std::function<void()> onView;

    int PaneSize(LayoutPane p) override { return panes[p].size; }
    bool PaneMinimized(LayoutPane p) override { return panes[p].minimized; }
    void SetPaneMinimized(LayoutPane p, bool m) override {
        log.push_back(std::string(PaneObjectName(p)) + (m ? " min" : " unmin"));
        panes[p].minimized = m;
    }
    void SetPaneSize(LayoutPane p, int s) override {
        log.push_back(std::string(PaneObjectName(p)) + " size " + std::to_string(s));
        panes[p].size = s;
    }
    void SetPaneRestorePos(LayoutPane p, int s) override { panes[p].restore = s; }
    int CollapsedRestoreSize(LayoutPane p) override {
        switch (p) {
            case LayoutPane::NavPane: return 1000 / 4;
            case LayoutPane::QueuePane: return (750 / 3) * 2;
            case LayoutPane::MsgViewer: return 401 / 2;
            case LayoutPane::ImgViewer: return 700 / 3;
        }
        return 0;
    }
    bool ConnectionsUndocked() override { return undocked; }
    int ColumnPosition(int c) override { return columns[static_cast<std::size_t>(c)]; }
    void MoveColumn(int c, int to) override {
        // Take the column out and put it back at `to`: those between shift.
        ++moves;
        const int from = columns[static_cast<std::size_t>(c)];
        for (int& pos : columns) {
            if (from < to && pos > from && pos <= to)
                --pos;
            else if (from > to && pos >= to && pos < from)
                ++pos;
        }
        columns[static_cast<std::size_t>(c)] = to;
    }
    void ViewMessage() override {
        ++views;
        loadingSeen.push_back(loading);
        if (onView)
            onView();
    }
    void SetLayoutLoading(bool on) override { loading = on; }
};

class LayoutsTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from layoutdtl");
        Exec("delete from layouts");
    }
    // The detail rows of a layout as "Object Size Minimized Visible".
    std::vector<std::string> Rows(const std::string& name) {
        return Column(
            "select " +
            std::string(conn->EngineKind() == Engine::MySQL ? "concat(ObjectName,' ',Size,' ',Minimized,' ',Visible)"
                                                             : "ObjectName||' '||Size||' '||Minimized||' '||Visible") +
            " from layoutdtl d join layouts l on l.LayoutID=d.LayoutID where l.LayoutName='" + name +
            "' order by ObjectName");
    }
};

TEST_P(LayoutsTest, SavingWritesFourteenRowsAndOverwriteNeedsTheAnswer) {
    RecordedWindow w;
    EXPECT_EQ(SaveLayout(*conn, "   ", w, [] { return true; }), LayoutSave::EmptyName);
    EXPECT_EQ(Count("layouts"), 0);

    bool asked = false;
    EXPECT_EQ(SaveLayout(*conn, "  Wide view  ", w, [&] { return asked = true; }), LayoutSave::Created);
    EXPECT_FALSE(asked);
    EXPECT_EQ(ListLayouts(*conn), std::vector<std::string>{"Wide view"});
    const std::vector<std::string> created{
        "ImgViewer 200 1 0",   "MsgDateCol 6 0 1",  "MsgExpiresCol 7 0 1", "MsgFromCol 8 0 1", "MsgLinesCol 4 0 1",
        "MsgMsgIDCol 9 0 1",   "MsgPartsCol 3 0 1", "MsgScoreCol 2 0 1",   "MsgSizeCol 5 0 1", "MsgSubjCol 1 0 1",
        "MsgThreadCol 0 0 1",  "MsgViewer 300 0 0", "NavPane 250 0 0",     "QueuePane 480 0 0"};
    EXPECT_EQ(Rows("Wide view"), created);
    const std::string id = One("select LayoutID from layouts");

    // Declined: nothing changes.
    w.panes[LayoutPane::NavPane] = {2, true};
    w.MoveColumn(9, 9);
    EXPECT_EQ(SaveLayout(*conn, "Wide view", w, [] { return false; }), LayoutSave::Declined);
    EXPECT_EQ(Rows("Wide view"), created);

    // Accepted: panes updated in place, columns replaced, the id kept.
    Exec("delete from layoutdtl where ObjectName='QueuePane'");
    EXPECT_EQ(SaveLayout(*conn, "Wide view", w, [] { return true; }), LayoutSave::Overwritten);
    EXPECT_EQ(One("select LayoutID from layouts"), id);
    const std::vector<std::string> rows = Rows("Wide view");
    EXPECT_EQ(rows.size(), 13u);  // the missing pane row stays missing
    EXPECT_EQ(rows.back(), "NavPane 2 1 0");
    EXPECT_EQ(rows[7], "MsgScoreCol 9 0 1");
    EXPECT_EQ(Count("layoutdtl", "ObjectName='MsgScoreCol'"), 1);
}

TEST_P(LayoutsTest, LoadingAppliesPanesThenColumns) {
    RecordedWindow saved;
    saved.panes[LayoutPane::NavPane] = {2, true};
    saved.panes[LayoutPane::ImgViewer] = {180, false};
    saved.columns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(SaveLayout(*conn, "Plain", saved, {}), LayoutSave::Created);

    RecordedWindow w;
    w.undocked = true;
    EXPECT_EQ(LoadLayout(*conn, " Plain ", w), LayoutLoad::Loaded);
    EXPECT_FALSE(w.loading);
    // Collapsed navigator: un-collapsed, sized, collapsed again, restoring to a quarter.
    EXPECT_EQ(std::vector<std::string>(w.log.begin(), w.log.begin() + 3),
              (std::vector<std::string>{"NavPane unmin", "NavPane size 2", "NavPane min"}));
    EXPECT_TRUE(w.panes[LayoutPane::NavPane].minimized);
    EXPECT_EQ(w.panes[LayoutPane::NavPane].restore, 250);
    // The detached connections pane is left alone.
    EXPECT_EQ(w.panes[LayoutPane::QueuePane].size, 480);
    for (const auto& line : w.log)
        EXPECT_EQ(line.find("QueuePane"), std::string::npos) << line;
    // Both viewer panes open: the message is shown twice, while loading.
    EXPECT_EQ(w.views, 2);
    EXPECT_EQ(w.loadingSeen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(w.panes[LayoutPane::ImgViewer].minimized);
    EXPECT_EQ(w.columns, (std::array<int, kLayoutColumns>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // The same positions again: no column moves.
    w.moves = 0;
    EXPECT_EQ(LoadLayout(*conn, "Plain", w), LayoutLoad::Loaded);
    EXPECT_EQ(w.moves, 0);

    // A docked pane is applied.
    w.undocked = false;
    w.panes[LayoutPane::QueuePane].size = 100;
    LoadLayout(*conn, "Plain", w);
    EXPECT_EQ(w.panes[LayoutPane::QueuePane].size, 480);
}

TEST_P(LayoutsTest, BadPositionsAndUnknownNamesChangeNothing) {
    RecordedWindow saved;
    saved.columns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(SaveLayout(*conn, "Odd", saved, {}), LayoutSave::Created);
    // MariaDB's column is unsigned: a negative place cannot be stored there.
    Exec("update layoutdtl set Size=12 where ObjectName='MsgSizeCol'");
    Exec(std::string("update layoutdtl set Size=") + (GetParam() == Engine::MySQL ? "10" : "-1") +
         " where ObjectName='MsgDateCol'");
    RecordedWindow w;
    w.columns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(LoadLayout(*conn, "Odd", w), LayoutLoad::Loaded);
    EXPECT_EQ(w.columns[4], 4);
    EXPECT_EQ(w.columns[5], 5);

    RecordedWindow none;
    EXPECT_EQ(LoadLayout(*conn, "Missing", none), LayoutLoad::NotFound);
    EXPECT_EQ(LoadLayout(*conn, "", none), LayoutLoad::EmptyName);
    EXPECT_TRUE(none.log.empty());
    EXPECT_FALSE(none.loading);
}

TEST_P(LayoutsTest, AFailingLoadClearsTheLoadingFlag) {
    RecordedWindow saved;
    saved.panes[LayoutPane::ImgViewer].minimized = false;
    ASSERT_EQ(SaveLayout(*conn, "Boom", saved, {}), LayoutSave::Created);
    RecordedWindow w;
    w.onView = [] { throw std::runtime_error("database gone"); };
    EXPECT_THROW(LoadLayout(*conn, "Boom", w), std::runtime_error);
    EXPECT_FALSE(w.loading);
}

TEST_P(LayoutsTest, NamesAreBoundValuesCutTo50AndDeleteRemovesEveryRow) {
    RecordedWindow w;
    const std::string odd = "it's \"quoted\"; drop table layouts; --";
    ASSERT_EQ(SaveLayout(*conn, odd, w, {}), LayoutSave::Created);
    ASSERT_EQ(SaveLayout(*conn, std::string(60, 'x'), w, {}), LayoutSave::Created);
    ASSERT_EQ(SaveLayout(*conn, "Alpha", w, {}), LayoutSave::Created);
    EXPECT_EQ(ListLayouts(*conn), (std::vector<std::string>{"Alpha", odd, std::string(50, 'x')}));
    EXPECT_TRUE(FindLayout(*conn, std::string(55, 'x')).has_value());
    EXPECT_EQ(Count("layoutdtl"), 42);
    DeleteLayout(*conn, odd);
    DeleteLayout(*conn, "not there");
    EXPECT_EQ(ListLayouts(*conn), (std::vector<std::string>{"Alpha", std::string(50, 'x')}));
    EXPECT_EQ(Count("layoutdtl"), 28);
}

INSTANTIATE_TEST_SUITE_P(Engines, LayoutsTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
