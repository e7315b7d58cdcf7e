// The Trash window offscreen on a seeded database: filters, code texts,
// row colours and bold, sorting and header clicks, the restore and purge
// commands with their dialogs, the kill-filter explanation, Esc in a load,
// the list read when the view is shown.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "PurgeDb.h"
#include "core/base/ColourRules.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/ui/Drawing.h"
#include "maintenance/ui/FrmTrash.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

namespace cvp {
namespace {

// Cancels (Esc) after a number of steps of a load.
struct CountingProgress final : ProgressSink {
    int cancelAfter = -1;
    int steps = 0;
    std::vector<std::string> headers;
    void Show(const std::string& h, const std::string&, bool) override {
        headers.push_back(h);
        steps = 0;
    }
    bool Step(const std::string& h, const std::string&, int) override {
        if (h != "*")
            headers.push_back(h);
        return cancelAfter < 0 || ++steps < cancelAfter;
    }
    void Close() override {}
};

class TrashWindowTest : public test::PurgeDbTest {
protected:
    void SetUp() override {
        test::PurgeDbTest::SetUp();
        if (HasFatalFailure())
            return;
        SetProgressSink(progress);
        SetPrompter(prompter);
        Exec("insert into newsgroups (NewsgroupID, ServerID, Groupname) values (10, 1, 'alt.test')");
        Exec("insert into newsgroups (NewsgroupID, ServerID, Groupname) values (11, 1, 'alt.other')");
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (1, 10)");
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (1, 11)");
        Exec("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values (7, 0, 0, '*', '')");
        //   key   subject          sender  wg ng  how id complete retrieved date
        Row("z", "Re: Zebra", "zed@x", 1, 10, "K", 7, 1, 1, 46005);
        Row("a", "re: apple", "ann@x", 1, 11, "K", 0, 0, 0, 46003);
        Row("m", "[x] Mango", "Mo <m@x>", 2, 20, "E", 0, 1, 0, 46004);
        Row("n", "nzb import", "nzb", 0, 0, "D", 0, 0, 1, 46001);
        Row("q", "100% _odd_", "q@x", 3, 30, "A", 4, 1, 1, 46002);
        Entry("z", kPurgeArticle, 1);  // approved
        Entry("a", kPurgeHeader, 0);
        Entry("m", kPurgeHeader, 0);
        TrashHost host;
        host.Gui = [this]() -> Connection& { return *conn; };
        host.RunCommand = [this](const QString& c) {
            commands.push_back(c);
            return true;
        };
        host.HasCommand = [this](const QString& c) { return c == "mnuMainKillFilters" && killFiltersExist; };
        host.LoadWorkgroups = [this] { ++navigatorLoads; };
        host.WakeDeleteThread = [this] { ++wakes; };
        host.BodiesAsFiles = [] { return false; };
        host.BodiesPath = [this] { return bodies.string(); };
        window = std::make_unique<TFrmTrash>(host);
        window->resize(1100, 420);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        SetProgressSink(nullptr);
        SetPrompter(nullptr);
        test::PurgeDbTest::TearDown();
    }
    void Row(const std::string& key, const std::string& subject, const std::string& sender, int wg, int ng,
             const std::string& how, int id, int complete, int retrieved, double date) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("IsDeleted, HowDeleted, DeleteID, Complete, Retrieved, MsgDate)");
        q.SQL.Add("values (:K, 's', :A, :S, :W, :N, 1, :H, :I, :C, :R, :Date)");
        q.ParamByName("K").SetString(key);
        q.ParamByName("A").SetString(sender);
        q.ParamByName("S").SetString(subject);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("H").SetString(how);
        q.ParamByName("I").SetInt(id);
        q.ParamByName("C").SetInt(complete);
        q.ParamByName("R").SetInt(retrieved);
        q.ParamByName("Date").SetDateTime(date);
        q.ExecSQL();
    }
    // The listed keys in list order.
    std::string Listed() {
        std::string out;
        for (const auto& r : window->Model()->Rows())
            out += (out.empty() ? "" : " ") + std::string(r.MessageRef());
        return out;
    }
    void Select(const std::vector<int>& rows) {
        window->List()->clearSelection();
        for (int r : rows)
            window->List()->selectionModel()->select(window->Model()->index(r, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    int RowOf(const std::string& key) {
        const auto& rows = window->Model()->Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].MessageRef() == key)
                return static_cast<int>(i);
        return -1;
    }
    QImage Shot(const char* name) {
        QApplication::processEvents();
        QImage img = window->grab().toImage();
        img.save(QString("/tmp/cvp_trash_%1.png").arg(name));
        return img;
    }

    std::shared_ptr<CountingProgress> progress = std::make_shared<CountingProgress>();
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::unique_ptr<TFrmTrash> window;
    std::vector<QString> commands;
    bool killFiltersExist = true;
    int navigatorLoads = 0, wakes = 0;
};

// The list shows what the Trash holds as soon as the view is shown, without
// Refresh; shown again it reads the Trash again only when messages went
// into it or left it meanwhile.
TEST_P(TrashWindowTest, TheViewShowsTheTrashWhenItIsShown) {
    auto loads = [&] {
        return std::count(progress->headers.begin(), progress->headers.end(), "Loading matching messages...");
    };
    EXPECT_EQ(Listed(), "q a n m z");  // shown once by the set-up, never refreshed
    EXPECT_EQ(loads(), 1);
    const struct {
        const char* what;
        std::function<void()> meanwhile;
        const char* keys;
        long readings;
    } cases[] = {
        {"nothing changed", [] {}, "q a n m z", 1},
        {"a message deleted", [&] { Row("b", "banana", "b@x", 1, 10, "M", 0, 1, 1, 46006); }, "q a b n m z", 2},
        {"a message restored", [&] { Exec("update wgheaders set IsDeleted=0 where MessageRef='a'"); }, "q b n m z", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->hide();
        c.meanwhile();
        window->show();
        QApplication::processEvents();
        EXPECT_EQ(Listed(), c.keys);
        EXPECT_EQ(loads(), c.readings);
    }
}

TEST_P(TrashWindowTest, FilterControlsFindTheirRows) {
    ASSERT_EQ(window->cmbWorkgroup->count(), 5);  // Any, wg1..wg3, Imported
    EXPECT_EQ(window->cmbWorkgroup->itemText(4), "Imported Messages (NZB)");
    struct Case {
        const char* what;
        std::function<void()> set;
        const char* keys;  // sorted by subject
    } cases[] = {
        {"nothing", [] {}, "q a n m z"},
        {"workgroup 1", [&] { window->cmbWorkgroup->setCurrentIndex(1); }, "a z"},
        {"newsgroup alt.other",
         [&] {
             window->cmbWorkgroup->setCurrentIndex(1);
             ASSERT_EQ(window->cmbNewsgroup->count(), 3);
             window->cmbNewsgroup->setCurrentIndex(1);  // alt.other sorts first
         },
         "a"},
        {"imported", [&] { window->cmbWorkgroup->setCurrentIndex(4); }, "n"},
        {"subject with %", [&] { window->edtSubject->setText("0% _"); }, "q"},
        {"author", [&] { window->edtAuthor->setText("MO"); }, "m"},
        {"how: kill filter", [&] { window->cmbHowDeleted->setCurrentIndex(5); }, "a z"},
        {"how: automation", [&] { window->cmbHowDeleted->setCurrentIndex(3); }, "q"},
        {"only complete", [&] { window->chkComplete->setChecked(true); }, "q m z"},
        {"only retrieved", [&] { window->chkRetrieved->setChecked(true); }, "q n z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->FormShow();
        window->edtSubject->clear();
        window->edtAuthor->clear();
        window->cmbHowDeleted->setCurrentIndex(0);
        window->chkComplete->setChecked(false);
        window->chkRetrieved->setChecked(false);
        c.set();
        window->LoadTrash();
        EXPECT_EQ(Listed(), c.keys);
        if (std::string(c.what) == "imported") {
            EXPECT_EQ(window->cmbNewsgroup->count(), 1);
        }
    }
}

TEST_P(TrashWindowTest, RowsShowCodeTextsColoursAndBold) {
    window->LoadTrash();
    auto text = [&](const std::string& key, int col) {
        return window->Model()->index(RowOf(key), col).data().toString().toStdString();
    };
    EXPECT_EQ(text("z", TrashModel::HowDeleted), "Kill Filter");
    EXPECT_EQ(window->Model()->Rows()[RowOf("z")].Code, "K:7");
    EXPECT_EQ(window->Model()->Rows()[RowOf("q")].Code, "A:4");
    EXPECT_EQ(text("m", TrashModel::HowDeleted), "Auto-Delete after Expired");
    EXPECT_EQ(text("z", TrashModel::MsgFlags), "11");
    EXPECT_EQ(text("a", TrashModel::MsgFlags), "00");
    EXPECT_TRUE(window->List()->isColumnHidden(TrashModel::MsgID));
    EXPECT_EQ(window->List()->columnWidth(TrashModel::Subject), 425);
    EXPECT_EQ(window->List()->columnWidth(TrashModel::HowDeleted), 300);
    window->List()->clearSelection();
    const QImage img = Shot("rows");
    auto colourAt = [&](const std::string& key) {
        const QRect r = window->List()->visualRect(window->Model()->index(RowOf(key), TrashModel::Date));
        const QPoint p = window->List()->viewport()->mapTo(window.get(), r.topLeft() + QPoint(r.width() - 4, 3));
        return img.pixelColor(p);
    };
    EXPECT_EQ(colourAt("z"), QColor(198, 245, 175));  // complete
    EXPECT_EQ(colourAt("a"), QColor(255, 166, 180));  // incomplete
    // Bold for retrieved rows: the same subject draws wider.
    EXPECT_TRUE(window->Model()->index(RowOf("z"), 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(window->Model()->index(RowOf("a"), 0).data(Qt::FontRole).value<QFont>().bold());
}

// A selected row stands out on the light green and pink rows as every
// list's selection does, in each highlight style, focused or not, in the
// colours the settings give (a system colour's code, the defaults, resolved
// on the palette as every list resolves it): the row as one sees it, the
// median of its pixels, and the line behind the middle of its text stand at
// least 3:1 apart from the unselected rows' colours (before, the default
// glass differed from them only by a fade over the row's upper lines), the
// style keeps its shape (the glass and the gradient still change from top
// to bottom, the flat fill is solid), and its text reads on it.
TEST_P(TrashWindowTest, ASelectedRowStandsOutInEachHighlightStyle) {
    window->LoadTrash();
    const auto saved = CurrentSettings();
    // The program's own defaults, not what an earlier test published (a
    // bare Settings has black for every colour).
    const Settings defaults = DefaultSettings();
    const std::pair<std::uint8_t, const char*> styles[] = {{lhsFlat, "flat"},
                                                           {lhsGlass, "glass"},
                                                           {lhsGradient, "gradient"}};
    const struct {
        const char* name;
        ColourValue selected, background;
    } colours[] = {{"the defaults", defaults.WGHLBackColor, defaults.WGBackground},
                   {"plain", 0x00804020, 0x00FFFFFF},
                   {"system colours", kSysHighlight, kSysWindow},
                   {"a light selection", 0x00F0CDA7, 0x00FFFFFF}};
    const ColourValue green = 0x00AFF5C6, pink = 0x00B4A6FF;
    QTableView* list = window->List();
    const QPoint origin = list->viewport()->mapTo(window.get(), QPoint(0, 0));
    const auto pixel = [&](const QImage& img, QPoint inViewport) {
        return FromQColor(QColor(img.pixel(origin + inViewport)));
    };
    // Lighter or darker: the contrast against black grows with lightness.
    const auto lighter = [](ColourValue a, ColourValue b) { return ContrastRatio(a, 0) < ContrastRatio(b, 0); };
    for (const auto& k : colours) {
        SCOPED_TRACE(k.name);
        for (const auto& [style, name] : styles) {
            SCOPED_TRACE(name);
            auto s = std::make_shared<Settings>(defaults);
            s->ListHighlightStyle = style;
            s->WGHLBackColor = k.selected;
            s->WGBackground = k.background;
            PublishSettings(s);
            for (const std::string key : {"a", "z"}) {  // pink and green when not selected
                for (const bool focused : {true, false}) {
                    SCOPED_TRACE(key + (focused ? ", focused" : ", not focused"));
                    list->setFocus();
                    Select({RowOf(key)});
                    if (!focused)
                        window->edtSubject->setFocus();
                    ASSERT_EQ(list->hasFocus(), focused);
                    const QImage img = Shot(name);
                    // Every pixel of the row, its texts' too, across the list.
                    const QRect first = list->visualRect(window->Model()->index(RowOf(key), TrashModel::Subject));
                    const QRect date = list->visualRect(window->Model()->index(RowOf(key), TrashModel::Date));
                    std::map<ColourValue, int> counts;
                    int pixels = 0;
                    for (int y = first.top(); y <= first.bottom(); ++y)
                        for (int x = 0; x < list->viewport()->width(); ++x, ++pixels)
                            ++counts[pixel(img, QPoint(x, y))];
                    std::vector<std::pair<ColourValue, int>> byLightness(counts.begin(), counts.end());
                    std::sort(byLightness.begin(), byLightness.end(),
                              [&](const auto& a, const auto& b) { return lighter(a.first, b.first); });
                    ColourValue median = 0;
                    for (int seen = 0; const auto& [c, n] : byLightness)
                        if ((seen += n) > pixels / 2) {
                            median = c;
                            break;
                        }
                    // Behind the middle of the text: the end of the Date cell, beyond its text.
                    const ColourValue middle = pixel(img, QPoint(date.right() - 4, date.center().y()));
                    for (const ColourValue other : {green, pink}) {
                        EXPECT_GE(ContrastRatio(median, other), 3.0)
                            << std::hex << "median " << median << " on " << other;
                        EXPECT_GE(ContrastRatio(middle, other), 3.0)
                            << std::hex << "middle " << middle << " on " << other;
                    }
                    // The style's shape.
                    const ColourValue top = pixel(img, QPoint(date.right() - 4, date.top() + 1));
                    if (style == lhsFlat) {
                        EXPECT_EQ(top, middle) << "a solid fill";
                    } else {
                        EXPECT_NE(top, middle) << "a fill that changes from top to bottom";
                    }
                    // The subject reads on the fill: its strokes' pixels
                    // against the fill behind them.
                    double text = 1;
                    for (int y = first.top() + 2; y < first.bottom() - 1; ++y)
                        for (int x = first.left() + 2; x < first.right() - 6; ++x)
                            text = std::max(text, ContrastRatio(pixel(img, QPoint(x, y)),
                                                                pixel(img, QPoint(first.right() - 2, y))));
                    EXPECT_GE(text, kReadableContrast);
                    // The unselected rows keep their colours.
                    const QRect other = list->visualRect(window->Model()->index(RowOf(key == "a" ? "z" : "a"), 0));
                    EXPECT_EQ(pixel(img, QPoint(other.right() - 4, other.top() + 3)), key == "a" ? green : pink);
                }
            }
        }
    }
    PublishSettings(saved);
}

// A selected row is painted within its row: when the selection moves down
// the list by the keys, and the list repaints only the rows that changed,
// every other row shows its own colour on each of its lines, with the grid
// lines and without them, in each highlight style. What the window shows is
// read from the screen, not drawn again for the test.
TEST_P(TrashWindowTest, TheRowsKeepTheirOwnLinesAsTheSelectionMoves) {
    window->LoadTrash();
    ASSERT_EQ(Listed(), "q a n m z");
    const auto saved = CurrentSettings();
    const Settings defaults = DefaultSettings();
    const ColourValue green = 0x00AFF5C6, pink = 0x00B4A6FF;
    const std::vector<ColourValue> own = {green, pink, pink, green, green};  // q a n m z
    QTableView* list = window->List();
    // On a display the screen holds the window once it is exposed, and the
    // keys reach the list once the window manager made it active.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const bool grid : {false, true}) {
        for (const std::uint8_t style : {lhsFlat, lhsGlass, lhsGradient}) {
            SCOPED_TRACE(std::string(grid ? "grid lines, " : "") + "style " + std::to_string(style));
            auto s = std::make_shared<Settings>(defaults);
            s->ListHighlightStyle = style;
            PublishSettings(s);
            list->setShowGrid(grid);
            list->setFocus();
            list->setCurrentIndex(window->Model()->index(0, TrashModel::Subject));
            list->viewport()->repaint();
            // Down the list one row at a time; each step repaints the row
            // left and the row reached.
            for (int row = 1; row < static_cast<int>(own.size()); ++row) {
                QTest::keyClick(list, Qt::Key_Down);
                QApplication::processEvents();
                ASSERT_EQ(list->currentIndex().row(), row);
                const QImage screen = list->screen()->grabWindow(window->winId()).toImage();
                const QPoint origin = list->viewport()->mapTo(window.get(), QPoint(0, 0));
                for (int r = 0; r < static_cast<int>(own.size()); ++r) {
                    const QRect cell = list->visualRect(window->Model()->index(r, TrashModel::Date));
                    // Right of the date's text, on every line of the row.
                    const int x = origin.x() + cell.right() - 3;
                    for (int y = cell.top(); y <= cell.bottom(); ++y) {
                        const ColourValue seen = FromQColor(QColor(screen.pixel(x, origin.y() + y)));
                        if (r == row)
                            EXPECT_TRUE(seen != green && seen != pink)
                                << "selected row " << r << ", line " << y - cell.top() << ": " << std::hex << seen;
                        else
                            EXPECT_EQ(seen, own[static_cast<std::size_t>(r)])
                                << "row " << r << ", line " << y - cell.top() << ", selection on row " << row;
                    }
                }
            }
        }
    }
    list->setShowGrid(true);
    PublishSettings(saved);
}

TEST_P(TrashWindowTest, SortsAndHeaderClicks) {
    window->LoadTrash();
    EXPECT_EQ(Listed(), "q a n m z");  // 100% _odd_, apple, nzb import, x] mango, zebra
    auto click = [&](int section) {
        window->List()->horizontalHeader()->sectionClicked(section);
        return Listed();
    };
    EXPECT_EQ(click(0), "z m n a q");  // the same column: reversed
    EXPECT_EQ(click(TrashModel::Date), "n q a m z");  // another: ascending
    EXPECT_EQ(click(TrashModel::Date), "z m a q n");
    EXPECT_EQ(click(TrashModel::Author), "a m n q z");
    EXPECT_EQ(click(TrashModel::HowDeleted), "n m q a z");
    EXPECT_TRUE(window->SortDescending() == false);
    click(TrashModel::HowDeleted);
    EXPECT_TRUE(window->SortDescending());
    // Showing again: combos and sort column reset, direction and rows kept.
    window->cmbWorkgroup->setCurrentIndex(2);
    const std::string before = Listed();
    window->FormShow();
    EXPECT_EQ(window->cmbWorkgroup->currentIndex(), 0);
    EXPECT_EQ(window->SortColumn(), 0);
    EXPECT_TRUE(window->SortDescending());
    EXPECT_EQ(Listed(), before);
    window->LoadTrash();
    EXPECT_EQ(Listed(), "z m n a q");
    Shot("sorted");
}

TEST_P(TrashWindowTest, RestoreAndPurgeCommands) {
    window->LoadTrash();
    // Nothing selected: a notice, no write.
    window->List()->clearSelection();
    window->UpdateButtons();
    EXPECT_FALSE(window->tbtnRestoreSelected->isEnabled());
    EXPECT_TRUE(window->tbtnRestoreAllMessages->isEnabled());
    window->RestoreSelected();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "No messages are selected");
    EXPECT_EQ(prompter->shown[0].content, "You have not selected any messages to restore...");
    // z is approved (stays), a waiting, n without entry (restored).
    Select({RowOf("z"), RowOf("a"), RowOf("n")});
    EXPECT_TRUE(window->tbtnRestoreSelected->isEnabled());
    window->RestoreSelected();
    EXPECT_EQ(Listed(), "q m z");
    EXPECT_EQ(State("a"), "0/-");
    EXPECT_EQ(State("n"), "0/-");
    EXPECT_EQ(State("z"), "1/1");
    EXPECT_EQ(navigatorLoads, 1);
    EXPECT_EQ(wakes, 1);
    EXPECT_NE(std::find(progress->headers.begin(), progress->headers.end(), "Updating Workgroups..."),
              progress->headers.end());
    // Purge selected: no question, gone at once with its entry.
    const auto dialogs = prompter->shown.size();
    Select({RowOf("m")});
    window->PurgeSelected();
    EXPECT_EQ(prompter->shown.size(), dialogs);
    EXPECT_EQ(Listed(), "q z");
    EXPECT_EQ(State("m"), "-/-");
    EXPECT_EQ(navigatorLoads, 1);
    // Restore all: No writes nothing; Yes restores the approved one too.
    prompter->answers = {{kResultNo}, {kResultYes}};
    window->RestoreAllMessages();
    EXPECT_EQ(prompter->shown.back().instruction, "Restore ALL messages from the Trash?");
    EXPECT_EQ(Listed(), "q z");
    window->RestoreAllMessages();
    EXPECT_EQ(Listed(), "");
    EXPECT_EQ(State("z"), "0/-");
    EXPECT_EQ(Count("purgedata"), 0);
    window->UpdateButtons();
    EXPECT_FALSE(window->mnuSelectAll->isEnabled());
    // The tools hand over to the main window's commands.
    window->tbtnBackgroundPurge->trigger();
    window->tbtnPowerPurge->trigger();
    window->tbtnPPSettings->trigger();
    EXPECT_EQ(commands, (std::vector<QString>{"PurgeDeletedMessages1", "mnuPowerPurge", "mnuPowerPurgeSettings"}));
    Shot("restored");
}

TEST_P(TrashWindowTest, HowDeletedExplanations) {
    window->LoadTrash();
    struct Case {
        const char* key;
        bool filters;
        const char* instruction;
        const char* content;
        bool editButton;
    } cases[] = {
        {"z", true, "Message was deleted using a Kill Filter", "Author: [Any]\rSubject: <undefined>", true},
        {"a", true, "Message was deleted using a Kill Filter", "", true},
        {"a", false, "Message was deleted using a Kill Filter", "", false},
        {"m", true, "Message was deleted because it has expired", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        killFiltersExist = c.filters;
        prompter->shown.clear();
        prompter->answers = {{c.editButton ? 100 : kResultOK}};
        commands.clear();
        // A left click in the How Deleted cell.
        const QRect r = window->List()->visualRect(window->Model()->index(RowOf(c.key), TrashModel::HowDeleted));
        QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, c.instruction);
        if (c.content) {
            EXPECT_EQ(prompter->shown[0].content, c.content);
        }
        EXPECT_EQ(prompter->shown[0].buttons.size(), c.editButton ? 1u : 0u);
        if (c.editButton) {
            EXPECT_EQ(prompter->shown[0].buttons[0].caption, "&Edit Filters");
            EXPECT_EQ(commands, (std::vector<QString>{"mnuMainKillFilters"}));
        }
    }
    // Automation rows have no explanation; other columns do nothing.
    prompter->shown.clear();
    const QRect auto_ = window->List()->visualRect(window->Model()->index(RowOf("q"), TrashModel::HowDeleted));
    QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {}, auto_.center());
    const QRect subject = window->List()->visualRect(window->Model()->index(RowOf("z"), TrashModel::Subject));
    QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {}, subject.center());
    QApplication::processEvents();
    EXPECT_TRUE(prompter->shown.empty());
}

TEST_P(TrashWindowTest, EscDuringALoadKeepsTheRowsRead) {
    for (int i = 0; i < 40; ++i)
        Row("x" + std::to_string(i), "bulk " + std::to_string(100 - i), "b", 1, 10, "M", 0, 1, 0, 46000 + i);
    progress->cancelAfter = 10;
    window->LoadTrash();
    EXPECT_EQ(window->Model()->rowCount(), 10);
    progress->cancelAfter = -1;
    window->LoadTrash();
    EXPECT_EQ(window->Model()->rowCount(), 45);
    EXPECT_EQ(progress->headers.front(), "Loading matching messages...");
    EXPECT_NE(std::find(progress->headers.begin(), progress->headers.end(), "Unloading messages..."),
              progress->headers.end());
}

INSTANTIATE_TEST_SUITE_P(Engines, TrashWindowTest,
                         ::testing::Values(test::PurgeEngine{Engine::ADS, true}, test::PurgeEngine{Engine::MySQL, true}),
                         test::PurgeEngineName);

}  // namespace
}  // namespace cvp
