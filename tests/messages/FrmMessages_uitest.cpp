// The message window offscreen: a workgroup opens threaded through the
// loader thread, with counts, status text, navigator marks and cell texts.
#include "messages/ui/FrmMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "HeaderRows.h"
#include "ListFakes.h"
#include "attachments/SaveNames.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/db/SqliteConnection.h"
#include "core/text/TextUtils.h"
#include "core/ui/Drawing.h"
#include "core/ui/TdcSplitter.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/ui/MessageDialogs.h"
#include "messages/ui/MessageListModel.h"
#include "messages/ui/MessagePane.h"
#include "messages/ui/MessageRowDelegate.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/UiTestSupport.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

class FrmMessagesTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'Pictures', 0, '', 0)");
        test::AddSubscription(*conn, 1, 10, 7);
        struct H {
            const char *ref, *refs, *subject, *bytes;
            int avail, total, read, retrieved, attach;
            const char* type;
            double date;
        } rows[] = {
            {"<a1>", "", "Holiday pictures (1/10)", "1025", 3, 10, 0, 0, 0, "", 45000.5},
            {"<a2>", "<a1>", "Re: Holiday pictures", "800", 1, 1, 1, 1, 1, "JPG", 45001.25},
            {"<a3>", "<a1> <a2>", "Re: Re: Holiday pictures", "5000000000", 1, 1, 0, 0, 0, "", 45002},
            {"<b1>", "", "=?UTF-8?B?w6l0w6k=?= notes", "1048577", 2, 2, 1, 0, 0, "", 45003},
        };
        for (auto& r : rows) {
            test::TestHeader h = test::Header(r.ref, 1, 10, r.date, r.refs);
            h.articleIndex = "9";
            h.subject = r.subject;
            h.sender = "Poster <p@x>";
            h.bytes = r.bytes;
            h.avail = r.avail;
            h.total = r.total;
            h.isRead = r.read;
            h.retrieved = r.retrieved;
            h.attach = r.attach;
            h.fileType = r.type;
            test::AddHeader(*conn, h);
        }
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        PublishSettings(s);
        SetUserNumberFormat({'.', ','});
        SetUiBridge(std::make_shared<QtUiBridge>());
        loader = db->Open("listload");
        nav.node = test::FakeNavigator::Workgroup(1, "Pictures");
        mainNav.nodes = {{0, 0, -1, false}, {1, 1, 0, true}, {2, 10, 1, true}};
        MessagesNeighbours n;
        n.Gui = [this]() -> Connection& { return guiOverride ? *guiOverride : *conn; };
        n.ListLoad = [this]() -> Connection& { return *loader; };
        n.Ini = ini;
        n.Navigator = &nav;
        n.MainNav = &mainNav;
        n.Host = &host;
        window = std::make_unique<FrmMessages>(n);
        window->resize(1100, 500);
        window->show();
    }
    void TearDown() override {
        window.reset();
        SetUiBridge(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }

    void Open() {
        window->List().LoadMessages();
        ASSERT_TRUE(test::WaitFor([&] { return !window->List().LoadRunning(); }));
    }
    QString Cell(int row, int section) {
        return window->Model()->data(window->Model()->index(row, section), Qt::DisplayRole).toString();
    }

    std::unique_ptr<Connection> loader;
    Connection* guiOverride = nullptr;  // another GUI connection (a busy one)
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    test::FakeNavigator nav;
    test::FakeMainNav mainNav;
    test::FakeHost host;
    std::unique_ptr<FrmMessages> window;
};

// The window's own behaviour does not depend on the engine: the embedded one.
class FrmMessagesWindowTest : public FrmMessagesTest {};

TEST_P(FrmMessagesTest, AWorkgroupOpensThreadedWithCountsStatusAndMarks) {
    Open();
    MessageListModel* m = window->Model();
    ASSERT_EQ(m->rowCount(), 2);  // two threads, collapsed
    EXPECT_EQ(host.status, "4 Messages, 2 Unread");
    EXPECT_EQ(host.caption, "Corvane Pro - Pictures");
    EXPECT_EQ(mainNav.cleared, (std::vector<int>{1, 2}));
    EXPECT_EQ(m->headerData(secDate, Qt::Horizontal, Qt::DisplayRole).toString(), "Date");
    EXPECT_TRUE(window->tvMessages->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(window->tvMessages->horizontalHeader()->sortIndicatorSection(), secThread);

    // Cell texts of the first thread's root and of the second thread.
    EXPECT_EQ(Cell(0, secSubject), "Holiday pictures (1/10)");
    EXPECT_EQ(Cell(0, secParts), "3 (30%)");
    EXPECT_EQ(Cell(0, secSize), "1.0K");
    EXPECT_EQ(Cell(0, secLines), "0");
    EXPECT_EQ(Cell(0, secFrom), "Poster <p@x>");
    EXPECT_EQ(Cell(0, secMessageID), "<a1>");
    EXPECT_EQ(Cell(0, secThread), "10000000U");
    EXPECT_EQ(Cell(1, secSubject), QString::fromUtf8("\xC3\xA9t\xC3\xA9 notes"));
    EXPECT_EQ(Cell(1, secSize), "1.0M");
    EXPECT_EQ(Cell(1, secParts), "2");

    // The expander opens the thread: its replies come into view.
    QRect cell = window->tvMessages->visualRect(m->index(0, secSubject));
    QTest::mouseClick(window->tvMessages->viewport(), Qt::LeftButton, {},
                      ExpanderRect(cell, 0).center());
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(Cell(1, secSubject), "Re: Holiday pictures");
    // The reply below is collapsed and shows how many rows it hides.
    EXPECT_EQ(window->List().Rows().Descendants(m->AbsoluteRow(1)), 1u);

    // The subject hint names where the message came from.
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'alt.pictures')");
    const QString hint = m->data(m->index(0, secSubject), Qt::ToolTipRole).toString();
    EXPECT_TRUE(hint.startsWith("Holiday pictures (1/10)")) << hint.toStdString();
    EXPECT_TRUE(hint.endsWith("Source: alt.pictures")) << hint.toStdString();
    EXPECT_EQ(m->data(m->index(0, secThread), Qt::ToolTipRole).toString(), "Message is incomplete");

    window->grab().save(QStringLiteral("/tmp/msglist_frmmessages.png"));
}

TEST_P(FrmMessagesWindowTest, SelectionLivesInTheRowsAndPatchesRepaint) {
    Open();
    window->tvMessages->selectRow(1);
    EXPECT_TRUE(window->List().Rows().Selected(window->Model()->AbsoluteRow(1)));
    EXPECT_FALSE(window->List().Rows().Selected(0));
    // A patch from a thread, through the Qt bridge.
    PostRowPatch(PatchQueued("<b1>", 1, true));
    ASSERT_TRUE(test::WaitFor([&] { return Cell(1, secThread).toStdString()[sfQueued] == '1'; }));
    // The selection survives a reset of the view.
    window->RowsReset();
    EXPECT_TRUE(window->tvMessages->selectionModel()->isRowSelected(1, {}));
}

// The viewer reads the attachment lines when the parts are combined; the
// attachment thread saves a moment later. When it records the save the
// message on show is rendered again: "(Not saved)" gives way to the path
// without the row being selected again.
TEST_P(FrmMessagesWindowTest, TheMessageOnShowFollowsTheSaveOfItsAttachment) {
    Exec("update wgheaders set Retrieved=1, HasAttachment=1, FileType='BIN' where MessageRef='<b1>'");
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<b1>', 'Subject: notes\r\n', '')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<b1>', 'file2.bin', '')");
    Open();
    ASSERT_EQ(Cell(1, secMessageID), "<b1>");
    window->tvMessages->setFocus();
    window->tvMessages->selectRow(1);
    const auto preview = [&] { return window->Pane()->edtMessagePane->toPlainText().toStdString(); };
    ASSERT_TRUE(test::WaitFor([&] { return preview().find("file2.bin (Not saved)") != std::string::npos; }))
        << preview();

    test::TempDir saves;
    const std::string path = (saves.Path() / "file2.bin").string();
    test::WriteFile(path, "saved bytes");
    Exec("update wgattach set SavePath='" + path + "' where HeaderID='<b1>'");
    PostRowPatch(SavedRowPatch("<b1>", 1, false, false, false, false));
    EXPECT_TRUE(test::WaitFor([&] { return preview().find("(Saved as: " + path + ")") != std::string::npos; }))
        << preview();
    // A save of a message not on show leaves the viewer alone.
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a1>', 'other.bin', '')");
    PostRowPatch(SavedRowPatch("<a1>", 1, false, false, false, false));
    QTest::qWait(50);
    EXPECT_NE(preview().find("file2.bin"), std::string::npos) << preview();
}

// Refresh after new headers arrived: the message the user is reading
// stays focused and where it stood in the view, though a new row came in
// above it.
TEST_P(FrmMessagesWindowTest, RefreshKeepsTheFocusedMessageInItsPlace) {
    const auto add = [&](const std::string& ref, double date) {
        test::TestHeader h = test::Header(ref, 1, 10, date, "");
        h.articleIndex = "9";
        h.subject = "Post " + ref;
        h.sender = "Poster <p@x>";
        h.bytes = "100";
        test::AddHeader(*conn, h);
    };
    for (int i = 0; i < 60; ++i)
        add("<m" + std::to_string(100 + i) + ">", 45010 + i);
    Open();
    const int rows = window->Model()->rowCount();
    ASSERT_GT(rows, 40);
    QTableView* table = window->tvMessages;
    table->verticalScrollBar()->setValue(20);
    QApplication::processEvents();
    const int row = 30;
    table->setFocus();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(window->Model()->index(row, secSubject)).center());
    const QString ref = Cell(row, secMessageID);
    const int place = table->rowViewportPosition(row);
    ASSERT_GE(place, 0);

    add("<early>", 45005);  // sorts above the focused row
    window->List().Refresh();
    ASSERT_TRUE(
        test::WaitFor([&] { return !window->List().LoadRunning() && window->Model()->rowCount() == rows + 1; }));
    QApplication::processEvents();
    const int now = table->currentIndex().row();
    EXPECT_EQ(Cell(now, secMessageID), ref);
    EXPECT_EQ(now, row + 1);
    EXPECT_EQ(table->rowViewportPosition(now), place);
}

TEST_P(FrmMessagesWindowTest, SelectedRowsInTheGlassAndGradientStyles) {
    for (int style : {1, 2}) {
        auto s = std::make_shared<Settings>(*CurrentSettings());
        s->ListHighlightStyle = static_cast<std::uint8_t>(style);
        PublishSettings(s);
        window->Model()->RefreshPaintSettings();
        Open();
        window->activateWindow();
        window->tvMessages->setFocus();
        window->tvMessages->selectRow(1);
        QApplication::processEvents();
        const QRect r = window->tvMessages->visualRect(window->Model()->index(1, secDate));
        ASSERT_GT(r.height(), 4);
        const QImage img = window->tvMessages->viewport()->grab().toImage();
        const QColor top = img.pixelColor(r.center().x(), r.top()), bottom = img.pixelColor(r.center().x(), r.bottom());
        if (style == 1) {
            // The glass starts at the list's background and darkens downwards.
            EXPECT_EQ(FromQColor(top), window->Model()->Paint().MsgBackground);
            EXPECT_LT(bottom.red() + bottom.green() + bottom.blue(), top.red() + top.green() + top.blue());
        } else {
            // The gradient runs from the selection lightened to it darkened.
            EXPECT_GT(top.red() + top.green() + top.blue(), bottom.red() + bottom.green() + bottom.blue() + 60);
        }
        // An unselected row keeps the plain background.
        const QRect plain = window->tvMessages->visualRect(window->Model()->index(0, secDate));
        EXPECT_EQ(FromQColor(img.pixelColor(plain.center().x(), plain.bottom())), window->Model()->Paint().MsgBackground);
        if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
            window->grab().save(QString::fromLocal8Bit(shots) + (style == 1 ? "/msglist-glass.png" : "/msglist-gradient.png"));
    }
}

// A header import holds the database: "Save column visibility as default"
// is reported once; it threw out of its slot before, ending the program.
TEST_P(FrmMessagesWindowTest, SavingColumnVisibilityOnABusyDatabaseIsReported) {
    SqliteOptions o;
    o.busyTimeoutMs = 20;
    SqliteConnection busy("busygui", db->File(), o);
    busy.Connect();
    std::unique_ptr<Connection> holder = db->Open("holder");
    holder->ExecRaw("BEGIN EXCLUSIVE");
    guiOverride = &busy;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    host.errors.clear();
    window->mnuSaveColumnVisDefault->trigger();
    guiOverride = nullptr;
    holder->ExecRaw("ROLLBACK");
    SetPrompter(nullptr);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The command could not be completed");
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("locked"), std::string::npos) << host.errors[0];
}

TEST_P(FrmMessagesWindowTest, ColumnsFollowTheShowItemsAndTheEditor) {
    Open();
    EXPECT_FALSE(window->tvMessages->isColumnHidden(secScore));
    window->mnuShow[secScore]->trigger();
    EXPECT_TRUE(window->tvMessages->isColumnHidden(secScore));
    EXPECT_FALSE(window->mnuShow[secScore]->isChecked());
    EXPECT_EQ(One("select HideShow from workgroups where WorkGroupID=1"), "1111111110");
    // The column editor lists Score first and applies its changes.
    FrmColumnEditor editor(window->List().ColumnShown);
    EXPECT_EQ(editor.cbColumnList->item(0)->text(), "Score");
    EXPECT_EQ(editor.cbColumnList->item(0)->checkState(), Qt::Unchecked);
    editor.grab().save(QStringLiteral("/tmp/msglist_columneditor.png"));
}

TEST_P(FrmMessagesWindowTest, TheLoadBoxesAreStoredAndReloadTheList) {
    Open();
    window->chkUnreadHeaders->click();
    ASSERT_TRUE(test::WaitFor([&] { return !window->List().LoadRunning(); }));
    EXPECT_EQ(ini->values["HeaderLoading/UnreadOnly"], "1");
    EXPECT_EQ(host.status, "2 Messages, 2 Unread");
}

TEST_P(FrmMessagesWindowTest, TheSplitterCollapsesThePreviewPane) {
    TdcSplitter* s = window->tdcSplitMessage;
    EXPECT_FALSE(s->Minimized());
    s->SetMinimized(true);
    EXPECT_TRUE(s->Minimized());
    s->SetMinimized(false);
    EXPECT_FALSE(s->Minimized());
    EXPECT_GT(s->sizes()[1], 0);
}

TEST(MessageDialogs, TheLimitDialogWordsItsChoicesByTheSortKey) {
    FrmMessageLimit size(500, "SIZE", "900 messages...", 1);
    EXPECT_EQ(size.rgrplimit[0]->text(), "&Smallest");
    EXPECT_EQ(size.rgrplimit[1]->text(), "&Largest");
    EXPECT_EQ(size.ItemIndex(), 1);
    EXPECT_EQ(size.edtFirst->value(), 500);
    EXPECT_EQ(size.lblHeader->text(), "900 messages...");
    FrmMessageLimit date(500, "DATE", "x", 0);
    EXPECT_EQ(date.rgrplimit[0]->text(), "&Oldest");
    FrmMessageLimit score(500, "SCORE", "x", 3);
    EXPECT_EQ(score.rgrplimit[1]->text(), "&Highest Score");
    EXPECT_EQ(score.rgrplimit[3]->text(), "&All Messages");
    FrmMessageLimit author(500, "AUTHOR", "x", 9);
    EXPECT_EQ(author.rgrplimit[0]->text(), "&First");
    EXPECT_EQ(author.ItemIndex(), 0);
    size.grab().save(QStringLiteral("/tmp/msglist_limit.png"));
    FrmLoadDateRange range;
    EXPECT_EQ(range.dtpStart->date(), range.dtpEnd->date().addDays(-1));
}

TEST_P(FrmMessagesWindowTest, MoveToListsTheFoldersWhenItOpensAndMovesToTheChosenOne) {
    Open();
    host.folders.Items = {{"[Original Workgroup]", 0}, {"Keep & Sort", 5}};
    host.folders.DefaultCaption = "M&ove to \"Keep\" Folder";
    std::vector<int> moved;
    RegisterMessageCommand(msgcmd::MoveTo, [](MessageListController&) {});
    SetMoveToFolderHandler([&](MessageListController&, int tag) { moved.push_back(tag); });
    window->tvMessages->setFocus();
    window->tvMessages->setCurrentIndex(window->Model()->index(0, 0));
    QApplication::processEvents();
    window->UpdateListMenu();
    auto* moveTo = window->findChild<QAction*>(QStringLiteral("mnuMoveTo"));
    ASSERT_NE(moveTo, nullptr);
    QMenu* menu = moveTo->menu();
    ASSERT_NE(menu, nullptr);
    // Opened twice: the folder items are replaced, never added again.
    for (int k = 0; k < 2; ++k) emit menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"M&ove to \"Keep\" Folder", "Move to...", "[Original Workgroup]", "Keep && Sort"}));
    menu->actions().last()->trigger();
    EXPECT_EQ(moved, std::vector<int>{5});
    SetMoveToFolderHandler(nullptr);
    UnregisterMessageCommand(msgcmd::MoveTo);
}

// What comes by itself while a box is open (a search's completion) waits
// until the last box on show is closed, a box opened over another included;
// with none open it runs at once.
TEST(FrmMessagesBoxes, WorkThatWaitsForTheBoxesRunsOnceTheLastIsClosed) {
    MessagesNeighbours n;
    FrmMessages window(n);
    window.show();
    int ran = 0;
    window.WhenNoBoxOpen([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    QDialog outer(&window), inner(&window);
    int whileInner = -1, afterInner = -1;
    QTimer::singleShot(0, &outer, [&] {
        window.WhenNoBoxOpen([&] { ++ran; });
        QTimer::singleShot(0, &inner, [&] {
            whileInner = ran;
            inner.accept();
        });
        inner.exec();
        // After the look that followed the inner box's close.
        QTimer::singleShot(0, &outer, [&] {
            afterInner = ran;
            outer.accept();
        });
    });
    outer.exec();
    EXPECT_EQ(whileInner, 1);
    EXPECT_EQ(afterInner, 1);
    EXPECT_TRUE(test::WaitFor([&] { return ran == 2; }));
    // The window goes with work still waiting: nothing runs after it.
    {
        FrmMessages gone(n);
        gone.show();
        QDialog box(&window);
        QTimer::singleShot(0, &box, [&] {
            gone.WhenNoBoxOpen([&] { ++ran; });
            box.accept();
        });
        box.exec();
    }
    QApplication::processEvents();
    EXPECT_EQ(ran, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, FrmMessagesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);
INSTANTIATE_TEST_SUITE_P(Embedded, FrmMessagesWindowTest, ::testing::Values(Engine::ADS), EngineName);

}  // namespace
}  // namespace cvp
