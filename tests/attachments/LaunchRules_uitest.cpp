// The launch confirmation, the "Always Launch" list with its override and
// extension dialogs, offscreen on every engine.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "AttachSaveFixture.h"
#include "ModalHelper.h"
#include "attachments/Launch.h"
#include "core/ui/FrmAddExclusion.h"
#include "attachments/ui/FrmAlwaysLaunchTypes.h"
#include "attachments/ui/FrmExecAttach.h"
#include "attachments/ui/FrmLaunchOverride.h"
#include "core/base/Prompter.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because an ofstream makes no folders. The stream is a
// temporary, so the text is flushed and closed when the statement ends and the code under test can
// read it at once.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Gives each test a small desktop of its own and a prompter that records messages and returns
// prepared answers. The context carries the folders of that desktop to the code under test.
class LaunchRulesUiTest : public AttachSaveTest {
protected:
    void SetUp() override {
        AttachSaveTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        // Pointing both folder lists into the test's directory keeps the results independent of
        // the programs installed on the machine.
        context.dirs.data = {(dir.Path() / "xdg/data").string()};
        context.dirs.config = {(dir.Path() / "xdg/config").string()};
        // The files form a chain: .jpg gives image/jpeg here, jpeg.xml describes it as "JPEG
        // image", mimeapps.list names viewer.desktop, and its Exec line gives "viewer %f". The .sh
        // type has no program, which suits the tests that expect a refusal.
        Write(dir.Path() / "xdg/data/mime/globs2", "50:image/jpeg:*.jpg\n50:application/x-shellscript:*.sh\n");
        Write(dir.Path() / "xdg/data/mime/image/jpeg.xml",
              "<mime-type type=\"image/jpeg\"><comment>JPEG image</comment></mime-type>");
        Write(dir.Path() / "xdg/config/mimeapps.list", "[Default Applications]\nimage/jpeg=viewer.desktop\n");
        Write(dir.Path() / "xdg/data/applications/viewer.desktop", "[Desktop Entry]\nExec=viewer %f\n");
    }
    void TearDown() override {
        // The prompter goes before the base class is torn down, so that this test's script does
        // not answer for a later test.
        SetPrompter(nullptr);
        AttachSaveTest::TearDown();
    }
    std::shared_ptr<ScriptedPrompter> prompter;
    LaunchContext context;
};

TEST_P(LaunchRulesUiTest, ConfirmationAndItsMark) {
    {
        // The upper-case extension must still match the lower-case glob *.jpg, while the dialog
        // shows it as it was passed in.
        FrmExecAttach d(*conn, ".JPG", context);
        EXPECT_EQ(d.windowTitle(), "Corvane Pro - Launch attachment...");
        EXPECT_EQ(d.edtFileType->text(), ".JPG: JPEG image");
        EXPECT_EQ(d.edtOpenWith->text(), "viewer %f");
        EXPECT_TRUE(d.chkAlways->isEnabled());
        EXPECT_TRUE(d.btnLaunch->isDefault());
        Shot(d, dir.Path(), "exec_attach");
    }
    // Scripts are never marked.
    EXPECT_FALSE(FrmExecAttach(*conn, ".SH", context).chkAlways->isEnabled());

    // The handler is set before the call, since ConfirmLaunch returns only after its modal dialog
    // has closed. Rejecting must give false and store no setting.
    OnModal<FrmExecAttach>([](FrmExecAttach& d) { d.reject(); });
    EXPECT_FALSE(ConfirmLaunch(*conn, "photo.jpg", "", context, nullptr));
    EXPECT_EQ(Count("settings", "SettingName='EXEC.JPG'"), 0);
    OnModal<FrmExecAttach>([](FrmExecAttach& d) {
        d.chkAlways->setChecked(true);
        d.accept();
    });
    EXPECT_TRUE(ConfirmLaunch(*conn, "photo.jpg", "", context, nullptr));
    // The mark is kept under the upper-case extension, so the one made for photo.jpg also covers
    // other.JPG below.
    EXPECT_EQ(Count("settings", "SettingName='EXEC.JPG' and SettingValue='Yes'"), 1);
    EXPECT_TRUE(ConfirmLaunch(*conn, "other.JPG", "", context, nullptr));  // no question now
}

TEST_P(LaunchRulesUiTest, AlwaysLaunchListAddEditRemove) {
    FrmAddExclusion entry;
    entry.edtExtension->setText("  ");
    entry.btnOKClick();
    // Rejected is also the result a new QDialog starts with, so this shows that blank input was
    // not accepted, not that the dialog was closed.
    EXPECT_EQ(entry.result(), QDialog::Rejected);
    entry.edtExtension->setText("JPG");
    entry.btnOKClick();
    EXPECT_EQ(entry.result(), QDialog::Accepted);
    // The input "JPG" comes back with a dot and in lower case. The list and the tables hold the
    // same extension as ".JPG".
    EXPECT_EQ(entry.Extension(), ".jpg");
    Shot(entry, dir.Path(), "add_exclusion");

    FrmAlwaysLaunchTypes list(*conn, context.dirs);
    EXPECT_EQ(list.windowTitle(), "\"Always Launch\" Filetypes");
    EXPECT_EQ(list.tvFileTypes->topLevelItemCount(), 0);
    EXPECT_FALSE(list.btnEdit->isEnabled());

    // Add: the extension, then the program (the desktop's, unchanged).
    OnModal<FrmAddExclusion>([](FrmAddExclusion& e) {
        EXPECT_EQ(e.windowTitle(), "Add Filetype");
        e.edtExtension->setText("jpg");
        e.btnOKClick();
    });
    // One click on Add opens two dialogs in turn, so both handlers must be in place before
    // btnAddClick. Reset is disabled here because no override is stored yet.
    OnModal<FrmLaunchOverride>([this](FrmLaunchOverride& o) {
        EXPECT_EQ(o.edtOldApp->text(), "viewer %f");
        EXPECT_FALSE(o.btnReset->isEnabled());
        Shot(o, dir.Path(), "launch_override");
        o.accept();
    });
    list.btnAddClick();
    ASSERT_EQ(list.tvFileTypes->topLevelItemCount(), 1);
    EXPECT_EQ(list.tvFileTypes->topLevelItem(0)->text(0), ".JPG");
    EXPECT_EQ(list.tvFileTypes->topLevelItem(0)->text(1), "JPEG image");
    EXPECT_EQ(list.tvFileTypes->topLevelItem(0)->text(2), "viewer %f");
    // Accepting the dialog without a change still stores a row, holding the desktop's own program
    // as the override.
    EXPECT_EQ(One("select Executable from attachexec where Extension='.JPG'"), "viewer %f");
    EXPECT_TRUE(list.btnEdit->isEnabled());
    Shot(list, dir.Path(), "always_launch_types");

    // Again: a duplicate. A script: refused.
    for (const char* ext : {"jpg", "sh"}) {
        // No handler is set for the program dialog: a duplicate or a script has to be turned down
        // before that second step.
        OnModal<FrmAddExclusion>([ext](FrmAddExclusion& e) {
            e.edtExtension->setText(ext);
            e.btnOKClick();
        });
        list.btnAddClick();
    }
    // The count covers the whole test so far, so it also shows that the successful Add gave no
    // message. It is asserted because the next lines index the vector.
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[0].instruction, "Duplicate file extension");
    EXPECT_EQ(prompter->shown[0].content,
              "The selected file extension of \".jpg\" is already recognized as an \"Always Launch\" file type.");
    EXPECT_EQ(prompter->shown[1].instruction, "This file type cannot be launched without asking");
    EXPECT_EQ(Count("settings", "SettingName='EXEC.SH'"), 0);

    // Edit: a new program, then a reset back to the desktop's.
    OnModal<FrmLaunchOverride>([](FrmLaunchOverride& o) {
        o.edtNewApp->setText("/usr/bin/ristretto %1");
        o.accept();
    });
    list.btnEditClick();
    EXPECT_EQ(list.tvFileTypes->topLevelItem(0)->text(2), "/usr/bin/ristretto %1");
    // A program longer than its column is refused whole, never cut.
    OnModal<FrmLaunchOverride>([](FrmLaunchOverride& o) {
        // 251 characters is one more than the limit of 250. The check after the edit finds the
        // earlier program still stored.
        o.edtNewApp->setText(QString(251, QLatin1Char('x')));
        o.accept();
    });
    list.btnEditClick();
    EXPECT_EQ(prompter->shown.back().instruction, "Executable path exceeds 250 characters");
    EXPECT_EQ(One("select Executable from attachexec where Extension='.JPG'"), "/usr/bin/ristretto %1");
    // Reset asks for confirmation, so the answer must be ready before the edit starts. Yes deletes
    // the attachexec row, and the list falls back to "viewer %f".
    prompter->answers = {{kResultYes}};
    OnModal<FrmLaunchOverride>([](FrmLaunchOverride& o) {
        EXPECT_TRUE(o.btnReset->isEnabled());
        o.btnResetClick();
    });
    list.btnEditClick();
    EXPECT_EQ(Count("attachexec"), 0);
    EXPECT_EQ(list.tvFileTypes->topLevelItem(0)->text(2), "viewer %f");

    // Remove: the override question comes only with an override.
    Exec("insert into attachexec (Extension,FileType,Description,Executable) values ('.JPG','','User Override','x')");
    // The override was inserted by SQL behind the dialog's back, so the list is loaded again
    // before Remove is tried.
    list.LoadFileTypes();
    // No answers just the question about the override: the EXEC.JPG setting and the list entry
    // still go, while the attachexec row stays.
    prompter->answers = {{kResultNo}};
    list.btnRemoveClick();
    EXPECT_EQ(list.tvFileTypes->topLevelItemCount(), 0);
    EXPECT_FALSE(list.btnRemove->isEnabled());
    EXPECT_EQ(prompter->shown.back().instruction, "Do you also want to remove your application launch override?");
    EXPECT_EQ(Count("settings", "SettingName='EXEC.JPG'"), 0);
    EXPECT_EQ(Count("attachexec"), 1);  // kept, and still used for launching
}

INSTANTIATE_TEST_SUITE_P(Engines, LaunchRulesUiTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         EngineName);

}  // namespace
}  // namespace cvp::test
