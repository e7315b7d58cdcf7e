// The font pages, the font dialog and the theme file dialogs on the
// offscreen platform, with a scripted prompter; the settings they lead to
// over a real settings table of both engines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/base/ColourRules.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "core/ui/Drawing.h"
#include "core/ui/EllipseEdit.h"
#include "schema/MySqlSchemaCompare.h"
#include "schema/Schema108.h"
#include "settings/CipherKeys.h"
#include "settings/CvpIni.h"
#include "settings/DbSettingsStore.h"
#include "settings/SettingsLoader.h"
#include "settings/ThemeFile.h"
#include "settings/ui/FrmFontDialog.h"
#include "settings/ui/FrmSettings.h"
#include "settings/ui/FrmThemeFiles.h"
#include "settings/ui/SamplePanel.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TitleBar.h"

using namespace cvp;
using cvp::test::TempDir;
using cvp::test::TestDatabase;
namespace fs = std::filesystem;

namespace {

using P = FontPanel;

// Runs `act` on the next modal dialog of type T once it is up.
template <typename T>
void OnModal(std::function<void(T&)> act) {
    // Call it before the statement that opens the dialog: a modal call blocks in its own event
    // loop, and only a timer already running gets a turn there. It polls every 10 ms and gives up
    // on the 501st miss, after about five seconds. The action has to close the dialog, or the
    // modal call does not return.
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, since that may process events and a second tick
            // would start it again. The deletion is deferred because the timer is still emitting
            // the signal that runs this lambda.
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

// Saves what the widget paints in the test's folder and, if CVP_SCREENSHOTS is set, also in the
// directory it names. Nothing is compared with a stored picture.
void Shot(QWidget& w, const fs::path& folder, const std::string& name) {
    w.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        w.grab().save(QString::fromLocal8Bit(shots) + "/" + QString::fromStdString(name) + ".png");
}

const FontPicker kFullPicker{"Font - Servers Text", true, true, FontPicker::Style::AsIs, FontPicker::Style::AsIs};

// Installs a prompter that records the boxes it is asked to show and replies from a queue, so
// replies must be queued before the click that raises the question. gtest builds a new fixture for
// each test, so queue and folder start fresh.
struct Prompted : ::testing::Test {
    void SetUp() override {
        prompter_ = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter_);
    }
    void TearDown() override { SetPrompter(nullptr); }
    void Answer(int result) { prompter_->answers.push_back(TaskAnswer{result}); }
    std::shared_ptr<ScriptedPrompter> prompter_;
    TempDir dir_{"cvpfonts"};
};

using FontDialog = Prompted;

// Each case opens the dialog at size 12, edits the size box in its own way and reads what Pick
// returns. An empty box or a 0 falls back to the panel's 12.
TEST_F(FontDialog, SizeBox) {
    const PanelLook panel{"DejaVu Sans", 12, false, true, clNavy, clCream};
    struct Case {
        const char* Name;
        std::function<void(FrmFontDialog&)> Act;
        int Size;
    };
    const std::vector<Case> cases = {
        {"untouched", [](FrmFontDialog&) {}, 12},
        {"typed, Enter",
         [](FrmFontDialog& d) {
             d.edtSize->setFocus();
             d.edtSize->selectAll();
             QTest::keyClicks(d.edtSize, "17");
             QTest::keyClick(d.edtSize, Qt::Key_Return);
         },
         17},
        {"typed, OK at once",
         [](FrmFontDialog& d) {
             // Text put into the spin box's inner line edit stands for typing that neither Enter
             // nor a change of focus has followed. OK must still pick up 19.
             d.edtSize->findChild<QLineEdit*>()->setText("19");
             d.btnOKClick();
         },
         19},
        {"emptied", [](FrmFontDialog& d) { d.edtSize->findChild<QLineEdit*>()->clear(); d.btnOKClick(); }, 12},
        {"zero typed", [](FrmFontDialog& d) { d.edtSize->findChild<QLineEdit*>()->setText("0"); d.btnOKClick(); }, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OnModal<FrmFontDialog>([&](FrmFontDialog& d) {
            EXPECT_EQ(d.edtSize->value(), 12);
            EXPECT_EQ(d.Sample().Size, 12);
            c.Act(d);
            // Some cases have pressed OK already, and Enter may close the dialog as well, so only
            // one still open gets the click.
            if (d.isVisible())
                d.btnOKClick();
        });
        auto got = FrmFontDialog::Pick(nullptr, panel, kFullPicker);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Size, c.Size);
        EXPECT_EQ(got->Face, "DejaVu Sans");
        EXPECT_TRUE(got->Italic);
        EXPECT_EQ(got->Text, clNavy);
        EXPECT_EQ(got->Back, clCream);
    }
    OnModal<FrmFontDialog>([](FrmFontDialog& d) {
        d.edtSize->setValue(30);
        d.btnCancel->click();
    });
    EXPECT_FALSE(FrmFontDialog::Pick(nullptr, panel, kFullPicker));
}

TEST_F(FontDialog, SampleFollowsTheControlsOnlyWhenUnlockedAndShown) {
    FrmFontDialog d;
    // Not installed: the face stays the panel's until another is picked.
    const PanelLook panel{"No Such Face 42", 11, true, false, clRed, clWhite};
    d.Prepare(panel, kFullPicker);
    d.SetSampleLocked(true);
    d.chkBold->setChecked(false);
    d.SetBackground(clBlack);
    EXPECT_EQ(d.Sample(), panel);
    d.SetSampleLocked(false);
    // The sample is unlocked before the dialog is shown, so the next check proves that filling the
    // controls does not write back even without the lock.
    d.show();
    QApplication::processEvents();
    // Showing fills the controls (ticking bold again, taking the sample's
    // colours) without rebuilding the sample.
    EXPECT_EQ(d.Sample(), panel);
    EXPECT_EQ(d.Background(), clWhite);
    EXPECT_EQ(d.cmbFontList->currentText(), "No Such Face 42");
    EXPECT_TRUE(d.chkBold->isChecked());
    d.SetForeground(clGreen);
    EXPECT_EQ(d.Sample(), (PanelLook{"No Such Face 42", 11, true, false, clGreen, clWhite}));
    d.chkBold->setChecked(false);
    EXPECT_FALSE(d.Sample().Bold);
    Shot(d, dir_.Path(), "font_dialog");
}

TEST_F(FontDialog, PickerStatesAndFontList) {
    FrmFontDialog d;
    // The panel comes in italic and not bold, the opposite of what this picker demands (Ticked,
    // Cleared). The boxes must follow the picker, not the panel.
    d.Prepare(PanelLook{"DejaVu Sans", 9, false, true, clBlack, clWhite}, *PickerOf(P::NavNewSessionData));
    EXPECT_EQ(d.windowTitle(), "Font - New Headers During Session");
    EXPECT_FALSE(d.cmbFontList->isEnabled());
    EXPECT_FALSE(d.edtSize->isEnabled());
    EXPECT_FALSE(d.chkBold->isEnabled());
    EXPECT_TRUE(d.chkBold->isChecked());
    EXPECT_FALSE(d.chkItalic->isChecked());
    EXPECT_TRUE(d.chkBold->font().bold());
    EXPECT_TRUE(d.chkItalic->font().italic());
    QStringList items;
    // Installed fonts vary by machine, so the list is compared with a sorted copy of itself. The
    // size check keeps an empty list from passing.
    for (int i = 0; i < d.cmbFontList->count(); ++i)
        items << d.cmbFontList->itemText(i);
    QStringList sorted = items;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(items, sorted);
    EXPECT_GT(items.size(), 0);
}

// Every panel's font dialog is as wide as a title bar needs to show its
// caption whole: "Font - Message Viewer (Quoted Text)" too.
TEST_F(FontDialog, EveryCaptionFitsItsTitleBar) {
    for (int k = 0; k < kFontPanelCount; ++k) {
        const std::optional<FontPicker> picker = PickerOf(static_cast<P>(k));
        if (!picker)
            continue;
        SCOPED_TRACE(picker->Caption);
        int width = 0, wanted = 0;
        OnModal<FrmFontDialog>([&](FrmFontDialog& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), picker->Caption);
            wanted = test::WholeCaptionWidth(d);
            width = d.width();
            d.reject();
        });
        FrmFontDialog::Pick(nullptr, PanelLook{"DejaVu Sans", 9, false, false, clBlack, clWhite}, *picker);
        // Both widths start at 0, so this fails when nothing was measured; the next check alone
        // would accept 0 against 0.
        EXPECT_GT(wanted, 96);
        EXPECT_GE(width, wanted);
    }
}

using ThemeDialogs = Prompted;

// The table holds the naming rules. The extension is added unless the name already ends in it, in
// small letters or capitals: x.txt becomes x.txt.cvt, x.CVT stays. Missing folders are created,
// and a bare name without a folder is refused.
TEST_F(ThemeDialogs, SaveNames) {
    const std::string data = dir_.Path().string();
    fs::create_directories(dir_ / "exists");
    // Needed by the two overwrite cases. One of them types the name without its extension, so the
    // question appears only if the file is looked for after .cvt has been added.
    test::WriteFile(dir_ / "exists" / "old.cvt", "[Theme]\r\n");
    struct Case {
        std::string Typed;
        std::vector<int> Answers;
        std::string Message;   // the last box shown, "" none
        bool Accepted;
        std::string Name;      // the file name after OK
    };
    const std::vector<Case> cases = {
        {"   ", {}, "No filename entered...", false, ""},
        {data + "/", {}, "", true, data + "/.cvt"},
        {data + "/x", {}, "", true, data + "/x.cvt"},
        {data + "/x.txt", {}, "", true, data + "/x.txt.cvt"},
        {data + "/x.CVT", {}, "", true, data + "/x.CVT"},
        {"x", {}, "Unable to create folder", false, ""},
        {data + "/new/deeper/t", {}, "", true, data + "/new/deeper/t.cvt"},
        {data + "/exists/old", {kResultNo}, "Overwrite existing file?", false, ""},
        {data + "/exists/old.cvt", {kResultYes}, "Overwrite existing file?", true, data + "/exists/old.cvt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        prompter_->shown.clear();
        for (int a : c.Answers)
            Answer(a);
        FrmThemeSave d(dir_.Path());
        EXPECT_EQ(d.edtThemeFile->text().toStdString(), data + "/");
        d.edtThemeFile->setText(QString::fromStdString(c.Typed));
        d.btnOKClick();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.Accepted);
        EXPECT_EQ(prompter_->shown.empty() ? "" : prompter_->shown.back().instruction, c.Message);
        if (c.Accepted) {
            EXPECT_EQ(d.FileName(), c.Name);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "new" / "deeper"));
    // Reads the box left by the last case in the table, so a case added after it would break this
    // check.
    EXPECT_NE(prompter_->shown.back().content.find("The file " + data + "/exists/old.cvt already exists. Do you want "
                                                   "to overwrite this file?"),
              std::string::npos);
}

// OK on the message box leads back to the open dialog, while Cancel closes the load dialog as
// well. Spaces alone count as no name.
TEST_F(ThemeDialogs, LoadMessages) {
    test::WriteFile(dir_ / "a.cvt", "[Theme]\r\n");
    struct Case {
        std::string Typed;
        int Answer;
        std::string Message;
        int Result;  // -1: still open
    };
    const std::string missing = (dir_ / "none.cvt").string();
    const std::vector<Case> cases = {
        {"", kResultOK, "No theme file selected...", -1},
        {"  ", kResultCancel, "No theme file selected...", QDialog::Rejected},
        {missing, kResultOK, "Theme file does not exist...", -1},
        {missing, kResultCancel, "Theme file does not exist...", QDialog::Rejected},
        {(dir_ / "a.cvt").string(), kResultNone, "", QDialog::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        prompter_->shown.clear();
        Answer(c.Answer);
        FrmThemeLoad d(dir_.Path());
        // A new QDialog reports 0, which is also Rejected. Starting from -1 tells a dialog that is
        // still open from one that was cancelled.
        d.setResult(-1);
        EXPECT_TRUE(d.edtThemeFile->text().isEmpty());
        d.edtThemeFile->setText(QString::fromStdString(c.Typed));
        d.btnOKClick();
        EXPECT_EQ(d.result(), c.Result);
        EXPECT_EQ(prompter_->shown.empty() ? "" : prompter_->shown.back().instruction, c.Message);
        if (c.Message == "Theme file does not exist...") {
            EXPECT_EQ(prompter_->shown.back().content, "The selected file: \r\r" + missing + "does not exist...");
        }
    }
    // The accepted case shows no box, so the answer queued for it is left over and is removed
    // here.
    prompter_->answers.clear();
}

// The whole dialog over a real settings table.
class FontPages : public ::testing::TestWithParam<Engine> {
protected:
    // ADS runs create the whole schema from the SQLite statements; MySQL runs create the settings
    // table alone, the one that Dump() reads.
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), "fontsui");
        // After a fatal failure in SetUp gtest skips the test body, so no test runs without its
        // database.
        ASSERT_TRUE(db_->Ok());
        conn_ = db_->Open();
        if (GetParam() == Engine::ADS) {
            for (const auto& sql : SqliteCreateSchema()) conn_->ExecRaw(sql);
        } else {
            conn_->ExecRaw(test::MySqlCreate(*FindSchemaTable("settings")));
        }
        DbSettingsStore store(*conn_);
        LoadOptions o;
        o.Secrets = SettingsSecretCipher();
        // The common starting point. Each dialog is given its own copy, so one dialog's OK does
        // not alter what the next one opens with.
        values_ = *LoadSettings(store, o).Values;
        PresetFolders(values_, dir_.Path().string() + "/");
        values_.PicFolder = values_.AudFolder = values_.VidFolder = values_.GenFolder = (dir_ / "Download").string();
        fs::create_directories(dir_ / "Download");
        prompter_ = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter_);
        env_.DataFolder = dir_.Path();
        env_.DocumentsFolder = dir_.Path().string() + "/Docs/";
        env_.Conn = conn_.get();
        env_.DbEngine = GetParam();
    }
    void TearDown() override { SetPrompter(nullptr); }

    // Reads the table into a map from name to value. NULL becomes a marker text, to keep it apart
    // from an empty string when dumps are compared.
    std::map<std::string, std::string> Dump() {
        std::map<std::string, std::string> rows;
        Query q(*conn_);
        q.SQL.Add("select SettingName, SettingValue from settings");
        q.Open();
        for (; !q.Eof(); q.Next())
            rows[q.Fields(0).AsString()] = q.Fields(1).IsNull() ? "<NULL>" : q.Fields(1).AsString();
        return rows;
    }
    // Gives the rows of b that are new or changed, with b's values; a row missing from b is not
    // reported. With a = {X=1, Y=2} and b = {X=1, Y=3, Z=4} the result is {Y=3, Z=4}.
    static std::map<std::string, std::string> Diff(const std::map<std::string, std::string>& a,
                                                   const std::map<std::string, std::string>& b) {
        std::map<std::string, std::string> d;
        for (const auto& [k, v] : b) {
            auto it = a.find(k);
            if (it == a.end() || it->second != v)
                d[k] = v;
        }
        return d;
    }

    // A theme load, a pick with a new size and a restore, as a user makes them.
    void Change(FrmSettings& dlg) {
        // The order of the steps shapes the rows expected later. The theme sets the navigator's
        // size to 20, and the restore at the end wipes it, so no navigator row may turn up. The
        // queue is not in the file; its 14 comes from the font dialog.
        test::WriteFile(dir_ / "mine.cvt",
                        "[Theme]\r\nIndex=3\r\nHighlight=2\r\n[Navigator]\r\nFontSize=20\r\n"
                        "[Servers]\r\nFontName=DejaVu Sans\r\nFontSize=13\r\nBackground=clYellow\r\n"
                        "[MessageViewer]\r\nBackground=$00112233\r\nHeaderFontColor=clGrayText\r\n"
                        "SigFontItalics=1\r\nQuoteFontBold=1\r\nQuote3Color=clred\r\n");
        OnModal<FrmThemeLoad>([this](FrmThemeLoad& d) {
            d.edtThemeFile->setText(QString::fromStdString((dir_ / "mine.cvt").string()));
            d.btnOKClick();
        });
        dlg.btnThemeLoadClick();
        OnModal<FrmFontDialog>([](FrmFontDialog& d) {
            d.edtSize->setValue(14);
            d.btnOKClick();
        });
        dlg.PanelClick(P::QueueFont);
        dlg.RestoreClick(FontPage::Navigator);
    }

    // Members are destroyed in reverse order: the connection goes before its database, and the
    // folder last. The bare connection pointer in env_ is valid only as long as conn_ lives.
    TempDir dir_{"cvpfontsui"};
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> conn_;
    Settings values_;
    SettingsDialogEnv env_;
    std::shared_ptr<ScriptedPrompter> prompter_;
};

TEST_P(FontPages, OkStoresWhatThePagesHold) {
    {
        // The rows an unchanged dialog writes are the baseline.
        FrmSettings plain(std::make_shared<const Settings>(values_), env_);
        plain.btnOKClick();
        ASSERT_EQ(plain.result(), QDialog::Accepted);
    }
    const auto before = Dump();
    FrmSettings dlg(std::make_shared<const Settings>(values_), env_);
    Change(dlg);
    EXPECT_EQ(dlg.Panels()[P::QueueHighlight].Size, 14);
    EXPECT_EQ(dlg.Panels()[P::ViewerNFOFont].Back, 0x00112233u);
    EXPECT_EQ(dlg.Sample(P::QuoteLevel3)->Look().Text, clRed);
    EXPECT_EQ(dlg.Control<QGroupBox>("rgrpTheme")->findChild<QButtonGroup*>()->checkedId(), 3);
    dlg.btnOKClick();
    // The streamed part is evaluated only on failure, so shown[0] is not read from an empty list.
    ASSERT_TRUE(prompter_->shown.empty()) << prompter_->shown[0].instruction;
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // Values are stored as text: a colour by its name where it has one, so clred in the file
    // becomes clRed, otherwise as $ and eight hex digits; flags as Yes or No. ListHighlightStyle
    // comes from Highlight=2.
    const std::map<std::string, std::string> expected = {
        {"ServerFontName", "DejaVu Sans"}, {"ServerFontSize", "13"},     {"ServerBackground", "clYellow"},
        {"QueueFontSize", "14"},           {"ViewBackground", "$00112233"}, {"ViewerQuoteFontBold", "Yes"},
        {"QuoteL3Color", "clRed"},         {"ViewerHeadFontColor", "clGrayText"},
        {"ListHighlightStyle", "2"},
    };
    auto diff = Diff(before, Dump());
    // Flags of the viewer fonts the file leaves out read as regular.
    for (const char* k : {"ViewerSigFontItalic", "ViewerHeadFontBold", "ViewerTextFontBold"})
        if (diff.count(k)) {
            EXPECT_EQ(diff[k], std::string(k) == "ViewerSigFontItalic" ? "Yes" : "No") << k;
        }
    // For a row that did not change, diff[k] inserts an empty value, which fails the comparison.
    // The inserted key is in expected, so the next loop does not report it again.
    for (const auto& [k, v] : expected)
        EXPECT_EQ(diff[k], v) << k;
    for (const auto& [k, v] : diff)
        EXPECT_TRUE(expected.count(k) || k == "ViewerSigFontItalic" || k == "ViewerHeadFontBold" ||
                    k == "ViewerTextFontBold")
            << "unexpected row " << k << "=" << v;
    // The theme index, 3 from the file's Index line, goes to cvp.ini and not to the table, so the
    // dumps cannot show it.
    EXPECT_EQ(IniFile(dir_ / "cvp.ini").ReadString("MainPosition", "Theme", ""), "3");
}

TEST_P(FontPages, CancelLeavesEverything) {
    const auto before = Dump();
    FrmSettings dlg(std::make_shared<const Settings>(values_), env_);
    Change(dlg);
    dlg.btnCancelClick();
    EXPECT_EQ(Dump(), before);
    EXPECT_FALSE(dlg.Committed());
    EXPECT_FALSE(fs::exists(dir_ / "cvp.ini") &&
                 !IniFile(dir_ / "cvp.ini").ReadString("MainPosition", "Theme", "").empty());
}

TEST_P(FontPages, MessageListQuestionAndPictures) {
    FrmSettings dlg(std::make_shared<const Settings>(values_), env_);
    dlg.show();
    // The question comes up inside PanelClick, after the font dialog has closed. Yes sends the new
    // background to the status panels as well.
    prompter_->answers.push_back(TaskAnswer{kResultYes});
    OnModal<FrmFontDialog>([](FrmFontDialog& d) {
        d.SetBackground(clYellow);
        d.btnOKClick();
    });
    dlg.PanelClick(P::MessagesFont);
    ASSERT_EQ(prompter_->shown.size(), 1u);
    EXPECT_EQ(prompter_->shown[0].instruction, "Use same background for all status color pairs (recommended)?");
    for (P s : kStatusPanels)
        EXPECT_EQ(dlg.Panels()[s].Back, clYellow);
    // Two boxes are ticked and only one may be cleared: the restore resets chkNoBold but leaves
    // chkTCUseItalics as it was set.
    dlg.Control<QCheckBox>("chkNoBold")->setChecked(true);
    dlg.Control<QCheckBox>("chkTCUseItalics")->setChecked(true);
    dlg.RestoreClick(FontPage::MessageList);
    EXPECT_FALSE(dlg.Control<QCheckBox>("chkNoBold")->isChecked());
    EXPECT_TRUE(dlg.Control<QCheckBox>("chkTCUseItalics")->isChecked());
    // Tree items carry their page number as user data, so a page is found by number and not by its
    // position or caption.
    for (int page : {0, 9, 10, 11, 12, 13, 14}) {
        QTreeWidgetItemIterator it(dlg.tvSettingsNav);
        for (; *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == page) dlg.tvSettingsNav->setCurrentItem(*it);
        QApplication::processEvents();
        Shot(dlg, dir_.Path(), "fonts_page_" + std::to_string(page));
    }
    FrmThemeSave save(dir_.Path());
    save.show();
    QApplication::processEvents();
    Shot(save, dir_.Path(), "theme_save");
}

TEST_P(FontPages, ColourPanels) {
    {
        FrmSettings plain(std::make_shared<const Settings>(values_), env_);
        plain.btnOKClick();
    }
    const auto before = Dump();
    FrmSettings dlg(std::make_shared<const Settings>(values_), env_);
    auto pick = [](QColor c) {
        // The colour is captured by value, because the timer fires after pick has returned and its
        // parameter is gone.
        OnModal<QColorDialog>([c](QColorDialog& d) {
            d.setCurrentColor(c);
            d.accept();
        });
    };
    // QColor takes red, green, blue, while a TColor keeps red in the low byte, so 11, 22, 33 is
    // stored as $00332211.
    pick(QColor(0x11, 0x22, 0x33));
    dlg.pnlColourClick(true);
    OnModal<QColorDialog>([](QColorDialog& d) {
        // A rejected choice must leave the second colour alone, which is why expected has no row
        // for it.
        d.setCurrentColor(Qt::red);
        d.reject();
    });
    dlg.pnlColourClick(false);
    // A quote level opens a plain colour dialog. This blue is picked before the restore and gives
    // way to clNavy; the red picked for QuoteLevel2 afterwards survives, so of the two only
    // QuoteL2Color is among the expected rows.
    pick(QColor(0, 0, 0xFF));
    dlg.PanelClick(P::QuoteLevel4);
    // A restore leaves the grid and stripe colours alone.
    dlg.RestoreClick(FontPage::Viewer);
    pick(QColor(0xFF, 0, 0));
    dlg.PanelClick(P::QuoteLevel2);
    EXPECT_EQ(dlg.Panels()[P::QuoteLevel4].Text, clNavy);
    dlg.btnOKClick();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // The viewer's restore table differs from the first-start defaults in
    // the header colour and the NFO size.
    const std::map<std::string, std::string> expected = {{"GridLineColor", "$00332211"},
                                                         {"QuoteL2Color", "clRed"},
                                                         {"ViewerHeadFontColor", "clGrayText"},
                                                         {"ViewerNFOFontSize", "10"}};
    EXPECT_EQ(Diff(before, Dump()), expected);
}

// The samples of grey text (old messages, the viewer's header lines) are
// drawn as the list and the viewer draw that grey: it reads on the sample's
// background, white, a navy list of the user's own and light ones alike; in
// the font dialog the panel opens too.
TEST_P(FontPages, GreySamplesReadOnTheirBackground) {
    const struct {
        const char* name;
        TColor text, back;
    } lists[] = {{"white", clWindowText, clWindow},
                 {"navy", clWhite, clNavy},
                 {"light", clBlack, 0x00E6F5FF},
                 {"light grey", clBlack, 0x00D3D3D3}};
    // How the sample reads: its text colour, and what is painted (the
    // text's strongest pixel) against the fill.
    auto expectReadable = [](SamplePanel& sample, TColor back) {
        EXPECT_GE(ContrastRatio(sample.TextColour(), back), kReadableContrast) << std::hex << sample.TextColour();
        const QImage image = sample.grab().toImage();
        // 1 is the lowest contrast there is, that of a colour with itself. The strongest pixel
        // counts because glyph edges are blended with the fill and read weaker than the core of a
        // stroke. Pixels outside contentsRect belong to the frame and are left out.
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (sample.contentsRect().contains(x, y))
                    best = std::max(best, ContrastRatio(FromQColor(image.pixelColor(x, y)), back));
        EXPECT_GE(best, kReadableContrast);
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        Settings s = values_;
        // Large type has strokes wide enough to hold unblended pixels, which the painted check
        // depends on.
        s.MsgFontSize = s.ViewerHeadFontSize = 20;
        s.MsgTextColor = s.ViewerTextFontColor = l.text;
        s.MsgBackground = s.MessageOldBGColor = s.ViewBackground = l.back;
        s.MessageOldColor = s.ViewerHeadFontColor = clGrayText;
        FrmSettings dlg(std::make_shared<const Settings>(s), env_);
        // clWindow names a system colour and not an RGB value, so it is resolved before a contrast
        // can be computed.
        const TColor back = ResolveColour(l.back);
        for (P panel : {P::MessagesOld, P::ViewerHeadFont}) {
            SCOPED_TRACE(PanelInfo(panel).Name);
            SamplePanel* sample = dlg.Sample(panel);
            ASSERT_TRUE(sample);
            // The settings dialog is not shown in this test, so the sample is given its size by
            // hand before it is painted.
            sample->resize(sample->sizeHint());
            expectReadable(*sample, back);
            bool opened = false;
            OnModal<FrmFontDialog>([&](FrmFontDialog& d) {
                opened = true;
                SCOPED_TRACE("font dialog");
                expectReadable(*d.pnlSample, back);
                d.reject();
            });
            dlg.PanelClick(panel);
            // Without this, a click that opened no dialog would skip the second readability check
            // and still pass.
            EXPECT_TRUE(opened);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FontPages, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
