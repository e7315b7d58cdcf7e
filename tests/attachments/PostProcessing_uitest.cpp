// The step library, the step editor, the profile list and the profile
// editor, offscreen on every engine.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "AttachSaveFixture.h"
#include "ModalHelper.h"
#include "attachments/ui/FrmPPAddSet.h"
#include "attachments/ui/FrmPPProfiles.h"
#include "attachments/ui/FrmPPStepEditor.h"
#include "attachments/ui/FrmPPStepList.h"
#include "core/base/Prompter.h"

namespace cvp::test {
namespace {

// Selects one row as a click would.
void Select(QTreeWidget* list, int row) {
    list->clearSelection();
    list->setCurrentItem(list->topLevelItem(row));
    list->topLevelItem(row)->setSelected(true);
}

class PostProcessingUiTest : public AttachSaveTest {
protected:
    void SetUp() override {
        AttachSaveTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        AttachSaveTest::TearDown();
    }
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(PostProcessingUiTest, StepLibraryAndEditor) {
    AddStep(*conn, {0, "Unpack", "/bin/true", "x %fn%", 1});
    FrmPPStepList list(*conn);
    ASSERT_EQ(list.tvPPSteps->topLevelItemCount(), 1);
    EXPECT_TRUE(list.btnEdit->isEnabled());  // the first row is selected on showing
    EXPECT_EQ(list.tvPPSteps->topLevelItem(0)->text(3), "Yes");

    // Built-ins go in without asking, twice if asked twice; nothing stays selected.
    list.mnuPPStepListAddPar2Click();
    list.mnuPPStepListAddPar2Click();
    list.mnuPPStepListAddUnRarClick();
    EXPECT_EQ(list.tvPPSteps->topLevelItemCount(), 4);
    EXPECT_FALSE(list.btnEdit->isEnabled());
    EXPECT_FALSE(list.mnuDelete->isEnabled());
    Shot(list, dir.Path(), "pp_step_library");

    // A built-in step is not edited.
    Select(list.tvPPSteps, 3);
    list.mnuPPStepListEditClick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The selected step cannot be edited");
    EXPECT_EQ(prompter->shown[0].content,
              "The step \"~Internal PAR2 Verification~\" does not contain any user-modifiable parameters.");

    // The editor refuses, in order, then stores the description without "~".
    Select(list.tvPPSteps, 0);
    OnModal<FrmPPStepEditor>([&](FrmPPStepEditor& e) {
        EXPECT_EQ(e.edtDescription->text(), "Unpack");
        EXPECT_TRUE(e.chkWait->isChecked());
        Shot(e, dir.Path(), "pp_step_editor");
        e.edtDescription->setText(" ");
        e.btnOKClick();
        e.edtDescription->setText("~Unpack all~");
        e.edtExecutable->setText((dir.Path() / "missing").string().c_str());
        e.btnOKClick();
        EXPECT_TRUE(e.isVisible());
        e.edtExecutable->setText("/bin/true");
        e.chkWait->setChecked(false);
        e.btnOKClick();
    });
    list.mnuPPStepListEditClick();
    ASSERT_EQ(prompter->shown.size(), 3u);
    EXPECT_EQ(prompter->shown[1].instruction, "The step description cannot be blank");
    EXPECT_EQ(prompter->shown[2].instruction, "The specified executable does not exist");
    EXPECT_EQ(Count("ppscripts", "Description='Unpack all' and WaitOnTerminate=0"), 1);

    // Delete asks; No keeps the step.
    Select(list.tvPPSteps, 0);
    prompter->answers = {{kResultNo}, {kResultYes}};
    list.mnuPPStepListDeleteClick();
    EXPECT_EQ(Count("ppscripts"), 4);
    Select(list.tvPPSteps, 0);
    list.mnuPPStepListDeleteClick();
    EXPECT_EQ(Count("ppscripts"), 3);
    EXPECT_EQ(prompter->shown.back().instruction, "Delete the selected step?");
}

TEST_P(PostProcessingUiTest, ProfileEditorSlotsAndStoring) {
    const std::int64_t unpack = AddStep(*conn, {0, "Unpack", "/bin/true", "", 1});
    AddBuiltInStep(*conn, BuiltInStep::Extraction);
    const std::int64_t gone = AddStep(*conn, {0, "Gone", "/bin/true", "", 1});

    FrmPPAddSet editor(*conn, 0);
    EXPECT_TRUE(editor.chkUnRarToFolder->isChecked());
    EXPECT_EQ(editor.cmbScript[1]->currentIndex(), -1);
    EXPECT_EQ(editor.cmbScript[1]->count(), 3);
    // The extraction step locks its file pattern; another step frees the box again.
    editor.cmbScript[1]->setCurrentIndex(editor.cmbScript[1]->findText("~Internal Extraction Processing~"));
    editor.cmbScriptSelect(1);
    EXPECT_EQ(editor.edtFile[1]->text(), "(Archive Files)");
    EXPECT_FALSE(editor.edtFile[1]->isEnabled());
    Shot(editor, dir.Path(), "pp_profile_editor");
    editor.cmbScript[1]->setCurrentIndex(editor.cmbScript[1]->findText("Unpack"));
    editor.cmbScriptSelect(1);
    EXPECT_EQ(editor.edtFile[1]->text(), "");
    EXPECT_TRUE(editor.edtFile[1]->isEnabled());
    editor.edtFile[1]->setText("*.rar");
    editor.cmbScript[2]->setCurrentIndex(editor.cmbScript[2]->findText("Gone"));
    editor.cmbScriptSelect(2);
    editor.edtFile[2]->setText("*.x");

    editor.btnOKClick();  // no name
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Profile name cannot be blank...");
    EXPECT_EQ(Count("ppsetprofiles"), 0);
    editor.edtName->setText("Rars");
    editor.chkIgnoreDLErrors->setChecked(true);
    editor.btnOKClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    const std::int64_t id = editor.ProfileID();
    auto stored = ReadProfile(*conn, id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Script, (std::array<std::int64_t, 5>{0, unpack, gone, 0, 0}));
    EXPECT_EQ(stored->File[1], "*.rar");
    EXPECT_EQ(stored->IgnoreDLErrors, 1);
    EXPECT_EQ(stored->UnRarToFolder, 1);

    // A step deleted from the library: the slot opens empty and is stored as 0,
    // its spec kept.
    DeleteStep(*conn, gone);
    FrmPPAddSet again(*conn, id);
    EXPECT_EQ(again.edtName->text(), "Rars");
    EXPECT_EQ(again.cmbScript[1]->currentText(), "Unpack");
    EXPECT_EQ(again.cmbScript[2]->currentIndex(), -1);
    EXPECT_EQ(again.edtFile[2]->text(), "*.x");
    again.btnOKClick();
    stored = ReadProfile(*conn, id);
    EXPECT_EQ(stored->Script[2], 0);
    EXPECT_EQ(stored->File[2], "*.x");

    // Another profile may not take the name.
    FrmPPAddSet duplicate(*conn, 0);
    duplicate.edtName->setText("Rars");
    duplicate.btnOKClick();
    EXPECT_EQ(prompter->shown.back().instruction, "Duplicate post processing profile name");
    EXPECT_EQ(Count("ppsetprofiles"), 1);
}

TEST_P(PostProcessingUiTest, ProfileListAddDeleteAndTheOpener) {
    AddStep(*conn, {0, "Unpack", "/bin/true", "", 1});
    for (const char* name : {"A", "B"}) {
        PPProfile p;
        p.Description = name;
        SaveProfile(*conn, p);
    }
    FrmPPProfiles list(*conn);
    ASSERT_EQ(list.tvPPProfiles->topLevelItemCount(), 2);
    EXPECT_TRUE(list.btnOK->isEnabled());

    OnModal<FrmPPAddSet>([](FrmPPAddSet& e) {
        e.edtName->setText("C");
        e.cmbScript[0]->setCurrentIndex(0);
        e.cmbScriptSelect(0);
        e.edtFile[0]->setText("*.rar");
        e.btnOKClick();
    });
    list.btnAddClick();
    ASSERT_EQ(list.tvPPProfiles->topLevelItemCount(), 3);
    EXPECT_EQ(list.tvPPProfiles->topLevelItem(2)->text(1), "Unpack (Files: *.rar)");
    Shot(list, dir.Path(), "pp_profiles");

    // Deleting the last row moves the selection to the new last row.
    Select(list.tvPPProfiles, 2);
    prompter->answers = {{kResultYes}, {kResultYes}, {kResultYes}};
    list.btnDeleteClick();
    ASSERT_EQ(list.tvPPProfiles->topLevelItemCount(), 2);
    EXPECT_TRUE(list.tvPPProfiles->topLevelItem(1)->isSelected());
    list.btnDeleteClick();
    list.btnDeleteClick();
    EXPECT_EQ(list.tvPPProfiles->topLevelItemCount(), 0);
    EXPECT_FALSE(list.btnEdit->isEnabled());
    EXPECT_FALSE(list.btnDelete->isEnabled());
    EXPECT_FALSE(list.btnOK->isEnabled());
    EXPECT_EQ(prompter->shown.back().instruction, "Delete the selected profile?");

    // The openers' function shows the list modally; whatever closes it, the
    // caller's next read of the choices sees the profiles.
    OnModal<FrmPPProfiles>([](FrmPPProfiles& d) { d.reject(); });
    OpenPPProfiles(*conn, nullptr);
    EXPECT_EQ(LoadProfileChoices(*conn).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostProcessingUiTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         EngineName);

}  // namespace
}  // namespace cvp::test
