// The export, import and auto-watch dialogs offscreen on an embedded
// database: what they show, what OK writes, and the inputs they refuse.
// Pictures of the three go to CVP_SHOTS (else next to the program).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "backup/AutoWatchSettings.h"
#include "backup/ui/FrmAutoWatch.h"
#include "backup/ui/FrmTransfer.h"
#include "backup/ui/RegisterBackupUi.h"
#include "services/ui/ShellRegistry.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/ui/EllipseEdit.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

void Shot(QWidget& w, const char* name) {
    QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath().toUtf8() + "/artefacts";
    QDir().mkpath(QString::fromUtf8(folder));
    QTest::qWait(50);
    w.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

class BackupDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok());
        conn = db.Open("gui");
        ASSERT_TRUE(test::BuildSchema(*conn));
        conn->ExecRaw("insert into ppsetprofiles (ProfileID,Description) values (5,'Music'),(6,'Archives')");
        conn->ExecRaw("insert into servers (ServerName,ServerAddr,Port) values ('Main','news.example.org','119')");
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
    }
    void TearDown() override {
        SetPrompter(std::make_shared<NonInteractivePrompter>());
        Pickers() = saved;
    }
    BackupUiContext Context() {
        BackupUiContext c;
        c.Gui = conn.get();
        c.DataFolder = data.Path();
        return c;
    }
    std::vector<std::string> Shown() {
        std::vector<std::string> out;
        for (const auto& d : prompter->shown)
            out.push_back(d.instruction);
        return out;
    }

    test::TestDatabase db{Engine::ADS, "dialogs"};
    std::unique_ptr<Connection> conn;
    test::TempDir data{"bkdata"}, files{"bkfiles"};
    std::shared_ptr<ScriptedPrompter> prompter;
    BackupPickers saved = Pickers();
};

TEST_F(BackupDialogs, ExportWritesTheLevelsFilesAndRemembersTheFolder) {
    IniFile(data / "cvp.ini").WriteString("ImportExport", "LastPath", files.Path().string() + "/");
    FrmExport dialog(Context());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Export Corvane Pro Data");
    EXPECT_EQ(dialog.Label1->text(), "Export to:");
    EXPECT_EQ(dialog.rbLevel[2]->text(), "&All Data ");
    EXPECT_TRUE(dialog.rbLevel[0]->isChecked());
    // The remembered folder, without its trailing "/".
    EXPECT_EQ(dialog.edtExportFolder->text().toStdString(), files.Path().string());
    Shot(dialog, "FrmExport");

    const fs::path target = files / "sub";
    fs::create_directories(target);
    Pickers().Folder = [&](QWidget*, const QString& title, const QString& start) {
        EXPECT_EQ(title, "Select the folder where you want to save your exported data");
        EXPECT_EQ(start.toStdString(), files.Path().string());
        return QString::fromStdString(target.string());
    };
    emit dialog.edtExportFolder->OnEllipsisClick(dialog.edtExportFolder->EllipsisButton());
    dialog.rbLevel[1]->setChecked(true);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::exists(target / "Settings.cvp"));
    EXPECT_NE(test::ReadFile(target / "Groups.cvp").find("ServerName=Main\r\n"), std::string::npos);
    EXPECT_EQ(IniFile(data / "cvp.ini").ReadString("ImportExport", "LastPath", ""), target.string());
}

TEST_F(BackupDialogs, ImportReadsTheFilesOrClosesWithCancelWhenOneIsNotChosen) {
    {
        FrmExport exporter(Context());
        exporter.show();
        exporter.edtExportFolder->setText(QString::fromStdString(files.Path().string()));
        exporter.rbLevel[1]->setChecked(true);
        exporter.btnOKClick();
    }
    conn->ExecRaw("delete from servers");
    FrmImport dialog(Context());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Import Corvane Pro Data");
    EXPECT_EQ(dialog.Label1->text(), "Import From:");
    EXPECT_EQ(dialog.rbLevel[2]->text(), "&All Data");
    Shot(dialog, "FrmImport");
    dialog.edtImportFolder->setText(QString::fromStdString(files.Path().string()));
    dialog.rbLevel[1]->setChecked(true);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(test::FirstColumn(*conn, "select ServerName from servers"), (std::vector<std::string>{"Main"}));
    EXPECT_EQ(Shown().back(), "Import complete");

    // The Data file is missing and its picker is cancelled.
    std::vector<std::string> titles;
    Pickers().File = [&](QWidget*, const QString& title, const QString&, const QString& filter) {
        titles.push_back(title.toStdString());
        EXPECT_EQ(filter, "CVP Data Files (*.cvp)");
        return QString();
    };
    FrmImport second(Context());
    second.show();
    second.edtImportFolder->setText(QString::fromStdString((files / "empty").string()));
    second.btnOKClick();
    EXPECT_EQ(second.result(), QDialog::Rejected);
    EXPECT_EQ(titles, (std::vector<std::string>{"Open Settings Data"}));
}

TEST_F(BackupDialogs, AutoWatchShowsTheFileAndWritesWhatOKAccepts) {
    const fs::path ini = AutoWatchIniPath(data.Path());
    IniFile f(ini);
    f.WriteString("Global", "DeleteAfterImport", "0");
    f.WriteString("Global", "UseRecycleBin", "1");
    f.WriteString("WatchFolder1", "Enabled", "1");
    f.WriteString("WatchFolder1", "Folder", (files / "watch1").string());
    f.WriteString("WatchFolder1", "Priority", "3");
    f.WriteString("WatchFolder1", "PPProfile", "99");  // a profile that is gone
    f.WriteString("WatchFolder1", "QueueHold", "1");
    f.WriteString("WatchFolder2", "Enabled", "1");
    f.WriteString("WatchFolder2", "Folder", (files / "watch2").string());
    f.WriteString("WatchFolder2", "Priority", "2");
    f.WriteString("WatchFolder2", "PPProfile", "5");
    test::WriteFile(data / "MRUList.txt", "/srv/recent\r\n");

    AutoWatchContext c;
    c.Gui = conn.get();
    c.DataFolder = data.Path();
    c.SaveFolders = {"/srv/pics", "/srv/recent"};
    FrmAutoWatch dialog(c);
    dialog.show();
    auto& f1 = dialog.Folders[0];
    auto& f2 = dialog.Folders[1];
    auto& f3 = dialog.Folders[2];
    EXPECT_EQ(dialog.windowTitle(), "Auto-Watch Folders and Settings");
    EXPECT_FALSE(dialog.chkRecycleBin->isChecked());  // only read with DeleteAfterImport
    EXPECT_TRUE(f1.chkEnabled->isChecked());
    EXPECT_EQ(f1.cmbPriority->currentIndex(), 3);
    EXPECT_EQ(f1.cmbProfile->currentText(), "<No Post Processing>");
    EXPECT_TRUE(f1.chkHold->isChecked());
    EXPECT_EQ(f2.cmbProfile->currentText(), "Music");
    EXPECT_FALSE(f3.edtWatchFolder->isEnabled());
    EXPECT_EQ(dialog.ProfileIDs, (std::vector<std::string>{"0", "6", "5"}));  // by description
    std::vector<std::string> menu;
    for (QAction* a : f1.mnuMRUSaveList->actions())
        menu.push_back(a->text().toStdString());
    EXPECT_EQ(menu, (std::vector<std::string>{"&Clear", "&Paste", "", "/srv/recent", "/srv/pics"}));
    EXPECT_EQ(dialog.Folders[3].mnuMRUSaveList->objectName(), "mnUMRUSaveList4");
    Shot(dialog, "FrmAutoWatch");

    // Folder 2 ticked with a blank folder; folder 3 import only with a
    // missing folder; folder 1's save folder too short at first.
    f2.edtWatchFolder->setText("   ");
    f3.chkEnabled->setChecked(true);
    EXPECT_EQ(f3.cmbPriority->currentIndex(), 0);
    EXPECT_FALSE(f3.chkHold->isEnabled());
    f3.edtWatchFolder->setText(QString::fromStdString((files / "new" / "watch3").string()));
    f1.edtSaveFolder->setText("/a");
    dialog.btnOKClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown.back().instruction, "Invalid folder");
    EXPECT_EQ(prompter->shown.back().content,
              "The specified folder:\r\r/a\r\ris not valid because it is too short. Corvane Pro requires that the "
              "folder path be at least 3 characters in length.");
    EXPECT_EQ(IniFile(ini).ReadString("WatchFolder2", "Enabled", ""), "1");  // nothing written yet

    f1.edtSaveFolder->setText(QString::fromStdString((files / "saves").string()));
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const IniFile out(ini);
    EXPECT_EQ(out.ReadString("WatchFolder1", "PPProfile", ""), "0");
    EXPECT_EQ(out.ReadString("WatchFolder1", "QueueHold", ""), "1");
    EXPECT_EQ(out.ReadString("WatchFolder2", "Enabled", ""), "0");
    EXPECT_EQ(out.ReadString("WatchFolder3", "Enabled", ""), "1");
    EXPECT_EQ(out.ReadString("WatchFolder3", "QueueHold", ""), "0");
    EXPECT_EQ(out.ReadString("Global", "UseRecycleBin", ""), "0");
    EXPECT_TRUE(fs::is_directory(files / "new" / "watch3"));
    EXPECT_TRUE(fs::is_directory(files / "saves"));
}

TEST(BackupCommands, TheMenusOfferExportImportAndAutoWatch) {
    ShellRegistry registry;
    RegisterBackupUi(registry);
    struct {
        const char* name;
        const char* menu;
        const char* caption;
    } cases[] = {{"mnuExportData", "&File", "&Export Data..."},
                 {"mnuImportData", "&File", "Im&port Data..."},
                 {"mnuAutoWatch", "&Tools", "Auto-&Watch Folders..."}};
    for (const auto& c : cases) {
        const CommandPlugin* cmd = registry.Command(QString::fromLatin1(c.name));
        ASSERT_NE(cmd, nullptr) << c.name;
        EXPECT_EQ(cmd->Menu, c.menu);
        EXPECT_EQ(cmd->Caption, c.caption);
        EXPECT_TRUE(cmd->Handler);
        // No database open: the entries wait.
        ASSERT_TRUE(cmd->Enabled);
        EXPECT_FALSE(cmd->Enabled());
    }
}

}  // namespace
}  // namespace cvp
