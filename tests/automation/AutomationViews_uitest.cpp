// The rule editor and the rules list, driven offscreen on both engines:
// loading stored rules into the controls, the enabling of dependent
// controls, saving through OK, the count a delete or move asks with, and
// the list's rows and commands.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>

#include "RuleDb.h"
#include "automation/CopySources.h"
#include "automation/ui/AutomationUi.h"
#include "automation/ui/CopyDialogs.h"
#include "automation/ui/FrmAutoFilterBuilder.h"
#include "automation/ui/FrmWGAutomate.h"
#include "core/base/Prompter.h"
#include "core/ui/Drawing.h"
#include "filters/ui/FrmFilterBuilder.h"
#include "services/ServerViews.h"
#include "services/ui/ExpressionEditPrompt.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::SubjectRule;

// Each TEST_P here runs once per engine named at the end of the file. Questions and refusals go to
// the scripted prompter: a test queues its answers before the action and reads afterwards what was
// shown.
class AutomationViewTest : public test::RuleDbTest {
protected:
    // The base SetUp runs first, as the inserts below need its database. Both servers carry
    // alt.pics, as groups 7 and 8, so a group's name alone does not say which one a rule means.
    // Workgroups 40 and 41 turn up in the editor's folder list, not among its workgroups.
    void SetUp() override {
        RuleDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddServer(1, "s1");
        AddServer(2, "s2");
        AddGroup(7, 1, "alt.pics");
        AddGroup(8, 2, "alt.pics");
        AddGroup(9, 1, "alt.music");
        AddWorkgroup(1, "Pictures");
        AddWorkgroup(2, "Music");
        AddWorkgroup(40, "Keepers", 1);
        AddWorkgroup(41, "Archive", 1);
        // All three groups go to Pictures and none to Music, so tests of the newsgroup list pick
        // Pictures.
        for (int ng : {7, 8, 9})
            Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (1, " + std::to_string(ng) + ")");
    }
    // The prompter is installed globally, so it is taken out again before the next test or fixture
    // could meet this one's script.
    void TearDown() override { SetPrompter(nullptr); }

    // Opens the editor on a stored rule, or on a new one when recordID is 0. The ID and the data
    // folder are set before show(), because the controls are filled by the time it returns. The
    // caller owns the window.
    std::unique_ptr<TFrmAutoFilterBuilder> Editor(std::int64_t recordID) {
        auto e = std::make_unique<TFrmAutoFilterBuilder>(*conn);
        e->RecordID = recordID;
        e->DataFolder = tmp.Path();
        e->show();
        return e;
    }
    // Keeps list order and repeated entries, so a comparison also catches wrong sorting and names
    // listed twice.
    static QStringList Items(const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // Does nothing unless CVP_SHOTS names a folder. Both engines write the same file name, so the
    // later run's picture replaces the earlier one.
    void Shot(QWidget& w, const char* name) {
        if (const char* dir = std::getenv("CVP_SHOTS"))
            w.grab().save(QString::fromLocal8Bit(dir) + "/" + name);
    }

    // Kept as a member so that tests can fill `answers` and read `shown` while the views use the
    // same object.
    std::shared_ptr<ScriptedPrompter> prompter;
    // Serves as the data folder of the editor and the rules list; the list test puts its cvp.ini
    // here.
    test::TempDir tmp;
};

// Saves an ordinary rule, then rewrites its rows in SQL, so the loader has to cope with more rows
// than the editor has boxes and with actions that exclude each other.
TEST_P(AutomationViewTest, StoredRuleComesBackIntoTheControls) {
    Rule r = SubjectRule("Three subjects", "first");
    r.NewsgroupID = 8;
    r.Lines = true;
    r.Score = true;
    r.ScoreOp1 = ">";
    r.Score1 = "3";
    r.Delete = true;
    r.BodyOnly = true;
    r.IgnoreBranch = true;
    r = Saved(r);
    // Rows an old version or an import left: more Subject rows, odd codes,
    // other actions beside a delete.
    const std::string f = std::to_string(r.FilterID);
    Exec("delete from autofilterdtl where FilterID=" + f);
    // Subject has two boxes: row 1 fills the first, rows 2 and 3 both go to the second, and row 3
    // wins with its join. The trailing blanks in 'OR ' and '= ' do not matter. The code '#' ends
    // up as "is greater than" for Lines but "is equal to" for the second score. The Bogus row must
    // not stop the load.
    Exec("insert into autofilterdtl (FilterID,Sequence,FilterJoin,FilterField,FilterOp,FilterValue) values "
         "(" + f + ",1,'AND','Subject','RX','^first'),(" + f + ",2,'AND','Subject','#','second'),"
         "(" + f + ",3,'OR ','Subject','= ','third'),(" + f + ",4,'AND','Lines','#','12'),"
         "(" + f + ",5,'AND','Score','>','3'),(" + f + ",6,'AND','Score','#','7'),(" + f + ",7,'AND','Bogus','=','x')");
    // Needs no WHERE, as this is the only rule. The row now asks for delete, mark read, download
    // and a folder all at once; the checks below expect delete to win.
    Exec("update wgautomate set MarkRead=1, FolderID=40, AutoQueue=1");
    auto e = Editor(r.RecordID);
    EXPECT_EQ(e->edtDescription->text(), "Three subjects");
    EXPECT_EQ(e->cmbWorkgroup->currentText(), "Pictures");
    // Opened for a stored rule: the group of both servers is listed twice.
    EXPECT_EQ(Items(e->cmbNewsgroup), (QStringList{"[Any Newsgroup]", "alt.music", "alt.pics", "alt.pics"}));
    // NewsgroupIDs runs parallel to the combo's entries. With alt.pics listed twice the text
    // proves nothing, so the ID shows that the entry of server 2 was chosen.
    EXPECT_EQ(e->NewsgroupIDs[static_cast<std::size_t>(e->cmbNewsgroup->currentIndex())], 8);
    EXPECT_TRUE(e->cmbNewsgroup->isEnabled());
    EXPECT_TRUE(e->chkSubject->isChecked());
    EXPECT_EQ(e->cmbSubjOp1->currentText(), "Regular Expression");
    EXPECT_EQ(e->edtSubj1->text(), "^first");
    EXPECT_EQ(e->edtSubj2->text(), "third");  // the third row overwrites the second
    EXPECT_EQ(e->cmbSubjJoin->currentText(), "or");
    EXPECT_EQ(e->cmbSubjOp2->currentText(), "Contains");
    EXPECT_EQ(e->cmbLinesOp->currentText(), "is greater than");
    EXPECT_EQ(e->edtLines->text(), "12");
    EXPECT_EQ(e->cmbScoreOp2->currentText(), "is equal to");
    EXPECT_EQ(e->edtScore2->text(), "7");
    EXPECT_TRUE(e->chkDelete->isChecked());
    EXPECT_TRUE(e->chkBodyOnly->isChecked());
    EXPECT_TRUE(e->chkIgnoreBranch->isChecked());
    // Delete leaves the other actions both unticked and disabled, whatever the row stored.
    // chkScore is the action; the score criterion has its own box, chkScoreFilter.
    for (QCheckBox* c : {e->chkMove, e->chkAutoQueue, e->chkMarkRead, e->chkMarkKeep, e->chkScore}) {
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    }
    Shot(*e, "rule_editor.png");

    // Picking the workgroup lists each group name once.
    e->cmbWorkgroup->setCurrentIndex(1);  // Music (by description)
    e->cmbWorkgroupChange();
    e->cmbWorkgroup->setCurrentIndex(2);
    e->cmbWorkgroupChange();
    EXPECT_EQ(Items(e->cmbNewsgroup), (QStringList{"[Any Newsgroup]", "alt.music", "alt.pics"}));
    // 0 stands for any newsgroup. Of the two alt.pics groups, 7 and 8, only 7 is kept for the
    // single entry.
    EXPECT_EQ(e->NewsgroupIDs, (std::vector<int>{0, 9, 7}));
    e->cmbWorkgroup->setCurrentIndex(0);
    e->cmbWorkgroupChange();
    EXPECT_FALSE(e->cmbNewsgroup->isEnabled());
    EXPECT_EQ(e->cmbNewsgroup->count(), 3);  // items stay
}

TEST_P(AutomationViewTest, NewRuleDefaultsAndEnabling) {
    auto e = Editor(0);
    EXPECT_EQ(e->cmbWorkgroup->currentText(), "[All Workgroups]");
    EXPECT_FALSE(e->cmbNewsgroup->isEnabled());
    // Sorted by name, not by ID: Keepers (40) was added before Archive (41) but comes second.
    // Later tests rely on this when they pick index 1 for Keepers.
    EXPECT_EQ(Items(e->cmbFolderList), (QStringList{"Archive", "Keepers"}));
    EXPECT_EQ(e->cmbFolderList->currentIndex(), -1);
    EXPECT_EQ(e->cmbPriority->currentText(), "5 - Normal");
    EXPECT_EQ(e->dtpExpires->date(), QDate::currentDate().addDays(7));
    EXPECT_FALSE(e->edtSubj1->isEnabled());

    // One action on the open editor and the condition that must hold right after it; the name
    // labels a failure.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    // The steps share one editor and build on each other, so their order matters. The delete step,
    // for example, needs the download tick left by the step before it, and the last step needs
    // delete to be on.
    const std::vector<Step> steps = {
        {"subject on enables its row", [&] { e->chkSubject->setChecked(true); },
         [&] { return e->edtSubj1->isEnabled() && e->cmbSubjOp2->isEnabled(); }},
        {"a join selects the second operator", [&] { e->cmbSubjJoin->setCurrentIndex(1); },
         [&] { return e->cmbSubjOp2->currentText() == "Contains"; }},
        {"score off clears its lists and values",
         [&] {
             // An operator and a value are set first, so that the clearing has something to
             // remove. The value goes back to "0", not to an empty box.
             e->chkScoreFilter->setChecked(true);
             e->cmbScoreOp1->setCurrentIndex(1);
             e->edtScore1->setText("9");
             e->chkScoreFilter->setChecked(false);
         },
         [&] { return e->cmbScoreOp1->currentIndex() == -1 && e->edtScore1->text() == "0"; }},
        {"move off clears the folder",
         [&] {
             e->chkMove->setChecked(true);
             e->cmbFolderList->setCurrentIndex(1);
             e->chkMove->setChecked(false);
         },
         [&] { return e->cmbFolderList->currentIndex() == -1 && !e->btnNew->isEnabled(); }},
        {"download enables priority and hold", [&] { e->chkAutoQueue->setChecked(true); },
         [&] { return e->cmbPriority->isEnabled() && e->chkQueueAsHold->isEnabled() && e->cmbSaveDir->isEnabled(); }},
        {"delete unticks and disables the other actions",
         [&] {
             // Ticked just before delete, so that the check sees a set action being removed and
             // not one that was off anyway.
             e->chkMarkRead->setChecked(true);
             e->chkDelete->setChecked(true);
         },
         [&] {
             return !e->chkAutoQueue->isChecked() && !e->chkAutoQueue->isEnabled() && !e->chkMarkRead->isChecked() &&
                    e->chkBodyOnly->isEnabled() && !e->cmbPriority->isEnabled();
         }},
        {"delete off unticks body only",
         [&] {
             e->chkBodyOnly->setChecked(true);
             e->chkDelete->setChecked(false);
         },
         [&] { return !e->chkBodyOnly->isChecked() && !e->chkBodyOnly->isEnabled() && e->chkMarkRead->isEnabled(); }},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_TRUE(s.holds()) << s.name;
    }
}

// Runs OK twice in the same window: the first is refused for want of a folder, the second saves
// after one is picked.
TEST_P(AutomationViewTest, OkSavesWhatTheControlsShow) {
    auto e = Editor(0);
    e->edtDescription->setText("From the window");
    e->cmbWorkgroup->setCurrentIndex(2);  // Pictures
    e->cmbWorkgroupChange();
    e->chkSubject->setChecked(true);
    // A first term of blanks counts as empty, so "holiday" moves up from the second box. Only the
    // text moves; the saved term keeps the operator of the first list.
    e->edtSubj1->setText("  ");
    e->cmbSubjOp2->setCurrentIndex(1);
    e->cmbSubjJoin->setCurrentIndex(0);
    e->edtSubj2->setText("holiday");
    e->chkBinary->setChecked(true);
    // The blanks around the entries go, not just those at the ends: " .jpg , .png " becomes
    // ".jpg,.png".
    e->edtBinaryList->setText(" .jpg , .png ");
    e->chkMarkRead->setChecked(true);
    e->chkMove->setChecked(true);
    // Move without a folder: refused, nothing written, tidying shown.
    e->btnOKClick();
    // An ASSERT, because indexing shown[0] on an empty list would be undefined.
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Missing destination folder for \"Move\" action");
    EXPECT_EQ(Count("wgautomate"), 0);
    EXPECT_EQ(e->edtSubj1->text(), "holiday");
    EXPECT_EQ(e->edtBinaryList->text(), ".jpg,.png");
    e->cmbFolderList->setCurrentIndex(1);  // Keepers
    e->btnOKClick();
    EXPECT_EQ(e->result(), QDialog::Accepted);
    const auto rules = RuleStore(*conn).LoadAll();
    ASSERT_EQ(rules.size(), 1u);
    // The record holds IDs, not list positions: Pictures was entry 2 but has ID 1, and Keepers was
    // entry 1 but has ID 40.
    EXPECT_EQ(rules[0].WorkgroupID, 1);
    EXPECT_EQ(rules[0].FolderID, 40);
    EXPECT_EQ(rules[0].Subj1, (RuleTextTerm{"=", "holiday"}));  // the first list's operator
    EXPECT_EQ(rules[0].BinaryList, ".jpg,.png");
}

// Walks one rules list through sorting, row commands, ticking, deleting and the bulk commands.
// Later checks depend on the rows and the selection that earlier ones left.
TEST_P(AutomationViewTest, RulesListRowsAndCommands) {
    Rule a = SubjectRule("Alpha", "a", 1);
    a.MarkRead = true;
    a = Saved(a);
    Rule b = SubjectRule("Beta", "b", 2);
    b.Delete = true;
    b = Saved(b);
    Rule c = SubjectRule("Gamma", "c", 2);
    c.AutoQueue = true;
    c = Saved(c);
    RuleStore(*conn).SetDisabled(c.RecordID, true);
    {
        // Written before the view is built, in a block of its own so that the stream is flushed
        // and closed before anything reads the file. SortOrder=-1 with SortAsc=0 comes out as
        // column 0, descending.
        std::ofstream ini(tmp.Path() / "cvp.ini");
        ini << "[WGAutomate]\r\nSortOrder=-1\r\nSortAsc=0\r\n";
    }
    std::vector<std::pair<std::int64_t, bool>> opened;
    // The callback takes the place of opening an editor: it only notes which rule was asked for
    // and whether it was to run by itself.
    TFrmWGAutomate view([this] { return conn.get(); }, tmp.Path(), [&](std::int64_t id, bool autoRun) {
        opened.push_back({id, autoRun});
        return false;
    });
    view.resize(1000, 200);
    view.show();
    view.LoadRules();
    QTreeWidget* t = view.tvAutoSettings;
    // Pictures sorts after Music, so descending order puts Alpha in row 0. The two Music rules
    // follow, also descending: Gamma in row 1, Beta in row 2.
    ASSERT_EQ(t->topLevelItemCount(), 3);
    // Descending by workgroup description, rule name.
    EXPECT_EQ(t->topLevelItem(0)->text(0), "Pictures");
    EXPECT_EQ(t->topLevelItem(1)->text(2), "Gamma");
    // The tick means enabled, the reverse of the Disabled column: Gamma was disabled above, so its
    // box is empty.
    EXPECT_EQ(t->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(t->topLevelItem(2)->text(3), "Delete Header");
    EXPECT_EQ(t->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(t->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    Shot(view, "rules_list.png");

    // A disabled rule cannot be executed; an enabled one opens to run.
    t->setCurrentItem(t->topLevelItem(1));
    EXPECT_FALSE(view.mnuExecuteRule->isEnabled());
    t->setCurrentItem(t->topLevelItem(0));
    view.mnuExecuteRule->trigger();
    view.mnuEditRule->trigger();
    // Execute and Edit both hand over the record ID of the current row and differ only in the
    // flag.
    EXPECT_EQ(opened, (std::vector<std::pair<std::int64_t, bool>>{{a.RecordID, true}, {a.RecordID, false}}));

    // Ticking the box writes Disabled; the selection stays in place.
    t->setCurrentItem(t->topLevelItem(1));
    t->topLevelItem(1)->setCheckState(0, Qt::Checked);
    // Checked before any events are processed, so the write has to happen within the tick itself
    // and not with the later reload.
    EXPECT_EQ(One("select Disabled from wgautomate where RecordID=" + std::to_string(c.RecordID)), "0");
    // The reload waits for the event loop. Rows are looked up in the tree again afterwards, since
    // item pointers from before a reload should not be relied on.
    QCoreApplication::processEvents();  // the reload that follows the tick
    ASSERT_EQ(t->topLevelItemCount(), 3);
    EXPECT_TRUE(view.mnuExecuteRule->isEnabled());
    EXPECT_EQ(t->currentItem()->text(2), "Gamma");

    // Delete asks; No keeps the rule, Yes removes its three rows.
    prompter->answers = {{kResultNo}, {kResultYes}};
    // The two answers are used in order, one per question: this trigger gets No, the next gets
    // Yes. The current row is Gamma.
    view.mnuDeleteRule->trigger();
    EXPECT_EQ(Count("wgautomate"), 3);
    view.mnuDeleteRule->trigger();
    EXPECT_EQ(prompter->shown.back().instruction, "Delete selected Automation Rule?");
    EXPECT_EQ(Count("wgautomate"), 2);
    EXPECT_EQ(Count("autofilters"), 2);
    ASSERT_EQ(t->topLevelItemCount(), 2);
    // With Gamma gone, Beta has moved up to row 1. The selection holds the position, not the rule.
    EXPECT_EQ(t->currentItem(), t->topLevelItem(1));  // same position

    view.mnuAllRulesDisable->trigger();
    EXPECT_EQ(Count("wgautomate", "Disabled=1"), 2);
    // Row 0 is Alpha in Pictures. Enabling by workgroup reaches only that rule, so Beta in Music
    // stays disabled and the count is 1.
    t->setCurrentItem(t->topLevelItem(0));
    view.mnuWGRulesEnable->trigger();
    EXPECT_EQ(Count("wgautomate", "Disabled=0"), 1);

    // An empty list selects nothing and disables the row commands.
    Exec("delete from wgautomate");
    // The rows were deleted behind the view's back, so it has to be told to load again.
    view.LoadRules();
    EXPECT_FALSE(view.mnuEditRule->isEnabled());
    EXPECT_TRUE(view.mnuNewRule->isEnabled());
}

// Two headers and one rule show which text a run uses: "holiday" is stored, "other" is only typed
// into the editor.
TEST_P(AutomationViewTest, ExecuteRunsWhatTheEditorShows) {
    Header({.Ref = "<a@x>", .Subject = "holiday pics"});
    Header({.Ref = "<b@x>", .Subject = "other"});
    Rule r = SubjectRule("Run me", "holiday");
    r.MarkRead = true;
    r = Saved(r);
    {
        auto e = Editor(r.RecordID);
        // Subject is the rule's only criterion, so without it the run is refused before any
        // question is asked.
        e->chkSubject->setChecked(false);
        e->btnExecuteClick();
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "No criteria selected");
        e->chkSubject->setChecked(true);
        // Cancel at the question runs nothing.
        prompter->answers = {{kResultCancel}};
        e->btnExecuteClick();
        EXPECT_EQ(prompter->shown.back().instruction, "Execute Automation Rule?");
        // Lines are parted by \r alone. Marking as read adds no count to the question, unlike a
        // delete or a move.
        EXPECT_EQ(prompter->shown.back().content,
                  "Corvane Pro is ready to execute this rule on \r\rWorkgroup: Pictures\rNewsgroup: [Any Newsgroup]");
        EXPECT_EQ(Count("wgheaders", "IsRead=1"), 0);
        // The editor's unsaved change counts, not the stored rule.
        e->edtSubj1->setText("other");
        prompter->answers = {{kResultOK}};
        e->btnExecuteClick();
        // The stored term "holiday" would have marked <a@x>; only the typed "other" gives <b@x>.
        EXPECT_EQ(Column("select MessageRef from wgheaders where IsRead=1"), std::vector<std::string>{"<b@x>"});
        // The match count goes to the stored rule's record even though the edited term was never
        // saved.
        EXPECT_EQ(One("select LastMatchCount from wgautomate"), "1");
    }
    // Unattended: no question, and the window closes.
    auto e = std::make_unique<TFrmAutoFilterBuilder>(*conn);
    e->RecordID = r.RecordID;
    e->AutoExecute = true;
    e->DataFolder = tmp.Path();
    const std::size_t before = prompter->shown.size();
    e->show();
    EXPECT_TRUE(e->TimerAutoExecute->isActive());
    // Showing the window started the timer. It is stopped and the click made directly, so the run
    // happens once and at a known moment.
    e->TimerAutoExecute->stop();
    e->btnExecuteClick();
    EXPECT_EQ(prompter->shown.size(), before);
    EXPECT_FALSE(e->isVisible());
    // The earlier run read "other". This one reads "holiday", the stored term, as the first
    // window's edit was not saved.
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 2);
}

// A rule that deletes or moves says in its question how many messages it
// takes, counted by the rule's own scan of its scope, and the run then
// takes that many: typed without quotes, "Delete me" takes every message
// that holds "me"; in quotes only the phrase. Under the term boxes the
// editor says how the words combine.
TEST_P(AutomationViewTest, ADeleteOrMoveSaysHowManyMessagesItTakes) {
    Header({.Ref = "<a@x>", .Subject = "Please delete me"});
    Header({.Ref = "<b@x>", .Subject = "Pictures for me"});
    Header({.Ref = "<c@x>", .Subject = "Delete this too"});
    Header({.Ref = "<d@x>", .Subject = "Nothing here"});
    Header({.Ref = "<e@x>", .Subject = "Music for me", .Workgroup = 2, .Newsgroup = 9});
    // Kept and fetched: a delete leaves it, a move takes it.
    Header({.Ref = "<f@x>", .Subject = "kept, delete me", .Keep = 1, .Retrieved = 1});
    // "Delete me" unquoted matches a, b, c, e and f; f is kept, so 4 are deleted. As a phrase it
    // matches a and f, in any letter case, which leaves 1. "for me" within Pictures takes a, b and
    // f, making 3, since e lies in workgroup 2 and a move also takes kept messages. `taken` is the
    // WHERE condition that counts the changed rows.
    const struct Case {
        const char* name;
        const char* typed;
        const char* workgroup;
        bool move;  // else delete
        const char* says;
        const char* taken;  // the rows the run changes
    } cases[] = {
        {"blanks separate alternatives", "Delete me", "[All Workgroups]", false,
         "This rule deletes 4 matching messages: they go to the Trash.", "IsDeleted=1"},
        {"quotes make a phrase", "\"Delete me\"", "[All Workgroups]", false,
         "This rule deletes 1 matching message: it goes to the Trash.", "IsDeleted=1"},
        {"a move in one workgroup", "for me", "Pictures", true,
         "This rule moves 3 matching messages to the folder \"Keepers\".", "FolderID=40"},
        {"nothing matches", "nowhere", "[All Workgroups]", false,
         "No message matches this rule: nothing will be deleted.", "IsDeleted=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run of the case before has changed rows, so its marks and the purge records are
        // cleared. Otherwise the count of changed rows would start above 0.
        Exec("update wgheaders set IsDeleted=0, FolderID=0");
        Exec("delete from purgedata");
        auto e = Editor(0);
        const QLabel* note = e->findChild<QLabel*>(QStringLiteral("lblTermsNote"));
        // Not an ASSERT: a missing note is reported, and the counts of this case are still tested.
        EXPECT_TRUE(note) << "no note under the term boxes";
        if (note) {
            EXPECT_TRUE(note->isVisible());
            EXPECT_TRUE(note->text().contains(QStringLiteral("double quotes"))) << note->text().toStdString();
            // The note and the author box may have different parents, so both positions are
            // converted to the window's coordinates. A larger y means the note lies below the
            // second author box.
            EXPECT_GT(note->mapTo(e.get(), QPoint(0, 0)).y(), e->edtAuth2->mapTo(e.get(), QPoint(0, 0)).y());
        }
        e->cmbWorkgroup->setCurrentIndex(e->cmbWorkgroup->findText(QString::fromLatin1(c.workgroup)));
        // A check box reacts only on its indicator and label. A click in the middle of a wide one
        // could miss, so this one aims 6 pixels from the left edge.
        QTest::mouseClick(e->chkSubject, Qt::LeftButton, {}, QPoint(6, e->chkSubject->height() / 2));
        // Typed keys are lost on a disabled box, so the test stops here if the tick did not enable
        // it.
        ASSERT_TRUE(e->edtSubj1->isEnabled());
        QTest::keyClicks(e->edtSubj1, QString::fromLatin1(c.typed));
        QCheckBox* action = c.move ? e->chkMove : e->chkDelete;
        QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(6, action->height() / 2));
        ASSERT_TRUE(action->isChecked());
        if (c.move)
            e->cmbFolderList->setCurrentIndex(e->cmbFolderList->findText(QStringLiteral("Keepers")));
        // Cancel at the question: the count was only read.
        prompter->shown.clear();
        prompter->answers = {{kResultCancel}};
        QTest::mouseClick(e->btnExecute, Qt::LeftButton);
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "Execute Automation Rule?");
        const std::string& content = prompter->shown[0].content;
        const std::string tail = std::string("\r\r") + c.says;
        // The size is compared first, because the subtraction is unsigned and would wrap if the
        // text were shorter than the expected ending.
        EXPECT_TRUE(content.size() > tail.size() &&
                    content.compare(content.size() - tail.size(), tail.size(), tail) == 0)
            << content;
        EXPECT_EQ(Count("wgheaders", c.taken), 0);
        // OK: the run takes what the question said.
        prompter->answers = {{kResultOK}};
        QTest::mouseClick(e->btnExecute, Qt::LeftButton);
        const std::string said = prompter->shown.back().content;
        // Reads the number from the last line only, so digits in the lines above cannot be taken
        // for it. "This rule deletes 4 matching messages" gives 4; the sentence for no match holds
        // no digit and gives 0.
        const std::size_t at = said.find_first_of("0123456789", said.rfind("\r") + 1);
        const int n = at == std::string::npos ? 0 : std::stoi(said.substr(at));
        EXPECT_EQ(Count("wgheaders", c.taken), n);
    }
}

// Every way a rule runs ends with the workgroup tree reloaded: the
// editor's Execute, the rules list's "Execute Rule" (the editor run
// unattended) and the scheduled "Run Automation Rules".
TEST_P(AutomationViewTest, EveryRuleRunReloadsTheWorkgroupTree) {
    Header({.Ref = "<a@x>", .Subject = "holiday pics"});
    Rule r = SubjectRule("Run me", "holiday");
    r.MarkRead = true;
    r = Saved(r);
    int reloads = 0;
    // The hook is global and counts into a local variable, so it has to be removed before this
    // test returns.
    SetLoadWorkgroupsHook([&] { ++reloads; });
    {
        auto e = Editor(r.RecordID);
        prompter->answers = {{kResultOK}};
        e->btnExecuteClick();
        EXPECT_EQ(reloads, 1) << "Execute";
    }
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 1);
    // The message is set back to unread, so that the next run again has something to change and is
    // seen to do it.
    Exec("update wgheaders set IsRead=0");
    // "E&xecute Rule" of the rules list opens the editor to run unattended.
    EXPECT_FALSE(OpenRuleEditor(*conn, r.RecordID, true, nullptr));
    // The count runs on through the test: 1 after Execute, 2 here, 3 after the scheduled run. A
    // run that reloaded twice would fail as well.
    EXPECT_EQ(reloads, 2) << "Execute Rule";
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 1);
    Exec("update wgheaders set IsRead=0");
    RunStoredRulesOn(*conn, 0, Hooks());
    EXPECT_EQ(reloads, 3) << "scheduled run";
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 1);
    // Takes out the lambda, which refers to the local counter, before that counter goes out of
    // scope.
    SetLoadWorkgroupsHook({});
}

// An emptied number box is refused at OK (and at Execute): saved, every
// later run of the rule would fail on it.
TEST_P(AutomationViewTest, AnEmptiedNumberBoxIsRefused) {
    // An empty box, a lone sign and a number of twenty digits, too large for 64 bits, must all be
    // refused. The last case is a plain 12, which shows that the same steps do save when the value
    // is good.
    struct Case {
        const char* field;
        const char* text;
        bool saved;
    } cases[] = {{"Lines", "", false},
                 {"Parts", "-", false},
                 {"Size", "99999999999999999999", false},
                 {"Score", "", false},
                 {"Lines", "12", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " [" + c.text + "]");
        prompter->shown.clear();
        auto e = Editor(0);
        e->edtDescription->setText(QStringLiteral("Numbers %1").arg(++n));
        e->chkMarkRead->setChecked(true);
        const std::string f = c.field;
        // The Score case uses chkScoreFilter, the criterion; chkScore belongs to the actions.
        QCheckBox* chk = f == "Lines"   ? e->chkLines
                         : f == "Parts" ? e->chkParts
                         : f == "Size"  ? e->chkSize
                                        : e->chkScoreFilter;
        QLineEdit* box = f == "Lines"   ? e->edtLines
                         : f == "Parts" ? e->edtParts
                         : f == "Size"  ? e->edtSize
                                        : e->edtScore1;
        chk->setChecked(true);
        if (f == "Score")
            e->cmbScoreOp1->setCurrentIndex(0);
        // setText puts the text in without asking an input validator, so values that the keyboard
        // might not allow also reach OK.
        box->setText(QString::fromLatin1(c.text));
        // Compared with the count before the click, so the result does not depend on which cases
        // have saved a rule.
        const std::int64_t before = Count("wgautomate");
        e->btnOKClick();
        EXPECT_EQ(e->result() == QDialog::Accepted, c.saved);
        EXPECT_EQ(Count("wgautomate"), before + (c.saved ? 1 : 0));
        if (!c.saved) {
            ASSERT_EQ(prompter->shown.size(), 1u);
            EXPECT_EQ(prompter->shown[0].instruction, "Invalid criteria value");
            // The message has to name the field, so the user knows which box to correct.
            EXPECT_NE(prompter->shown[0].content.find(c.field), std::string::npos);
            // Execute refuses it the same way, before any question.
            e->btnExecuteClick();
            ASSERT_EQ(prompter->shown.size(), 2u);
            EXPECT_EQ(prompter->shown[1].instruction, "Invalid criteria value");
        }
    }
}

TEST_P(AutomationViewTest, TermBoxesOpenTheFiltersExpressionEditor) {
    // The filters' registration offers its editor; the rule editor reaches it
    // only through that hook.
    SetExpressionEditPrompt(nullptr);
    // The hook was cleared just before, so finding one afterwards proves that this call installed
    // it.
    InstallExpressionEditPrompt();
    ASSERT_TRUE(HasExpressionEditPrompt());
    auto e = Editor(0);
    for (QCheckBox* c : {e->chkSubject, e->chkAuthor, e->chkMessageID})
        c->setChecked(true);
    struct Case {
        QLineEdit* box;
        const char* item;
        QString before;
        QString typed;  // the editor's lines
        bool ok;
        QString after;
    };
    // Each line break becomes one blank, so "one\n\ntwo" keeps two blanks between the words.
    // Blanks that would lead the text are dropped. After Cancel the box keeps its old text.
    const std::vector<Case> cases = {
        {e->edtSubj1, "mnuSubj1Editor", "holiday", "holiday\npics", true, "holiday pics"},
        {e->edtSubj2, "mnuSubj2Editor", "", "\n\nleading lines vanish", true, "leading lines vanish"},
        {e->edtAuth1, "mnuAuth1Editor", "a", "one\n\ntwo", true, "one  two"},
        {e->edtAuth2, "mnuAuth2Editor", "kept", "not taken", false, "kept"},
        {e->edtMessageID, "mnuMessageIDEditor", "<x@y>", "<x@y>\n<z@y>", true, "<x@y> <z@y>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        c.box->setText(c.before);
        ASSERT_EQ(c.box->contextMenuPolicy(), Qt::CustomContextMenu);
        auto* item = c.box->findChild<QAction*>(QString::fromLatin1(c.item));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(), "&Editor");
        QString shownText, shownCaption, shownRemaining;
        bool seen = false;
        // Queued before the trigger, because trigger() blocks while the modal editor is open. The
        // timer then fires inside the editor's own event loop.
        QTimer::singleShot(0, [&] {
            auto* ed = qobject_cast<TFrmExpressionEditor*>(QApplication::activeModalWidget());
            if (!ed)
                return;
            seen = true;
            // Title, text and remaining count are read before the new text goes in, as they
            // describe the box's old content.
            shownCaption = ed->windowTitle();
            shownText = ed->edtExpression->toPlainText();
            shownRemaining = ed->lblCharsRem->text();
            ed->edtExpression->setPlainText(c.typed);
            (c.ok ? ed->btnOK : ed->btnCancel)->click();
        });
        item->trigger();
        // Without an editor on screen `seen` stays false, and the strings compared below would
        // mean nothing.
        ASSERT_TRUE(seen) << "no expression editor was shown";
        EXPECT_EQ(shownCaption, "Expression Editor");
        EXPECT_EQ(shownText, c.before);
        // The limit is 200 characters: "holiday" has 7, so 193 remain.
        EXPECT_EQ(shownRemaining, QString::number(200 - c.before.size()) + " characters remaining");
        EXPECT_EQ(c.box->text(), c.after);
    }
    // Without a registered editor the item does nothing.
    SetExpressionEditPrompt(nullptr);
    e->edtSubj1->setText("same");
    e->edtSubj1->findChild<QAction*>("mnuSubj1Editor")->trigger();
    EXPECT_EQ(e->edtSubj1->text(), "same");
}

// A plain TEST, as the function works on tree items and values alone and needs neither a database
// nor an engine.
TEST(AutomationNewRuleTest, PresetWorkgroupFollowsTheNavigator) {
    // Workgroups root > workgroup 12 > newsgroup 7; Saved Items (-2) > folder
    // 40; Imported Messages (-3); another root (Automation).
    QTreeWidget nav;
    // The tag sits in the user role of column 0. The new item belongs to its parent, so the tree
    // frees them all.
    auto node = [](QTreeWidgetItem* parent, int tag) {
        auto* it = new QTreeWidgetItem(parent);
        it->setData(0, Qt::UserRole, tag);
        return it;
    };
    auto* root = new QTreeWidgetItem(&nav);
    root->setData(0, Qt::UserRole, -200);
    auto* automation = new QTreeWidgetItem(&nav);
    automation->setData(0, Qt::UserRole, -500);
    QTreeWidgetItem* wg = node(root, 12);
    QTreeWidgetItem* ng = node(wg, 7);
    QTreeWidgetItem* saved = node(root, -2);
    QTreeWidgetItem* folder = node(saved, 40);
    QTreeWidgetItem* imported = node(root, -3);
    struct Case {
        const char* name;
        QTreeWidgetItem* current;
        int listWorkgroup;
        bool folderView;
        int preset;
    };
    // Tags alone are not enough: 7 and 40 are both positive and on the same level. The parent
    // decides: 7 lies under workgroup 12 and gives 12, while 40 lies under -2 and gives 0. When
    // the list shows a folder, its 40 is a folder's ID and gives 0 too.
    const std::vector<Case> cases = {
        {"a workgroup", wg, 5, false, 12},
        {"a newsgroup: its workgroup", ng, 5, false, 12},
        {"the Workgroups root: the list's workgroup", root, 5, false, 5},
        {"a Saved Items folder", folder, 5, false, 0},
        {"Saved Items", saved, 5, false, 0},
        {"Imported Messages", imported, 5, false, 0},
        {"another root: the list's workgroup", automation, 5, false, 5},
        {"another root, a folder on view", automation, 40, true, 0},
        {"nothing selected, nothing on view", nullptr, -1, false, 0},
        {"nothing selected, Imported Messages on view", nullptr, 0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PresetWorkgroupFor(c.current, root, c.listWorkgroup, c.folderView), c.preset) << c.name;
}

TEST_P(AutomationViewTest, CopyFromAMessageFilter) {
    Exec("delete from filters");
    Exec("delete from filtersettings");
    Exec("insert into filters (FilterID, FilterName) values (6, 'Pics filter')");
    // Rows 1 and 3 become the two subject terms although an Author row stands between them, and
    // row 3 supplies their "or". IsRead with No leaves the read box unticked.
    Exec("insert into filtersettings (FilterID, Sequence, FilterJoin, FilterField, FilterOp, FilterValue) values "
         "(6, 1, 'AND', 'Subject', '=', 'a'), (6, 2, 'AND', 'Author', '#', 'bob'),"
         "(6, 3, 'OR', 'Subject', '#', 'b'), (6, 4, 'AND', 'Age', '>', '2.5'), (6, 5, 'AND', 'IsRead', '=', 'No'),"
         "(6, 6, 'AND', 'Date', '>', '1'), (6, 7, 'AND', 'Lines', '<=', '40'), (6, 8, 'AND', 'Grouped', '=', 'Yes')");
    auto e = Editor(0);
    e->edtDescription->setText("Mine");
    e->chkMarkRead->setChecked(true);
    // The dialogs, driven: the kind dialog opens on rules; pick filters.
    std::vector<QString> titles;
    // Called wherever the editor would run a dialog modally, so no event loop is needed. The
    // returned value counts as the dialog's result: first for the choice of kind, then for the
    // list.
    e->ExecCopyDialog = [&](QDialog& d) {
        titles.push_back(d.windowTitle());
        if (auto* kind = qobject_cast<TFrmAutoFilterCopy*>(&d)) {
            EXPECT_TRUE(kind->rbRule->isChecked());
            EXPECT_EQ(kind->rbRule->text(), "Another automation  rule");
            kind->rbFilter->setChecked(true);
            return int(QDialog::Accepted);
        }
        auto* list = qobject_cast<TFrmFilterCopy*>(&d);
        EXPECT_TRUE(HasVistaTreeGlyphs(list->tvFilters));
        QTreeWidgetItem* top = list->tvFilters->topLevelItem(0);
        EXPECT_EQ(top->text(0), "Pics filter");
        EXPECT_EQ(top->child(3)->text(0), "(\"Age\" filter is not allowed for automation rules)");
        Shot(*list, "copy_dialog.png");
        // With no current row Apply neither accepts nor closes, so the result is still 0.
        list->btnApplyClick();  // nothing focused: stays
        EXPECT_EQ(list->result(), 0);
        list->tvFilters->setCurrentItem(top->child(1));  // a criterion line picks its source
        list->btnApplyClick();
        return list->result();
    };
    e->Button2Click();
    // Shows that exactly two dialogs came up, in this order.
    EXPECT_EQ(titles, (std::vector<QString>{"Copy Rule", "Message Filters"}));
    EXPECT_TRUE(e->chkSubject->isChecked());
    EXPECT_EQ(e->cmbSubjOp1->currentText(), "Contains");
    EXPECT_EQ(e->edtSubj1->text(), "a");
    EXPECT_EQ(e->cmbSubjJoin->currentText(), "or");
    EXPECT_EQ(e->cmbSubjOp2->currentText(), "Does not contain");
    EXPECT_EQ(e->edtSubj2->text(), "b");
    EXPECT_EQ(e->edtAuth1->text(), "bob");
    EXPECT_TRUE(e->chkAge->isChecked());
    EXPECT_EQ(e->edtAge->text(), "2.5");
    EXPECT_FALSE(e->chkRead->isChecked());
    EXPECT_TRUE(e->chkLines->isChecked());
    // '<=' has no entry in the operator list, so nothing is selected there, while the value 40 is
    // still copied.
    EXPECT_EQ(e->cmbLinesOp->currentIndex(), -1);
    EXPECT_EQ(e->edtLines->text(), "40");
    EXPECT_FALSE(e->chkBinary->isChecked());
    EXPECT_EQ(e->edtBinaryList->text(), "");
    EXPECT_EQ(e->edtDescription->text(), "Mine");  // never copied
    EXPECT_TRUE(e->chkMarkRead->isChecked());      // actions stay
}

TEST_P(AutomationViewTest, CopyFromAnotherRule) {
    Rule src = SubjectRule("Source", "s", 1);
    src.NewsgroupID = 8;
    src.Expired = true;
    src.Read = true;
    src.Delete = true;
    src.BodyOnly = true;
    src.IgnoreBranch = true;
    src = Saved(src);
    // Has no WHERE, so it must run before the second rule is saved; later it would overwrite that
    // rule's folder 99. The source now holds a folder and mark read beside its delete, and the
    // copy is expected to keep only the delete.
    Exec("update wgautomate set FolderID=40, MarkRead=1");
    Rule mover = SubjectRule("Mover", "m", 0);
    mover.Move = true;
    mover.FolderID = 99;  // a folder that has gone
    mover.AutoQueue = true;
    mover.Priority = 3;
    mover = Saved(mover);

    auto e = Editor(0);
    // Calls the import directly, without the dialogs. It takes the filter's ID, not the rule's
    // record ID.
    e->Import(kCopyRules, src.FilterID);
    EXPECT_EQ(e->cmbWorkgroup->currentText(), "Pictures");
    EXPECT_EQ(e->NewsgroupIDs[static_cast<std::size_t>(e->cmbNewsgroup->currentIndex())], 8);
    EXPECT_TRUE(e->chkExpired->isChecked());
    EXPECT_TRUE(e->chkRead->isChecked());
    EXPECT_TRUE(e->chkDelete->isChecked());
    EXPECT_TRUE(e->chkBodyOnly->isChecked());
    EXPECT_TRUE(e->chkIgnoreBranch->isChecked());
    EXPECT_FALSE(e->chkMove->isChecked());
    EXPECT_FALSE(e->chkMarkRead->isChecked());
    // The copy fills the controls but stays a new rule: with the ID still 0 it does not stand for
    // the source, and the description is left for the user.
    EXPECT_EQ(e->RecordID, 0);
    EXPECT_EQ(e->edtDescription->text(), "");

    auto f = Editor(0);
    // Ticked beforehand, so the import meets an editor that already has an action set.
    f->chkAutoQueue->setChecked(true);
    f->Import(kCopyRules, mover.FilterID);
    EXPECT_EQ(f->cmbWorkgroup->currentText(), "[All Workgroups]");
    EXPECT_FALSE(f->cmbNewsgroup->isEnabled());
    // This editor never had a workgroup picked, so only "[Any Newsgroup]" is listed.
    EXPECT_EQ(f->cmbNewsgroup->count(), 1);
    EXPECT_TRUE(f->chkMove->isChecked());
    // Folder 99 is not in the list, so the first entry, Archive, is taken and the list does not
    // grow.
    EXPECT_EQ(f->cmbFolderList->currentIndex(), 0);  // the folder has gone: the first
    EXPECT_EQ(f->cmbPriority->currentText(), "3");
    EXPECT_EQ(f->cmbFolderList->count(), 2);
}

// Without this line none of the TEST_P cases above would run. An engine added here gets the whole
// suite, with its name in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, AutomationViewTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
