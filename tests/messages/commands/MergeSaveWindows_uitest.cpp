// The windows of merge order, save messages, launch list, selection size,
// multi-post options and files not deleted, offscreen.
#include "messages/commands/ui/MergeSaveWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/base/Prompter.h"
#include "messages/MessageCommands.h"

namespace cvp {
namespace {

// Drives the windows directly through their widgets and click handlers, with no modal loop, and
// checks what they show and hand back. Shot shows a window, lets pending events run and saves a
// picture under the temp folder. It leaves the window shown, so the later isVisible checks rest on
// Shot having run first. The last test opens no window and checks that the commands can be found
// by name once they are registered.
void Shot(QWidget& w, const char* name) {
    const QString dir = QDir::tempPath() + QStringLiteral("/cvp-cmdsave-shots");
    QDir().mkpath(dir);
    w.show();
    QApplication::processEvents();
    w.grab().save(dir + "/" + name + ".png");
}

TEST(MergeSaveWindows, MergeOrderMovesEntriesAndKeepsTheirMessageIDs) {
    FrmMergeOrder d;
    // The subject itself contains a "Msg: <...>" piece, so the row's text holds two of them.
    // Order() must still give <a@x>, the ID passed with the entry, and not <fake@x> from the
    // subject.
    d.AddEntry("holiday Msg: <fake@x>", "<a@x>");
    d.AddEntry("second", "<b@x>");
    d.AddEntry("third", "<c@x>");
    Shot(d, "merge-order");
    EXPECT_EQ(d.windowTitle(), "Corvane Pro - Merge order");
    EXPECT_EQ(d.lbParts->item(0)->text(), "holiday Msg: <fake@x> Msg: <a@x>");
    EXPECT_EQ(d.lbParts->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(d.btnOK->isDefault());
    using V = std::vector<std::string>;
    // Nothing selected: both do nothing.
    d.btnUpClick();
    d.btnDownClick();
    EXPECT_EQ(d.Order(), (V{"<a@x>", "<b@x>", "<c@x>"}));
    // At the top row, up has nowhere to go and must leave the order unchanged.
    d.lbParts->setCurrentRow(0);
    d.btnUpClick();
    EXPECT_EQ(d.Order(), (V{"<a@x>", "<b@x>", "<c@x>"}));
    d.btnDownClick();
    EXPECT_EQ(d.Order(), (V{"<b@x>", "<a@x>", "<c@x>"}));
    // The selection travels with the moved entry, from row 0 to row 1, so pressing the button
    // again goes on moving the same message.
    EXPECT_EQ(d.lbParts->currentRow(), 1);
    d.lbParts->setCurrentRow(2);
    // Down on the last row does nothing, then up swaps it with its neighbour: b, a, c becomes b,
    // c, a.
    d.btnDownClick();
    d.btnUpClick();
    EXPECT_EQ(d.Order(), (V{"<b@x>", "<c@x>", "<a@x>"}));
}

TEST(MergeSaveWindows, SaveMessagesWantsAFile) {
    auto prompter = std::make_shared<ScriptedPrompter>();
    // The prompter is set globally, so the test puts it back with SetPrompter(nullptr) at the end;
    // otherwise later tests would still talk to this one.
    SetPrompter(prompter);
    FrmSaveMessages d("/tmp");
    Shot(d, "save-messages");
    EXPECT_EQ(d.windowTitle(), "Corvane Pro - Save Messages as Text");
    EXPECT_TRUE(d.rbAllParts->isChecked());
    EXPECT_EQ(d.rgrpSaveParts->title(), " Save ");
    // A name made of blanks counts as no file: OK shows one message and the window stays open with
    // its result still Rejected, so the user can correct the entry.
    d.edtSaveToFile->setText("   ");
    d.btnOKClick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "No destination file selected");
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(d.isVisible());
    d.edtSaveToFile->setText("/tmp/a.txt");
    d.btnOKClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    SetPrompter(nullptr);
}

TEST(MergeSaveWindows, SizeDialogTotalsWithItsBoxesAndStaysOpen) {
    // Collects the two flags of every Total press in the order the callback gets them: retrieved
    // first, queued second.
    std::vector<std::pair<bool, bool>> presses;
    FrmMessageSize d([&](bool r, bool q) { presses.emplace_back(r, q); });
    Shot(d, "message-size");
    EXPECT_EQ(d.windowTitle(), "Selected Messages");
    EXPECT_FALSE(d.chkIncludeRetrieved->isChecked());
    EXPECT_FALSE(d.chkIncludeQueued->isChecked());
    d.btnTotal->click();
    d.chkIncludeQueued->setChecked(true);
    d.btnTotal->click();
    // The boxes are read at the moment of the press, so ticking the queued box changes the second
    // pair alone, and pressing Total does not close the window.
    EXPECT_EQ(presses, (std::vector<std::pair<bool, bool>>{{false, false}, {false, true}}));
    EXPECT_TRUE(d.isVisible());
}

TEST(MergeSaveWindows, DupeParamsLaunchListAndFilesNotDeleted) {
    FrmDupeParams dupe;
    Shot(dupe, "dupe-params");
    EXPECT_EQ(dupe.windowTitle(), "Multi-posted Messages");
    EXPECT_TRUE(dupe.chkSubject->isChecked());
    // The subject box is ticked and cannot be changed, so a comparison takes in the subject
    // whatever else is chosen.
    EXPECT_FALSE(dupe.chkSubject->isEnabled());
    EXPECT_FALSE(dupe.chkDate->isChecked());
    EXPECT_FALSE(dupe.chkAuthor->isChecked());
    EXPECT_TRUE(dupe.chkLines->isChecked());

    FrmLaunchAttach launch({"a.jpg", "b.jpg", "c.jpg"});
    Shot(launch, "launch-attach");
    EXPECT_EQ(launch.windowTitle(), "Corvane Pro - Launch attachment");
    EXPECT_EQ(launch.lbAttachList->currentRow(), 0);

    // The first list holds files that could not be deleted, here with one empty name; the second
    // holds refused ones, which appear in a separate box.
    FrmLostAttachments lost({"", "/data/pics/gone.jpg"}, {"/etc/passwd"});
    Shot(lost, "lost-attachments");
    EXPECT_EQ(lost.windowTitle(), "Attachments Not Deleted");
    EXPECT_TRUE(lost.edtFiles->isReadOnly());
    EXPECT_EQ(lost.edtFiles->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The empty name keeps its own line, so the text starts with a line break instead of dropping
    // the entry.
    EXPECT_EQ(lost.edtFiles->toPlainText(), "\n/data/pics/gone.jpg");
    EXPECT_TRUE(lost.edtRefused->isVisible());
    lost.btnCopyClick();
    // Copy joins both boxes into one text, with the refused files following the lost ones on a new
    // line.
    EXPECT_EQ(QApplication::clipboard()->text(), "\n/data/pics/gone.jpg\n/etc/passwd");

    // With no refused files their box is hidden, which is why the visibility check comes after
    // Shot has shown the window.
    FrmLostAttachments onlyLost({"/x"}, {});
    Shot(onlyLost, "lost-attachments-only");
    EXPECT_FALSE(onlyLost.edtRefused->isVisible());
}

TEST(MergeSaveWindows, CommandsArePluggedInUnderTheWindowsNames) {
    RegisterSaveMergeCommands();
    for (const char* name : {"MergePartial", "JoinSingleParts", "SaveMessages1Click", "SaveAttachments1Click",
                             "mnuLaunch1Click", "ExploreFolder", "TotalSize", "DuplicateMultiPosts",
                             "mnuDeleteBodyClick", "SavedAttachments1Click"})
        EXPECT_TRUE(HasMessageCommand(name)) << name;
}

}  // namespace
}  // namespace cvp
