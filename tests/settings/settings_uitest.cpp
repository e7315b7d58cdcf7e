// The settings dialog, the exclusion list and the first-run dialog on the
// offscreen platform, over a real settings table of both engines, with a
// scripted prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/base/IniFile.h"
#include "core/base/PauseWait.h"
#include "core/base/Prompter.h"
#include "core/ui/EllipseEdit.h"
#include "core/ui/FrmAddExclusion.h"
#include "schema/MySqlSchemaCompare.h"
#include "schema/Schema108.h"
#include "services/Logs.h"
#include "settings/CipherKeys.h"
#include "settings/CvpIni.h"
#include "settings/DbSettingsStore.h"
#include "settings/ui/FrmAutoDeleteExclusions.h"
#include "settings/ui/FrmBodyStorage.h"
#include "settings/ui/FrmSettings.h"
#include "shell/ui/WaveSoundPlayer.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TempDir;
using cvp::test::TestDatabase;
namespace fs = std::filesystem;

namespace {

// Arms a timer that waits for a modal dialog of type T and runs act on it once. It has to be
// called before the dialog is opened, since opening it blocks the caller in an event loop where
// only such a timer still gets a turn. With a tick each 10 ms it gives up after about five
// seconds.
template <typename T>
void OnModal(std::function<void(T&)> act) {
    auto* timer = new QTimer;
    // The count is shared, not captured by value, because the lambda's own copies are constant and
    // could not be increased.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        // The cast gives null both when no modal window is up and when it is of another type, so
        // in both cases the timer goes on waiting.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // The timer is stopped before act runs: act may open an event loop of its own, and a
            // further tick there would run it a second time.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// The picture always goes to the given folder, which is the temporary one in these tests. Set
// CVP_SCREENSHOTS to an existing folder to keep a second copy that outlives the run.
void Shot(QWidget& w, const fs::path& folder, const std::string& name) {
    w.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        w.grab().save(QString::fromLocal8Bit(shots) + "/" + QString::fromStdString(name) + ".png");
}

// Builds a real settings table for the engine under test, loads it into values_ and hands the
// dialog an environment that points into the temporary folder. Tests change values_ or env_ first
// and call Open afterwards; Row then reads back what reached the table.
class SettingsWindow : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), "setui");
        ASSERT_TRUE(db_->Ok());
        conn_ = db_->Open();
        // The SQLite side creates the whole schema, the MySQL side just the settings table.
        if (GetParam() == Engine::ADS) {
            for (const auto& sql : SqliteCreateSchema()) conn_->ExecRaw(sql);
        } else {
            conn_->ExecRaw(test::MySqlCreate(*FindSchemaTable("settings")));
        }
        DbSettingsStore store(*conn_);
        LoadOptions o;
        o.Secrets = SettingsSecretCipher();
        // The load is needed for more than the values: it inserts the default rows, and most
        // settings can be written only where a row already exists.
        values_ = *LoadSettings(store, o).Values;
        PresetFolders(values_, dir_.Path().string() + "/");
        values_.PicFolder = values_.AudFolder = values_.VidFolder = values_.GenFolder = (dir_ / "Download").string();
        prompter_ = std::make_shared<ScriptedPrompter>();
        // The prompter is global. Messages the dialog would show land in prompter_->shown and
        // questions are answered from its answers, so nothing waits for a user.
        SetPrompter(prompter_);
        env_.DataFolder = dir_.Path();
        env_.DocumentsFolder = dir_.Path().string() + "/Docs/";
        env_.Conn = conn_.get();
        env_.DbEngine = GetParam();
        // Keeps the file names in place of playing them.
        env_.PlaySound = [this](const std::string& f) { played_.push_back(f); };
    }
    // Takes this test's prompter out of the global slot, so it does not carry over into the next
    // test.
    void TearDown() override { SetPrompter(nullptr); }

    // Works on a copy of values_ taken now, so a later change to values_ does not reach a dialog
    // that is already open.
    std::unique_ptr<FrmSettings> Open() {
        return std::make_unique<FrmSettings>(std::make_shared<const Settings>(values_), env_);
    }
    // Reads the stored text itself, past the settings code. NULL is tested before the text is
    // fetched, so that it cannot be mistaken for an empty value.
    std::string Row(const char* name) {
        Query q(*conn_);
        q.SQL.Add("select SettingValue from settings where SettingName = :N");
        q.ParamByName("N").SetString(name);
        q.Open();
        return q.Eof() ? "<missing>" : q.Fields(0).IsNull() ? "<NULL>" : q.Fields(0).AsString();
    }

    TempDir dir_{"cvpsetui"};
    // The connection is declared after the database it belongs to, so it is destroyed first.
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> conn_;
    Settings values_;
    SettingsDialogEnv env_;
    std::shared_ptr<ScriptedPrompter> prompter_;
    std::vector<std::string> played_;
};

TEST_P(SettingsWindow, ThePageOfTheLastOk) {
    struct Case {
        const char* page;  // nullptr: no cvp.ini
        int node;          // page index of the selected node, -2 none
        int shown;
    };
    // The selected node and the page shown can differ: "15" selects no node (-2) and "-1" selects
    // a node that has no page of its own, and both show page 5. A text that is not a number counts
    // as page 0.
    for (const Case& c : std::vector<Case>{{nullptr, 0, 0},
                                           {"15", -2, 5},
                                           {"-1", -1, 5},
                                           {"abc", 0, 0},
                                           {"13", 13, 13},
                                           {"7", 7, 7}}) {
        SCOPED_TRACE(c.page ? c.page : "no cvp.ini");
        // Without this the file of the previous case would still be there, and its page number
        // with it.
        fs::remove(dir_ / "cvp.ini");
        if (c.page) IniFile(dir_ / "cvp.ini").WriteString("Settings", "Page", c.page);
        auto dlg = Open();
        EXPECT_EQ(dlg->SelectedNodeIndex(), c.node);
        EXPECT_EQ(dlg->CurrentPage(), c.shown);
        EXPECT_EQ(dlg->JvGradientCaption1->text().toStdString(), FrmSettings::PageCaption(c.shown));
    }
    auto dlg = Open();
    EXPECT_EQ(dlg->size(), QSize(855, 657));
    EXPECT_EQ(dlg->tvSettingsNav->width(), 204);
    EXPECT_EQ(dlg->PgCtrlSettings->count(), FrmSettings::kPageCount);
    EXPECT_EQ(dlg->pgctrlSounds->currentIndex(), 0);
    EXPECT_EQ(dlg->pgctrlSounds->tabText(0), "Interface Events");
    // The banner runs from white at the top to silver at the bottom.
    const QImage banner = dlg->findChild<QLabel*>("MainImage")->pixmap().toImage();
    ASSERT_FALSE(banner.isNull());
    // A higher grey value is lighter, so row 1 must be lighter than row 71.
    EXPECT_GT(qGray(banner.pixel(10, 1)), qGray(banner.pixel(10, 71)));
}

TEST_P(SettingsWindow, ControlsOpenWithTheirConversionsAndDependencies) {
    // The values are chosen to clash, such as GroupApply set while GroupBySubject is off, so that
    // the opening state shows which rule wins.
    values_.GroupBySubject = false;
    values_.GroupApply = true;
    values_.GroupByChars = true;
    values_.PostCursorTop = false;
    values_.PostInsertLine = true;
    values_.AutoSave = false;
    values_.AutoSavePriority = true;
    values_.SaveToNG = true;
    values_.ProxyVersion = "socks4";
    values_.GlobalCharSet = 0;
    values_.UseProxy = false;
    values_.NewSessionData = true;
    values_.TCUseItalics = false;
    values_.DisplayRateAsKBS = false;
    auto dlg = Open();
    auto check = [&](const char* n) { return dlg->Control<QCheckBox>(n); };
    EXPECT_FALSE(check("chkGroupApply")->isChecked());
    EXPECT_TRUE(check("chkGroupApply")->isEnabled());
    EXPECT_TRUE(check("chkGroupByCharacters")->isChecked());
    EXPECT_FALSE(check("chkGroupByCharacters")->isEnabled());
    EXPECT_FALSE(dlg->Control<QSpinBox>("edtGroupCharCount")->isEnabled());
    // PostInsertLine is true but does not show, because its box depends on PostCursorTop.
    // chkGroupByCharacters above is treated differently: it keeps its check mark and is merely
    // disabled.
    EXPECT_FALSE(check("chkInsertLine")->isChecked());
    EXPECT_FALSE(check("chkInsertLine")->isEnabled());
    // AutoSave is off here, yet its dependent box opens enabled and checked. The clearing happens
    // when the user switches the box off, not on opening.
    EXPECT_TRUE(check("chkAutoSavePriority")->isEnabled());
    EXPECT_TRUE(check("chkAutoSavePriority")->isChecked());
    EXPECT_FALSE(check("chkNewSessionDataSkip")->isChecked());
    // This box shows the opposite of its member: TCUseItalics false opens checked, and the OK test
    // below stores "No" for a checked box.
    EXPECT_TRUE(check("chkTCUseItalics")->isChecked());
    // The stored text is in lower case and still finds its radio button.
    EXPECT_EQ(dlg->Control<QGroupBox>("rgrpProxyVersion")->findChild<QButtonGroup*>()->checkedId(), 2);
    EXPECT_EQ(dlg->Control<QComboBox>("cmbCharSet")->currentText(), "ANSI");
    EXPECT_FALSE(dlg->Control<QLineEdit>("edtProxyHost")->isEnabled());
    EXPECT_FALSE(dlg->edtBWThrottle->isEnabled());
    EXPECT_EQ(dlg->edtBWThrottle->value(), 0);
    EXPECT_EQ(dlg->lblBWRate->text(), "Kb/Second (0 for no limit)");
    // On two flags != means exactly one of them is true: the button can be used only while the
    // bodies are not yet stored as files.
    EXPECT_TRUE(dlg->btnUseFileSystem->isEnabled() != values_.BodiesAsFiles);

    // The dependencies as the user clicks.
    check("chkGroupBySubject")->click();
    EXPECT_FALSE(check("chkGroupApply")->isEnabled());
    EXPECT_TRUE(check("chkGroupByCharacters")->isEnabled());
    EXPECT_TRUE(dlg->Control<QSpinBox>("edtGroupCharCount")->isEnabled());
    check("chkTopPost")->click();
    EXPECT_TRUE(check("chkInsertLine")->isEnabled());
    check("chkAutoSave")->click();  // on
    check("chkAutoSave")->click();  // off: both cleared
    check("chkAutoSave")->click();  // on again: they stay cleared
    EXPECT_FALSE(check("chkAutoSavePriority")->isChecked());
    EXPECT_FALSE(check("chkSaveToNewsgroup")->isChecked());
    check("chkProxyEnable")->click();
    EXPECT_TRUE(dlg->Control<QLineEdit>("edtProxyHost")->isEnabled());
    EXPECT_TRUE(dlg->Control<QGroupBox>("rgrpProxyVersion")->isEnabled());
    check("chkDisplayKBPerSecond")->click();
    // Only the capital B in the label tells the two units apart.
    EXPECT_EQ(dlg->lblBWRate->text(), "KB/Second (0 for no limit)");
    EXPECT_EQ(dlg->edtBWThrottle->value(), 0);

    // The port box.
    struct Port {
        const char* typed;
        const char* after;
        bool message;
    };
    // "abc" and 70000, which is above the highest port 65535, go back to 1080 with a message. "
    // 0119" is a valid number, so it is quietly rewritten as 119.
    for (const Port& p : std::vector<Port>{{"abc", "1080", true}, {"70000", "1080", true}, {" 0119", "119", false}}) {
        prompter_->shown.clear();
        dlg->edtProxyPort->setText(p.typed);
        // setText does not move the focus, so the handler for leaving the box is called by hand.
        dlg->edtProxyPortExit();
        EXPECT_EQ(dlg->edtProxyPort->text().toStdString(), p.after) << p.typed;
        // Stops the test before shown[0] is read from an empty list.
        ASSERT_EQ(prompter_->shown.size(), p.message ? 1u : 0u) << p.typed;
        if (p.message) {
            EXPECT_EQ(prompter_->shown[0].instruction, "Invalid proxy port value");
        }
    }
    // A sound test plays the box's file name.
    dlg->SoundBoxes[11]->setText("/nowhere/chime.wav --loud");
    dlg->findChild<QToolButton*>("SpeedButton1")->click();
    ASSERT_EQ(played_.size(), 1u);
    EXPECT_EQ(played_[0], "/nowhere/chime.wav");
    Shot(*dlg, dir_.Path(), "settings_dependencies");
}

// A wheel turned over a box of a scrolled page scrolls the page and leaves
// the box as it was ("Download messages..." keeps its order); the box that
// has the focus takes the wheel.
TEST_P(SettingsWindow, TheWheelOverABoxWithoutTheFocusScrollsThePage) {
    auto dlg = Open();
    // Low enough that both pages need a scroll bar; the check on bar->maximum() below fails if a
    // layout change ever makes them fit.
    dlg->resize(855, 360);
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    // A widget in an inactive window does not report the focus, so the hasFocus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    const struct {
        int page;
        const char* box;
    } cases[] = {{3, "cmbDownloadOrder"}, {4, "edtRTimeout"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        for (QTreeWidgetItemIterator it(dlg->tvSettingsNav); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == c.page)
                dlg->tvSettingsNav->setCurrentItem(*it);
        ASSERT_EQ(dlg->CurrentPage(), c.page);
        auto* box = dlg->Control<QWidget>(c.box);
        ASSERT_TRUE(box);
        QScrollArea* area = nullptr;
        // Climbs from the box to the nearest scroll area around it and stops there, or at the top
        // of the window when there is none.
        for (QWidget* w = box->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        ASSERT_TRUE(area);
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the page does not scroll";
        // May leave the bar anywhere, even at its end, which is why the direction of the wheel is
        // chosen later from where it stands.
        area->ensureWidgetVisible(box);
        QApplication::processEvents();
        // Gives one number for either kind of box: the index of a combo box or the value of a spin
        // box.
        auto value = [&] {
            if (auto* combo = qobject_cast<QComboBox*>(box))
                return combo->currentIndex();
            return qobject_cast<QSpinBox*>(box)->value();
        };
        auto wheel = [&](int delta) {
            const QPointF at = QRectF(box->rect()).center();
            // 120 is the angle of one notch on an ordinary wheel; a negative one scrolls down.
            QWheelEvent e(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            // sendEvent delivers before it returns; the processEvents after it lets any follow-up
            // work finish before the values are read.
            QApplication::sendEvent(box, &e);
            QApplication::processEvents();
        };
        // Towards the end the page can still scroll to.
        const int delta = bar->value() < bar->maximum() ? -120 : 120;
        // Takes the focus away from the box, so the first turn of the wheel must scroll the page
        // and not change the value.
        dlg->tvSettingsNav->setFocus();
        const int before = value(), scrolled = bar->value();
        wheel(delta);
        EXPECT_EQ(value(), before);
        EXPECT_NE(bar->value(), scrolled);
        EXPECT_FALSE(box->hasFocus());
        // Clicked into, the box is the wheel's.
        box->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(box->hasFocus());
        const int page = bar->value();
        // One notch up and two down, so the value moves even from an end of the list: a combo box
        // at index 0 stays, then goes to 1 and 2. A single notch up would change nothing there.
        wheel(120);
        wheel(-120);
        wheel(-120);
        EXPECT_NE(value(), before);
        // With the focus in the box, the page must not scroll along with it.
        EXPECT_EQ(bar->value(), page);
    }
}

TEST_P(SettingsWindow, OkStoresTheControlsAndCloses) {
    fs::create_directories(dir_ / "Download");
    bool applied = false;
    // The flag becomes true only if the callback runs and its outcome asks for the queue to be
    // woken, so one check covers both.
    env_.Applied = [&](const Settings&, const Settings&, const CommitOutcome& o) { applied = o.WakeQueue; };
    auto dlg = Open();
    dlg->Control<QCheckBox>("chkAutoRetry")->setChecked(!values_.AutoRetry);
    dlg->Control<QCheckBox>("chkTCUseItalics")->setChecked(true);
    dlg->Control<QSpinBox>("edtRollback")->setValue(7);
    dlg->Control<QComboBox>("cmbDownloadOrder")->setCurrentIndex(3);
    dlg->Control<QComboBox>("cmbCharSet")->setCurrentText("Greek characters");
    // The backtick and the backslash must survive the way into either engine unchanged; only the
    // outer blanks are trimmed.
    dlg->Control<QLineEdit>("edtAttribution")->setText("  `x` \\ wrote  ");
    // An empty port becomes 1080 without a message, unlike a wrong one: the test requires that no
    // prompt was shown at all.
    dlg->edtProxyPort->setText("");
    // A folder box with nothing but blanks gets its preset folder back, here Temp below the data
    // folder.
    dlg->FolderBoxes[4]->setText("   ");
    // The closing slash is there to show that it is dropped before the path is stored.
    dlg->FolderBoxes[7]->setText(QString::fromStdString((dir_ / "Batch").string() + "/"));
    dlg->tvSettingsNav->setCurrentItem(dlg->tvSettingsNav->topLevelItem(3));
    dlg->btnOKClick();
    // The text after << is built only on failure, so shown[0] exists whenever it is read.
    ASSERT_TRUE(prompter_->shown.empty()) << prompter_->shown[0].instruction << ": " << prompter_->shown[0].content;
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(applied);
    EXPECT_EQ(Row("AutoRetry"), values_.AutoRetry ? "No" : "Yes");
    EXPECT_EQ(Row("TCUseItalics"), "No");
    EXPECT_EQ(Row("RollBack"), "7");
    EXPECT_EQ(Row("QDLOrder"), "3");
    EXPECT_EQ(Row("GlobalCharSet"), "161");
    EXPECT_EQ(Row("Attribution"), "`x` \\ wrote");
    EXPECT_EQ(Row("ProxyPort"), "1080");
    EXPECT_EQ(dlg->edtProxyPort->text(), "1080");
    EXPECT_EQ(dlg->FolderBoxes[4]->text().toStdString(), dir_.Path().string() + "/Temp");
    IniFile ini(dir_ / "cvp.ini");
    // The page open at OK is stored for the next opening, the value ThePageOfTheLastOk starts
    // from.
    EXPECT_EQ(ini.ReadString("Settings", "Page", "?"), "3");
    EXPECT_EQ(ini.ReadString("Folders", "UserBatchPath", "?"), (dir_ / "Batch").string());
    EXPECT_EQ(ini.ReadString("Folders", "TempFolder", "?"), dir_.Path().string() + "/Temp");
    ASSERT_TRUE(dlg->Committed());
    EXPECT_EQ(dlg->Committed()->RollBack, 7);
    // OK also publishes the new settings to the rest of the program, beside handing them back
    // through Committed.
    EXPECT_EQ(CurrentSettings()->RollBack, 7);
}

TEST_P(SettingsWindow, ARefusedOkKeepsTheDialogOpen) {
    auto dlg = Open();
    dlg->SoundBoxes[0]->setText(QString::fromStdString((dir_ / "tune.mp3").string()));
    // A valid change next to the invalid sound file, to prove that a refusal stores nothing, not
    // even the fields that were in order.
    dlg->Control<QCheckBox>("chkAutoRetry")->setChecked(!values_.AutoRetry);
    dlg->btnOKClick();
    ASSERT_EQ(prompter_->shown.size(), 1u);
    EXPECT_EQ(prompter_->shown[0].instruction, "Invalid sound file");
    // The message breaks its lines with single carriage returns, so the comparison has to use them
    // as well.
    EXPECT_EQ(prompter_->shown[0].content,
              "The specified sound file: \r\r" + (dir_ / "tune.mp3").string() + "\r\ris not a valid WAVE file.");
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(Row("AutoRetry"), values_.AutoRetry ? "Yes" : "No");
    // The refusal comes before anything is written, so the file is not even created.
    EXPECT_FALSE(fs::exists(dir_ / "cvp.ini"));
}

// A refused value takes the focus to its field; the page (and the tab)
// that holds it comes up first, or the focus lands on nothing visible.
TEST_P(SettingsWindow, ARefusedFieldIsShownOnItsPage) {
    auto dlg = Open();
    auto* field = dlg->Control<QSpinBox>("edtLowDisk");
    // The user has moved on to another page.
    for (QTreeWidgetItemIterator it(dlg->tvSettingsNav); *it; ++it) {
        const int page = (*it)->data(0, Qt::UserRole).toInt();
        // Nodes without a page carry a negative number and must be skipped before widget(page) is
        // used. The loop does not stop at a match, so it ends on the last page that does not hold
        // the field.
        if (page >= 0 && !dlg->PgCtrlSettings->widget(page)->isAncestorOf(field))
            dlg->tvSettingsNav->setCurrentItem(*it);
    }
    // If the field were already visible, the checks after OK would hold without the dialog doing
    // anything.
    ASSERT_FALSE(dlg->PgCtrlSettings->currentWidget()->isAncestorOf(field)) << "still on the field's page";
    field->setValue(-1);
    dlg->btnOKClick();
    ASSERT_EQ(prompter_->shown.size(), 1u);
    EXPECT_EQ(prompter_->shown[0].instruction, "Invalid low disk threshold value");
    EXPECT_TRUE(dlg->PgCtrlSettings->currentWidget()->isAncestorOf(field));
    ASSERT_TRUE(dlg->tvSettingsNav->currentItem());
    // The tree must follow the page, or the selected node would name a page other than the one on
    // view.
    EXPECT_EQ(dlg->tvSettingsNav->currentItem()->data(0, Qt::UserRole).toInt(), dlg->PgCtrlSettings->currentIndex());
    // Makes the value valid again, so that the next OK gets as far as the sound files.
    field->setValue(0);

    // A sound file on a later tab of the Sounds page.
    TEllipseEdit* sound = dlg->SoundBoxes.back();
    ASSERT_FALSE(dlg->pgctrlSounds->currentWidget()->isAncestorOf(sound));
    sound->setText(QString::fromStdString((dir_ / "tune.mp3").string()));
    dlg->btnOKClick();
    // The list was not cleared, so the second refusal is the second entry.
    ASSERT_EQ(prompter_->shown.size(), 2u);
    EXPECT_EQ(prompter_->shown[1].instruction, "Invalid sound file");
    EXPECT_TRUE(dlg->PgCtrlSettings->currentWidget()->isAncestorOf(sound));
    EXPECT_TRUE(dlg->pgctrlSounds->currentWidget()->isAncestorOf(sound));
    EXPECT_NE(dlg->result(), QDialog::Accepted);
}

// A blanked save folder gets the folder a new data folder starts with.
TEST_P(SettingsWindow, ABlankedSaveFolderGetsTheNewUsersDefault) {
    TempDir home("cvpsethome");
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // environment is changed.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = oldConfig ? oldConfig : "";
    // Redirects the home folder, so the expected default lies in the temporary folder and not in
    // that of the user running the tests.
    setenv("HOME", home.Path().c_str(), 1);
    // This variable could still lead to the real user's folder configuration, so it is taken out
    // and put back at the end.
    unsetenv("XDG_CONFIG_HOME");
    auto dlg = Open();
    dlg->FolderBoxes[0]->clear();
    // Blanks count the same as an empty box.
    dlg->FolderBoxes[3]->setText("   ");
    dlg->btnOKClick();
    const std::string expected = (home.Path() / "Downloads" / "Corvane Pro").string();
    EXPECT_EQ(dlg->FolderBoxes[0]->text().toStdString(), expected);
    EXPECT_EQ(dlg->FolderBoxes[3]->text().toStdString(), expected);
    setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
}

// The box is not left here, so the check made by OK itself has to catch the number. Unlike a bad
// sound file, it does not hold the dialog open: the message appears, 1080 is stored and the dialog
// closes.
TEST_P(SettingsWindow, APortOutOfRangeAtOkIsReportedAndStoredAs1080) {
    auto dlg = Open();
    dlg->edtProxyPort->setText("70000");
    dlg->btnOKClick();
    ASSERT_EQ(prompter_->shown.size(), 1u);
    EXPECT_EQ(prompter_->shown[0].instruction, "Invalid proxy port value");
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(Row("ProxyPort"), "1080");
    EXPECT_EQ(dlg->edtProxyPort->text(), "1080");
}

TEST_P(SettingsWindow, ANewBodiesFolderTakesTheTreeAlongAfterAWarning) {
    const fs::path old = dir_ / "Bodies", fresh = dir_ / "NewBodies";
    fs::create_directories(old / "3" / "abc");
    test::WriteFile(old / "3" / "abc" / "part.cvb", "body\r\n");
    fs::create_directories(fresh);
    // This file makes the new folder non-empty, which is what brings up the question.
    test::WriteFile(fresh / "note.txt", "already here");
    values_.BodiesPath = old.string();
    struct Case {
        int answer;
        bool moved;
    };
    // The declined case has to come first: it leaves the tree where it was, so the confirmed one
    // still has something to move.
    for (const Case& c : std::vector<Case>{{kResultNo, false}, {kResultYes, true}}) {
        SCOPED_TRACE(c.moved ? "confirmed" : "declined");
        prompter_->shown.clear();
        prompter_->answers = {TaskAnswer{c.answer, 0, false}};
        auto dlg = Open();
        dlg->FolderBoxes[5]->setText(QString::fromStdString(fresh.string()));
        dlg->btnOKClick();
        ASSERT_GE(prompter_->shown.size(), 1u);
        EXPECT_EQ(prompter_->shown[0].instruction, "The new bodies folder is not empty");
        EXPECT_EQ(fs::exists(fresh / "3" / "abc" / "part.cvb"), c.moved);
        // The old file must be gone after a confirmed move, so a plain copy would fail here.
        EXPECT_EQ(fs::exists(old / "3" / "abc" / "part.cvb"), !c.moved);
        EXPECT_EQ(IniFile(dir_ / "cvp.ini").ReadString("Folders", "BodiesPath", "?"),
                  (c.moved ? fresh : old).string());
        // After a refusal the box shows the old folder again and not the one typed in.
        EXPECT_EQ(dlg->FolderBoxes[5]->text().toStdString(), (c.moved ? fresh : old).string());
        EXPECT_EQ(dlg->result() == QDialog::Accepted, c.moved);
        if (!c.moved) {
            // Declining brings a second message, which says that the move did not take place.
            ASSERT_EQ(prompter_->shown.size(), 2u);
            EXPECT_EQ(prompter_->shown[1].instruction, "Unable to move article bodies");
        }
    }
}

// A bodies folder with nothing in it moves without pausing the threads: a
// scheduler waiting for space on that folder's disk need not answer, and
// the new folder is taken at once. A folder with bodies still pauses.
TEST_P(SettingsWindow, ABodiesMoveWithNothingToMoveNeedsNoPause) {
    ThreadControl control;
    env_.Control = &control;
    int pauses = 0;
    // Replaces the global wait for the threads with one that counts the calls and reports that
    // they did not pause.
    SetPauseWaiter([&](ThreadControl&) {
        ++pauses;
        return false;  // the threads do not answer
    });
    // Puts the ordinary waiter back when the test ends, also when an ASSERT leaves it early. It is
    // declared after pauses and so is destroyed first, while the counter that the waiter refers to
    // still exists.
    struct Reset {
        ~Reset() { SetPauseWaiter({}); }
    } reset;
    const fs::path old = dir_ / "Bodies", fresh = dir_ / "NewBodies";
    fs::create_directories(old);
    values_.BodiesPath = old.string();
    struct Case {
        const char* name;
        bool withBodies;
    } cases[] = {{"empty", false}, {"with bodies", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withBodies) {
            // Created again from the top, because the move of the empty folder may have taken the
            // old one away. values_ still names the old path, so the second dialog starts from
            // there too.
            fs::create_directories(old / "3" / "abc");
            test::WriteFile(old / "3" / "abc" / "part.cvb", "body\r\n");
        }
        pauses = 0;
        prompter_->shown.clear();
        auto dlg = Open();
        dlg->FolderBoxes[5]->setText(QString::fromStdString(fresh.string()));
        dlg->btnOKClick();
        EXPECT_EQ(pauses, c.withBodies ? 1 : 0);
        // The pause is not granted, so the move with bodies in it is refused and the dialog stays
        // open, while the empty one goes through.
        EXPECT_EQ(dlg->result() == QDialog::Accepted, !c.withBodies);
        EXPECT_EQ(IniFile(dir_ / "cvp.ini").ReadString("Folders", "BodiesPath", "?"),
                  (c.withBodies ? old : fresh).string());
        // The request to pause must be withdrawn even though the threads never answered it, or
        // they would stay stopped.
        EXPECT_FALSE(control.PauseAllThreads.load());
    }
}

TEST_P(SettingsWindow, PicturesOfEveryPage) {
    auto dlg = Open();
    dlg->show();
    for (int i = 0; i < FrmSettings::kPageCount; ++i) {
        QTreeWidgetItemIterator it(dlg->tvSettingsNav);
        for (; *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == i) dlg->tvSettingsNav->setCurrentItem(*it);
        // A page that no tree node leads to would leave the previous one on view and fail here.
        ASSERT_EQ(dlg->CurrentPage(), i);
        // Lets the newly chosen page be laid out and painted before its picture is taken.
        QApplication::processEvents();
        Shot(*dlg, dir_.Path(), "settings_page_" + std::to_string(i));
    }
}

// Runs each test of the fixture once for each engine and puts the engine into the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, SettingsWindow, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

TEST(ExclusionsWindow, AddRemoveOkAndCancel) {
    TempDir dir("cvpexclui");
    const fs::path ini = dir / "cvp.ini";
    IniFile(ini).WriteString("AutoDelete", "Exclusions", ".JPG,.sfv");
    // The helper for the inner dialog is armed first, because btnAddClick does not return until
    // that dialog is closed.
    auto add = [](FrmAutoDeleteExclusions& d, const char* typed) {
        OnModal<FrmAddExclusion>([typed](FrmAddExclusion& e) {
            e.edtExtension->setText(typed);
            e.btnOKClick();
        });
        d.btnAddClick();
    };
    {
        FrmAutoDeleteExclusions d(ini);
        EXPECT_EQ(d.lbExclusions->count(), 2);
        add(d, "jpg");  // .JPG is there
        add(d, "nfo");
        add(d, "   ");
        add(d, "par2");
        // Four entries from two old and four typed: the dot is put in front, "jpg" matches .JPG
        // regardless of case, blanks add nothing, and .par2 is placed in order before .sfv.
        EXPECT_EQ(d.Entries(), (std::vector<std::string>{".JPG", ".nfo", ".par2", ".sfv"}));
        Shot(d, dir.Path(), "exclusions");
        // Cancelling must leave the file as it was, although the list on screen had already
        // changed.
        d.reject();
    }
    EXPECT_EQ(IniFile(ini).ReadString("AutoDelete", "Exclusions", "?"), ".JPG,.sfv");
    {
        FrmAutoDeleteExclusions d(ini);
        add(d, "nfo");
        add(d, "par2");
        d.lbExclusions->item(0)->setSelected(true);  // .JPG
        d.btnRemoveClick();
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(IniFile(ini).ReadString("AutoDelete", "Exclusions", "?"), ".nfo,.par2,.sfv");
    // OK updates the settings in memory as well as the file, so the new list counts without a
    // restart.
    EXPECT_EQ(CurrentSettings()->AutoDeleteExclusions, ".nfo,.par2,.sfv");
}

TEST(WelcomeWindow, OkRulesAndEsc) {
    TempDir dir("cvpwelcome");
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    FrmBodyStorage d("You are using the embedded SQLite database as your database engine", (dir / "Bodies").string(),
                     dir.Path().string() + "/");
    EXPECT_EQ(d.size(), QSize(703, 280));
    EXPECT_TRUE(d.rbtnUseFileSystem->isChecked());
    EXPECT_EQ(d.edtBodiesFolder->text().toStdString(), (dir / "Bodies").string());
    Shot(d, dir.Path(), "welcome");
    d.edtBodiesFolder->setText("   ");
    d.btnOKClick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].content, "The body folder path cannot be blank...");
    // Leaving the box while it is blank fills in the default, the folder given to the dialog with
    // Bodies added.
    d.edtBodiesFolderExit();
    EXPECT_EQ(d.edtBodiesFolder->text().toStdString(), dir.Path().string() + "/Bodies");
    // A relative path is refused just like a blank one.
    d.edtBodiesFolder->setText("rel");
    d.btnOKClick();
    EXPECT_EQ(prompter->shown.size(), 2u);
    EXPECT_NE(d.result(), QDialog::Accepted);
    // Once the database is chosen the folder no longer matters, so the blank that was refused
    // before now passes.
    d.rbtnUseDatabase->setChecked(true);
    d.edtBodiesFolder->setText("");
    d.btnOKClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    SetPrompter(nullptr);
}

}  // namespace

namespace {

TEST(EventSounds, MissingUnplayableAndPlayableFiles) {
    TempDir dir("cvpsounds");
    // A real wave file, written by Python's wave module.
    const fs::path good = dir / "chime.wav";
    int status = -1;
    // Python writes 1600 bytes of silence: one channel at two bytes a sample makes 800 samples, a
    // tenth of a second at 8000 a second.
    test::RunCommand(std::string(test::SystemPython()) +
                         " -c \"import wave,sys; w=wave.open(sys.argv[1],'wb'); w.setnchannels(1); w.setsampwidth(2); "
                         "w.setframerate(8000); w.writeframes(bytes(1600)); w.close()\" " +
                         good.string(),
                     &status);
    ASSERT_EQ(status, 0);
    // Has the right extension but not the RIFF header of a wave file, so it shows that the content
    // is checked and not just the name.
    test::WriteFile(dir / "fake.wav", "ID3\x03 this is an mp3 in disguise");
    ShellLogs logs(dir.Path(), std::make_shared<WaveSoundPlayer>(), [] { return 46000.0; });
    struct Case {
        std::string file;
        const char* text;  // nullptr: no error entry
    };
    // An empty name means that no sound is set for the event, so it is passed over without an
    // error entry.
    for (const Case& c : std::vector<Case>{{"", nullptr},
                                           {(dir / "gone.wav").string(), "Sound file does not exist!"},
                                           {(dir / "fake.wav").string(), "Unable to play specified wave file"},
                                           {good.string(), nullptr}}) {
        SCOPED_TRACE(c.file);
        logs.ClearErrors();
        logs.PlayEVSound(c.file);
        std::string all;
        for (const auto& l : logs.ErrorLines()) all += l + "\n";
        if (!c.text) {
            EXPECT_TRUE(logs.ErrorLines().empty()) << all;
        } else {
            EXPECT_NE(all.find(c.text), std::string::npos) << all;
            // An entry has to name the method and the file beside the reason, so that it can be
            // traced back to the event.
            EXPECT_NE(all.find("PlayEVSound"), std::string::npos) << all;
            EXPECT_NE(all.find(c.file), std::string::npos) << all;
        }
    }
    std::string why;
    EXPECT_TRUE(IsWaveFile(good.string(), why)) << why;
    EXPECT_FALSE(IsWaveFile((dir / "fake.wav").string(), why));
}

}  // namespace

namespace {

class BodyButton : public test::SchemaDbTest {};

TEST_P(BodyButton, ConvertsWithTheThreadsPausedAndAlwaysReleasesThem) {
    TempDir dir("cvpbodybtn");
    // Deleting first leaves exactly one row with a known value, whether or not the schema setup
    // had put one there.
    Exec("delete from settings where SettingName='BodiesAsFiles'");
    Exec("insert into settings (SettingName, SettingValue) values ('BodiesAsFiles', 'No')");
    Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID, IsNew, "
         "IsRead, IsDeleted, Retrieved, Keep) values ('<a@x>', 's', 'x@y', 's', 2, 1, 0, 0, 0, 1, 1, 0)");
    // The body is tied to its header by the same HeaderID; the header lies in workgroup 2, which
    // decides the folder that its file goes to.
    Exec("insert into wgbodies (HeaderID, PartID, Article) values ('<a@x>', '<a.1@x>', 'body')");
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    Settings base;
    base.BodiesAsFiles = false;
    struct Case {
        const char* name;
        bool blockFolder;
        bool converted;
    };
    // The failing case runs first because it must leave the body in the table, and the second case
    // then converts that same body.
    for (const Case& c : std::vector<Case>{{"a folder name taken by a file", true, false}, {"converted", false, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path bodies = dir / (c.blockFolder ? "Blocked" : "Bodies");
        fs::create_directories(bodies);
        // The conversion needs a folder named 2 for the workgroup. A file of that name is in the
        // way, so the folder cannot be created and the conversion fails.
        if (c.blockFolder) test::WriteFile(bodies / "2", "a file in the workgroup folder's place");
        base.BodiesPath = bodies.string();
        // The dialog below is opened on CurrentSettings, so the settings of this case have to be
        // published before it.
        PublishSettings(std::make_shared<Settings>(base));
        ThreadControl control;
        control.ClearAllPauses();
        // No worker threads run in this test. Their states are set to paused beforehand, so a wait
        // for them can end.
        for (SyncString* s : {&control.QueueStatus, &control.CleanupStatus, &control.DeleteStatus,
                              &control.HeaderParserStatus})
            s->Set(kStatusPaused);
        SettingsDialogEnv env;
        env.DataFolder = dir.Path();
        env.Conn = conn.get();
        env.Control = &control;
        FrmSettings dlg(CurrentSettings(), env);
        ASSERT_TRUE(dlg.btnUseFileSystem->isEnabled());
        dlg.FolderBoxes[5]->setText(QString::fromStdString(bodies.string()));
        prompter->shown.clear();
        prompter->answers = {TaskAnswer{kResultYes, 0, false}};
        dlg.btnUseFileSystemClick();
        ASSERT_GE(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "Store article bodies as files?");
        // Checked after the failure as well as after the success, since either way out has to let
        // the threads go on.
        EXPECT_FALSE(control.PauseAllThreads.load()) << "threads left paused";
        EXPECT_TRUE(control.ResumeEvent.IsSet());
        EXPECT_EQ(dlg.btnUseFileSystem->isEnabled(), !c.converted);
        EXPECT_EQ(CurrentSettings()->BodiesAsFiles, c.converted);
        EXPECT_EQ(One("select SettingValue from settings where SettingName='BodiesAsFiles'"), c.converted ? "Yes" : "No");
        // A successful conversion empties the table; a failed one must keep the article, as the
        // table then holds its only copy.
        EXPECT_EQ(Count("wgbodies"), c.converted ? 0 : 1);
        if (!c.converted) {
            ASSERT_EQ(prompter->shown.size(), 2u);
            EXPECT_EQ(prompter->shown[1].instruction, "Unable to convert article body data");
        } else {
            EXPECT_EQ(prompter->shown.size(), 1u);
        }
    }
    SetPrompter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, BodyButton, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
