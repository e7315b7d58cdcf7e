// The server windows offscreen on a real SQLite database: the dialogs write
// what they show, the list draws and keeps its rows by ServerID (also for
// texts posted from another thread), the status figures, the counters, the
// saved log and the printed page.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <thread>

#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "servers/ServerList.h"
#include "servers/ServerStatus.h"
#include "servers/ui/FrmGetNewHeaders.h"
#include "servers/ui/FrmGroupRequest.h"
#include "servers/ui/FrmRequestRange.h"
#include "servers/ui/FrmServerDialog.h"
#include "servers/ui/FrmServerLog.h"
#include "servers/ui/FrmServerStatus.h"
#include "servers/ui/FrmServers.h"
#include "servers/ui/RegisterServersUi.h"
#include "servers/ui/ServerListModel.h"
#include "services/ServerViews.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/ServerDialogHooks.h"
#include "services/ui/ShellRegistry.h"
#include "services/ui/WindowHelpers.h"
#include "shell/UiTestSupport.h"
#include "support/PrintDialogDriver.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// The 64-bit type matters here: 4998 * MB is 5240782848, more than 32 bits hold.
constexpr std::int64_t MB = 1048576;

using test::MapIni;
using test::WaitFor;

// Pictures of the windows for a look by eye, when CVP_SHOTS names a folder.
void Shot(QWidget& w, const char* name) {
    const QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        return;
    // The window stays visible after the picture is taken, so a run with pictures differs from a
    // plain one in that respect.
    w.show();
    // Waiting runs the event loop, so layout and painting are done before the grab. Timers and
    // posted events can fire here too.
    QTest::qWait(50);
    w.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Gives each test a prompter that answers from a list and records what it was asked, a bridge for
// the Qt windows and settings held in memory. No test has to wait for a person at a message box or
// touches real settings.
class ServerWindowsTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        // The prompter and the bridge are installed globally. The fixture keeps its own pointer to
        // the prompter so that a test can load answers and read the record later.
        SetPrompter(prompter);
        SetUiBridge(std::make_shared<QtUiBridge>());
        ini = std::make_shared<MapIni>();
    }
    void TearDown() override {
        // Both globals are cleared so that no later test meets the objects of this one.
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    // Adds a server and returns its ID. perLimit is in bytes while dlLimit and cutoff are in MB,
    // so 4998 * MB goes with a limit of 5000.
    int Server(const std::string& name, std::int64_t perLimit = 0, bool limit = false, int cutoff = 0,
               int dlLimit = 0) {
        TServerRecord s;
        s.ServerName = name;
        s.ServerAddr = "news.example";
        s.LimitEnabled = limit;
        s.LimitCutoff = cutoff;
        s.DLLimit = dlLimit;
        const int id = InsertServer(*conn, s, 45000);
        // The counter is written by a statement of its own, so the tests do not depend on what
        // InsertServer does with it.
        Exec("update servers set BytesPerLimit=" + std::to_string(perLimit) + " where ServerID=" +
             std::to_string(id));
        return id;
    }
    // Lists the main line of each dialog shown since the record was last cleared, in the order
    // shown. Tests with several stages clear it in between.
    std::vector<std::string> Instructions() const {
        std::vector<std::string> out;
        for (const TaskDialog& d : prompter->shown)
            out.push_back(d.instruction);
        return out;
    }
    // The radio value matters just for prompts that offer a choice, such as the counter reset.
    static TaskAnswer Answer(int result, int radio = 0) {
        TaskAnswer a;
        a.result = result;
        a.radio = radio;
        return a;
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    // Keys have the form section/name, as in Servers/Server, so a test can plant a stored value or
    // read one back directly.
    std::shared_ptr<MapIni> ini;
};

TEST_P(ServerWindowsTest, NewServerWritesTheRowAndOnYesTheGroupListJob) {
    prompter->answers = {Answer(kResultYes)};
    {
        FrmServerNew d(*conn);
        Shot(d, "FrmServerNew");
        d.edtServerAddress->setText(QStringLiteral(" news.example "));
        // click() emits the clicked signal as a user's click does, which setChecked() would not.
        // The port then moves to 563, the usual one for news over SSL.
        d.chkUseSSL->click();
        EXPECT_EQ(d.edtPort->text(), QStringLiteral("563"));
        d.chkAuthenticate->click();
        EXPECT_TRUE(d.edtUserID->isEnabled());
        d.edtUserID->setText(QStringLiteral("me"));
        // The leading space has to survive, since it may belong to the password. The address is
        // trimmed instead, as the name taken from it shows.
        d.edtPassword->setText(QStringLiteral(" pw"));
        d.chkLimit->click();
        // A monthly reset needs a day of the month and no hour, so the two fields are enabled in
        // opposite ways.
        d.rbMonth->click();
        EXPECT_TRUE(d.edtResetDay->isEnabled());
        EXPECT_FALSE(d.edtResetHour->isEnabled());
        d.edtDLLimit->setText(QStringLiteral("5000"));
        // An emptied reset day is stored as 1, the last figure compared below. The cutoff of 2 is
        // the dialog's own, as nothing here sets it.
        d.edtResetDay->setText(QString());
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.edtServerName->text(), QStringLiteral("news.example"));  // a blank name takes the address
        EXPECT_EQ(Instructions(), (std::vector<std::string>{"Get newsgroup list for this server?"}));
        auto row = ReadServer(*conn, d.NewServerID());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->ServerName, "news.example");
        EXPECT_EQ(row->Port, "563");
        EXPECT_EQ(row->Password, " pw");
        EXPECT_EQ(std::tie(row->DLLimit, row->LimitCutoff, row->ResetParam), std::tuple(5000, 2, 1));
        // The group list job must carry the new server's ID, so the ID has to be known before the
        // job is queued.
        EXPECT_EQ(Count("queue", "JobType='GETGROUPS' and JobParams='ALL' and ServerID=" +
                                     std::to_string(d.NewServerID())),
                  1);
    }
    // No: the server is kept, nothing is queued.
    prompter->shown.clear();
    prompter->answers = {Answer(kResultNo)};
    {
        FrmServerNew d(*conn);
        d.edtServerName->setText(QStringLiteral("Second"));
        // The first server has this address too. That is accepted, because it is the name that
        // must be unique.
        d.edtServerAddress->setText(QStringLiteral("news.example"));
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // The one job is still that of the first server, so answering No added none.
        EXPECT_EQ(Count("queue"), 1);
        EXPECT_EQ(Count("servers"), 2);
    }
    // Refusals keep the dialog open with nothing written.
    prompter->shown.clear();
    {
        FrmServerNew d(*conn);
        d.edtServerName->setText(QStringLiteral("Second"));
        d.edtServerAddress->setText(QStringLiteral("other.example"));
        d.btnOKClick();
        // With the name blank the 38-character address is taken as the name, and the length check
        // then refuses it.
        d.edtServerName->clear();
        d.edtServerAddress->setText(QStringLiteral("news.a-very-long-provider-name.example"));
        d.btnOKClick();
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(Instructions(),
                  (std::vector<std::string>{"Server \"Second\" already exists", "The server name is too long"}));
        EXPECT_EQ(Count("servers"), 2);
    }
}

TEST_P(ServerWindowsTest, ExitChecksRunBeforeOkAndEditNoticesOnlyTheListedFields) {
    const int id = Server("News");
    {
        FrmServerEdit d(*conn, id);
        d.show();
        d.activateWindow();
        // A field gets the keyboard focus only in an active window. Without this wait the port
        // field might never hold the focus, and its exit check would not run on OK.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        d.edtPort->setFocus();
        d.edtPort->setText(QStringLiteral("abc"));
        d.btnOKClick();  // the port's exit check first, then OK goes on
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(Instructions(), (std::vector<std::string>{"Invalid port number"}));
        // The text abc never reaches the row: the exit check reports it and 119 is what gets
        // stored.
        EXPECT_EQ(ReadServer(*conn, id)->Port, "119");
    }
    // Each entry changes one thing and says whether the next-session notice is due. The changes
    // build up in the same row, so each new value must differ from the stored one, and the login
    // of the last entry is used again after the loop.
    struct Change {
        const char* name;
        std::function<void(FrmServerEdit&)> apply;
        bool notice;
    } changes[] = {
        {"port", [](FrmServerEdit& d) { d.edtPort->setText(QStringLiteral("8119")); }, false},
        {"name", [](FrmServerEdit& d) { d.edtServerName->setText(QStringLiteral("Renamed")); }, false},
        {"connections", [](FrmServerEdit& d) { d.edtMaxConnections->setValue(9); }, false},
        {"address", [](FrmServerEdit& d) { d.edtServerAddress->setText(QStringLiteral("b.example")); }, true},
        {"retry limit", [](FrmServerEdit& d) { d.edtRetryLimit->setValue(5); }, true},
        {"retry timer", [](FrmServerEdit& d) { d.edtRetryTimer->setValue(30); }, true},
        {"login", [](FrmServerEdit& d) {
             d.chkAuthenticate->click();
             d.edtUserID->setText(QStringLiteral("u"));
             d.edtPassword->setText(QStringLiteral("p"));
         },
         true},
    };
    for (const Change& c : changes) {
        prompter->shown.clear();
        // A fresh dialog per change loads the row as the previous change left it, so a notice can
        // come from this change alone.
        FrmServerEdit d(*conn, id);
        c.apply(d);
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(Instructions().size(), c.notice ? 1u : 0u) << c.name;
        if (c.notice) {
            EXPECT_EQ(Instructions().front(), "Some changes will not take effect until your next session");
        }
    }
    // Unticking the login keeps the typed texts but stores NULL.
    FrmServerEdit d(*conn, id);
    // The user ID was stored by the login entry of the table above.
    EXPECT_EQ(d.edtUserID->text(), QStringLiteral("u"));
    d.chkAuthenticate->click();
    EXPECT_FALSE(d.edtUserID->isEnabled());
    EXPECT_EQ(d.edtUserID->text(), QStringLiteral("u"));
    Shot(d, "FrmServerEdit");
    d.btnOKClick();
    // An empty optional stands for NULL, which is different from an empty text.
    EXPECT_FALSE(ReadServer(*conn, id)->UserID.has_value());
}

TEST_P(ServerWindowsTest, TheLimitTurnsRedOnceTwoMegabytesAreLeft) {
    // 4998 of 5000 MB leaves exactly 2, equal to the cutoff, and the cell is not red yet. The
    // update to 4998.01 leaves 1.99 and turns it red.
    const int id = Server("Limited", 4998 * MB, true, 2, 5000);
    Server("Unlimited");
    FrmServers list(*conn, ini);
    list.resize(900, 200);
    list.LoadServerQuery();
    list.RestoreServerColumns();
    ServerListModel* m = list.Model();
    const int row = m->RowOf(id);
    // A plain QModelIndex holds only while the rows stay in place. This one is read again after
    // the update, so the update must change the cells without rebuilding the list.
    const QModelIndex limit = m->index(row, kColLimit);
    EXPECT_EQ(limit.data().toString(), QStringLiteral("5000MB/Month"));
    EXPECT_EQ(m->index(row, kColDownloaded).data().toString(), QStringLiteral("4998.00MB"));
    EXPECT_FALSE(limit.data(Qt::ForegroundRole).isValid());
    // The figures arrive in MB, not in bytes, and are shown with two decimals: 12345.678 becomes
    // 12345.68.
    list.ServerStatsUpdate(id, false, 4998.01, 12345.678);
    EXPECT_EQ(limit.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(m->index(row, kColTotal).data().toString(), QStringLiteral("12345.68MB"));
    // There are just two rows, so the one that is not the limited server's is the other of 0 and
    // 1.
    EXPECT_EQ(m->index(m->RowOf(id) == 0 ? 1 : 0, kColLimit).data().toString(), QStringLiteral("No Limit"));
    Shot(list, "FrmServers");

    // Column widths are stored as they change, and a bad stored value keeps the default.
    ini->values["Servers/Server"] = "x";
    list.RestoreServerColumns();
    // The text x is no number, so the column falls back to its default width of 160.
    EXPECT_EQ(list.tvServers->header()->sectionSize(kColServer), 160);
    // The header reports a resize at once, so the width is in the settings without the window
    // being closed.
    list.tvServers->header()->resizeSection(kColServer, 222);
    EXPECT_EQ(ini->values["Servers/Server"], "222");
}

// The explorer commands open what the explorer's owner set, and are off
// while nothing is set.
TEST_P(ServerWindowsTest, TheExplorerCommandsFollowTheExplorerHook) {
    Server("News");
    // The hook is global, so it is emptied first to give the test a known start.
    SetNewsgroupExplorerHook({});
    FrmServers list(*conn, ini);
    list.LoadServerQuery();
    list.UpdateButtons();
    EXPECT_FALSE(list.mnuNGExplorer->isEnabled());
    EXPECT_FALSE(list.NewsgroupBrowser1->isEnabled());
    int opened = 0;
    SetNewsgroupExplorerHook([&] { ++opened; });
    // Setting a hook does not by itself refresh an open window here; the commands are checked
    // after UpdateButtons has looked again.
    list.UpdateButtons();
    EXPECT_TRUE(list.mnuNGExplorer->isEnabled());
    EXPECT_TRUE(list.NewsgroupBrowser1->isEnabled());
    list.mnuNGExplorer->trigger();
    list.NewsgroupBrowser1->trigger();
    // Two commands lead to the explorer, and each must call the hook exactly once.
    EXPECT_EQ(opened, 2);
    // The hook refers to the local counter, so it has to be removed before that counter goes out
    // of scope.
    SetNewsgroupExplorerHook({});
}

TEST_P(ServerWindowsTest, TextsPostedFromAThreadLandOnTheirServerAfterAReorder) {
    const int b = Server("b");
    const int c = Server("c");
    FrmServers list(*conn, ini);
    list.LoadServerQuery();
    // At this point c is in the second row. After its rename to a it sorts first, so a selection
    // kept by row number would now point at b.
    list.SelectServer(c);
    // The selection follows the server when a rename reorders the rows.
    Exec("update servers set ServerName='a' where ServerID=" + std::to_string(c));
    list.LoadServerQuery();
    EXPECT_EQ(list.SelectedServerID(), c);
    EXPECT_EQ(list.Model()->RowOf(c), 0);

    // The count runs on across tests, so only the difference from this start value is meaningful.
    const std::uint64_t posts = ServerStatsPosts();
    std::thread scheduler([&] {
        PostConnectionsCell(c, "P01, (2), 1 Active");
        // A report after every job: the newest totals are what shows.
        for (int i = 0; i < 1000; ++i)
            PostServerStatsUpdate(b, false, i / 1000.0, i / 500.0);
        // These are the last totals for b, and they must win over the thousand reports before
        // them.
        PostServerStatsUpdate(b, false, 1.5, 2.25);
        // An update with the flag set, the only such one here. It fills the last-update cell that
        // the wait below looks for.
        PostServerStatsUpdate(c, true, 0, 0);
        // No server has this ID. The text must be dropped without disturbing a row.
        PostConnectionsCell(999, "nobody");
    });
    // The GUI thread is blocked here and handles no events. The 1002 reports therefore have to
    // gather behind one single post, which keeps a busy scheduler from flooding the event queue.
    scheduler.join();
    EXPECT_EQ(ServerStatsPosts() - posts, 1u);  // the GUI turned no loop meanwhile
    ServerListModel* m = list.Model();
    // The wait turns the event loop, which is what delivers the posted texts. The row is looked up
    // by ID each time, as nothing else is stable when rows move.
    ASSERT_TRUE(WaitFor([&] { return !m->index(m->RowOf(c), kColLastUpdate).data().toString().isEmpty(); }));
    EXPECT_EQ(m->index(m->RowOf(c), kColConnections).data().toString(), QStringLiteral("P01, (2), 1 Active"));
    // The empty cell of b proves that the text followed the ServerID and not a row number
    // remembered from before the rename.
    EXPECT_EQ(m->index(m->RowOf(b), kColConnections).data().toString(), QString());
    EXPECT_EQ(m->index(m->RowOf(b), kColDownloaded).data().toString(), QStringLiteral("1.50MB"));
    EXPECT_EQ(m->index(m->RowOf(b), kColTotal).data().toString(), QStringLiteral("2.25MB"));
    EXPECT_EQ(m->index(m->RowOf(c), kColDownloaded).data().toString(), QStringLiteral("0.00MB"));
}

TEST_P(ServerWindowsTest, EnabledCellSwitchesTheServerAndFeedsDownloadFrom) {
    const int a = Server("a");
    Server("b");
    std::vector<TEnabledServer> downloadFrom;
    SetEnabledServersListener([&](const std::vector<TEnabledServer>& s) { downloadFrom = s; });
    FrmServers list(*conn, ini);
    list.resize(900, 200);
    list.show();
    list.LoadServerQuery();
    list.RestoreServerColumns();
    // Loading the list is enough to inform the listener, before anything is clicked.
    EXPECT_EQ(downloadFrom.size(), 2u);
    // Cleared first, so that finding the event set further down proves that the click set it.
    Control().ThreadManagerEvent.Reset();
    const QRect cell = list.tvServers->visualRect(list.Model()->index(list.Model()->RowOf(a), kColEnabled));
    // Item views take their mouse events on the viewport, so the events go there and not to the
    // view itself.
    QTest::mousePress(list.tvServers->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(list.tvServers->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(WaitFor([&] { return downloadFrom.size() == 1; }));
    EXPECT_EQ(downloadFrom[0].ServerName, "b");
    EXPECT_EQ(One("select Disabled from servers where ServerID=" + std::to_string(a)), "1");
    EXPECT_EQ(list.Model()->index(list.Model()->RowOf(a), kColEnabled).data(ServerListModel::CellRole).toString(),
              QStringLiteral("1"));
    // A wait of 0 merely asks whether the event is set, so the thread manager must have been woken
    // by now.
    EXPECT_TRUE(Control().ThreadManagerEvent.WaitFor(0));
    // A listener that registers late starts from the last list.
    std::vector<TEnabledServer> late;
    SetEnabledServersListener([&](const std::vector<TEnabledServer>& s) { late = s; });
    // Called during registration with the list as last sent, which holds one server because a is
    // disabled.
    EXPECT_EQ(late.size(), 1u);
    // The listener writes to a local vector, so it is removed before the vector is gone.
    SetEnabledServersListener({});

    // With no server every command on a server is disabled.
    Exec("delete from servers");
    list.LoadServerQuery();
    EXPECT_FALSE(list.mEditServer1->isEnabled());
    EXPECT_FALSE(list.mnuServerPrint->isEnabled());
    // Adding a server and opening the counter editor need no selected server, so these two stay on
    // with an empty list.
    EXPECT_TRUE(list.mNewServer1->isEnabled());
    EXPECT_TRUE(list.mnuEditCounters->isEnabled());
}

// The commands on a server follow the selection as a mouse click leaves it:
// each click on another row, and a Ctrl+click that clears it.
TEST_P(ServerWindowsTest, TheServerCommandsFollowTheRowsClicked) {
    const int a = Server("a");
    const int b = Server("b");
    FrmServers list(*conn, ini);
    list.resize(900, 200);
    list.show();
    // Cell positions are reliable only once the window is exposed and laid out; a click before
    // that could miss its row.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.LoadServerQuery();
    auto click = [&](int id, Qt::KeyboardModifiers keys = {}) {
        // The position is worked out anew for each click, from the ServerID to the row to the
        // rectangle on screen.
        const QRect cell = list.tvServers->visualRect(list.Model()->index(list.Model()->RowOf(id), kColServer));
        QTest::mouseClick(list.tvServers->viewport(), Qt::LeftButton, keys, cell.center());
    };
    const QList<QAction*> commands = {list.mEditServer1,          list.mDeleteServer1,      list.mStatus1,
                                      list.mnuServerEdit,         list.mnuServerDelete,     list.mnuServerStatus,
                                      list.mnuServerPrint,        list.mnuCommunicationLog, list.mnuRefreshGroupList,
                                      list.mnuServerEnableDisable};
    // Counting shows a partial state as well: the ten commands must give 10 with a server selected
    // and 0 without, so one forgotten action makes the step fail.
    auto enabled = [&] {
        int n = 0;
        for (QAction* c : commands)
            n += c->isEnabled() ? 1 : 0;
        return n;
    };
    struct Step {
        const char* what;
        int server;
        Qt::KeyboardModifiers keys;
        int selected;  // the server selected afterwards, 0: none
    };
    // The order matters. Ctrl+click clears a selection only on the row that is selected, so a
    // click on a must come just before it.
    const Step steps[] = {
        {"first row", a, {}, a},
        {"another row", b, {}, b},
        {"back to the first", a, {}, a},
        {"Ctrl+click clears it", a, Qt::ControlModifier, 0},
        {"a click selects again", b, {}, b},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        click(step.server, step.keys);
        EXPECT_EQ(list.SelectedServerID(), step.selected);
        EXPECT_EQ(enabled(), step.selected ? commands.size() : 0);
    }
}

TEST_P(ServerWindowsTest, DeletionLeavesAnOlderTrashEntryRestorable) {
    const int id = Server("gone");
    Server("kept");
    Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (10, " + std::to_string(id) +
         ", 'alt.gone')");
    // One article in a group of the server that will go, so the deletion has something to hand to
    // the purge list.
    Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID,"
         " IsDeleted) values ('<m@x>', 's', 'x@y', 's', 1, 10, 0, 0)");
    // An older entry with PurgeOK 0 that has nothing to do with this server. Deleting the server
    // must leave that 0 alone.
    Exec("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', '<older@x>', 0)");
    Exec("insert into queue (JobType, Description, JobParams, ServerID) values ('GETBODY', 'd', 'p', " +
         std::to_string(id) + ")");
    int reloads = 0;
    SetLoadWorkgroupsHook([&] { ++reloads; });
    FrmServers list(*conn, ini);
    list.LoadServerQuery();
    list.SelectServer(id);
    // The queued job blocks the deletion before any question is asked, so no answer is loaded for
    // this call.
    list.mDeleteServer1Click();  // refused while a job uses the server
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"Articles are queued for this server"}));
    Exec("delete from queue");
    prompter->shown.clear();
    prompter->answers = {Answer(kResultYes)};
    list.mDeleteServer1Click();
    // Removed while the counter it refers to still exists.
    SetLoadWorkgroupsHook({});
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"Delete server \"gone\"?"}));
    // The deleted server's article is released for purging with 1, while the older entry keeps its
    // 0 and can still be restored.
    EXPECT_EQ(One("select PurgeOK from purgedata where JobParams='<m@x>'"), "1");
    EXPECT_EQ(One("select PurgeOK from purgedata where JobParams='<older@x>'"), "0");
    EXPECT_EQ(list.Model()->rowCount(), 1);
    // One reload in all, so the refused attempt did not cause one.
    EXPECT_EQ(reloads, 1);
}

TEST_P(ServerWindowsTest, StatusFiguresResetAndCounters) {
    const int id = Server("News", static_cast<std::int64_t>(250.75 * MB), true, 0, 1000);
    int resets = 0;
    // QPointer turns null when the window is destroyed, so the test can tell whether closing it
    // also deleted it.
    QPointer<FrmServerStatus> status = new FrmServerStatus(*conn, id, QStringLiteral("News"), [&] { ++resets; });
    EXPECT_EQ(status->lblUsed->text(), QStringLiteral("25% Downloaded"));
    EXPECT_EQ(status->pbUsed->value(), 25);
    EXPECT_EQ(status->lblRemaining->text(), QStringLiteral("749.25MB Remaining Per Limit of 1000MB"));
    EXPECT_TRUE(status->lbldownloaded->text().startsWith(QStringLiteral("250.75MB Downloaded Since ")));
    Shot(*status, "FrmServerStatus");

    // The window refreshes itself one second after its last refresh.
    Exec("update servers set BytesPerLimit=" + std::to_string(1200 * MB));
    // The allowed 3 seconds leave ample room for the one-second refresh. No call from the test is
    // needed for the new figures to appear.
    ASSERT_TRUE(WaitFor([&] { return status->lblUsed->text() == QStringLiteral("120% Downloaded"); }, 3000));
    EXPECT_TRUE(status->lblRemaining->text().startsWith(QStringLiteral("-200.00MB")));
    EXPECT_EQ(status->pbUsed->value(), 100);
    Exec("update servers set DLLimit=0");
    // Refreshed directly instead of waiting for the timer. A limit of 0 shows as 100 percent, as
    // in the tests of StatusTexts.
    status->UpdateStatus();
    EXPECT_EQ(status->lblUsed->text(), QStringLiteral("100% Downloaded"));

    // The answer carries both the OK and the radio picked, and the radio's value is the choice
    // handed on to the reset.
    prompter->answers = {Answer(kResultOK, kResetBothCounters)};
    status->btnResetClick();
    EXPECT_EQ(prompter->shown.back().radios.size(), 3u);
    EXPECT_EQ(ReadServer(*conn, id)->BytesPerLimit, 0);
    // The callback is how the window tells its owner that counters changed, here once for the one
    // reset.
    EXPECT_EQ(resets, 1);
    status->chkTransparent->click();
    EXPECT_LT(status->windowOpacity(), 1.0);
    status->chkTransparent->click();
    EXPECT_EQ(status->windowOpacity(), 1.0);
    status->close();
    // Gives a deferred deletion time to happen. Its result can be ignored, because deleting a null
    // pointer does nothing.
    WaitFor([&] { return status.isNull(); }, 500);
    delete status.data();  // never left alive with its timer on this test's connection

    FrmServerCountersEdit counters(*conn, id);
    EXPECT_EQ(counters.edtBytesPerLimit->text(), QStringLiteral("0.00"));
    counters.edtBytesPerLimit->setText(QStringLiteral("12,5"));
    // One bad field refuses the whole dialog, even though the other already holds a valid 12,5.
    counters.edtTotalBytes->setText(QStringLiteral("-1"));
    counters.btnOKClick();
    EXPECT_NE(counters.result(), QDialog::Accepted);
    EXPECT_EQ(Instructions().back(), "Negative values cannot be used");
    counters.edtTotalBytes->setText(QStringLiteral("0.5"));
    Shot(counters, "FrmServerCountersEdit");
    counters.btnOKClick();
    EXPECT_EQ(counters.result(), QDialog::Accepted);
    auto row = ReadServer(*conn, id);
    // 12.5 MB is 13107200 bytes and 0.5 MB is 524288.
    EXPECT_EQ(row->BytesPerLimit, 13107200);
    EXPECT_EQ(row->BytesTotal, 524288);
}

TEST_P(ServerWindowsTest, SavedLogIsByteExactAndThePrintoutMasksThePassword) {
    TServerRecord s;
    s.ServerName = "News";
    s.ServerAddr = "news.example";
    s.Authenticate = true;
    s.UserID = "reader";
    s.Password = "hunter2secret";
    const int id = InsertServer(*conn, s, 45000);
    // Entered out of order and with two equal times. The log sorts by time, and of the equal pair
    // 100 help comes first although it was entered last.
    for (auto [when, text] : {std::pair{45001.5, "200 ready"}, {45001.25, "<b>not bold</b>"}, {45001.5, "100 help"}}) {
        Query q(*conn);
        q.SQL.Add("insert into commlog (ServerID, EventDate, EventText) values (:S, :D, :T)");
        q.ParamByName("S").SetInt(id);
        q.ParamByName("D").SetDateTime(when);
        q.ParamByName("T").SetString(text);
        q.ExecSQL();
    }
    test::TempDir dir("serverlog");
    FrmServerLog log(*conn, id, QStringLiteral("News"));
    log.LoadLog();
    ASSERT_EQ(log.Model()->rowCount(), 3);
    // The log opens at its end, so the latest entry is in view without scrolling.
    EXPECT_EQ(log.tvServerLog->currentIndex().row(), 2);  // the newest entry
    // The tags must come through as text, so an entry sent by a server cannot format the list.
    EXPECT_EQ(log.Model()->index(0, 1).data().toString(), QStringLiteral("<b>not bold</b>"));
    QString asked;
    // Stands in for the file dialog, which would block the test. It records the proposed name,
    // made from the server's name, and returns a path in the temporary folder.
    log.AskSaveFile = [&](const QString& proposed) {
        asked = proposed;
        return QString::fromStdString((dir.Path() / "saved.log").string());
    };
    log.btnSaveClick();
    EXPECT_EQ(asked, QStringLiteral("News.log"));
    const std::string d1 = S(DateTimeText(45001.25)), d2 = S(DateTimeText(45001.5));
    // The comparison covers every byte, including the CR LF after each line and after the last
    // one, whatever the platform.
    EXPECT_EQ(test::ReadFile(dir.Path() / "saved.log"),
              "[" + d1 + "] <b>not bold</b>\r\n[" + d2 + "] 100 help\r\n[" + d2 + "] 200 ready\r\n");
    Shot(log, "FrmServerLog");
    // A file that cannot be created is reported.
    EXPECT_FALSE(log.SaveTo(QString::fromStdString((dir.Path() / "no" / "x.log").string())));
    EXPECT_EQ(Instructions().back(), "Unable to create log file");

    FrmServers list(*conn, ini);
    list.LoadServerQuery();
    list.SelectServer(id);
    const auto pdf = dir.Path() / "server.pdf";
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        list.PrintServer(printer);
    }
    // The page is read back as text by the pdftotext program, which has to be installed. Its
    // layout option keeps words of one printed line together.
    const std::string text = test::RunCommand("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Server Name:"), std::string::npos) << text;
    EXPECT_NE(text.find("news.example"), std::string::npos) << text;
    // Eight stars stand for a password of 13 characters, so the page does not give away its length
    // either.
    EXPECT_NE(text.find("User: reader Pass: ********"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    // The print command asks for the target in the print-target dialog.
    const auto viaDialog = dir.Path() / "dialog.pdf";
    {
        // Must exist before the command is called, because the modal print dialog holds that call
        // until something answers it.
        test::PrintDialogDriver driver(QString::fromStdString(viaDialog.string()));
        list.mnuServerPrintClick();
        EXPECT_EQ(driver.Shown(), 1);
    }
    EXPECT_NE(test::RunCommand("pdftotext -layout '" + viaDialog.string() + "' -").find("news.example"),
              std::string::npos);
}

TEST_P(ServerWindowsTest, RangeDialogTakesOnlyItsOwnGroupsRange) {
    const int id = Server("s");
    Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (7, " + std::to_string(id) +
         ", 'alt.range')");
    // Both bounds are 0, the state of a group whose range was never fetched, so the dialog has
    // nothing to choose from and OK is off.
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh) values (3, 7, '0', '0')");
    auto range = std::make_unique<FrmRequestRange>(*conn, 7);
    EXPECT_EQ(range->lblLastUpdated->text(), QStringLiteral("Range Last Updated: Never"));
    EXPECT_FALSE(range->btnOK->isEnabled());
    EXPECT_EQ(range->stGroupName->text(), QStringLiteral("alt.range"));

    std::thread scheduler([] {
        // Posted first, so if the dialog took it, OK would come on with the wrong numbers and the
        // check of MessageLow would fail.
        PostResetRange(8, 1, 2);  // another group's job
        PostResetRange(7, 1000, 1999);
    });
    scheduler.join();
    ASSERT_TRUE(WaitFor([&] { return range->btnOK->isEnabled(); }));
    EXPECT_EQ(range->MessageLow(), 1000u);
    EXPECT_EQ(range->edtEnd->text(), QStringLiteral("1999"));
    range->sliMin->setValue(50);
    // The figures fit a step of 999 / 100 cut to 9 messages: 1000 + 50 * 9 is 1450.
    EXPECT_EQ(range->edtStart->text(), QStringLiteral("1450"));
    // The end may not lie below the start, so moving it to 40 takes the start from 50 down to 40
    // and nothing is left selected.
    range->sliMax->setValue(40);  // pulls the start bar along
    EXPECT_EQ(range->sliMin->value(), 40);
    EXPECT_EQ(range->edtStart->text(), range->edtEnd->text());
    EXPECT_EQ(range->edtSelected->text(), QStringLiteral("0"));
    range->sliMax->setValue(60);
    // From 40 to 60 is 20 steps of 9 messages, which makes 180.
    EXPECT_EQ(range->edtSelected->text(), QStringLiteral("180"));
    Shot(*range, "FrmRequestRange");

    prompter->answers = {Answer(kResultYes)};
    range->btnUpdateClick();
    // The dialog was given only the newsgroup. The workgroup 3 in the job comes from the row in
    // workgrpdtl.
    EXPECT_EQ(Count("queue", "JobParams='REFRESH' and Priority=1 and WorkgroupID=3 and NewsgroupID=7"), 1);
    range->edtStart->setText(QStringLiteral("5000"));
    // Called directly as if the field had been left. 5000 moves to the end field and the start
    // becomes 1999, so the two stay in order.
    range->edtStartExit();
    EXPECT_EQ(range->edtStart->text(), QStringLiteral("1999"));
    EXPECT_EQ(range->edtEnd->text(), QStringLiteral("5000"));
    // 5000 lies beyond the last message, so OK is refused and the end is set back to 1999. The
    // second OK then accepts the corrected range.
    range->btnOKClick();
    EXPECT_EQ(Instructions().back(), "Invalid range");
    EXPECT_EQ(range->edtEnd->text(), QStringLiteral("1999"));
    range->btnOKClick();
    EXPECT_EQ(range->result(), QDialog::Accepted);
    range.reset();
    PostResetRange(7, 1, 2);  // the dialog is gone: nothing to do
    // Turns the event loop so that the late range is delivered while the test is still watching.
    QTest::qWait(20);
}

TEST_P(ServerWindowsTest, GroupRequestAsksForItsParametersAndQueues) {
    const int id = Server("s");
    Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (7, " + std::to_string(id) +
         ", 'alt.test')");
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (3, 'Work', 0)");
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (3, 7)");
    TWorkgroupNodeRef node;
    node.NodeTag = 3;
    node.Text = "Work";
    FrmGroupRequest request(*conn, ini, node);
    EXPECT_EQ(request.edtDescription->text(), QStringLiteral("All groups in Work"));
    Shot(request, "FrmGroupRequest");

    // All: the day count is asked and remembered; cancelling queues nothing.
    request.SetKind(THeaderRequestKind::AllHeaders);
    // Replaces running the option dialog modally, so the test works on it directly. The value
    // returned is treated as the dialog's result.
    request.RunOptionDialog = [](QDialog& d) {
        Shot(d, "FrmGetAllHeadersDays");
        return int(QDialog::Rejected);
    };
    request.btnOKClick();
    EXPECT_EQ(Count("queue"), 0);
    // Cancelling the inner dialog leaves the request open, so another kind can still be chosen.
    EXPECT_NE(request.result(), QDialog::Accepted);
    // A stored count above what the field takes: 5000 is shown as 1000.
    ini->values["GetAllHeaders/HeaderLimit"] = "5000";
    request.RunOptionDialog = [](QDialog& d) {
        // The cast holds only because the kind set above decides which dialog is opened; the two
        // must be changed together.
        auto& days = static_cast<FrmGetAllHeadersDays&>(d);
        EXPECT_EQ(days.edtDays->value(), 1000);
        days.edtDays->setValue(30);
        return int(QDialog::Accepted);
    };
    request.btnOKClick();
    EXPECT_EQ(request.result(), QDialog::Accepted);
    // The job's parameter is the kind followed directly by the number of days.
    EXPECT_EQ(One("select JobParams from queue"), "ALL30");
    EXPECT_EQ(ini->values["GetAllHeaders/HeaderLimit"], "30");
    EXPECT_EQ(ini->values["GetAllHeaders/AlwaysKeepAll"], "0");

    // Last: the count field's exit check.
    Exec("delete from queue");
    request.SetKind(THeaderRequestKind::LastHeaders);
    request.RunOptionDialog = [](QDialog& d) {
        auto& last = static_cast<FrmRequestLast&>(d);
        // Zero is refused with a message and replaced by 300. The 25 with a leading space is
        // accepted and queued without the space.
        last.edtLastCount->setText(QStringLiteral("0"));
        last.edtLastCountExit();
        EXPECT_EQ(last.edtLastCount->text(), QStringLiteral("300"));
        last.edtLastCount->setText(QStringLiteral(" 25"));
        last.edtLastCountExit();
        Shot(d, "FrmRequestLast");
        return int(QDialog::Accepted);
    };
    request.btnOKClick();
    EXPECT_EQ(One("select JobParams from queue"), "LAST25");
    EXPECT_EQ(Instructions().back(), "Invalid value entered");

    // By date: yesterday to today gives two whole day numbers one apart.
    Exec("delete from queue");
    request.SetKind(THeaderRequestKind::ByDate);
    request.RunOptionDialog = [this](QDialog& d) {
        auto& dates = static_cast<FrmRequestHeaderDate&>(d);
        EXPECT_EQ(dates.edtDays->value(), 1);
        Shot(d, "FrmRequestHeaderDate");
        // Tomorrow is refused and the dialog stays open, so the same dialog can then be corrected.
        dates.dtpDate->setDate(QDate::currentDate().addDays(1));
        dates.btnOKClick();
        EXPECT_EQ(Instructions().back(), "The start of the date range cannot be in the future");
        // Setting the day count moves the date as well, here to one day before today.
        dates.edtDays->setValue(1);
        EXPECT_EQ(dates.dtpDate->date(), QDate::currentDate().addDays(-1));
        dates.btnOKClick();
        return dates.result();
    };
    request.btnOKClick();
    const TDateTime today = DayNumber(QDate::currentDate());
    // With today as day N the text is SINCE, N - 1, a colon and N. Whole day numbers keep the time
    // of day out of the job.
    EXPECT_EQ(One("select JobParams from queue"),
              "SINCE" + DayNumberText(today - 1) + ":" + DayNumberText(today));

    // Range on a workgroup is refused.
    request.SetKind(THeaderRequestKind::Range);
    // The node is a workgroup and may hold several groups, each with its own message numbers, so
    // one range cannot fit it.
    request.btnOKClick();
    EXPECT_EQ(prompter->shown.back().content,
              "Selecting a range of headers is only applicable to an individual newsgroup.");
}

TEST_P(ServerWindowsTest, NewHeadersPickerStoresItsChoiceOnlyOnOk) {
    for (auto [id, name] : {std::pair{1, "Alpha"}, {2, "Beta"}, {3, "Gamma"}})
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (" + std::to_string(id) + ", '" +
             name + "', 0)");
    // No workgroup has a stored choice yet, so the one with this tag, Beta, is what the picker
    // ticks at first.
    TWorkgroupNodeRef focused;
    focused.NodeTag = 2;
    {
        FrmGetNewHeaders picker(*conn, 0, focused);
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Get New Headers for Multiple Workgroups"));
        EXPECT_EQ(picker.tvWGList->headerItem()->text(0), QStringLiteral("Workgroup"));
        ASSERT_EQ(picker.Chosen().size(), 1u);
        EXPECT_EQ(picker.Chosen()[0].second, QStringLiteral("Beta"));
        picker.btnAllClick();
        Shot(picker, "FrmGetNewHeaders");
        picker.reject();  // Cancel stores nothing
    }
    // Ticking all three did not touch the table; writing waits for OK.
    EXPECT_EQ(Count("workgroups", "GetNewAutoSelect=1"), 0);
    {
        FrmGetNewHeaders picker(*conn, 0, focused);
        picker.btnAllClick();
        picker.btnOKClick();
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        EXPECT_EQ(picker.Chosen().size(), 3u);
    }
    EXPECT_EQ(Count("workgroups", "GetNewAutoSelect=1"), 3);
}

// The registration hands the workgroup view the server dialogs: each shows
// its window and reports its answer.
TEST_P(ServerWindowsTest, TheRegistrationSetsTheServerDialogsOfTheWorkgroupView) {
    for (auto [id, name] : {std::pair{1, "Alpha"}, {2, "Beta"}})
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (" + std::to_string(id) + ", '" +
             name + "', 0)");
    // The hooks are shared by the whole program, so a copy is kept and put back at the end.
    const ServerDialogHooks saved = ServerDialogs();
    // Emptied so that the hooks found afterwards can only come from the registration under test.
    ServerDialogs() = {};
    ShellRegistry registry;
    RegisterServersUi(registry);
    // A reference, so it shows what the registration stored and stays tied to the shared hooks.
    const ServerDialogHooks& d = ServerDialogs();
    ASSERT_TRUE(d.PickForNewHeaders && d.RequestHeaders && d.ServerGroupAccess);
    // The next modal dialog: its class recorded, then accepted or closed.
    std::vector<std::string> shown;
    // Has to be called before the dialog opens. The zero timer fires once the modal dialog runs
    // its event loop, and without it the hook's call would never return.
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&shown, accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            shown.push_back(dialog ? dialog->metaObject()->className() : "none");
            if (dialog)
                accept ? dialog->accept() : dialog->reject();
        });
    };
    TWorkgroupNodeRef focused;
    focused.NodeTag = 2;
    answer(false);
    // A cancelled picker gives an empty result, which the caller can tell from a list of choices.
    EXPECT_FALSE(d.PickForNewHeaders(*conn, 0, focused, nullptr));
    answer(true);
    const auto chosen = d.PickForNewHeaders(*conn, 0, focused, nullptr);
    ASSERT_TRUE(chosen);
    // Accepted without a click, so the choice is the focused workgroup that was ticked on opening,
    // with its ID and name.
    EXPECT_EQ(*chosen, (std::vector<std::pair<int, std::string>>{{2, "Beta"}}));
    answer(false);
    EXPECT_FALSE(d.RequestHeaders(*conn, ini, focused, nullptr));
    answer(false);
    d.ServerGroupAccess(*conn, 10, nullptr);
    // The class names come from Qt's meta object with their namespace. Their order proves that
    // each hook opened its own dialog, and once per call.
    EXPECT_EQ(shown, (std::vector<std::string>{"cvp::FrmGetNewHeaders", "cvp::FrmGetNewHeaders", "cvp::FrmGroupRequest",
                                               "cvp::FrmServerGroupAccess"}));
    ServerDialogs() = saved;
}

// The windows are run on one engine only; the counter statements are tried on both in
// ServerStatus_test.cpp.
INSTANTIATE_TEST_SUITE_P(Engines, ServerWindowsTest, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
