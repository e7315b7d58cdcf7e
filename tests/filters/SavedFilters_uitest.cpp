// The saved filters and the quick filter in windows, offscreen, on SQLite
// and MariaDB: the toolbars over a list core, the filter list, the editor,
// the expression editor and "Create Filter". Pictures go to
// <temp>/cvp-filters-shots.
#include <gtest/gtest.h>

#include "messages/commands/CommandTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "filters/FilterStore.h"
#include "filters/ui/CreateFilter.h"
#include "filters/ui/FilterToolbars.h"
#include "filters/ui/FrmFilterBuilder.h"
#include "filters/ui/FrmFilters.h"
#include "core/text/TextUtils.h"
#include "core/ui/SelectionFillDelegate.h"
#include "settings/Settings.h"
#include "messages/ViewState.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;
using test::FixtureRow;
using test::Strings;

// mkpath also succeeds when the folder is already there, so a caller can save a picture without
// preparing anything. The names are fixed, so each engine's run replaces the pictures of the one
// before.
QString ShotPath(const char* name) {
    QDir().mkpath(QDir::tempPath() + "/cvp-filters-shots");
    return QDir::tempPath() + "/cvp-filters-shots/" + name;
}

// Sequence is left alone here. The numbers 1 to 6 that a test below reads back come from storing,
// not from this helper.
FilterCriterion C(const char* join, const char* field, const char* op, const char* value) {
    FilterCriterion c;
    c.FilterJoin = join;
    c.FilterField = field;
    c.FilterOp = op;
    c.FilterValue = value;
    return c;
}

// Each test starts with empty filter tables and one workgroup holding newsgroup 10, which is also
// the list's current group. AddFilter goes straight to the store, so a test can plant values that
// the editor would refuse. The connection, the list and the recording prompter come from
// CommandTest.
class SavedFiltersTest : public test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the statements below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        Exec("delete from filters");
        Exec("delete from filtersettings");
        Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (1, 'Binaries', 0)");
        // The tests read LastFilter from this row, so it must exist and carry the same newsgroup
        // number as the list's CurrentNewsgroupID.
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, LastHeader) values (1, 10, '0')");
        list->CurrentWorkgroupID = 1;
        list->CurrentNewsgroupID = 10;
        // The history file's name inside the folder given to InstallFilterToolbars; the toolbar
        // test reads the file back under this name.
        list->QFListFile = "QF1.txt";
    }
    // Returns the id that Store leaves in d. The check is an EXPECT because gtest's ASSERT macros
    // need a function that returns void.
    int AddFilter(const std::string& name, std::vector<FilterCriterion> criteria, int hideGroups = 0) {
        FilterDefinition d;
        d.FilterName = name;
        d.HideGroups = hideGroups;
        d.Criteria = std::move(criteria);
        EXPECT_EQ(FilterStore(*conn).Store(d).Outcome, FilterStoreOutcome::Stored);
        return d.FilterID;
    }
    // The trailing 0 makes "bar two" a reply to row 0, "foo one". The invert check relies on that,
    // since a visible reply keeps its parent on screen.
    void BuildRows() {
        Build({{"<t1>", "foo one"}, {"<t2>", "bar two", "110100000", false, 0}, {"<t3>", "foo three"},
               {"<t4>", "x.r07"}});
    }
    // Subjects of the rows not hidden, in list order and joined by "|". An empty string means the
    // pass hid all rows.
    std::string Visible() {
        std::string out;
        const MessageList& rows = list->Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!rows.Hidden(i))
                out += (out.empty() ? "" : "|") + std::string(rows.Subject(i));
        return out;
    }
    // Gives the raw action text, so an ampersand in a filter name shows up doubled, the way Qt
    // escapes it in menus.
    static Strings Popup(QMenu* menu) {
        Strings out;
        for (QAction* a : menu->actions())
            out.push_back((a->isChecked() ? "[x] " : "[ ] ") + a->text().toStdString());
        return out;
    }
    // Compares the exact colour of the edit's background role, so another shade of red would not
    // count.
    static bool Red(QLineEdit* e) { return e->palette().color(QPalette::Base) == QColor(Qt::red); }
    // A member of the fixture, so each test gets its own folder and no history or INI file carries
    // over to the next test.
    test::TempDir data{"cvp-filters-ui"};
};

// One long session on one list: each step starts from the filter, quick text and history the steps
// before it left, so moving a block changes what later checks see.
TEST_P(SavedFiltersTest, ToolbarsRunThePassAndKeepTheirMarks) {
    const int foo = AddFilter("Foo & Co", {C("AND", "Subject", "=", "foo")});
    const int none = AddFilter("Nothing", {C("AND", "Subject", "=", "zzz")});
    QWidget dock;
    dock.setObjectName("TBXDockFilters");
    new QVBoxLayout(&dock);
    FilterToolbars* t = InstallFilterToolbars(*list, &dock, data.Path());
    ASSERT_EQ(list->Env().Filters, &t->Controller());
    // The rows are built after the toolbars are installed, when the list already has the
    // controller as its filter source.
    BuildRows();

    list->ApplyFilter();
    EXPECT_EQ(Visible(), "foo one|bar two|foo three|x.r07");
    EXPECT_EQ(t->edtFilterEdit->text(), "All Messages");
    EXPECT_FALSE(t->chkInvertFilter->isEnabled());
    // The "&&" is only the menu's escaping. ChooseFilter below takes the stored name with a single
    // ampersand.
    EXPECT_EQ(Popup(t->mnuFilters), (Strings{"[x] All Messages", "[ ] Foo && Co", "[ ] Nothing"}));
    EXPECT_FALSE(list->FilteredVisibility());
    // LastFilter is -1 while All Messages is in force, the same number ActiveFilterID has after
    // Clear Filter. Choosing a saved filter puts that filter's id here.
    EXPECT_EQ(One("select LastFilter from workgrpdtl where NewsgroupID=10"), "-1");

    // A popup entry carries the filter's name; the pass runs after the click.
    t->Controller().ChooseFilter("Foo & Co");
    EXPECT_EQ(list->ActiveFilterID, foo);
    EXPECT_EQ(Visible(), "foo one|foo three");
    EXPECT_TRUE(list->FilteredVisibility());
    EXPECT_EQ(t->edtFilterEdit->text(), "Foo & Co");
    EXPECT_TRUE(t->chkInvertFilter->isEnabled());
    EXPECT_EQ(Popup(t->mnuFilters), (Strings{"[ ] All Messages", "[x] Foo && Co", "[ ] Nothing"}));
    EXPECT_EQ(One("select LastFilter from workgrpdtl where NewsgroupID=10"), std::to_string(foo));
    EXPECT_FALSE(Red(t->edtFilterEdit));

    // Invert is a click of the user: it runs the pass.
    t->chkInvertFilter->click();
    EXPECT_EQ(Visible(), "foo one|bar two|x.r07");  // bar two keeps its parent in view
    // The second click takes the invert mark off again, so the quick filter below starts from "foo
    // one" and "foo three".
    t->chkInvertFilter->click();

    // The quick filter narrows the saved filter's rows; its history is saved.
    t->edtQuickFilter->setText("three");
    t->cmbQFilterStyle->setCurrentIndex(1);
    // The quick filter is applied by this call. Of the two rows that "Foo & Co" leaves, only "foo
    // three" contains the text.
    t->ApplyQuick();
    EXPECT_EQ(Visible(), "foo three");
    EXPECT_EQ(t->Controller().History(), (Strings{"three"}));
    // Read as raw bytes, to see that the entry ends in CR LF on every platform.
    EXPECT_EQ(test::ReadFile(data.Path() / "QF1.txt"), "three\r\n");
    QList<QAction*> qf = t->mnuQuickFilter->actions();
    // History entries start at index 3, behind Clear, Paste and one more action, so one remembered
    // text makes four actions.
    ASSERT_EQ(qf.size(), 4);
    EXPECT_EQ(qf[0]->text(), "&Clear");
    EXPECT_EQ(qf[1]->text(), "&Paste");
    EXPECT_EQ(qf[3]->text(), "three");

    dock.resize(900, dock.sizeHint().height());
    dock.show();
    ASSERT_TRUE(dock.grab().save(ShotPath("toolbars.png")));

    // The Filters toolbar's Clear Filter keeps the quick filter.
    t->mnuClearFilter->trigger();
    EXPECT_EQ(list->ActiveFilterID, -1);
    // "foo one" stays hidden although the saved filter is gone, because the quick text "three" is
    // still applied.
    EXPECT_EQ(Visible(), "foo three");
    EXPECT_EQ(t->edtQuickFilter->text(), "three");
    // The quick filter's Clear keeps the saved filter.
    t->Controller().ChooseFilter("Foo & Co");
    t->mnuClearQuickFilter->trigger();
    EXPECT_EQ(t->edtQuickFilter->text(), "");
    // The mirror case: with the quick text gone, "Foo & Co" alone decides, and "foo one" comes
    // back.
    EXPECT_EQ(Visible(), "foo one|foo three");

    // A filter that leaves nothing turns the filter box red; the next pass restores it.
    t->Controller().ChooseFilter("Nothing");
    // A filter that hides all rows still stays the active one; only the colour warns the user.
    EXPECT_EQ(list->ActiveFilterID, none);
    EXPECT_EQ(Visible(), "");
    EXPECT_TRUE(Red(t->edtFilterEdit));
    // A name that is gone keeps the filter in force.
    t->Controller().ChooseFilter("Renamed meanwhile");
    // The name is looked up when it is chosen. An unknown one leaves the id as it was and does not
    // fall back to All Messages.
    EXPECT_EQ(list->ActiveFilterID, none);
    t->Controller().ChooseFilter("All Messages");
    EXPECT_FALSE(Red(t->edtFilterEdit));

    // Quick filter alone: nothing left turns the quick box red.
    t->edtQuickFilter->setText("zzz");
    t->ApplyQuick();
    EXPECT_TRUE(Red(t->edtQuickFilter));
    // A text that matches nothing is still remembered, in front of the older entry.
    EXPECT_EQ(t->Controller().History(), (Strings{"zzz", "three"}));

    // A pattern that does not compile: the message, no history entry.
    prompter->shown.clear();
    // Style 2 is the regular expression style. The leading "!" is not part of the pattern, so the
    // message quotes "[ab" and not "![ab".
    t->cmbQFilterStyle->setCurrentIndex(2);
    t->edtQuickFilter->setText("![ab");
    t->ApplyQuick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Invalid regular expression");
    EXPECT_EQ(prompter->shown[0].content,
              "Your Quick Filter regular expression of \"[ab\" could not be compiled by the PCRE engine.");
    EXPECT_EQ(t->Controller().History(), (Strings{"zzz", "three"}));
    // A pattern that fails to compile filters nothing: with All Messages in force, all four rows
    // are visible.
    EXPECT_EQ(Visible(), "foo one|bar two|foo three|x.r07");

    // "&Refresh Filter" empties the quick filter first.
    t->Controller().RefreshFilter();
    EXPECT_EQ(t->edtQuickFilter->text(), "");
    // All Messages is still chosen, so once the quick text is gone nothing filters any more.
    EXPECT_FALSE(list->FilteredVisibility());

    // Filter Toggle: no active filters, then twice with a filter in force.
    prompter->shown.clear();
    t->mnuFilterToggle->trigger();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "There are no active filters");
    t->Controller().ChooseFilter("Foo & Co");
    t->mnuFilterToggle->trigger();
    // The mark means the filter is suspended: while it is set the list is unfiltered, and the
    // second click brings filtering back.
    EXPECT_TRUE(t->mnuFilterToggle->isChecked());
    EXPECT_FALSE(list->FilteredVisibility());
    t->mnuFilterToggle->trigger();
    EXPECT_FALSE(t->mnuFilterToggle->isChecked());
    EXPECT_TRUE(list->FilteredVisibility());

    // Always Show "Kept": the setting row and the pass.
    Exec("delete from settings where SettingName='ShowKept'");
    // A known "No" makes the expected sequence certain: the first click must give "Yes" and the
    // second "No" again.
    Exec("insert into settings (SettingName, SettingValue) values ('ShowKept', 'No')");
    t->mnuAlwaysShowKept->trigger();
    EXPECT_EQ(One("select SettingValue from settings where SettingName='ShowKept'"), "Yes");
    // The click has to reach both places, the row in the database and the settings object that the
    // running program reads.
    EXPECT_TRUE(CurrentSettings()->ShowKept);
    t->mnuAlwaysShowKept->trigger();
    EXPECT_EQ(One("select SettingValue from settings where SettingName='ShowKept'"), "No");
}

TEST_P(SavedFiltersTest, QuickFilterDefaultsFromTheIniFile) {
    QWidget dock;
    new QVBoxLayout(&dock);
    // The program's own INI file, read back by Python's configparser below.
    const std::string iniPath = (data.Path() / "cvp.ini").string();
    auto ini = MakeIniFileListIni(iniPath);
    // The INI object and its keys must be in place before the toolbars are installed, because the
    // install already reads the defaults: style 2 and Author are expected straight after it.
    list->Env().Ini = ini;
    ini->Write("QuickFilter", "Style", "2");
    ini->Write("QuickFilter", "Filter", "Author");
    FilterToolbars* t = InstallFilterToolbars(*list, &dock, data.Path());
    EXPECT_EQ(t->cmbQFilterStyle->currentIndex(), 2);
    EXPECT_TRUE(t->tbxQFAuthor->isChecked());
    ini->Write("QuickFilter", "Style", "7");
    ini->Write("QuickFilter", "Filter", "author");
    t->SetQFDefault();
    // 7 is a number but no entry of the box has that index, so nothing is selected. The text "x"
    // further down is no number and falls back to entry 0.
    EXPECT_EQ(t->cmbQFilterStyle->currentIndex(), -1);
    // The key's value is compared with its letter case: "author" is not "Author", so the default,
    // Subject, is chosen.
    EXPECT_TRUE(t->tbxQFSubject->isChecked());
    ini->Write("QuickFilter", "Style", "x");
    t->SetQFDefault();
    EXPECT_EQ(t->cmbQFilterStyle->currentIndex(), 0);
    // The handlers write the keys.
    t->tbxQFAuthor->trigger();
    EXPECT_EQ(ini->Read("QuickFilter", "Filter", ""), "Author");
    // Picking a style stores nothing; leaving the box does (its drop-down
    // list taking the focus is not leaving it).
    t->cmbQFilterStyle->setCurrentIndex(1);
    // setCurrentIndex does not emit activated; only a pick by the user does. The signal is sent by
    // hand to show that the pick itself writes nothing.
    t->cmbQFilterStyle->activated(1);
    EXPECT_EQ(ini->Read("QuickFilter", "Style", ""), "x");
    // Qt gives this reason when a popup takes the focus, which is how opening the drop-down list
    // looks to the box.
    QFocusEvent toPopup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(t->cmbQFilterStyle, &toPopup);
    EXPECT_EQ(ini->Read("QuickFilter", "Style", ""), "x");
    QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(t->cmbQFilterStyle, &left);
    EXPECT_EQ(ini->Read("QuickFilter", "Style", ""), "1");
    // The same through a real focus change in a shown window.
    dock.show();
    dock.activateWindow();
    t->cmbQFilterStyle->setFocus();
    QApplication::processEvents();
    // An ASSERT, because without real focus the box would get no focus-out event and the steps
    // below would prove nothing.
    ASSERT_TRUE(t->cmbQFilterStyle->hasFocus());
    t->cmbQFilterStyle->setCurrentIndex(2);
    EXPECT_EQ(ini->Read("QuickFilter", "Style", ""), "1");
    // Focus moves to another widget of the same window, an ordinary focus loss, so style 2 is
    // written now and not at the change above.
    t->edtQuickFilter->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(ini->Read("QuickFilter", "Style", ""), "2");
    t->cmbQFilterStyle->setCurrentIndex(1);  // back to what Python expects below
    QApplication::sendEvent(t->cmbQFilterStyle, &left);
    // With optionxform set to str, configparser keeps the letter case of keys, so the lookup
    // succeeds only if the program wrote "Style" and "Filter" spelled exactly so.
    test::WriteFile(data.Path() / "ini.py",
                    "import configparser, sys\n"
                    "c = configparser.ConfigParser()\n"
                    "c.optionxform = str\n"
                    "c.read(sys.argv[1], encoding='utf-8')\n"
                    "print(c['QuickFilter']['Style'], c['QuickFilter']['Filter'])\n");
    int status = -1;
    // Standard error goes into the same text, so a Python traceback appears in the failure message
    // of the status check.
    const std::string out = test::RunCommand(
        std::string(test::SystemPython()) + " " + (data.Path() / "ini.py").string() + " " + iniPath + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "1 Author\n");
}

TEST_P(SavedFiltersTest, FilterListShowsCriteriaAsLinesAndManagesFilters) {
    const int a = AddFilter("Pictures", {C("AND", "Subject", "=", "abc"), C("OR", "Subject", "#", "xyz"),
                                         C("AND", "Date", "=", "41000.0000"), C("AND", "Age", ">", "7"),
                                         C("AND", "IsRead", "=", "No")});
    const int b = AddFilter("Big", {C("AND", "Size", ">", "3000000000")});
    int active = a;
    // The dialog works on the caller's variable: it focuses the filter whose id is in active, and
    // Apply writes the chosen id back to it. The variable must outlive the dialog.
    TFrmFilters w(*conn, active);
    w.show();
    QTreeWidget* tv = w.tvFilters;
    ASSERT_EQ(tv->topLevelItemCount(), 3);
    EXPECT_EQ(tv->topLevelItem(0)->text(0), "All Messages");
    EXPECT_EQ(tv->topLevelItem(0)->child(0)->text(0), "* no filter parameters *");
    // "Big" was stored second but comes first: the saved filters are listed by name, below the
    // fixed All Messages entry.
    EXPECT_EQ(tv->topLevelItem(1)->text(0), "Big");
    EXPECT_EQ(tv->topLevelItem(2)->text(0), "Pictures");
    QTreeWidgetItem* p = tv->topLevelItem(2);
    ASSERT_EQ(p->childCount(), 5);
    // The first line leaves out its join, since there is nothing before it to join to. Later lines
    // begin with AND or OR.
    EXPECT_EQ(p->child(0)->text(0), "Subject contains \"abc\"");
    EXPECT_EQ(p->child(1)->text(0), "OR Subject does not contain \"xyz\"");
    // The expected text comes from the same formatter as the line, so the check does not depend on
    // the machine's date format.
    EXPECT_EQ(p->child(2)->text(0).toStdString(), "AND Date is on " + FilterDateText(41000));
    EXPECT_EQ(FilterDateText(41000).find(':'), std::string::npos);  // no midnight time
    EXPECT_EQ(p->child(3)->text(0), "AND Age is older than 7 days");
    // A yes/no field is shown as a phrase, without operator or value: IsRead = No becomes "is not
    // Read".
    EXPECT_EQ(p->child(4)->text(0), "AND is not Read");
    EXPECT_EQ(tv->currentItem(), p);  // focused by the filter in force
    w.resize(560, 380);
    ASSERT_TRUE(w.grab().save(ShotPath("message-filters.png")));

    // The system filter cannot be edited or deleted; a line acts on its filter.
    prompter->shown.clear();
    tv->setCurrentItem(tv->topLevelItem(0)->child(0));
    w.btnEditClick();
    w.btnDeleteClick();
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[0].instruction, "This filter cannot be edited");
    EXPECT_EQ(prompter->shown[1].instruction, "This filter cannot be deleted");
    tv->setCurrentItem(tv->topLevelItem(1)->child(0));
    // Answers are queued before the click, because the delete asks its question while the handler
    // runs. "No" must leave the filter in the table.
    prompter->answers.push_back({kResultNo});
    w.btnDeleteClick();
    EXPECT_TRUE(FilterStore(*conn).ByID(b));
    prompter->answers.push_back({kResultYes});
    w.btnDeleteClick();
    EXPECT_FALSE(FilterStore(*conn).ByID(b));
    // The criteria rows have to go with their filter, or they would be left without an owner.
    EXPECT_EQ(Count("filtersettings", "FilterID=" + std::to_string(b)), 0);
    EXPECT_EQ(tv->topLevelItemCount(), 2);

    // Nothing focused.
    prompter->shown.clear();
    tv->setCurrentItem(nullptr);
    w.btnEditClick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "No filter has been selected");

    // New: the editor stores, the tree reloads and focuses the new filter.
    w.EditorExec = [](TFrmFilterBuilder& e) {
        e.edtFilterName->setText("Made here");
        e.chkLines->setChecked(true);
        e.edtLines->setText("10");
        e.UpdateStatus();
        return e.StoreFilter() ? QDialog::Accepted : QDialog::Rejected;
    };
    w.btnNewClick();
    ASSERT_NE(tv->currentItem(), nullptr);
    EXPECT_EQ(tv->currentItem()->text(0), "Made here");
    // Apply from a criterion line chooses its filter.
    tv->setCurrentItem(tv->currentItem()->child(0));
    w.btnApplyClick();
    EXPECT_EQ(active, FilterStore(*conn).ByName("Made here")->FilterID);
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST_P(SavedFiltersTest, FilterListDrawsTheSelectionInTheListHighlightStyle) {
    AddFilter("Pictures", {C("AND", "Subject", "=", "abc")});
    const auto saved = CurrentSettings();
    for (int style : {0, 1, 2}) {
        SCOPED_TRACE(style);
        // Works on a copy and publishes that, so the object in saved stays as it was and can be
        // put back after the loop.
        auto s = std::make_shared<Settings>(*saved);
        s->ListHighlightStyle = static_cast<std::uint8_t>(style);
        // Published before the dialog is built, so that the dialog is set up with this style.
        PublishSettings(s);
        int active = kAllMessagesFilterID;
        TFrmFilters w(*conn, active);
        w.resize(560, 380);
        w.show();
        QTreeWidget* tv = w.tvFilters;
        tv->setFocus();
        // Row 0 is All Messages, so row 1 is the stored "Pictures".
        QTreeWidgetItem* row = tv->topLevelItem(1);
        tv->setCurrentItem(row);
        QApplication::processEvents();
        // Style 0 keeps the tree's stock delegate, so the cast gives null; the other two styles
        // install the filling one.
        auto* fill = dynamic_cast<SelectionFillDelegate*>(tv->itemDelegate());
        if (style == 0) {
            EXPECT_EQ(fill, nullptr);
        } else {
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->Style(), style);
        }
        // visualItemRect is in viewport coordinates, which is why the viewport is grabbed and not
        // the whole tree.
        const QRect r = tv->visualItemRect(row);
        const QImage img = tv->viewport()->grab().toImage();
        // Samples near the right end of the row, away from the short filter name, so that the bar
        // is measured and not the letters.
        const QColor top = img.pixelColor(r.right() - 3, r.top()), bottom = img.pixelColor(r.right() - 3, r.bottom());
        // Brightness as the sum of three channels, 0 to 765. The glass limit of 3 * 170 = 510
        // therefore means an average above 170 per channel.
        const auto sum = [](const QColor& c) { return c.red() + c.green() + c.blue(); };
        const QColor middle = img.pixelColor(r.right() - 3, r.center().y());
        if (style == 0) {
            EXPECT_LE(std::abs(sum(top) - sum(bottom)), 20);  // the widget style's own (nearly flat) brush
        } else if (style == 1) {
            EXPECT_GT(sum(middle), 3 * 170);  // the light glass bar, framed
            EXPECT_NE(top, middle);
        } else {
            EXPECT_GT(sum(top), sum(bottom) + 60);  // light to dark
            // The branch area left of the row carries the same bar.
            EXPECT_GT(sum(img.pixelColor(1, r.top())), sum(img.pixelColor(1, r.bottom())) + 40);
        }
        // Indexed by the style number, so the order must stay flat, glass, gradient.
        const char* names[] = {"message-filters-flat.png", "message-filters-glass.png", "message-filters-gradient.png"};
        w.grab().save(ShotPath(names[style]));
    }
    // The settings are shared by the whole program, so later tests would otherwise draw with the
    // last style of the loop.
    PublishSettings(saved);
}

TEST_P(SavedFiltersTest, EditorLoadsStoresAndRefuses) {
    // The rows mix good values with ones the editor has to cope with: "x7" is no integer, "yes"
    // has the wrong case, and "Bogus" is no field it offers. The final 2 is HideGroups, which
    // comes back as the index of cmbGroupOptions.
    const int id = AddFilter("Loaded", {C("AND", "Subject", "=", "one"), C("AND", "Subject", "#", "two"),
                                        C("OR", "Subject", "RX", "three"), C("AND", "Score", "<", "x7"),
                                        C("AND", "Score", "=", "5"), C("AND", "Size", "=", "3000000000"),
                                        C("AND", "Grouped", "=", "Yes"), C("AND", "IsRead", "=", "yes"),
                                        C("AND", "Bogus", "=", "1")},
                           2);
    TFrmFilterBuilder e(*conn);
    e.FilterID = id;
    e.edtFilterName->setText("Loaded");
    // With FilterID set, showing the dialog loads the filter. Further down LoadFilter is called
    // directly and no window is shown.
    e.show();
    EXPECT_TRUE(e.chkSubject->isChecked());
    EXPECT_EQ(e.edtSubj1->text(), "one");
    EXPECT_EQ(e.cmbSubjOp1->currentText(), "Contains");
    // The third Subject row replaces the second.
    EXPECT_EQ(e.edtSubj2->text(), "three");
    EXPECT_EQ(e.cmbSubjJoin->currentText(), "or");
    EXPECT_EQ(e.cmbSubjOp2->currentText(), "Regular Expression");
    EXPECT_EQ(e.cmbScoreOp1->currentText(), "is less than");
    EXPECT_EQ(e.edtScore1->text(), "0");  // not an integer
    EXPECT_EQ(e.cmbScoreOp2->currentText(), "is equal to");
    EXPECT_EQ(e.edtScore2->text(), "5");
    // 3000000000 is above the 32-bit limit of 2147483647, so this shows that Size is handled in a
    // wider type.
    EXPECT_EQ(e.edtSize->text(), "3000000000");
    EXPECT_EQ(e.cmbGroupOptions->currentIndex(), 2);
    EXPECT_EQ(e.rgrpGrouped->ItemIndex(), 1);
    // Index 2 is the "No" choice: the new filter below sets it and gets IsRead = No stored.
    EXPECT_EQ(e.rgrpRead->ItemIndex(), 2);  // "yes" is not "Yes"
    EXPECT_FALSE(e.chkAuthor->isChecked());
    EXPECT_FALSE(e.edtAuth1->isEnabled());
    EXPECT_TRUE(e.edtSubj1->isEnabled());
    ASSERT_TRUE(e.grab().save(ShotPath("filter-editor.png")));

    // A Date operand written under a comma locale loads as the same day.
    const int dated = AddFilter("Dated", {C("AND", "Date", "<=", "41000,0000")});
    TFrmFilterBuilder de(*conn);
    de.FilterID = dated;
    de.LoadFilter();
    EXPECT_TRUE(de.chkDate->isChecked());
    // Day 41000, counted from 30 December 1899, is 1 April 2012.
    EXPECT_EQ(de.dtpDate->date(), QDate(2012, 4, 1));
    EXPECT_EQ(de.cmbDateOp->currentText(), "is on or before");

    // A new filter through the controls: the example rows 1-4.
    TFrmFilterBuilder n(*conn);
    n.show();
    n.chkSubject->setChecked(true);
    // The blanks around the text are dropped on storing: the row below reads "abc".
    n.edtSubj1->setText(" abc ");
    n.cmbSubjJoin->setCurrentIndex(1);
    n.cmbSubjOp2->setCurrentIndex(1);
    n.edtSubj2->setText("xyz");
    n.chkLines->setChecked(true);
    n.edtLines->setText("100");
    n.rgrpRead->SetItemIndex(2);
    n.chkBinary->setChecked(false);
    n.chkAge->setChecked(true);
    n.edtAge->setText("2.5");
    n.chkDate->setChecked(true);
    n.cmbDateOp->setCurrentIndex(4);
    n.dtpDate->setDate(QDate(2012, 4, 1));
    n.UpdateStatus();
    ASSERT_TRUE(n.StoreFilter());
    EXPECT_EQ(FilterStore(*conn).ByID(n.FilterID)->FilterName, "My Filter");
    // Date and Age operands are stored with the user's decimal separator, so the expected rows are
    // built with it. The typed 2.5 becomes 2, the separator and 50.
    const char sep = UserNumberFormat().decimalSeparator;
    Strings rows;
    for (const auto& c : FilterStore(*conn).Criteria(n.FilterID))
        rows.push_back(std::to_string(c.Sequence) + " " + c.FilterJoin + " " + c.FilterField + " " + c.FilterOp + " " +
                       c.FilterValue);
    // Rows are numbered in the editor's own field order and not in the order of the clicks: Lines
    // was ticked before Age and Date but is stored after them.
    EXPECT_EQ(rows, (Strings{"1 AND Subject = abc", "2 OR Subject # xyz", std::string("3 AND Date >= 41000") + sep + "0000",
                             std::string("4 AND Age > 2") + sep + "50", "5 AND Lines > 100", "6 AND IsRead = No"}));

    // Another empty name is a duplicate "My Filter": the dialog stays open.
    prompter->shown.clear();
    TFrmFilterBuilder dup(*conn);
    dup.show();
    // The name box was left empty, so "My Filter" is filled in. The filter stored just above
    // already has that name.
    EXPECT_FALSE(dup.StoreFilter());
    EXPECT_EQ(dup.edtFilterName->text(), "My Filter");
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Duplicate filter name detected");
    dup.edtFilterName->setText("All Messages");
    EXPECT_FALSE(dup.StoreFilter());
    EXPECT_EQ(prompter->shown.back().instruction, "Reserved filter name");
    // 0 marks a filter not stored yet. Both refusals must leave it so, or the next attempt would
    // no longer count as new.
    EXPECT_EQ(dup.FilterID, 0);

    // Text only in the second author box is stored as the first term with
    // the first operator; a second term without a join is not stored.
    TFrmFilterBuilder second(*conn);
    second.show();
    second.edtFilterName->setText("Second box");
    second.chkAuthor->setChecked(true);
    second.cmbAuthOp1->setCurrentIndex(1);
    second.cmbAuthJoin->setCurrentIndex(0);
    second.cmbAuthOp2->setCurrentIndex(0);
    second.edtAuth2->setText("spammer");
    second.chkSubject->setChecked(true);
    second.edtSubj1->setText("one");
    second.edtSubj2->setText("no join");
    second.UpdateStatus();
    ASSERT_TRUE(second.StoreFilter());
    rows.clear();
    for (const auto& c : FilterStore(*conn).Criteria(second.FilterID))
        rows.push_back(c.FilterJoin + " " + c.FilterField + " " + c.FilterOp + " " + c.FilterValue);
    // The "#" comes from the first operator box, although the text was typed beside the second,
    // whose operator was "=". The Subject text "no join" is missing because its join was never
    // chosen.
    EXPECT_EQ(rows, (Strings{"AND Subject = one", "AND Author # spammer"}));

    // Score ticked without a first operator stores no score row.
    TFrmFilterBuilder s(*conn);
    s.show();
    s.edtFilterName->setText("Score");
    s.chkScoreFilter->setChecked(true);
    s.chkBinary->setChecked(true);
    s.edtBinaryList->setText(" .jpg, .png ,.gif ");
    s.UpdateStatus();
    ASSERT_TRUE(s.StoreFilter());
    // Storing also takes the tick away, so the dialog shows what was really saved.
    EXPECT_FALSE(s.chkScoreFilter->isChecked());
    rows.clear();
    for (const auto& c : FilterStore(*conn).Criteria(s.FilterID))
        rows.push_back(c.FilterField + " " + c.FilterValue);
    // One row in all: no Score row, and the list has lost the blanks around its entries.
    EXPECT_EQ(rows, (Strings{"Binary .jpg,.png,.gif"}));
}

// A number the filter pass cannot test is refused when the filter is
// saved, and told when a stored one is loaded; nothing is stored in its
// place (a number past 64 bits was stored as 0 before).
TEST_P(SavedFiltersTest, EditorRefusesNumbersThePassCannotTest) {
    struct Case {
        const char* what;
        const char* value;
        bool stored;
    };
    // Lines, Parts and Score must fit a signed 32-bit number, -2147483648 to 2147483647; both ends
    // are accepted and one below the lower end is refused. Size may use 64 bits, up to
    // 9223372036854775807, so 3000000000 passes there and 9999999999999999999 does not.
    const Case cases[] = {
        {"Lines", "3000000000", false},  {"Lines", "2147483647", true},  {"Parts", "-2147483649", false},
        {"Score", "99999999999", false}, {"Score", "-2147483648", true}, {"Size", "9999999999999999999", false},
        {"Size", "3000000000", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.value);
        prompter->shown.clear();
        TFrmFilterBuilder e(*conn);
        e.show();
        // A new name for each case, so that the duplicate name check cannot be what refuses a
        // filter.
        e.edtFilterName->setText(QStringLiteral("Numbers %1").arg(++n));
        const std::string field = c.what;
        WholeNumberEdit* box = field == "Lines"   ? e.edtLines
                               : field == "Parts" ? e.edtParts
                               : field == "Size"  ? e.edtSize
                                                  : e.edtScore1;
        (field == "Lines"   ? e.chkLines
         : field == "Parts" ? e.chkParts
         : field == "Size"  ? e.chkSize
                            : e.chkScoreFilter)
            ->setChecked(true);
        // Score needs an operator. Without one no score row is stored, and the number would not be
        // tested at all.
        if (field == "Score")
            e.cmbScoreOp1->setCurrentIndex(0);
        e.UpdateStatus();
        box->setText(QString::fromLatin1(c.value));
        const std::int64_t before = Count("filters");
        EXPECT_EQ(e.StoreFilter(), c.stored);
        if (c.stored) {
            const auto rows = FilterStore(*conn).Criteria(e.FilterID);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].FilterField, field);
            EXPECT_EQ(rows[0].FilterValue, c.value);
        } else {
            EXPECT_EQ(Count("filters"), before);
            ASSERT_EQ(prompter->shown.size(), 1u);
            EXPECT_EQ(prompter->shown[0].instruction, "Filter value cannot be tested");
            EXPECT_NE(prompter->shown[0].content.find(c.value), std::string::npos);
            EXPECT_TRUE(e.isVisible());
        }
    }

    // A stored number out of range (an older version, an import) is shown
    // as stored and told at once; saving it unchanged is refused.
    const int id = AddFilter("Huge", {C("AND", "Lines", ">", "3000000000"), C("AND", "Subject", "=", "foo")});
    prompter->shown.clear();
    TFrmFilterBuilder e(*conn);
    e.FilterID = id;
    e.edtFilterName->setText("Huge");
    e.show();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Filter value cannot be tested");
    EXPECT_NE(prompter->shown[0].content.find("Lines value \"3000000000\""), std::string::npos);
    EXPECT_EQ(e.edtLines->text(), "3000000000");
    EXPECT_FALSE(e.StoreFilter());
    e.edtLines->setText("3000");
    EXPECT_TRUE(e.StoreFilter());
    // Lines was the first criterion of "Huge", but saving from the editor writes Subject before
    // Lines, so the changed value is now in the last row.
    EXPECT_EQ(FilterStore(*conn).Criteria(id).back().FilterValue, "3000");
}

TEST_P(SavedFiltersTest, ExpressionEditorJoinsLinesAndCounts) {
    // Each break becomes one blank, except where nothing precedes it: "\nb" gives "b", while the
    // empty line in "a\n\nb" leaves two blanks.
    struct {
        const char* text;
        const char* joined;
    } cases[] = {{"a\nb", "a b"}, {"\nb", "b"}, {"a\n\nb", "a  b"}, {"one", "one"}};
    for (const auto& c : cases)
        EXPECT_EQ(TFrmExpressionEditor::JoinLines(c.text), c.joined) << c.text;
    TFrmFilterBuilder e(*conn);
    e.edtSubj1->setText("start");
    e.OpenExpressionEditor(e.edtSubj1, [](TFrmExpressionEditor& x) {
        // The limit is 200 characters: "start" takes 5. Below, "first" and "second" take 11 and
        // the break 2, which leaves 187.
        EXPECT_EQ(x.lblCharsRem->text(), "195 characters remaining");
        x.edtExpression->setPlainText("first\nsecond");
        EXPECT_EQ(x.lblCharsRem->text(), "187 characters remaining");  // the break counts as two
        x.resize(420, 220);
        x.show();
        x.grab().save(ShotPath("expression-editor.png"));
        return QDialog::Accepted;
    });
    EXPECT_EQ(e.edtSubj1->text(), "first second");
    e.OpenExpressionEditor(e.edtSubj1, [](TFrmExpressionEditor& x) {
        x.edtExpression->setPlainText("dropped");
        return QDialog::Rejected;
    });
    // A rejected editor must not touch the box, so the text accepted before is still there.
    EXPECT_EQ(e.edtSubj1->text(), "first second");
}

TEST_P(SavedFiltersTest, CreateFilterPrefillsFromTheRow) {
    MessageList rows;
    MessageList::RowData d;
    d.Subject = "Holiday pictures";
    d.Sender = "Ann <ann@example.com>";
    d.MessageRef = "<h@x>";
    d.Lines = 1234;
    d.Size = 5'000'000'000LL;
    d.Date = 41000.75;
    rows.Append(d);
    rows.Finish();
    // The age is the given time minus the row's date: 41003.25 - 41000.75 = 2.5 days, shown with
    // two decimals.
    const bool stored = CreateFilterFromRow(*conn, rows, 0, 41003.25, nullptr, [](TFrmFilterBuilder& e) {
        const char sep = UserNumberFormat().decimalSeparator;
        EXPECT_EQ(e.FilterID, 0);
        // The subject is put in quotes, the sender is taken as it is.
        EXPECT_EQ(e.edtSubj1->text(), "\"Holiday pictures\"");
        EXPECT_EQ(e.edtAuth1->text(), "Ann <ann@example.com>");
        EXPECT_EQ(e.edtLines->text(), "1234");
        EXPECT_EQ(e.edtSize->text(), "5000000000");
        EXPECT_EQ(e.edtAge->text().toStdString(), std::string("2") + sep + "50");
        // The .75 is the time of day; the date box keeps only the day.
        EXPECT_EQ(e.dtpDate->date(), QDate(2012, 4, 1));
        // The values are only offered. No box is ticked, so none of them becomes a criterion until
        // the user picks it.
        for (QCheckBox* c : {e.chkSubject, e.chkAuthor, e.chkLines, e.chkSize, e.chkAge, e.chkDate})
            EXPECT_FALSE(c->isChecked());
        e.show();
        e.grab().save(ShotPath("create-filter.png"));
        return QDialog::Rejected;
    });
    EXPECT_FALSE(stored);
    EXPECT_EQ(Count("filters"), 0);
}

TEST_P(SavedFiltersTest, LoadsKeepTheKillFiltersAndTrackingPluggedInBefore) {
    // Fixed values that differ from the zeros the test starts with, so a 3 in state can only have
    // come from this table.
    struct Tracking : TrackingTable {
        void TrackedMessage(std::string_view, std::string_view, int& state, long long& score) const override {
            state = 3;
            score = 7;
        }
    };
    // Overrides only the tracking table. The kill filters stay with the base class, and the last
    // check expects null for them.
    struct Scoring : ListFilters {
        std::shared_ptr<const TrackingTable> LoadTrackedMsgs(Connection&) override {
            return std::make_shared<Tracking>();
        }
    } scoring;
    list->Env().Filters = &scoring;
    QWidget dock;
    new QVBoxLayout(&dock);
    // Installing replaces the pointer set above. The controller must remember the earlier filters
    // and pass these loads on to them, or tracking would stop once the toolbars exist.
    FilterToolbars* t = InstallFilterToolbars(*list, &dock, data.Path());
    EXPECT_EQ(list->Env().Filters, &t->Controller());
    auto table = list->Env().Filters->LoadTrackedMsgs(*conn);
    ASSERT_TRUE(table);
    int state = 0;
    long long score = 0;
    table->TrackedMessage("<a>", "", state, score);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(list->Env().Filters->LoadKillFilters(*conn, 1, 10), nullptr);
}

// Runs each test above once per engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, SavedFiltersTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
