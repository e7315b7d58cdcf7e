// "Move to..." from the message window, offscreen: the registered command
// shows the folder dialog and files the selected message into the folder
// chosen there; the delete and mark commands are registered with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "CommandTest.h"
#include "messages/MessageCommands.h"
#include "messages/commands/ui/RegisterDeleteMarkCommands.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;

// Runs the real move command end to end: it registers the dialogs and commands, prepares a
// workgroup and a folder, and lets a timer act as the user while the modal dialog is open.
// Registration has to come first, since the command is looked up by name and asks for the folder
// through the registered prompt. The outcome is read from the header table and the message list.
class MoveDialogTest : public CommandTest {};

TEST_P(MoveDialogTest, MoveToFilesTheSelectionIntoTheChosenFolder) {
    RegisterWorkgroupPrompts();
    RegisterDeleteMarkCommands();
    for (const char* name :
         {msgcmd::DeleteSelected, msgcmd::DeleteAll, msgcmd::DeletePermanently, msgcmd::DeleteUnavailable,
          msgcmd::DeleteFromPane, msgcmd::MarkRead, msgcmd::MarkUnread, msgcmd::MarkNew, msgcmd::MarkOld,
          msgcmd::MarkAllRead, msgcmd::MarkAllUnread, msgcmd::MarkKeep, msgcmd::UnmarkKeep, msgcmd::KeepMessage,
          msgcmd::ClearKeep, msgcmd::MoveTo, msgcmd::MoveToDefault})
        EXPECT_TRUE(HasMessageCommand(name)) << name;

    // Workgroup 1 is the one on view and 5 is a folder. They have to differ, because moving to the
    // folder on view does nothing.
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (1, 'Binaries', 0), (5, 'Keepers', 1)");
    Build({{.ref = "<a>", .selected = true}, {.ref = "<b>"}});
    list->CurrentWorkgroupID = 1;
    list->CurrentNewsgroupID = 10;
    std::vector<std::string> entries;
    // Queued before the command starts, because RunMessageCommand does not return until the dialog
    // closes. The dialog's own event loop then runs this.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<FrmSavedItem*>(QApplication::activeModalWidget());
        // A failed assertion leaves the lambda only, not the test, so the checks after the command
        // still run.
        ASSERT_NE(d, nullptr);
        d->resize(420, 320);
        const QString dir = QDir::tempPath() + QStringLiteral("/cvp-cmddel-shots");
        QDir().mkpath(dir);
        d->grab().save(dir + "/move-to.png");
        for (int r = 0; r < d->lbFolders->count(); ++r) {
            entries.push_back(d->lbFolders->item(r)->text().toStdString());
            if (d->lbFolders->item(r)->text() == QStringLiteral("Keepers")) {
                // The row is made current and also selected, so the choice holds whichever of the
                // two the dialog reads.
                d->lbFolders->setCurrentRow(r);
                d->lbFolders->item(r)->setSelected(true);
            }
        }
        d->btnOK->click();
    });
    EXPECT_TRUE(RunMessageCommand(msgcmd::MoveTo, *list));
    // Shows that the timer really reached the dialog and found folders listed in it.
    EXPECT_FALSE(entries.empty());
    EXPECT_EQ(One("select FolderID from wgheaders where MessageRef='<a>'"), "5");
    EXPECT_EQ(One("select FolderID from wgheaders where MessageRef='<b>'"), "0");
    // The moved message has left the list on view, so just <b> remains.
    EXPECT_EQ(list->Rows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, MoveDialogTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
