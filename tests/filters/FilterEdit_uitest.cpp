// The kill-filter editor and its newsgroup picker, offscreen, writing to
// SQLite and MariaDB: new and changed filters, the "[Any]" question, a
// broken "/R" pattern, the scope pickers and Create Kill Filter.
#include "filters/ui/FilterEdit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "KillFilterTest.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {
namespace {

using test::EngineName;
using test::Strings;

// Creates the folder first, because saving a picture does not. The widget stays shown afterwards,
// and a failed save goes unnoticed.
void Shot(QWidget& w, const char* name) {
    const QString dir = QDir::tempPath() + QStringLiteral("/cvp-cmdmisc-shots");
    QDir().mkpath(dir);
    w.show();
    w.grab().save(dir + "/" + name + ".png");
}

TaskAnswer Answer(int result) {
    TaskAnswer a;
    a.result = result;
    return a;
}

using FilterEditTest = test::KillFilterTest;

// One editor serves both answers. No makes OK fail and writes nothing, but leaves the dialog
// usable, so the second OK with Yes can store the same input.
TEST_P(FilterEditTest, NewFilterForEverythingAsksFirst) {
    TFrmFilterEdit d(*conn);
    Shot(d, "filter-edit-new");
    EXPECT_EQ(d.windowTitle(), "Corvane Pro - New Kill Filter");
    EXPECT_EQ(d.elledtWorkgroup->text(), "[Global]");
    EXPECT_EQ(d.elledtNewsgroup->text(), "[All]");
    EXPECT_EQ(d.cmbAuthor->currentText(), "[Any]");

    prompter->answers = {Answer(kResultNo)};
    EXPECT_FALSE(PressOK(d));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Create kill filter to kill all messages?");
    EXPECT_EQ(prompter->shown[0].content,
              "Using a value of [Any] for both the Author and Subject will result in all messages being kill "
              "filtered.\r\rAre you sure this is what you want to do?");
    EXPECT_TRUE(Filters().empty());

    prompter->answers = {Answer(kResultYes)};
    EXPECT_TRUE(PressOK(d));
    // The texts on screen are not what is stored: "[Global]" and "[All]" become the ids 0 and 0,
    // and "[Any]" becomes *.
    EXPECT_EQ(Filters(), Strings{"0 0 |*| |*|"});
}

TEST_P(FilterEditTest, PatternsAreStoredAsTypedButTrimmed) {
    // "[Any]" counts as the wildcard only when it stands exactly so. " [Any] " with spaces is
    // stored as the text [Any], not as *, so the comparison comes before the trimming. The
    // question needs the wildcard in both fields, which no case here has. The apostrophe in O'Neil
    // has to survive the SQL.
    struct Case {
        const char* author;
        const char* subject;
        const char* stored;
        bool asked;
    } cases[] = {
        {"[any]", "[Any]", "0 0 |[any]| |*|", false},  // another letter case is a pattern
        {"", "[Any]", "0 0 || |*|", false},            // emptied: an empty pattern, no question
        {"  Ann O'Neil  ", " [Any] ", "0 0 |Ann O'Neil| |[Any]|", false},
        {"/r!^spam", "x", "0 0 |/r!^spam| |x|", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.author);
        // Filters() returns every stored row, so the row of the case before has to go for the
        // single expected string to match.
        Exec("delete from killfilter");
        prompter->shown.clear();
        TFrmFilterEdit d(*conn);
        d.cmbAuthor->setCurrentText(QString::fromUtf8(c.author));
        d.cmbSubject->setCurrentText(QString::fromUtf8(c.subject));
        EXPECT_TRUE(PressOK(d));
        EXPECT_EQ(prompter->shown.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(Filters(), Strings{c.stored});
    }
}

TEST_P(FilterEditTest, BrokenRegularExpressionIsRefused) {
    for (const char* bad : {"/R(unclosed", "/r![z-a]"}) {
        SCOPED_TRACE(bad);
        prompter->shown.clear();
        TFrmFilterEdit d(*conn);
        // With a real author the "kill all messages" question cannot come up, so the one prompt
        // counted below is the one about the pattern.
        d.cmbAuthor->setCurrentText("someone");
        d.cmbSubject->setCurrentText(QString::fromUtf8(bad));
        EXPECT_FALSE(PressOK(d));
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "The regular expression is not valid");
        EXPECT_TRUE(Filters().empty());
    }
    // Without "/R" the same text is a search expression.
    TFrmFilterEdit d(*conn);
    // The author stays at "[Any]" and is stored as *. One wildcard beside a real subject raises no
    // question.
    d.cmbSubject->setCurrentText("(unclosed");
    EXPECT_TRUE(PressOK(d));
    EXPECT_EQ(Filters(), Strings{"0 0 |*| |(unclosed|"});
}

TEST_P(FilterEditTest, EditingAStoredFilterUpdatesIt) {
    KillFilterRow row;
    row.WorkgroupID = 1;
    row.NewsgroupID = 11;
    row.Author = "*";
    row.Subject = "free money";
    const std::int64_t id = SaveKillFilter(*conn, row);
    const auto stored = ReadKillFilter(*conn, id);
    // Fatal, because the optional is dereferenced by Preset below.
    ASSERT_TRUE(stored);

    TFrmFilterEdit d(*conn);
    // Preset carries over the row's id, which turns the dialog from "New" to "Modify" and makes OK
    // update that row. It also reverses the storage form: ids are shown as names and * as "[Any]".
    d.Preset(*stored);
    Shot(d, "filter-edit-modify");
    EXPECT_EQ(d.windowTitle(), "Corvane Pro - Modify Kill Filter");
    EXPECT_EQ(d.elledtWorkgroup->text(), "Binaries");
    EXPECT_EQ(d.elledtNewsgroup->text(), "alt.binaries.pictures");
    EXPECT_EQ(d.cmbAuthor->currentText(), "[Any]");
    d.cmbSubject->setCurrentText("  cheap pills ");
    EXPECT_TRUE(PressOK(d));
    // A single row with the new subject shows that OK replaced the old filter and did not add a
    // second one.
    EXPECT_EQ(Filters(), Strings{"1 11 |*| |cheap pills|"});
    EXPECT_EQ(d.FilterID, id);
}

// The steps build on one another: each picker starts from the scope the previous step left in the
// same editor. Exec is swapped between steps to play the user's part in whichever picker opens.
TEST_P(FilterEditTest, ScopePickers) {
    RegisterWorkgroupPrompts();
    TFrmFilterEdit d(*conn);
    // No workgroup yet: only the hint.
    bool opened = false;
    d.Exec = [&](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    d.elledtNewsgroupEllipsisClick();
    EXPECT_FALSE(opened);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Please select a Workgroup");

    // Choose "Binaries", then its second subscription by name.
    Strings listed;
    // One handler serves both pickers and tells them apart by type. It returns the dialog's own
    // result, so the editor sees what the Select click really set.
    d.Exec = [&](QDialog& dialog) {
        if (auto* wg = qobject_cast<FrmWGSelect*>(&dialog)) {
            for (int i = 0; i < wg->grdWGSelect->count(); ++i)
                listed.push_back(wg->grdWGSelect->item(i)->text().toStdString());
            wg->grdWGSelect->setCurrentRow(0);
            wg->btnSelect->click();
        } else if (auto* ng = qobject_cast<TFrmNGSelect*>(&dialog)) {
            Shot(*ng, "ng-select");
            EXPECT_EQ(ng->windowTitle(), "Corvane Pro - Newsgroup Filter");
            EXPECT_EQ(ng->grdNewsgroups->rowCount(), 2);
            EXPECT_EQ(ng->grdNewsgroups->item(0, 0)->text(), "alt.binaries.pictures");
            EXPECT_EQ(ng->grdNewsgroups->item(1, 1)->text(), "news.example.com");
            ng->grdNewsgroups->selectRow(1);
            ng->btnSelectClick();
        }
        return dialog.result();
    };
    d.elledtWorkgroupEllipsisClick();
    // Has to be checked before the workgroup picker opens again, because the handler appends to
    // the list on each opening.
    EXPECT_EQ(listed, (Strings{"Binaries", "Empty"}));
    EXPECT_EQ(d.WorkgroupID, 1);
    EXPECT_EQ(d.elledtWorkgroup->text(), "Binaries");
    EXPECT_EQ(d.elledtNewsgroup->text(), "[All in Workgroup]");
    d.elledtNewsgroupEllipsisClick();
    // The second row has the lower id: the picker lists alt.binaries.pictures, which is 11, before
    // alt.binaries.test, which is 10. The choice must therefore go by the row's id and not by its
    // position.
    EXPECT_EQ(d.NewsgroupID, 10);
    EXPECT_EQ(d.elledtNewsgroup->text(), "alt.binaries.test");

    // A workgroup chosen again clears the newsgroup.
    d.elledtWorkgroupEllipsisClick();
    EXPECT_EQ(d.NewsgroupID, 0);
    EXPECT_EQ(d.elledtNewsgroup->text(), "[All in Workgroup]");
    // Clear in the newsgroup picker: all of the workgroup.
    d.Exec = [](QDialog&) { return int(QDialog::Rejected); };
    d.elledtNewsgroupEllipsisClick();
    EXPECT_EQ(d.elledtNewsgroup->text(), "[All in Workgroup]");
    // Clear in the workgroup picker: everything.
    d.elledtWorkgroupEllipsisClick();
    // The editor takes a Rejected result from the picker as Clear, so the workgroup falls from 1
    // to 0. With no workgroup left, the newsgroup text changes from "[All in Workgroup]" to
    // "[All]".
    EXPECT_EQ(d.WorkgroupID, 0);
    EXPECT_EQ(d.elledtWorkgroup->text(), "[Global]");
    EXPECT_EQ(d.elledtNewsgroup->text(), "[All]");

    // Naming an author avoids the question about killing all messages, which a cleared scope with
    // two wildcards would raise.
    d.cmbAuthor->setCurrentText("x");
    EXPECT_TRUE(PressOK(d));
    EXPECT_EQ(Filters(), Strings{"0 0 |x| |*|"});

    // A workgroup without subscriptions: an empty picker, Select disabled.
    TFrmNGSelect empty(*conn, 2);
    EXPECT_EQ(empty.grdNewsgroups->rowCount(), 0);
    EXPECT_FALSE(empty.btnSelect->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Engines, FilterEditTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
