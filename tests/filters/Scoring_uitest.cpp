// The scoring windows, offscreen, on SQLite and MariaDB: the kill-filter
// window (texts, sorting, action, edit, delete), the scoring shortcuts
// (menu order, new, edit, delete; the INI read back by Python's
// configparser), the score-colour editor's conflict rules and the size
// dialog's refusals. Pictures go to <temp>/cvp-scoring-shots.
#include <gtest/gtest.h>

#include "messages/commands/CommandTest.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTableWidget>
#include <QTreeWidget>
#include <fstream>

#include "appearance/ScoreColors.h"
#include "core/base/IniFile.h"
#include "core/ui/VirtualKeys.h"
#include "filters/Scores.h"
#include "filters/ui/FilterEdit.h"
#include "filters/ui/FrmKillFilters.h"
#include "filters/ui/ScoreColorDialogs.h"
#include "filters/ui/ScoreDialogs.h"
#include "filters/ui/ScoringUi.h"
#include "messages/MessageCommands.h"
#include "messages/ui/FrmMessages.h"
#include "services/ui/ShellRegistry.h"
#include "settings/DbSettingsStore.h"
#include "settings/SettingsLoader.h"
#include "support/TempDir.h"
#include "support/TitleBar.h"

namespace cvp {
namespace {

using test::EngineName;
using test::FixtureRow;
using test::Strings;

// The folder is made on every call, so any test can take its pictures when run alone; mkpath also
// succeeds where the folder is already there.
QString ShotPath(const char* name) {
    QDir().mkpath(QDir::tempPath() + "/cvp-scoring-shots");
    return QDir::tempPath() + "/cvp-scoring-shots/" + name;
}

class ScoringUiTest : public test::CommandTest {
protected:
    // The base SetUp comes first, since it provides the connection and options used below. Its
    // fatal assertions leave only that function, not this one, which is why HasFatalFailure is
    // asked before anything touches conn.
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        // Tests compare whole columns and plain row counts, so these tables must start empty.
        for (const char* t : {"killfilter", "scorecolors", "trackmsgs", "settings"})
            Exec(std::string("delete from ") + t);
        Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (1, 'Binaries', 0)");
        // Every settings row with its default, as at a first start.
        DbSettingsStore store(*conn);
        auto loaded = LoadSettings(store);
        loaded.Values->BodiesPath = options->BodiesPath;
        PublishSettings(loaded.Values);
        // The range colours live outside the fixture and are set through a free function, so
        // ranges loaded by one test would colour the next; they are cleared here and again in
        // TearDown.
        SetScoreRangeColors(nullptr);
        iniFile = dir / "cvp.ini";
    }
    void TearDown() override {
        SetScoreRangeColors(nullptr);
        CommandTest::TearDown();
    }
    // A 0 for wg or ng means no restriction: the window shows wg 0 as [Global] and ng 0 as [All]
    // or, inside a workgroup, [All in Workgroup]. A "*" for author or subject shows as [Any].
    void AddKill(int id, int wg, int ng, const char* author, const char* subject) {
        Query q(*conn);
        q.SQL.Add("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values (:I,:W,:N,:A,:S)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("A").SetString(author);
        q.ParamByName("S").SetString(subject);
        q.ExecSQL();
    }
    // Reads the cells in display order, top to bottom, so comparing the result also checks the
    // sorting. Each row must have an item in column c, because item() gives null for an empty cell
    // and its text is read at once.
    static Strings GridColumn(QTableWidget* g, int c) {
        Strings out;
        for (int r = 0; r < g->rowCount(); ++r)
            out.push_back(g->item(r, c)->text().toStdString());
        return out;
    }
    std::string SettingRow(const char* name) {
        return One(std::string("select SettingValue from settings where SettingName='") + name + "'");
    }
    // Runs Python's configparser on the INI file: "section/key=value" lines.
    Strings ConfigParser() {
        // Interpolation is off so that a percent sign stays plain text, strict is off so that a
        // repeated key is no error, and optionxform is replaced because configparser otherwise
        // lower-cases the keys. Sections and keys come out in file order, so comparing the lines
        // also checks where a key was written.
        QProcess p;
        p.start("python3", {"-c",
                            "import configparser,sys\n"
                            "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                            "c.optionxform=str\n"
                            "c.read(sys.argv[1],encoding='utf-8')\n"
                            "for s in c.sections():\n"
                            "  for k,v in c.items(s): print(s+'/'+k+'='+v)\n",
                            QString::fromStdString(iniFile.string())});
        EXPECT_TRUE(p.waitForFinished(20000));
        Strings lines;
        for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            lines.push_back(l.toStdString());
        return lines;
    }

    test::TempDir dir;
    std::filesystem::path iniFile;
};

TEST_P(ScoringUiTest, KillFilterWindowShowsSortsAndStoresTheAction) {
    // The names run against the IDs: 11 is alt.zebra and 12 is alt.apple, so a list sorted by
    // NewsgroupID would not pass for one sorted by name.
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 11, 'alt.zebra')");
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 12, 'alt.apple')");
    AddKill(1, 0, 0, "*", "spam");
    AddKill(2, 1, 0, "bob", "*");
    AddKill(3, 1, 11, "alice", "x");
    AddKill(4, 1, 12, "carol", "y");
    // The snapshot says delete, the row says read: showing follows the
    // snapshot and writes nothing.
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->KillFilterAction = "MarkDeleted";
    PublishSettings(s);

    TFrmKillFilters w(*conn);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Corvane Pro - Kill Filters");
    EXPECT_TRUE(w.rbDelete->isChecked());
    EXPECT_EQ(SettingRow("KillFilterAction"), "MarkRead");
    // By author at first, with the mark on "Author Contains".
    EXPECT_EQ(w.OrderBy(), "order by Author, Subject");
    EXPECT_EQ(w.grdKillFilters->horizontalHeader()->sortIndicatorSection(), 2);
    // The order comes from the stored author, where "*" sorts before letters: filter 1 first, then
    // 3 (alice), 2 (bob) and 4 (carol). The other three columns must follow the same order, row by
    // row.
    EXPECT_EQ(GridColumn(w.grdKillFilters, 2), (Strings{"[Any]", "alice", "bob", "carol"}));
    EXPECT_EQ(GridColumn(w.grdKillFilters, 0), (Strings{"[Global]", "Binaries", "Binaries", "Binaries"}));
    EXPECT_EQ(GridColumn(w.grdKillFilters, 1), (Strings{"[All]", "alt.zebra", "[All in Workgroup]", "alt.apple"}));
    EXPECT_EQ(GridColumn(w.grdKillFilters, 3), (Strings{"spam", "x", "[Any]", "y"}));
    w.grab().save(ShotPath("kill-filters.png"));

    // Newsgroup twice: ascending, then descending; then Author ascending.
    w.grdKillFiltersTitleClick(1);
    EXPECT_EQ(w.OrderBy(), "order by GroupName");
    EXPECT_EQ(GridColumn(w.grdKillFilters, 1).back(), "alt.zebra");
    w.grdKillFiltersTitleClick(1);
    EXPECT_EQ(w.OrderBy(), "order by GroupName DESC");
    EXPECT_EQ(GridColumn(w.grdKillFilters, 1).front(), "alt.zebra");
    EXPECT_EQ(w.grdKillFilters->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    w.grdKillFiltersTitleClick(2);
    EXPECT_EQ(w.OrderBy(), "order by Author, Subject");
    w.grdKillFiltersTitleClick(0);
    EXPECT_EQ(w.OrderBy(), "order by Description, Groupname");
    // Only the fixed fields reach the statement.
    EXPECT_EQ(KillFilterOrderBy("FILTERID; drop table killfilter", false), "order by Author, Subject");

    // The action: written to the row and the snapshot.
    w.rbMarkRead->click();
    // MarkRead is clicked first because Delete is already checked. This click changes only the
    // snapshot's value, as the row said MarkRead before; the click on Delete below then has to
    // change both.
    EXPECT_EQ(SettingRow("KillFilterAction"), "MarkRead");
    EXPECT_EQ(CurrentSettings()->KillFilterAction, "MarkRead");
    w.rbDelete->click();
    EXPECT_EQ(SettingRow("KillFilterAction"), "MarkDeleted");
    EXPECT_EQ(CurrentSettings()->KillFilterAction, "MarkDeleted");

    // Edit presets the editor from the row.
    w.grdKillFiltersTitleClick(2);
    // The index depends on the Author order restored just above: [Any], alice, bob, carol put
    // filter 2 at index 2.
    w.grdKillFilters->selectRow(2);  // bob
    bool edited = false;
    // EditorExec takes the place of running the dialog, so the checks see the editor after its
    // presets. It returns 0, the value of QDialog::Rejected, as if the user had cancelled.
    w.EditorExec = [&](TFrmFilterEdit& e) {
        edited = true;
        EXPECT_EQ(e.windowTitle(), "Corvane Pro - Modify Kill Filter");
        EXPECT_EQ(e.FilterID, 2);
        EXPECT_EQ(e.elledtWorkgroup->text(), "Binaries");
        EXPECT_EQ(e.elledtNewsgroup->text(), "[All in Workgroup]");
        return 0;
    };
    w.btnEditClick();
    EXPECT_TRUE(edited);

    // Delete asks; No keeps the row, Yes removes it.
    prompter->answers = {TaskAnswer{kResultNo}, TaskAnswer{kResultYes}};
    prompter->shown.clear();
    w.btnDeleteClick();
    EXPECT_EQ(Count("killfilter"), 4);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Delete selected Kill Filter?");
    EXPECT_EQ(prompter->shown[0].content, "Are you sure you want to delete the selected Kill Filter?");
    w.btnDeleteClick();
    EXPECT_EQ(Column("select FilterID from killfilter order by FilterID"), (Strings{"1", "3", "4"}));
    // No row is selected between the clicks: after each deletion the window itself must leave one
    // of the remaining rows selected, or a later click would have nothing to delete and the count
    // would not reach 0.
    for (int k = 0; k < 3; ++k) {
        prompter->answers = {TaskAnswer{kResultYes}};
        w.btnDeleteClick();
    }
    EXPECT_EQ(Count("killfilter"), 0);
    EXPECT_FALSE(w.btnEdit->isEnabled());
    EXPECT_FALSE(w.btnDelete->isEnabled());
}

TEST_P(ScoringUiTest, ScoringShortcutsMenuDialogsAndTheirIni) {
    {
        IniFile ini(iniFile);
        // The scores are written as 100, -5, 7 so that the menu has to sort them by value; file
        // order would give Great, Poor, Fair.
        ini.WriteString("ScoreMenus", ScoreShortcuts::KeyOf(100), "Great");
        ini.WriteString("ScoreMenus", ScoreShortcuts::KeyOf(-5), "Poor");
        ini.WriteString("ScoreMenus", ScoreShortcuts::KeyOf(7), "Fair");
        // A key that is no number must get no menu entry, yet survive the later changes to the
        // file.
        ini.WriteString("ScoreMenus", "abc", "hand written");
        // A hot key is stored as one decimal number, the sum of its modifier and a virtual-key
        // code; kVKAlt + 0x78 is read back below as Alt+F9.
        ini.WriteString("ScoreMenuKeys", ScoreShortcuts::KeyOf(7), std::to_string(kVKAlt + 0x78));
    }
    EXPECT_EQ(ScoreShortcuts::KeyOf(50), "000000050");
    // The key is nine characters wide, filled up with zeros; a minus sign takes one of the nine
    // places, so -50 has one zero fewer than 50.
    EXPECT_EQ(ScoreShortcuts::KeyOf(-50), "-00000050");

    MessagesNeighbours n;
    n.Gui = [this]() -> Connection& { return *conn; };
    n.ListLoad = [this]() -> Connection& { return *conn; };
    n.Ini = std::make_shared<test::MapListIni>();
    n.Host = &host;
    FrmMessages window(n);
    window.resize(900, 400);
    window.show();
    auto* install = new ScoringInstall(window, iniFile);
    auto captions = [&] {
        Strings out;
        for (QAction* a : install->mnuScoring->actions())
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    };
    EXPECT_EQ(captions(),
              (Strings{"&Set Score Value", "&New Scoring Shortcut", "&Manage Shortcuts", "-", "Poor", "Fair", "Great"}));
    EXPECT_EQ(install->mnuSetScoreValue->shortcut(), QKeySequence("Ctrl+Alt+S"));
    EXPECT_EQ(install->mnuScoring->actions()[5]->shortcut(), QKeySequence("Alt+F9"));
    EXPECT_TRUE(install->mnuIgnoreThread->shortcut() == QKeySequence("Ctrl+T"));
    EXPECT_TRUE(install->mnuIgnoreBranch->shortcut() == QKeySequence("Ctrl+Shift+T"));
    EXPECT_FALSE(window.MenuItems["SetScore"]->isVisible());

    // A new shortcut: out of range refused, a blank caption filled in.
    bool refused = false;
    prompter->shown.clear();
    EXPECT_TRUE(NewScoringShortcut(iniFile, &window, [&](TFrmScoreMenuAdd& d) {
        // One above the upper limit. The field has to accept it, for the refusal is expected from
        // btnOKClick, which leaves the dialog unaccepted and ready for a second try.
        d.edtScoreValue->setValue(10'000'001);
        d.btnOKClick();
        refused = d.result() != QDialog::Accepted && !prompter->shown.empty() &&
                  prompter->shown.back().instruction == "Score value out of range";
        d.edtScoreValue->setValue(25);
        d.edtShortcut->SetHotKey(kVKShift + kVKCtrl + 0x74);
        d.show();
        d.grab().save(ShotPath("scoring-shortcut.png"));
        d.btnOKClick();
        EXPECT_EQ(d.edtDescription->text(), "Score 25");
        return d.result();
    }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(prompter->shown.back().content, "Score values must be between -10,000,000 and 10,000,000.");
    install->LoadScoreMenus();
    EXPECT_EQ(captions(), (Strings{"&Set Score Value", "&New Scoring Shortcut", "&Manage Shortcuts", "-", "Poor",
                                   "Fair", "Score 25", "Great"}));

    // The manage dialog: 7 edited into 6 with its key cleared; -5 deleted.
    TFrmScoreMenus m(iniFile, &window);
    m.show();
    m.grab().save(ShotPath("score-menus.png"));
    // The entries are -5, 7, 25 and 100, in the menu's order; the "abc" line is not among them.
    // Column 1 holds the score and column 2 the key.
    ASSERT_EQ(m.tvScoreMenus->topLevelItemCount(), 4);
    EXPECT_EQ(m.tvScoreMenus->topLevelItem(1)->text(2), "Alt+F9");
    EXPECT_EQ(m.tvScoreMenus->topLevelItem(2)->text(2), "Shift+Ctrl+F5");
    EXPECT_EQ(m.tvScoreMenus->topLevelItem(2)->text(1), "25");
    m.tvScoreMenus->setCurrentItem(m.tvScoreMenus->topLevelItem(1));
    m.EditorExec = [](TFrmScoreMenuAdd& d) {
        EXPECT_EQ(d.windowTitle(), "Edit Scoring Shortcut");
        EXPECT_EQ(d.edtDescription->text(), "Fair");
        EXPECT_EQ(d.edtShortcut->HotKey(), kVKAlt + 0x78);
        // The score is part of the INI key, so going from 7 to 6 must drop 000000007 from both
        // sections and write 000000006. The new lines come after those of 25, as the configparser
        // check at the end shows.
        d.edtScoreValue->setValue(6);
        d.edtShortcut->SetHotKey(0);
        d.btnOKClick();
        return d.result();
    };
    m.btnEditClick();
    m.tvScoreMenus->setCurrentItem(m.tvScoreMenus->topLevelItem(0));
    prompter->answers = {TaskAnswer{kResultYes}};
    m.btnDeleteClick();
    EXPECT_EQ(prompter->shown.back().instruction, "Delete selected score shortcut?");
    ASSERT_EQ(m.tvScoreMenus->topLevelItemCount(), 3);
    EXPECT_EQ(m.tvScoreMenus->topLevelItem(0)->text(1), "6");
    EXPECT_EQ(m.tvScoreMenus->topLevelItem(0)->text(2), "");

    // What another reader makes of the file: the hand-written key kept.
    EXPECT_EQ(ConfigParser(), (Strings{"ScoreMenus/000000100=Great", "ScoreMenus/abc=hand written",
                                       "ScoreMenus/000000025=Score 25", "ScoreMenus/000000006=Fair",
                                       "ScoreMenuKeys/000000025=" + std::to_string(kVKShift + kVKCtrl + 0x74),
                                       "ScoreMenuKeys/000000006=0"}));
}

// The score dialog holds one field, yet it is as wide as a title bar needs
// to show "Set Score Value" whole.
TEST_P(ScoringUiTest, TheSetScoreDialogShowsItsWholeCaption) {
    TFrmSetScoreValue d;
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(d.windowTitle(), "Set Score Value");
    EXPECT_GE(d.width(), test::WholeCaptionWidth(d));
    d.grab().save(ShotPath("set-score.png"));
}

TEST_P(ScoringUiTest, ApplyingAShortcutScoresTheSelection) {
    std::vector<FixtureRow> f(3);
    f[0].ref = "<r>";
    // The thread <r> is collapsed with only its head selected, so its reply <r1> must be scored
    // with it. <o> is a thread of its own, not selected, and keeps 0.
    f[0].expanded = false;
    f[0].selected = true;
    f[1].ref = "<r1>"; f[1].parent = 0;
    f[2].ref = "<o>";
    Build(f);
    SetScoreOnSelection(*list, 42);
    EXPECT_EQ(Column("select ScoreValue from wgheaders order by MessageRef"), (Strings{"0", "42", "42"}));
    EXPECT_EQ(view.resets > 0, true);
}

TEST_P(ScoringUiTest, ScoreColorEditorRefusesOverlapsAndReloadsTheRanges) {
    TFrmScoreColorEditor e(*conn);
    // Fills in the dialog as a user would and presses Add. The return value says whether no
    // message came up, so a refusal shows as false; shown is cleared first because an older
    // message would look like one.
    auto add = [&](int lo, int hi, TColor colour = 0x0000FF) {
        e.RangeExec = [&](TFrmScoreColorRange& d) {
            d.edtLow->setValue(lo);
            d.edtHigh->setValue(hi);
            d.edtDescription->setText(QStringLiteral("range %1").arg(lo));
            d.ColorSquare1->SetColor(colour);
            return 1;
        };
        prompter->shown.clear();
        e.btnAddClick();
        return prompter->shown.empty();
    };
    e.show();
    ASSERT_TRUE(add(10, 20));
    // Both ends of a range belong to it. Against 10 to 20, the ranges 20 to 30 and 0 to 10 share
    // one score and are refused, 15 to 15 lies inside and 0 to 30 encloses it; 21 to 30 and -5 to
    // 9 only adjoin. The accepted ones come last, so that each refusal is due to 10 to 20 alone.
    struct Case {
        int lo, hi;
        bool stored;
    } cases[] = {{20, 30, false}, {0, 10, false}, {15, 15, false}, {0, 30, false}, {21, 30, true}, {-5, 9, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.lo, c.hi), c.stored) << c.lo << " to " << c.hi;
        if (!c.stored) {
            EXPECT_EQ(prompter->shown.back().instruction, "Score range conflicts with existing range");
        }
    }
    Strings rows;
    for (int i = 0; i < e.tvScoreColors->topLevelItemCount(); ++i)
        rows.push_back(e.tvScoreColors->topLevelItem(i)->text(0).toStdString());
    EXPECT_EQ(rows, (Strings{"-5 to 9", "10 to 20", "21 to 30"}));
    // The ranges the list paints with follow at once.
    EXPECT_EQ(GetScoreColor(15, 0xFFFFFF), 0x0000FFu);
    EXPECT_EQ(GetScoreHint(15), "range 10");
    // A score in no range has its own number as the hint, just as GetScoreColor gives back its
    // second argument for such a score.
    EXPECT_EQ(GetScoreHint(31), "31");
    e.grab().save(ShotPath("score-colors.png"));

    // Delete names the row; Yes removes it.
    e.tvScoreColors->setCurrentItem(e.tvScoreColors->topLevelItem(1));
    prompter->answers = {TaskAnswer{kResultYes}};
    e.btnDeleteClick();
    EXPECT_EQ(prompter->shown.back().content, "Are you sure you want to delete the score range \"10 to 20\"?");
    EXPECT_EQ(GetScoreColor(15, 0xFFFFFF), 0xFFFFFFu);

    // A reversed range is stored and colours nothing.
    Exec("delete from scorecolors");
    LoadScoreColors(*conn);
    // No score is both at least 50 and at most 10, so 30 keeps the fallback colour.
    EXPECT_TRUE(add(50, 10));
    EXPECT_EQ(GetScoreColor(30, 0xABCDEF), 0xABCDEFu);
    // Overlapping rows from elsewhere: the higher RangeLow wins.
    Exec("insert into scorecolors (RangeLow, RangeHigh, ScoreColor, Description) values (0, 10, 'clRed', 'red')");
    Exec("insert into scorecolors (RangeLow, RangeHigh, ScoreColor, Description) values (5, 9, 'clBlue', 'blue')");
    // 7 lies in both rows and takes blue from the one starting at 5; 3 lies only in 0 to 10 and is
    // red. Colours are written with blue in the high byte, hence 0xFF0000 for clBlue.
    LoadScoreColors(*conn);
    EXPECT_EQ(GetScoreColor(7, 0xFFFFFF), 0xFF0000u);
    EXPECT_EQ(GetScoreColor(3, 0xFFFFFF), 0x0000FFu);
}

TEST_P(ScoringUiTest, SizeDialogRefusesWhatIsNotA64BitWholeNumber) {
    // The text must be a number from end to end, so 1e5 and 5MB fail. The row of nines exceeds the
    // 64-bit maximum of 9,223,372,036,854,775,807, while 10737418240, ten times 2 to the 30th, is
    // beyond 32 bits and passes. A negative number is taken as well.
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {{"1e5", false}, {"5MB", false}, {"", false}, {"99999999999999999999", false},
                 {"-5", true},   {"1048576", true}, {"10737418240", true}};
    for (const Case& c : cases) {
        TFrmSizeColorEdit d;
        d.edtRange[2]->setText(QString::fromLatin1(c.text));
        prompter->shown.clear();
        d.btnOKClick();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted) << c.text;
        if (!c.accepted) {
            ASSERT_FALSE(prompter->shown.empty());
            EXPECT_EQ(prompter->shown.back().instruction, "Range value is not a valid integer...");
            EXPECT_EQ(prompter->shown.back().title, "");
        }
    }
    // Descending thresholds are taken; OK stores colours and thresholds.
    EXPECT_TRUE(EditSizeColors(*conn, nullptr, [](TFrmSizeColorEdit& d) {
        d.show();
        d.grab().save(ShotPath("size-colors.png"));
        // The indexes do not map to the setting names in the same way: edtRange[0] is stored as
        // SizeRange1 and edtRange[1] as SizeRange2, but edtColor[4] as SizeColor4.
        d.edtRange[0]->setText("900");
        d.edtRange[1]->setText("800");
        d.edtColor[4]->SetColor(0x123456);
        d.btnOKClick();
        return d.result();
    }));
    EXPECT_EQ(SettingRow("SizeRange1"), "900");
    EXPECT_EQ(SettingRow("SizeRange2"), "800");
    EXPECT_EQ(CurrentSettings()->SizeRange2, 800);
    EXPECT_EQ(CurrentSettings()->SizeColor4, 0x123456u);
    EXPECT_EQ(ColorFromText(SettingRow("SizeColor4")), std::optional<TColor>(0x123456));

    StoreScoreColorInSubj(*conn, true);
    EXPECT_EQ(SettingRow("ScoreColorInSubj"), "Yes");
    EXPECT_TRUE(CurrentSettings()->ScoreColorInSubj);
}

TEST_P(ScoringUiTest, IgnoreThreadAsksUnlessToldNotTo) {
    std::vector<FixtureRow> f(2);
    f[0].ref = "<t>";
    // Only the reply is selected, yet both messages are marked below: the thread command works
    // from the root.
    f[1].ref = "<t1>"; f[1].parent = 0; f[1].selected = true;
    Build(f);
    auto ini = std::make_shared<test::MapListIni>();
    list->Env().Ini = ini;
    // No: nothing written.
    prompter->answers = {TaskAnswer{kResultNo}};
    EXPECT_FALSE(IgnoreThreadCommand(*list));
    EXPECT_EQ(Count("trackmsgs"), 0);
    EXPECT_EQ(prompter->shown.back().verificationText, "Do not ask this again");
    // Yes with the box ticked: marks, and the question is off from now on.
    TaskAnswer yes{kResultYes};
    yes.verificationChecked = true;
    prompter->answers = {yes};
    EXPECT_TRUE(IgnoreThreadCommand(*list));
    EXPECT_EQ(Column("select MessageID from trackmsgs where OfInterest=2 order by MessageID"), (Strings{"<t1>", "<t>"}));
    EXPECT_EQ(ini->values["MessageList/IgnoreThreadPrompt"], "0");
    Exec("delete from trackmsgs");
    // No answer is queued for the next command. The unchanged number of questions shows that it
    // did not ask, and the two rows written after the delete show that it still marked the thread.
    const std::size_t asked = prompter->shown.size();
    EXPECT_TRUE(IgnoreThreadCommand(*list));
    EXPECT_EQ(prompter->shown.size(), asked);
    EXPECT_EQ(Count("trackmsgs"), 2);
    // A branch always asks.
    Exec("delete from trackmsgs");
    // The INI still says 0 for the thread question, which the branch command must not heed. It
    // starts at the focused reply, so the root <t> stays unmarked.
    list->SetFocusedRow(1);
    prompter->answers = {TaskAnswer{kResultYes}};
    EXPECT_TRUE(IgnoreBranchCommand(*list));
    EXPECT_EQ(prompter->shown.back().instruction, "Ignore further replies to this message?");
    EXPECT_EQ(Column("select MessageID from trackmsgs"), (Strings{"<t1>"}));
}

TEST_P(ScoringUiTest, TheWindowAnswersTheKeysWhileTheMenuIsClosed) {
    {
        IniFile ini(iniFile);
        ini.WriteString("ScoreMenus", ScoreShortcuts::KeyOf(7), "Fair");
        ini.WriteString("ScoreMenuKeys", ScoreShortcuts::KeyOf(7), std::to_string(kVKAlt + 0x78));
    }
    ShellRegistry registry;
    RegisterScoringUi(registry);
    MessagesNeighbours n;
    n.Gui = [this]() -> Connection& { return *conn; };
    n.ListLoad = [this]() -> Connection& { return *conn; };
    n.Ini = std::make_shared<test::MapListIni>();
    n.Host = &host;
    FrmMessages window(n);
    window.resize(900, 400);
    window.show();
    new ScoringInstall(window, iniFile);
    MessageListController& l = window.List();
    for (const char* ref : {"<k1>", "<k2>"}) {
        // Each message goes into both the table and the list: the keys act on the list's selection
        // and the checks read the table.
        test::AddHeader(*conn, test::Header(ref, 1, 10, 46000));
        MessageList::RowData d;
        d.MessageRef = ref;
        d.Subject = "key test";
        d.Flags = {'1', '1', '1', '0', '0', '0', '0', '0', 'U'};
        l.Rows().Append(d);
    }
    l.Rows().Finish();
    l.Rows().SetSelected(0, true);
    l.SetFocusedRow(0);
    l.GroupOpen = true;
    l.CurrentWorkgroupID = 1;
    window.RowsReset();
    QApplication::setActiveWindow(&window);
    window.tvMessages->setFocus();
    // Shortcuts answer only in the active window, so without this assertion the key presses below
    // might silently go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(window.tvMessages, Qt::Key_F9, Qt::AltModifier);
    EXPECT_EQ(Column("select ScoreValue from wgheaders order by MessageRef"), (Strings{"7", "0"}));
    QTest::keyClick(window.tvMessages, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(Column("select MessageID from trackmsgs where OfInterest=1"), (Strings{"<k1>"}));
    prompter->shown.clear();
    prompter->answers = {TaskAnswer{kResultNo}, TaskAnswer{kResultNo}};
    QTest::keyClick(window.tvMessages, Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(window.tvMessages, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[0].id, "IgnoreThread");
    EXPECT_EQ(prompter->shown[1].id, "IgnoreBranch");
    QTest::keyClick(window.tvMessages, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Count("trackmsgs"), 0);
    // These registrations do not end with the window or the registry object, so they are taken out
    // by hand before the next test.
    UnregisterMessageCommand(msgcmd::ThreadInteresting);
    UnregisterMessageCommand(msgcmd::ThreadUninteresting);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScoringUiTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
