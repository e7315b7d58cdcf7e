// The road through the program's own windows, in this process (offscreen),
// on the embedded database and on MariaDB, against the INN of the test
// set-up: the server dialog adds the server and its "Yes" fetches the group
// list, the workgroup editor subscribes a text and a binaries group, Get New
// Headers fills the message list, a text article shows in the preview pane
// and the pane's "Reply to Group" opens its reply, Q on the binary rows
// queues them, the queue window shows the jobs, the files are saved
// byte-exact and their rows marked saved, the Downloaded Files view launches
// one through a recorded program, and the next start shows the same state.
// Pictures of the window are kept: the queue with the jobs, the binaries
// marked saved, the text group threaded with an article in the preview pane,
// and the next start. A second road adds servers with a login, with TLS and
// with a wrong password through the same dialog.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "RoadHarness.h"
#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"
#include "WindowRoadViews.h"
#include "app/ProgramOptions.h"
#include "attachments/Launch.h"
#include "attachments/ui/FrmDownloadedFiles.h"
#include "backup/ui/FrmMessageExports.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/ui/EllipseEdit.h"
#include "engine/ui/FrmConnections.h"
#include "posting/ui/FrmSendMessage.h"
#include "queue/ui/FrmImportNzb.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/FrmQueueDetails.h"
#include "queue/ui/QueueModel.h"
#include "schema/Schema108.h"
#include "servers/ui/FrmServerDialog.h"
#include "services/CommandNames.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/ShellHost.h"
#include "shell/UiTestSupport.h"
#include "workgroups/ui/FrmWGNew.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {
namespace {

using test::RoadHarness;
using test::RoadPost;

// Answers task dialogs by their instruction; any other gets its default
// answer. Every dialog shown is kept.
class AnsweringPrompter final : public Prompter {
public:
    std::map<std::string, int> answers;
    std::vector<std::string> shown;
    TaskAnswer Show(const TaskDialog& dialog) override {
        shown.push_back(dialog.instruction);
        auto it = answers.find(dialog.instruction);
        if (it == answers.end())
            return DefaultAnswer(dialog);
        TaskAnswer a;
        a.result = it->second;
        return a;
    }
};

// Handles the modal windows a command opens (by class name), from a timer
// that runs inside their own event loop. One left unhandled for long is
// rejected, so that a test never hangs on it.
class DialogDriver : public QObject {
public:
    std::map<QString, std::function<void(QDialog*)>> handlers;
    std::vector<QString> unexpected;
    DialogDriver() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }

private:
    void Tick() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (!d || !d->isVisible())
                continue;
            const QString name = QString::fromLatin1(d->metaObject()->className()).section(QLatin1String("::"), -1);
            auto it = handlers.find(name);
            if (it != handlers.end()) {
                auto handler = it->second;
                handlers.erase(it);
                handler(d);
                return;
            }
            if (name == QLatin1String("FrmShutDown") || name == QLatin1String("FrmProgress"))
                continue;
            if (++seen_[d] > 100) {
                unexpected.push_back(name + QLatin1Char(' ') + d->windowTitle());
                d->reject();
            }
        }
    }
    QTimer timer_;
    std::map<QDialog*, int> seen_;
};

class WindowRoad : public RoadHarness {
protected:
    void SetUp() override {
        RoadHarness::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UsePrivateHome();
        prompter = std::make_shared<AnsweringPrompter>();
        prompter->answers["Get newsgroup list for this server?"] = kResultYes;
        prompter->answers["Would you like to check for updates to Corvane Pro now?"] = 101;  // later
        SetPrompter(prompter);
        bridge = std::make_shared<QtUiBridge>();
        SetUiBridge(bridge);
    }
    void TearDown() override {
        window.reset();
        SetUiBridge(nullptr);
        RoadHarness::TearDown();
    }

    // Starts the program's main window on the data folder, as the program
    // entry does (with -autostart: the queue runs).
    // A start without a server opens the new-server dialog: `firstServer`
    // handles it (by default the user closes it).
    void Start(std::function<void(QDialog*)> firstServer = {}, const std::string& extra = {}) {
        const bool noServer = Count("from servers") == "0";
        if (noServer)
            dialogs.handlers[QStringLiteral("FrmServerNew")] =
                firstServer ? std::move(firstServer) : [](QDialog* d) { d->reject(); };
        std::vector<std::string> args{"-ini:" + data.string(), "-autostart"};
        if (!extra.empty())
            args.push_back(extra);
        window = std::make_unique<FrmMain>(BuildShellOptions(args, ParseCommandLine(args), true));
        window->resize(1280, 860);
        window->show();
        ASSERT_TRUE(test::WaitFor([&] { return window->StartupComplete(); }, 30000));
        if (noServer) {
            ASSERT_TRUE(test::WaitFor([&] { return !dialogs.handlers.count(QStringLiteral("FrmServerNew")); }, 10000))
                << "the first start did not open the new-server dialog" << ErrorLog()
                << ::testing::PrintToString(prompter->shown);
        }
    }
    // File, Exit: the shutdown sequence to its end.
    void Quit() {
        // The exit options' OK (exit, nothing else).
        dialogs.handlers[QStringLiteral("FrmExitOptions")] = [](QDialog* d) {
            auto* box = d->findChild<QDialogButtonBox*>();
            if (box && box->button(QDialogButtonBox::Ok))
                box->button(QDialogButtonBox::Ok)->click();
            else
                d->accept();
        };
        window->close();
        ASSERT_TRUE(test::WaitFor([&] { return window->Threads().AllEnded(); }, 30000))
            << ::testing::PrintToString(prompter->shown) << ::testing::PrintToString(dialogs.unexpected);
        QTest::qWait(50);
        window.reset();
        // The shutdown asked the application's loop to end; outside that
        // loop the request stays and every later dialog's exec() would end
        // at once: the loop runs once and takes it back.
        QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
        ASSERT_EQ(QApplication::exec(), 0);
    }

    QTreeWidgetItem* Nav(int depth, int tag, int parentTag) {
        return test::FindNavigatorItem(window->tvNavigator, depth, tag, parentTag);
    }
    // Clicks a subscription in the navigator and waits for its rows.
    QWidget* OpenSubscription(int wg, int newsgroupID, std::size_t messages) {
        QTreeWidgetItem* node = nullptr;
        EXPECT_TRUE(test::WaitFor([&] { return (node = Nav(2, newsgroupID, wg)) != nullptr; }, 10000))
            << "no navigator node for newsgroup " << newsgroupID;
        if (!node)
            return nullptr;
        // From another node, so that the selection routine runs even when
        // this one was selected already.
        window->tvNavigator->setCurrentItem(node->parent());
        window->tvNavigator->setCurrentItem(node);
        QWidget* view = window->ViewWidget(QStringLiteral("FrmMessages"));
        EXPECT_TRUE(test::MessagesModel(view));
        if (!test::MessagesModel(view))
            return nullptr;
        EXPECT_TRUE(
            test::WaitFor([&] {
                return view->isVisible() && test::ShowsLoadedGroup(view, wg, newsgroupID) &&
                       MessageCount(view) == messages;
            }, 15000))
            << MessageCount(view) << " of " << messages << " in "
            << window->pnlWorkspaceTitle->text().toStdString();
        return view;
    }
    static std::size_t MessageCount(QWidget* view) {
        std::size_t n = 0;
        for (const test::ListRow& r : test::MessageRows(view))
            n += r.Dummy ? 0 : 1;
        return n;
    }
    // The model row that shows `text` in some column; -1 when none does.
    static int RowShowing(QAbstractItemModel* model, const QString& text) {
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                if (model->data(model->index(r, c), Qt::DisplayRole).toString() == text)
                    return r;
        return -1;
    }
    // Waits until the `parts` parts of a binaries group are stored, the queue
    // is empty and the group's header count is there and has held for a
    // moment (the parts are stored before the grouping pass writes their
    // headers); the count, or 0 after the time-out.
    std::size_t SettledHeaderCount(const std::string& partsSql, std::size_t parts, const std::string& headersSql) {
        std::string seen;
        auto since = std::chrono::steady_clock::now();
        const bool settled = test::WaitFor(
            [&] {
                if (Count(partsSql) != std::to_string(parts) || Count("from queue") != "0")
                    return false;
                const std::string n = Count(headersSql);
                const auto now = std::chrono::steady_clock::now();
                if (n != seen) {
                    seen = n;
                    since = now;
                }
                return n != "0" && now - since >= std::chrono::milliseconds(500);
            },
            30000);
        EXPECT_TRUE(settled) << Count(partsSql) << " parts, " << Count(headersSql) << " headers " << ErrorLog();
        return settled ? std::stoul(seen) : 0;
    }
    // Q on every row of a binaries subscription (the incomplete repost left
    // out in its window); returns once every posted file is saved under
    // `folder` and the queue is empty.
    void QueueEveryRowAndWait(int wg, int binID, std::size_t binRows, const fs::path& folder,
                              std::vector<const RoadPost*>& wanted, std::map<std::string, fs::path>& saved) {
        QWidget* list = OpenSubscription(wg, binID, binRows);
        ASSERT_TRUE(list);
        dialogs.handlers[QStringLiteral("FrmShowIncomplete")] = [](QDialog* d) { d->reject(); };
        ASSERT_TRUE(test::SelectAllWhenSettled(list));
        for (const RoadPost& p : posts)
            if (!p.DataFile.empty() && p.YencName.find("repost") == std::string::npos &&
                std::none_of(wanted.begin(), wanted.end(),
                             [&](const RoadPost* w) { return w->DataFile == p.DataFile; }))
                wanted.push_back(&p);
        ASSERT_FALSE(wanted.empty());
        QTest::keyClick(test::MessagesTable(list), Qt::Key_Q);
        const auto allSaved = [&] {
            saved = test::FilesByName(folder);
            for (const RoadPost* p : wanted)
                if (!saved.count(p->DataFile.filename().string()))
                    return false;
            return Count("from queue") == "0";
        };
        // A ceiling for a loaded machine (seconds on a quiet one); the counts
        // say where a run that never finishes stopped.
        ASSERT_TRUE(test::WaitFor(allSaved, 120000))
            << ::testing::PrintToString(saved) << " requests " << Count("from queuedata") << ", jobs "
            << Count("from queue") << " " << ErrorLog();
    }

    std::shared_ptr<AnsweringPrompter> prompter;
    std::shared_ptr<QtUiBridge> bridge;
    std::unique_ptr<FrmMain> window;
    DialogDriver dialogs;
};

TEST_P(WindowRoad, FromTheServerDialogToSavedFiles) {
    const std::string textGroup = inn.NewGroup("wtext");
    const std::string binGroup = inn.NewGroup("wbin");
    const std::string crossGroup = inn.NewGroup("wcross");
    ASSERT_NO_FATAL_FAILURE(PostArticles(textGroup, binGroup, crossGroup));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // The launch program: a script that records its argument vector.
    const fs::path recorder = dir / "record-argv.py", recorded = dir / "argv.txt";
    {
        std::ofstream f(recorder);
        f << "#!/usr/bin/python3\nimport sys\nopen(" << '"' << recorded.string() << '"'
          << ", 'w').write('\\0'.join(sys.argv))\n";
    }
    fs::permissions(recorder, fs::perms::owner_all);
    // ".dat" files open with it without asking ("Always launch" with a program).
    AddAlwaysLaunch(*gui, ".dat", "Road data", recorder.string());

    ASSERT_NO_FATAL_FAILURE(Start());

    // Step 2: the server dialog; "Yes" to the group list.
    dialogs.handlers[QStringLiteral("FrmServerNew")] = [&](QDialog* d) {
        auto* s = static_cast<FrmServerDialog*>(d);
        s->edtServerName->setText(QStringLiteral("Test INN"));
        s->edtServerAddress->setText(QString::fromStdString(inn.Host()));
        s->edtPort->setText(QString::number(inn.Port()));
        s->edtMaxConnections->setValue(4);
        s->edtRetryLimit->setValue(1);
        s->edtRetryTimer->setValue(1);
        s->btnOK->click();
    };
    // The helper offered after the first server: closed (the editor comes next).
    dialogs.handlers[QStringLiteral("FrmSubscriptionHelper")] = [](QDialog* d) { d->reject(); };
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuNewServer")));
    EXPECT_EQ(std::count(prompter->shown.begin(), prompter->shown.end(), "Get newsgroup list for this server?"), 1)
        << ::testing::PrintToString(prompter->shown) << ::testing::PrintToString(dialogs.unexpected);
    const std::string serverID = One("select ServerID from servers where ServerName='Test INN'");
    ASSERT_NE(serverID, "<none>");
    const auto groupID = [&](const std::string& g) {
        return One("select NewsgroupID from newsgroups where ServerID=" + serverID + " and GroupName='" + g + "'");
    };
    ASSERT_TRUE(test::WaitFor([&] { return groupID(binGroup) != "<none>"; }, 30000)) << ErrorLog();

    // Step 3: the workgroup editor subscribes the text and binaries groups.
    dialogs.handlers[QStringLiteral("FrmWGNew")] = [&](QDialog* d) {
        auto* e = static_cast<FrmWGNew*>(d);
        e->edtDescription->setText(QStringLiteral("Road"));
        e->edtSaveFolder->setText(QString::fromStdString(saves.string()));
        e->cmbServers->setCurrentIndex(e->cmbServers->findText(QStringLiteral("Test INN")));
        e->LoadNewsgroups();
        QAbstractItemModel* groups = e->tvNewsgroups->model();
        for (const std::string& g : {textGroup, binGroup}) {
            const int row = RowShowing(groups, QString::fromStdString(g));
            EXPECT_GE(row, 0) << g;
            if (row < 0)
                continue;
            e->tvNewsgroups->selectionModel()->select(groups->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                                  QItemSelectionModel::Rows);
            e->AddSelected();
        }
        EXPECT_EQ(e->lbSubscribed->count(), 2);
        e->btnOK->click();
    };
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mNewWorkgroup1")));
    const std::string wgText = One("select WorkgroupID from workgroups where Description='Road'");
    ASSERT_NE(wgText, "<none>");
    const int wg = std::stoi(wgText), textID = std::stoi(groupID(textGroup)), binID = std::stoi(groupID(binGroup));

    // Step 4: Get New Headers on the workgroup fills both subscriptions.
    QTreeWidgetItem* wgNode = nullptr;
    ASSERT_TRUE(test::WaitFor([&] { return (wgNode = Nav(1, wg, kNavWorkgroups)) != nullptr; }, 10000));
    window->tvNavigator->setCurrentItem(wgNode);
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuGetNewHeadersSelected")));
    std::string reply;
    std::vector<std::string> overview;
    ASSERT_TRUE(inn.ReadOverview(textGroup, "", reply, overview));
    std::size_t binaryParts = 0;
    for (const RoadPost& p : posts)
        binaryParts += p.Group == binGroup && p.Kind != "text" ? 1 : 0;
    const std::string textRows = "from wgheaders where WorkgroupID=" + wgText + " and NewsgroupID=" +
                                 std::to_string(textID);
    const std::string binParts = "from " + PartsTableName(wg) + " where NewsgroupID=" + std::to_string(binID);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return Count(textRows) == std::to_string(overview.size()) &&
                   Count(binParts) == std::to_string(binaryParts) && Count("from queue") == "0";
        },
        30000))
        << Count(textRows) << " " << Count(binParts) << ErrorLog();

    const std::size_t binRows =
        SettledHeaderCount(binParts, binaryParts, "from wgheaders where NewsgroupID=" + std::to_string(binID));
    ASSERT_GT(binRows, 0u);
    // The text group's list: threaded, subjects and senders decoded.
    QWidget* list = OpenSubscription(wg, textID, overview.size());
    ASSERT_TRUE(list);
    std::size_t replies = 0, messages = 0;
    for (const test::ListRow& r : test::MessageRows(list)) {
        messages += r.Dummy ? 0 : 1;
        replies += r.Level > 0 ? 1 : 0;
    }
    EXPECT_EQ(messages, overview.size());
    EXPECT_GT(replies, 0u) << "no thread below another row";
    const RoadPost* latin1 = nullptr;
    for (const RoadPost& p : posts) {
        if (p.Kind != "text" || p.Sender.empty())
            continue;
        if (p.MessageID.find(".latin1@") != std::string::npos)
            latin1 = &p;
        EXPECT_GE(RowShowing(test::MessagesModel(list), QString::fromStdString(p.Subject)), 0) << p.Subject;
        EXPECT_GE(RowShowing(test::MessagesModel(list), QString::fromStdString(p.Sender)), 0) << p.Sender;
    }
    ASSERT_TRUE(latin1);

    // Step 5: a text article in the preview pane (its body fetched on demand).
    const int latinRow = RowShowing(test::MessagesModel(list), QString::fromStdString(latin1->Subject));
    ASSERT_GE(latinRow, 0);
    test::MessagesTable(list)->setFocus();
    test::MessagesTable(list)->setCurrentIndex(test::MessagesModel(list)->index(latinRow, 0));
    test::MessagesTable(list)->selectRow(latinRow);
    const std::string body = "Crème brûlée for everyone.";
    // Bodies are fetched on request: the pane says so until its double click.
    EXPECT_TRUE(test::WaitFor([&] { return test::PreviewText(list).find("not been retrieved") != std::string::npos; },
                          5000))
        << test::PreviewText(list);
    test::DoubleClickPreview(list);
    EXPECT_TRUE(test::WaitFor([&] { return test::PreviewText(list).find(body) != std::string::npos; }, 20000))
        << test::PreviewText(list);

    // The pane's "Reply to Group" on that article: the reply's subject and
    // attribution show the stored header texts as the list does, and the
    // quote reads the body by the article's charset.
    QToolBar* paneBar = list->findChild<QToolBar*>(QStringLiteral("TBXToolViewMenu"));
    QAction* replyAction = list->findChild<QAction*>(QStringLiteral("mnuReply"));
    ASSERT_TRUE(paneBar && replyAction);
    ASSERT_TRUE(paneBar->widgetForAction(replyAction));
    QTest::mouseClick(paneBar->widgetForAction(replyAction), Qt::LeftButton);
    FrmSendMessage* compose = nullptr;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<FrmSendMessage*>(w); f && f->isVisible())
                    compose = f;
            return compose != nullptr;
        },
        10000));
    EXPECT_EQ(compose->edtSubject->text().toStdString(), "Re: " + latin1->Subject);
    const QStringList replyLines = compose->edtMessage->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(replyLines.size(), 2);
    const std::string name = latin1->Sender.substr(0, latin1->Sender.find(" <"));
    EXPECT_TRUE(replyLines[0].toStdString().ends_with(", " + name + " wrote:")) << replyLines[0].toStdString();
    EXPECT_EQ(replyLines[1].toStdString(), "> " + body);
    compose->close();
    EXPECT_TRUE(test::WaitFor([&] { return !compose->isVisible(); }, 5000));

    // Step 6: Q on every row of the binaries group; the incomplete repost is
    // left out ("Close" in the incomplete-articles window).
    list = OpenSubscription(wg, binID, binRows);
    ASSERT_TRUE(list);
    int incompleteShown = 0;
    dialogs.handlers[QStringLiteral("FrmShowIncomplete")] = [&](QDialog* d) {
        ++incompleteShown;
        d->reject();
    };
    ASSERT_TRUE(test::SelectAllWhenSettled(list));
    std::map<std::string, fs::path> saved;
    std::vector<const RoadPost*> wanted;
    for (const RoadPost& p : posts)
        if (!p.DataFile.empty() && p.YencName.find("repost") == std::string::npos &&
            std::none_of(wanted.begin(), wanted.end(), [&](const RoadPost* w) { return w->DataFile == p.DataFile; }))
            wanted.push_back(&p);
    ASSERT_EQ(wanted.size(), 4u);  // two yEnc files, the uuencoded and the MIME file
    auto* queue = qobject_cast<FrmQueue*>(window->ViewWidget(QStringLiteral("FrmQueue")));
    ASSERT_TRUE(queue);
    // The window with the queue on show, kept as a picture the moment its
    // list first holds every job: on loopback the workers finish them within
    // a few passes of the event loop, so a later look would find them gone.
    QImage queueShot;
    const auto takeQueueShot = [&] {
        if (queueShot.isNull() && queue->isVisible() && queue->Model()->rowCount() >= static_cast<int>(wanted.size()))
            queueShot = window->grab().toImage();
    };
    std::vector<QMetaObject::Connection> shotTriggers{
        QObject::connect(queue->Model(), &QAbstractItemModel::rowsInserted, queue, takeQueueShot),
        QObject::connect(queue->Model(), &QAbstractItemModel::modelReset, queue, takeQueueShot),
        QObject::connect(queue->Model(), &QAbstractItemModel::layoutChanged, queue, takeQueueShot),
        QObject::connect(queue->Model(), &QAbstractItemModel::dataChanged, queue, takeQueueShot)};
    QTest::keyClick(test::MessagesTable(list), Qt::Key_Q);
    EXPECT_EQ(incompleteShown, 1);
    // The queue window lists the jobs while they run.
    window->ShowForm(QStringLiteral("FrmQueue"));
    takeQueueShot();
    int queueRowsSeen = 0;
    const auto allSaved = [&] {
        queueRowsSeen = std::max(queueRowsSeen, queue->Model()->rowCount());
        saved = test::FilesByName(saves);
        for (const RoadPost* p : wanted)
            if (!saved.count(p->DataFile.filename().string()))
                return false;
        return Count("from queue") == "0" && Count("from wgheaders where IsSaved=1") == std::to_string(wanted.size());
    };
    // A ceiling for a loaded machine (seconds on a quiet one); the counts
    // say where a run that never finishes stopped.
    ASSERT_TRUE(test::WaitFor(allSaved, 120000))
        << ::testing::PrintToString(saved) << " requests " << Count("from queuedata") << ", jobs "
        << Count("from queue") << " " << ErrorLog();
    EXPECT_GT(queueRowsSeen, 0);
    for (const auto& c : shotTriggers)
        QObject::disconnect(c);
    EXPECT_FALSE(queueShot.isNull()) << "the queue window never listed the " << wanted.size() << " jobs at once";
    const fs::path queuePicture = ArtefactFolder() / ("road-queue-" + test::EngineName({GetParam(), 0}) + ".png");
    EXPECT_TRUE(queueShot.save(QString::fromStdString(queuePicture.string())));
    // Done jobs leave the queue window.
    EXPECT_TRUE(test::WaitFor([&] { return queue->Model()->rowCount() == 0; }, 10000)) << queue->Model()->rowCount();
    for (const RoadPost* p : wanted) {
        SCOPED_TRACE(p->DataFile.filename().string());
        EXPECT_EQ(test::Sha256(saved[p->DataFile.filename().string()]), test::Sha256(p->DataFile));
    }

    // The rows show their saved state, as the database has it.
    list = OpenSubscription(wg, binID, binRows);
    ASSERT_TRUE(list);
    const auto savedRows = [&] {
        std::vector<std::string> out;
        for (const test::ListRow& r : test::MessageRows(list))
            if (r.Saved)
                out.push_back(r.MessageRef);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> savedInDb =
        Column("select MessageRef from wgheaders where IsSaved=1 order by MessageRef");
    EXPECT_TRUE(test::WaitFor([&] { return savedRows() == savedInDb; }, 10000))
        << ::testing::PrintToString(savedRows()) << ::testing::PrintToString(savedInDb);

    // The window after the download, kept for people to look at.
    QTest::qWait(200);
    const fs::path shot = ArtefactFolder() / ("road-window-" + test::EngineName({GetParam(), 0}) + ".png");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(shot.string())));
    // The text group again, threaded, with the article of step 5 in the
    // preview pane (its body kept from then): the window of the road with
    // the navigator, a threaded list and a message to read.
    list = OpenSubscription(wg, textID, overview.size());
    ASSERT_TRUE(list);
    // Every thread open (Shift and the keypad's plus), the replies in view.
    QTableView* table = test::MessagesTable(list);
    const int collapsedRows = test::MessagesModel(list)->rowCount();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Plus, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_TRUE(test::WaitFor([&] { return test::MessagesModel(list)->rowCount() > collapsedRows; }, 5000))
        << collapsedRows << " rows";
    const int shownRow = RowShowing(test::MessagesModel(list), QString::fromStdString(latin1->Subject));
    ASSERT_GE(shownRow, 0);
    // A click on the row, as a user picks it (the list comes back with its
    // last row focused and selected, so only a click shows it again).
    const QModelIndex cell = test::MessagesModel(list)->index(shownRow, 2);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    EXPECT_TRUE(test::WaitFor([&] { return test::PreviewText(list).find(body) != std::string::npos; }, 10000))
        << test::PreviewText(list);
    QTest::qWait(200);
    const fs::path threaded = ArtefactFolder() / ("road-window-threaded-" + test::EngineName({GetParam(), 0}) + ".png");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(threaded.string())));

    // The Downloaded Files view launches a saved file through its program,
    // the file one argument of an argument vector.
    window->ShowForm(QStringLiteral("FrmDownloadedFiles"));
    FrmDownloadedFiles* files = FrmDownloadedFiles::Instance();
    ASSERT_TRUE(files);
    files->LoadDLFiles();
    const std::string uuName = std::find_if(wanted.begin(), wanted.end(), [](const RoadPost* p) {
                                   return p->Kind == "uu";
                               })[0]->DataFile.filename().string();
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < files->List()->topLevelItemCount(); ++i)
        if (files->List()->topLevelItem(i)->text(0).toStdString() == uuName)
            item = files->List()->topLevelItem(i);
    ASSERT_TRUE(item) << "the Downloaded Files view lists " << files->List()->topLevelItemCount() << " files";
    files->List()->setCurrentItem(item);
    files->actLaunch->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(recorded) && fs::file_size(recorded) > 0; }, 10000));
    EXPECT_EQ(ReadFile(recorded), recorder.string() + std::string(1, '\0') + saved[uuName].string());

    // Step 8: quit; the Error Log holds nothing; the program started again
    // shows the same state (its window kept as a picture).
    const std::size_t rowsBefore = Column("select MessageRef from wgheaders").size();
    ASSERT_NO_FATAL_FAILURE(Quit());
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_TRUE(dialogs.unexpected.empty()) << ::testing::PrintToString(dialogs.unexpected);
    // Taken in the test's own folder (another run of this test may be
    // writing the artefact), kept as the artefact afterwards.
    const fs::path again = dir / "restart.png";
    ASSERT_EQ(Run("again", {"-autoquitwhenidle"}, 60,
                  {"CVP_TEST_SCREENSHOT=" + again.string(), "CVP_TEST_SCREENSHOT_MS=1000", "CVP_TEST_IDLE_POLL_MS=2000",
                   "CVP_TRACE=1"}),
              0)
        << Log("again");
    EXPECT_GT(fs::exists(again) ? fs::file_size(again) : 0, 10000u) << Log("again");
    std::error_code copied;
    fs::copy_file(again, ArtefactFolder() / ("road-window-restart-" + test::EngineName({GetParam(), 0}) + ".png"),
                  fs::copy_options::overwrite_existing, copied);
    EXPECT_EQ(Column("select MessageRef from wgheaders").size(), rowsBefore);
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsSaved=1 order by MessageRef"), savedInDb);
    EXPECT_EQ(Count("from queue"), "0");
    EXPECT_EQ(ErrorLog(), "");
}

// A new user's first road: nothing configured, the server added through the
// dialog the first start opens, a workgroup without a save folder; Q on the
// binaries saves them into the user's download folder.
TEST_P(WindowRoad, FirstRunSavesWithNoFolderConfigured) {
    const std::string textGroup = inn.NewGroup("ftext");
    const std::string binGroup = inn.NewGroup("fbin");
    const std::string crossGroup = inn.NewGroup("fcross");
    ASSERT_NO_FATAL_FAILURE(PostArticles(textGroup, binGroup, crossGroup));
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const fs::path downloads = dir / "home" / "Downloads" / "Corvane Pro";
    EXPECT_EQ(IniFile(data / "cvp.ini").ReadString("Folders", "GenFolder", ""), downloads.string());
    EXPECT_FALSE(fs::exists(downloads));  // made by the first save

    const fs::path firstShot = ArtefactFolder() / ("road-first-start-" + test::EngineName({GetParam(), 0}) + ".png");
    // The helper offered after the first server: closed.
    dialogs.handlers[QStringLiteral("FrmSubscriptionHelper")] = [](QDialog* d) { d->reject(); };
    ASSERT_NO_FATAL_FAILURE(Start([&](QDialog* d) {
        // The picture of a first start: the servers view and the dialog on it.
        QImage picture = window->grab().toImage();
        {
            QPainter p(&picture);
            const QPoint at = window->mapFromGlobal(d->mapToGlobal(QPoint(0, 0)));
            p.drawPixmap(at.x() > 0 ? at : QPoint(200, 120), d->grab());
        }
        picture.save(QString::fromStdString(firstShot.string()));
        auto* s = static_cast<FrmServerDialog*>(d);
        s->edtServerName->setText(QStringLiteral("Test INN"));
        s->edtServerAddress->setText(QString::fromStdString(inn.Host()));
        s->edtPort->setText(QString::number(inn.Port()));
        s->edtMaxConnections->setValue(4);
        s->edtRetryLimit->setValue(1);
        s->edtRetryTimer->setValue(1);
        s->btnOK->click();
    }));
    const std::string serverID = One("select ServerID from servers where ServerName='Test INN'");
    ASSERT_NE(serverID, "<none>") << ::testing::PrintToString(dialogs.unexpected);
    // The built-in update address answers nobody: no question, no menu item;
    // the program knows its version for when one is configured.
    EXPECT_EQ(std::count(prompter->shown.begin(), prompter->shown.end(),
                         "Would you like to check for updates to Corvane Pro now?"),
              0);
    EXPECT_FALSE(window->HasCommand(QStringLiteral("mnuCheckForUpdates")));
    EXPECT_EQ(ProgramVersion().find_first_not_of("0123456789."), std::string::npos) << ProgramVersion();
    EXPECT_FALSE(ProgramVersion().empty());
    const auto groupID = [&](const std::string& g) {
        return One("select NewsgroupID from newsgroups where ServerID=" + serverID + " and GroupName='" + g + "'");
    };
    ASSERT_TRUE(test::WaitFor([&] { return groupID(binGroup) != "<none>"; }, 30000)) << ErrorLog();

    dialogs.handlers[QStringLiteral("FrmWGNew")] = [&](QDialog* d) {
        auto* e = static_cast<FrmWGNew*>(d);
        e->edtDescription->setText(QStringLiteral("First"));
        e->edtSaveFolder->clear();  // no folder chosen
        e->cmbServers->setCurrentIndex(e->cmbServers->findText(QStringLiteral("Test INN")));
        e->LoadNewsgroups();
        QAbstractItemModel* groups = e->tvNewsgroups->model();
        const int row = RowShowing(groups, QString::fromStdString(binGroup));
        EXPECT_GE(row, 0);
        if (row >= 0) {
            e->tvNewsgroups->selectionModel()->select(groups->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                                  QItemSelectionModel::Rows);
            e->AddSelected();
        }
        e->btnOK->click();
    };
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mNewWorkgroup1")));
    const std::string wgText = One("select WorkgroupID from workgroups where Description='First'");
    ASSERT_NE(wgText, "<none>");
    EXPECT_EQ(One("select coalesce(SaveFolder, '') from workgroups where WorkgroupID=" + wgText), "");
    const int wg = std::stoi(wgText), binID = std::stoi(groupID(binGroup));

    QTreeWidgetItem* wgNode = nullptr;
    ASSERT_TRUE(test::WaitFor([&] { return (wgNode = Nav(1, wg, kNavWorkgroups)) != nullptr; }, 10000));
    window->tvNavigator->setCurrentItem(wgNode);
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuGetNewHeadersSelected")));
    std::size_t binaryParts = 0;
    for (const RoadPost& p : posts)
        binaryParts += p.Group == binGroup && p.Kind != "text" ? 1 : 0;
    const std::string binParts = "from " + PartsTableName(wg) + " where NewsgroupID=" + std::to_string(binID);
    const std::string binHeaders = "from wgheaders where NewsgroupID=" + std::to_string(binID);
    const std::size_t binRows = SettledHeaderCount(binParts, binaryParts, binHeaders);
    ASSERT_GT(binRows, 0u);
    std::vector<const RoadPost*> wanted;
    std::map<std::string, fs::path> saved;
    ASSERT_NO_FATAL_FAILURE(QueueEveryRowAndWait(wg, binID, binRows, downloads, wanted, saved));
    for (const RoadPost* p : wanted)
        EXPECT_EQ(test::Sha256(saved[p->DataFile.filename().string()]), test::Sha256(p->DataFile))
            << p->DataFile.filename().string();
    EXPECT_EQ(ErrorLog().find("Unable to save"), std::string::npos) << ErrorLog();

    // The user moves to another row and quits: that message is the one
    // found again at the next start.
    QWidget* list = OpenSubscription(wg, binID, binRows);
    ASSERT_TRUE(list);
    const std::vector<test::ListRow> rows = test::MessageRows(list);
    int last = static_cast<int>(rows.size()) - 1;
    while (last > 0 && rows[static_cast<std::size_t>(last)].Dummy)
        --last;
    ASSERT_GT(last, 0);
    QTableView* table = test::MessagesTable(list);
    const QModelIndex cell = test::MessagesModel(list)->index(last, 2);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    QTest::qWait(200);
    const std::string lastRow = "select LastMessageID from workgrpdtl where WorkgroupID=" + wgText +
                                " and NewsgroupID=" + std::to_string(binID);
    ASSERT_NO_FATAL_FAILURE(Quit());
    EXPECT_EQ(One(lastRow), rows[static_cast<std::size_t>(last)].MessageRef);
    EXPECT_TRUE(dialogs.unexpected.empty()) << ::testing::PrintToString(dialogs.unexpected);
}

// What the first hour showed beside the work itself: the Workgroups view
// fills its server, date and count columns once headers arrive; the status
// bar's job count follows the queue when the attachment thread takes the
// last jobs out, not only when the connections close; the Downloaded Files
// view is read each time it comes up, and its sort and column widths are
// kept in cvp.ini for the next start.
TEST_P(WindowRoad, TheViewsAroundADownloadFollowTheWork) {
    const std::string textGroup = inn.NewGroup("htext");
    const std::string binGroup = inn.NewGroup("hbin");
    const std::string crossGroup = inn.NewGroup("hcross");
    ASSERT_NO_FATAL_FAILURE(PostArticles(textGroup, binGroup, crossGroup));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(2);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Hour", {binGroup}, "Test INN");
    ASSERT_GT(wg, 0);
    const int binID = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + binGroup + "'"));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(test::WaitFor([&] { return Count("from queue") == "0"; }, 30000)) << ErrorLog();

    // New headers: the subscription's row in the Workgroups view.
    QTreeWidgetItem* wgNode = nullptr;
    ASSERT_TRUE(test::WaitFor([&] { return (wgNode = Nav(1, wg, kNavWorkgroups)) != nullptr; }, 10000));
    window->tvNavigator->setCurrentItem(wgNode);
    window->ShowForm(QStringLiteral("FrmWorkgroups"));
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuGetNewHeadersSelected")));
    std::size_t binaryParts = 0;
    for (const RoadPost& p : posts)
        binaryParts += p.Group == binGroup && p.Kind != "text" ? 1 : 0;
    const std::string binParts = "from " + PartsTableName(wg) + " where NewsgroupID=" + std::to_string(binID);
    const std::string binHeaders = "from wgheaders where NewsgroupID=" + std::to_string(binID);
    ASSERT_TRUE(
        test::WaitFor([&] { return Count(binParts) == std::to_string(binaryParts) && Count("from queue") == "0"; },
                      30000))
        << Count(binParts) << " parts " << ErrorLog();
    auto* workgroups = qobject_cast<FrmWorkgroups*>(window->ViewWidget(QStringLiteral("FrmWorkgroups")));
    ASSERT_TRUE(workgroups);
    const auto subscriptionRow = [&]() -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(workgroups->tvWorkgroups); *it; ++it)
            if ((*it)->parent() && (*it)->text(0).toStdString() == binGroup)
                return *it;
        return nullptr;
    };
    const std::string stored = One("select MessageCount from workgrpdtl where NewsgroupID=" + std::to_string(binID));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            QTreeWidgetItem* row = subscriptionRow();
            return row && row->text(1) == QStringLiteral("Test INN") && row->text(2) != QStringLiteral("Never") &&
                   !row->text(2).isEmpty() && row->text(4).toStdString() == stored && row->toolTip(2) == row->text(2);
        },
        10000))
        << (subscriptionRow()
                ? subscriptionRow()->text(1).toStdString() + " | " + subscriptionRow()->text(2).toStdString() + " | " +
                      subscriptionRow()->text(4).toStdString()
                : std::string("no row"))
        << " stored " << stored;

    // Q on every binary row; the files are saved.
    const std::size_t binRows = SettledHeaderCount(binParts, binaryParts, binHeaders);
    ASSERT_GT(binRows, 0u);
    std::vector<const RoadPost*> wanted;
    std::map<std::string, fs::path> saved;
    ASSERT_NO_FATAL_FAILURE(QueueEveryRowAndWait(wg, binID, binRows, saves, wanted, saved));

    // The status bar: no job left, while the connections may still be open.
    auto* panel = window->findChild<QWidget*>(QStringLiteral("BandwidthPanel"));
    ASSERT_TRUE(panel);
    auto* rate = panel->findChild<QLabel*>(QStringLiteral("stBandWidth"));
    ASSERT_TRUE(rate);
    // (Its caption may blink "Check Error Log"; the hint keeps the rate text.)
    // The text is rewritten every second; once the last jobs have gone it
    // settles. The scheduler's totals may still hold the jobs the
    // attachment thread removed: the count must not stay on them.
    std::vector<std::string> texts;
    auto changed = std::chrono::steady_clock::now();
    test::WaitFor(
        [&] {
            const std::string now = rate->toolTip().toStdString();
            if (texts.empty() || texts.back() != now) {
                texts.push_back(now);
                changed = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - changed >= std::chrono::milliseconds(2500);
        },
        15000);
    EXPECT_TRUE(rate->toolTip().endsWith(QStringLiteral("(0 jobs)"))) << ::testing::PrintToString(texts);

    // Downloaded Files, read when it comes up.
    window->ShowForm(QStringLiteral("FrmDownloadedFiles"));
    FrmDownloadedFiles* files = FrmDownloadedFiles::Instance();
    ASSERT_TRUE(files);
    const auto listed = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < files->List()->topLevelItemCount(); ++i)
            names.push_back(files->List()->topLevelItem(i)->text(0).toStdString());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> expected;
    for (const RoadPost* p : wanted)
        expected.push_back(p->DataFile.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(), expected);
    // A file recorded while another view is shown is there the next time.
    gui->ExecRaw("insert into wgattach (HeaderID, FileName, Extension, SavePath) values "
                 "('<later@x>', 'later.bin', '.bin', '')");
    window->ShowForm(QStringLiteral("FrmQueue"));
    window->ShowForm(QStringLiteral("FrmDownloadedFiles"));
    EXPECT_EQ(listed().size(), expected.size() + 1);
    // The sort and a column width go to cvp.ini and come back.
    files->HeaderColumnClick(2);
    files->List()->header()->resizeSection(2, 333);
    ASSERT_NO_FATAL_FAILURE(Quit());
    EXPECT_TRUE(dialogs.unexpected.empty()) << ::testing::PrintToString(dialogs.unexpected);
    IniFile ini(data / "cvp.ini");
    EXPECT_EQ(ini.ReadString("DownloadedFiles", "SortIndex", ""), "2");
    EXPECT_EQ(ini.ReadString("DownloadedFiles", "LastSaveCol", ""), "333");
}

// Step 2 for the server's other doors, each through the server dialog with
// "Yes" to the group list: a login, TLS signed by the test authority (which
// the user's system trusts), no login where one is needed, which must end in
// the server's refusal in the queue window, not in a wait; and a wrong
// password, whose refusal goes to the Error Log and the connections pane
// once while the job waits, not failed, for the login to be mended.
TEST_P(WindowRoad, ServerDialogWithLoginAndTls) {
    const std::string group = inn.NewGroup("wdoor");
    ASSERT_TRUE(inn.TlsPort() && inn.AuthPort() && !inn.CaFile().empty());
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // Read by OpenSSL whenever a TLS connection is set up; set before any
    // thread of the program runs.
    setenv("SSL_CERT_FILE", inn.CaFile().c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(Start());

    struct Door {
        std::string name;
        std::uint16_t port;
        bool tls;
        std::string user, password;
        std::string refusal;  // the reply that ends the group list job; "" when the list arrives
    };
    const Door doors[] = {
        {"Login", inn.AuthPort(), false, inn.User(), inn.Password(), ""},
        {"TLS", inn.TlsPort(), true, "", "", ""},
        {"No login", inn.AuthPort(), false, "", "", "480"},
        {"Wrong password", inn.AuthPort(), false, inn.User(), inn.Password() + "x", "481"},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        dialogs.handlers[QStringLiteral("FrmServerNew")] = [&](QDialog* d) {
            auto* s = static_cast<FrmServerDialog*>(d);
            s->edtServerName->setText(QString::fromStdString(door.name));
            s->edtServerAddress->setText(QString::fromStdString(inn.Host()));
            if (door.tls)
                s->chkUseSSL->click();  // which puts in the usual TLS port
            s->edtPort->setText(QString::number(door.port));
            if (!door.user.empty()) {
                s->chkAuthenticate->click();
                EXPECT_TRUE(s->edtUserID->isEnabled() && s->edtPassword->isEnabled());
                s->edtUserID->setText(QString::fromStdString(door.user));
                s->edtPassword->setText(QString::fromStdString(door.password));
            }
            s->edtRetryLimit->setValue(1);
            s->edtRetryTimer->setValue(1);
            s->btnOK->click();
        };
        // Offered while there is no workgroup: closed.
        dialogs.handlers[QStringLiteral("FrmSubscriptionHelper")] = [](QDialog* d) { d->reject(); };
        FrmConnections* pane = nullptr;
        if (door.refusal == "481") {
            window->ShowForm(QStringLiteral("FrmConnections"));
            pane = qobject_cast<FrmConnections*>(window->ViewWidget(QStringLiteral("FrmConnections")));
            ASSERT_TRUE(pane);
        }
        ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuNewServer")));
        const std::string id = One("select ServerID from servers where ServerName='" + door.name + "'");
        ASSERT_NE(id, "<none>") << ::testing::PrintToString(dialogs.unexpected);
        const std::string groups = "from newsgroups where ServerID=" + id;
        const std::string jobRows = "from queue where Description='Get all newsgroups for " + door.name + "'";
        if (door.refusal.empty()) {
            EXPECT_TRUE(test::WaitFor([&] { return Count(groups + " and GroupName='" + group + "'") == "1"; }, 30000))
                << One("select ErrCondition " + jobRows) << ErrorLog();
            EXPECT_TRUE(test::WaitFor([&] { return Count(jobRows) == "0"; }, 10000))
                << One("select ErrCondition " + jobRows);
            continue;
        }
        if (pane) {
            // The wrong password: the server's connections wait before they
            // log in again, and say so in the pane; the job waits with them.
            const auto held = [&] {
                pane->Flush();
                for (const ConnRow& r : pane->Rows().Rows())
                    if (r.Caption == door.name && r.Task == "Login refused" &&
                        r.Status.find("Login refused (481)") != std::string::npos)
                        return true;
                return false;
            };
            EXPECT_TRUE(test::WaitFor(held, 30000));
            EXPECT_EQ(Count(jobRows + " and Error=0 and OnHold=0"), "1");
            EXPECT_EQ(Count(groups), "0");
            // The user mends the password (as the server dialog's OK does):
            // the next login comes at once, and the list arrives.
            Query mend(*gui);
            mend.SQL.Add("update servers set Password=:Password where ServerID=" + id);
            mend.ParamByName("Password").SetString(inn.Password());
            mend.ExecSQL();
            Control().ThreadManagerEvent.Set();
            EXPECT_TRUE(test::WaitFor([&] { return Count(groups + " and GroupName='" + group + "'") == "1"; }, 30000))
                << One("select ErrCondition " + jobRows) << ErrorLog();
            EXPECT_TRUE(test::WaitFor([&] { return Count(jobRows) == "0"; }, 10000));
            EXPECT_TRUE(test::WaitFor([&] { return !held(); }, 10000));
            continue;
        }
        // Refused: the job ends in error with the server's reply, no list.
        ASSERT_TRUE(test::WaitFor([&] { return Count(jobRows + " and Error=1") == "1"; }, 30000))
            << One("select ErrCondition " + jobRows) << ErrorLog();
        const std::string condition = One("select ErrCondition " + jobRows);
        EXPECT_EQ(condition.rfind(door.refusal, 0), 0u) << condition;
        EXPECT_EQ(Count(groups), "0");
        // The queue window shows the job with the server's reply.
        window->ShowForm(QStringLiteral("FrmQueue"));
        auto* queue = qobject_cast<FrmQueue*>(window->ViewWidget(QStringLiteral("FrmQueue")));
        ASSERT_TRUE(queue);
        const QString description = QString::fromStdString("Get all newsgroups for " + door.name);
        int row = -1;
        EXPECT_TRUE(test::WaitFor([&] { return (row = RowShowing(queue->Model(), description)) >= 0; }, 10000));
        if (row < 0)
            continue;
        const QModelIndex errors = queue->Model()->index(row, qsErrors);
        EXPECT_TRUE(test::WaitFor([&] { return errors.data().toString() != QLatin1String("0"); }, 10000))
            << errors.data().toString().toStdString();
        // Its double click opens the job's details with the server's reply.
        std::string shownCondition = "<no details>";
        dialogs.handlers[QStringLiteral("FrmQueueDetails")] = [&](QDialog* d) {
            auto* details = static_cast<FrmQueueDetails*>(d);
            if (details->tvQueueDetails->topLevelItemCount() == 1)
                shownCondition = details->tvQueueDetails->topLevelItem(0)->text(1).toStdString();
            d->reject();
        };
        const QModelIndex job = queue->Model()->index(row, qsJob);
        // The press of a double click first (a view takes the double click
        // only on the row it was pressed on).
        const QPoint at = queue->tvQueue->visualRect(job).center();
        QTest::mouseClick(queue->tvQueue->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(queue->tvQueue->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(shownCondition.rfind(door.refusal, 0), 0u) << shownCondition;
    }
    EXPECT_EQ(std::count(prompter->shown.begin(), prompter->shown.end(), "Get newsgroup list for this server?"), 4)
        << ::testing::PrintToString(prompter->shown);
    // The rows as the dialog's boxes had them (Login, No login, TLS, Wrong password).
    EXPECT_EQ(Column("select UseSSL from servers order by ServerName"), (std::vector<std::string>{"0", "0", "1", "0"}));
    EXPECT_EQ(Column("select Authenticate from servers order by ServerName"),
              (std::vector<std::string>{"1", "0", "0", "1"}));
    ASSERT_NO_FATAL_FAILURE(Quit());
    EXPECT_TRUE(dialogs.unexpected.empty()) << ::testing::PrintToString(dialogs.unexpected);
    // The Error Log, written at exit, holds the refusal once and nothing of
    // TLS or of the password itself.
    const std::string errors = ErrorLog();
    EXPECT_NE(errors.find("Server return code: 481"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Server return code: 481"), errors.rfind("Server return code: 481")) << errors;
    EXPECT_EQ(errors.find("certificate"), std::string::npos) << errors;
    EXPECT_EQ(errors.find(inn.Password()), std::string::npos) << errors;
}

// Three multi-part files posted to a new group of the INN, and their
// entries for an NZB (written by xml.etree); the original files by name.
std::vector<test::FileSpec> PostNzbFiles(test::InnServer& inn, const fs::path& dir, const std::string& tag,
                                         std::map<std::string, fs::path>& originals) {
    const std::string group = inn.NewGroup(tag);
    test::InnSeedOptions o;
    o.BinaryGroup = group;
    o.TextGroup = inn.NewGroup(tag + "text");
    o.CrossGroup = inn.NewGroup(tag + "cross");
    o.Texts = 0;
    o.Files = 3;
    o.PartBytes = 25000;
    o.Seed = 7;
    std::vector<test::InnPost> posted;
    EXPECT_TRUE(inn.Seed(o, dir / "posted", posted));
    std::map<std::string, test::FileSpec> byName;
    for (const test::InnPost& p : posted) {
        if (!p.Yenc || p.Newsgroups.size() != 1)
            continue;
        test::FileSpec& f = byName[p.YencName];
        if (p.Part == 1) {
            f.subject = p.Subject;
            f.poster = "Road Poster <road@example.net>";
            f.date = std::to_string(p.DateUnix);
            f.groups = {group};
        }
        f.segments.push_back({std::to_string(p.Part), std::to_string(p.Body().size()),
                              p.MessageID.substr(1, p.MessageID.size() - 2)});
        originals[p.DataFile.filename().string()] = dir / "posted" / p.DataFile;
    }
    std::vector<test::FileSpec> files;
    for (auto& [name, f] : byName)
        files.push_back(f);
    return files;
}

// How many of the originals stand in `saves`, byte for byte.
std::size_t SavedExact(const fs::path& saves, const std::map<std::string, fs::path>& originals) {
    const auto saved = test::FilesByName(saves);
    std::size_t exact = 0;
    for (const auto& [name, original] : originals) {
        auto it = saved.find(name);
        try {
            exact += it != saved.end() && test::Sha256(it->second) == test::Sha256(original) ? 1 : 0;
        } catch (const std::exception&) {
            // Being moved into place right now: the next look.
        }
    }
    return exact;
}

TEST_P(WindowRoad, AnNzbImportedThroughItsWindowIsShownAndSaved) {
    // Three posted files, listed in an NZB written by xml.etree.
    std::map<std::string, fs::path> originals;
    const std::vector<test::FileSpec> files = PostNzbFiles(inn, dir.Path(), "nzbwin", originals);
    ASSERT_EQ(files.size(), 3u);
    const fs::path nzb = test::WriteNzb(dir, "window.nzb", files);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(4);
    ASSERT_NO_FATAL_FAILURE(Start());

    // File, Import Message-ID (NZB) File: pick the NZB, untick its second
    // file, queue at priority 3 into the save folder.
    QAction* entry = window->CommandAction(QStringLiteral("mnuImportNZB"));
    ASSERT_NE(entry, nullptr);
    window->UpdateCommands();
    EXPECT_TRUE(entry->isEnabled());
    QImage preview;
    std::string unticked;
    dialogs.handlers[QStringLiteral("FrmImportNzb")] = [&](QDialog* d) {
        auto* w = static_cast<FrmImportNzb*>(d);
        w->ChooseFiles = [&](QWidget*, const QString&) { return QStringList{QString::fromStdString(nzb.string())}; };
        w->btnAddFiles->click();
        QTreeWidgetItem* top = w->tvFiles->topLevelItem(0);
        if (!top || top->childCount() != 3) {
            unticked = top ? top->text(0).toStdString() : "no NZB in the preview";
            d->reject();
            return;
        }
        top->child(1)->setCheckState(0, Qt::Unchecked);
        unticked = top->child(1)->text(0).toStdString();
        w->rbQueue->setChecked(true);
        w->cmbPriority->setCurrentIndex(2);
        w->cmbSaveDir->setEditText(QString::fromStdString(saves.string()));
        preview = w->grab().toImage();
        w->btnOK->click();
    };
    entry->trigger();
    ASSERT_FALSE(preview.isNull())  << unticked << ::testing::PrintToString(dialogs.unexpected);
    EXPECT_TRUE(preview.save(QString::fromStdString(
        (ArtefactFolder() / ("nzb-import-window-" + test::EngineName({GetParam(), 0}) + ".png")).string())));

    // Imported Messages is on view with the two chosen files.
    QWidget* view = window->ViewWidget(QStringLiteral("FrmMessages"));
    ASSERT_TRUE(test::WaitFor([&] { return view && view->isVisible() && MessageCount(view) == 2; }, 15000))
        << window->pnlWorkspaceTitle->text().toStdString() << " " << (view ? MessageCount(view) : 0);
    EXPECT_EQ(One("select count(*) from wgheaders where WorkgroupID=0"), "2");
    EXPECT_EQ(One("select count(*) from wgheaders where Subject='" + unticked + "'"), "0");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(
        (ArtefactFolder() / ("nzb-imported-messages-" + test::EngineName({GetParam(), 0}) + ".png")).string())));

    // The queue fetches them; the two files are saved exact.
    ASSERT_TRUE(test::WaitFor([&] { return SavedExact(saves, originals) == 2; }, 60000)) << ErrorLog();
    EXPECT_EQ(ErrorLog(), "");
    ASSERT_NO_FATAL_FAILURE(Quit());
}

TEST_P(WindowRoad, AWatchFolderPicksUpADroppedNzb) {
    std::map<std::string, fs::path> originals;
    const std::vector<test::FileSpec> files = PostNzbFiles(inn, dir.Path(), "nzbwatch", originals);
    ASSERT_EQ(files.size(), 3u);
    const fs::path nzb = test::WriteNzb(dir, "dropped.nzb", files);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(4);
    // Folder 2 watched: queue at priority 2 into the road's save folder.
    const fs::path watch = dir / "watch";
    fs::create_directories(watch);
    IniFile ini(data / "autowatch.ini");
    ini.WriteString("WatchFolder2", "Enabled", "1");
    ini.WriteString("WatchFolder2", "Folder", watch.string());
    ini.WriteString("WatchFolder2", "Priority", "2");
    ini.WriteString("WatchFolder2", "AutoSave", saves.string());
    setenv("CVP_AUTOWATCH_POLL_MS", "200", 1);
    ASSERT_NO_FATAL_FAILURE(Start());
    unsetenv("CVP_AUTOWATCH_POLL_MS");

    fs::copy_file(nzb, watch / "dropped.nzb");
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(watch / "dropped.nzb.imported"); }, 15000)) << ErrorLog();
    EXPECT_FALSE(fs::exists(watch / "dropped.nzb"));
    EXPECT_EQ(One("select count(*) from wgheaders where WorkgroupID=0"), "3");
    ASSERT_TRUE(test::WaitFor([&] { return SavedExact(saves, originals) == 3; }, 60000)) << ErrorLog();
    EXPECT_EQ(ErrorLog(), "");
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// File, Import MBox File rebuilds the navigator: the list does not stay on
// its old rows without a node, it shows Imported Messages with the new ones.
TEST_P(WindowRoad, AnMboxImportShowsImportedMessagesWithTheNewRows) {
    const fs::path mbox = dir / "three.mbox";
    int status = -1;
    test::RunCommand(std::string(test::SystemPython()) + " " CVP_TEST_SOURCE_DIR "/../backup/mbox_reader.py make '" +
                         mbox.string() + "'",
                     &status);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    {
        Query q(*gui);
        q.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,Sender,");
        q.SQL.Add("Subject,MsgDate,TotalParts,AvailParts,Complete,IsAvailable) values ");
        q.SQL.Add("('<before@x>','1','before',0,0,'Ann <a@x>','before',:D,1,1,1,1)");
        q.ParamByName("D").SetDateTime(Now());
        q.ExecSQL();
    }
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::ShowImportedMessages)));
    QWidget* view = window->ViewWidget(QStringLiteral("FrmMessages"));
    ASSERT_TRUE(test::WaitFor([&] { return view && view->isVisible() && MessageCount(view) == 1; }, 15000))
        << window->pnlWorkspaceTitle->text().toStdString();

    bool asked = false;
    dialogs.handlers[QStringLiteral("FrmImportMBox")] = [&](QDialog* d) {
        auto* w = static_cast<FrmImportMBox*>(d);
        w->edtImport->setText(QString::fromStdString(mbox.string()));
        asked = true;
        w->btnOKClick();
    };
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuImportMBox")));
    ASSERT_TRUE(asked) << ::testing::PrintToString(dialogs.unexpected);
    EXPECT_EQ(One("select count(*) from wgheaders where WorkgroupID=0"), "4");
    EXPECT_TRUE(test::WaitFor([&] { return view->isVisible() && MessageCount(view) == 4; }, 15000))
        << window->pnlWorkspaceTitle->text().toStdString() << " " << MessageCount(view);
    EXPECT_NE(window->pnlWorkspaceTitle->text().toStdString().find("Imported Messages"), std::string::npos)
        << window->pnlWorkspaceTitle->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(Quit());
}

TEST_P(WindowRoad, AnNzbGivenAtStartOpensTheImportWindowAfterStartUp) {
    const std::vector<test::FileSpec> files = {
        {"p <p@x>", "\"one.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "one1@x"}}},
        {"p <p@x>", "\"two.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "two1@x"}}}};
    const fs::path nzb = test::WriteNzb(dir, "start.nzb", files);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    int previewed = -1;
    bool afterStartUp = false;
    dialogs.handlers[QStringLiteral("FrmImportNzb")] = [&](QDialog* d) {
        auto* w = static_cast<FrmImportNzb*>(d);
        afterStartUp = window && window->StartupComplete();
        QTreeWidgetItem* top = w->tvFiles->topLevelItem(0);
        previewed = top ? top->childCount() : 0;
        d->reject();  // Cancel: nothing imported
    };
    ASSERT_NO_FATAL_FAILURE(Start({}, nzb.string()));
    ASSERT_TRUE(test::WaitFor([&] { return previewed >= 0; }, 15000));
    EXPECT_EQ(previewed, 2);
    EXPECT_TRUE(afterStartUp);
    EXPECT_EQ(One("select count(*) from wgheaders"), "0");
    ASSERT_NO_FATAL_FAILURE(Quit());
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
