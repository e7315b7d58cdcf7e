/*
 * Shows the storage settings with row counts and opens the windows that work on the database. The
 * text is read on a worker thread, which posts its lines to the GUI thread through the event
 * queue. A generation number, changed on the GUI thread, decides whether a posted line still
 * belongs to the current text. Handlers that open maintenance, the explorer or the import first
 * call StopReading, so that no count is running meanwhile, and afterwards ReadSettings to start
 * afresh. The destructor stops the reader too, since the thread uses the window's members.
 */
#include "maintenance/ui/FrmDatabase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "core/base/DatabaseEngine.h"
#include "core/base/GuiCommand.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "core/db/RunQuery.h"
#include "core/db/SqliteConnection.h"
#include "maintenance/EngineChoice.h"
#include "maintenance/StorageStatus.h"
#include "maintenance/ui/FrmEmbeddedMaint.h"
#include "maintenance/ui/FrmExplore.h"
#include "maintenance/ui/FrmMySqlMaint.h"
#include "maintenance/ui/StorageWorker.h"
#include "maintenance/ui/SweepDialog.h"
#include "messages/MessageListController.h"
#include "messages/MessageListOwner.h"
#include "services/CommandNames.h"
#include "services/ServerViews.h"
#include "services/ShellServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

FrmDatabase* FrmDatabaseWindow = nullptr;

namespace {

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumWidth(120);
    return b;
}

// False without a main window or when no plugin registered the command, so the constructor leaves
// the matching button disabled.
bool HostHas(const char* command) {
    ShellHost* host = ShellHost::Instance();
    return host && host->Registry().Command(QString::fromLatin1(command)) != nullptr;
}

}  // namespace

FrmDatabase::FrmDatabase(std::filesystem::path dataFolder, QWidget* parent, ParamDialogs* dialogs)
    : QDialog(parent), dataFolder_(std::move(dataFolder)), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FrmDatabase"));
    setWindowTitle(QStringLiteral("Corvane Pro - Storage"));
    resize(560, 420);
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    pnlTitle = new QLabel(QStringLiteral("Database Settings"), this);
    pnlTitle->setFrameShape(QFrame::Panel);
    pnlTitle->setFrameShadow(QFrame::Raised);
    pnlTitle->setAlignment(Qt::AlignCenter);
    pnlTitle->setMinimumHeight(22);
    edtDatabase = new QPlainTextEdit(this);
    edtDatabase->setObjectName(QStringLiteral("edtDatabase"));
    edtDatabase->setReadOnly(true);
    edtDatabase->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    left->addWidget(pnlTitle);
    left->addWidget(edtDatabase, 1);
    top->addLayout(left, 1);
    auto* side = new QVBoxLayout;
    btnProperties = Button(this, "btnProperties", "&Properties");
    btnMaintain = Button(this, "btnMaintain", "&Maintenance");
    btnExplore = Button(this, "btnExplore", "&Data Explorer");
    btnExport = Button(this, "btnExport", "&Export");
    btnImport = Button(this, "btnImport", "&Import");
    btnClose = Button(this, "btnClose", "&Close");
    for (QPushButton* b : {btnProperties, btnMaintain, btnExplore, btnExport, btnImport})
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(btnClose);
    top->addLayout(side);
    // Export and import belong to the backup windows, reached by their commands.
    btnExport->setEnabled(HostHas(cmd::ExportData));
    btnImport->setEnabled(HostHas(cmd::ImportData));
    // btnPropertiesClick dereferences dialogs_ without a test; the disabled button is what keeps a
    // null pointer away from it.
    btnProperties->setEnabled(dialogs_ != nullptr);
    TimerLoad = new QTimer(this);
    // Fires once, half a second after the window is shown.
    TimerLoad->setSingleShot(true);
    TimerLoad->setInterval(500);
    connect(TimerLoad, &QTimer::timeout, this, [this] { TimerLoadTimer(); });
    connect(btnProperties, &QPushButton::clicked, this, [this] { btnPropertiesClick(); });
    connect(btnMaintain, &QPushButton::clicked, this, [this] { btnMaintainClick(); });
    connect(btnExplore, &QPushButton::clicked, this, [this] { btnExploreClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    FrmDatabaseWindow = this;
}

// The reader must be joined before the members go: it uses them through `this`, and destroying a
// joinable std::thread ends the program. The global pointer is cleared only if it still names this
// window, as a later instance may have replaced it.
FrmDatabase::~FrmDatabase() {
    StopReading();
    if (FrmDatabaseWindow == this)
        FrmDatabaseWindow = nullptr;
}

void FrmDatabase::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The window is painted before the counting starts.
    TimerLoad->start();
}

void FrmDatabase::TimerLoadTimer() {
    // Cancels a pending shot when this is called directly, which would otherwise start the reading
    // a second time.
    TimerLoad->stop();
    ReadSettings();
}

// Returns with no reader running; harmless when none was started, because readerDone_ begins as
// true and the loop is skipped. Runs on the GUI thread, which owns generation_.
void FrmDatabase::StopReading() {
    // Lines already queued carry the old number and are ignored from here on, even those delivered
    // after the join.
    ++generation_;
    stop_ = true;
    // A count of a large table is not waited for on the GUI thread: its
    // statement is interrupted (again, should the next one have started).
    while (!readerDone_) {
        {
            // The reader withdraws its connection under this same mutex, so the interrupt cannot
            // reach a connection it has already given up. With a null pointer or another kind of
            // connection the cast gives null, and the loop just waits for the reader to notice
            // stop_.
            std::lock_guard<std::mutex> g(countingMutex_);
            if (auto* sq = dynamic_cast<SqliteConnection*>(counting_))
                sq->Interrupt();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (reader_.joinable())
        reader_.join();
    // Reset only after the join; earlier, the old reader could miss the request. reading_ is
    // cleared here because the old reader's closing event no longer matches the generation.
    stop_ = false;
    reading_ = false;
}

// Restarts the status text from nothing. Engine, path and connection are fetched here on the GUI
// thread and handed to the reader as copies.
void FrmDatabase::ReadSettings() {
    StopReading();
    edtDatabase->clear();
    reading_ = true;
    // Set before the thread starts. Were it still true, a StopReading right afterwards would skip
    // the interrupts and block in join until the count ended.
    readerDone_ = false;
    // The first reading goes from 0 to 1 in StopReading and to 2 here; the next StopReading makes
    // it 3, so leftover lines marked 2 are dropped.
    const int generation = ++generation_;
    const std::filesystem::path ini = dataFolder_ / "Database.ini";
    const Engine running = DatabaseEngine();
    Connection* conn = StorageMaintConnection();
    reader_ = std::thread([this, ini, running, conn, generation] {
        auto post = [this, generation](const std::string& line) {
            // Widgets may be touched on the GUI thread only, so the text is converted here and
            // appended there. Qt discards queued calls whose receiver has been destroyed.
            QMetaObject::invokeMethod(this, [this, generation, text = QString::fromUtf8(line.c_str())] {
                if (generation == generation_)
                    edtDatabase->appendPlainText(text);
            }, Qt::QueuedConnection);
        };
        // The reader's thread: a failure becomes a line of the window.
        RunGuiCommand(
            "ReadStatus",
            [&] {
                IniFile file(ini);
                // Declared before `shown`, so it is destroyed after it: the connection is
                // withdrawn from StopReading while the maintenance lock is still held.
                std::unique_lock<std::mutex> lock;
                // Shown to StopReading only while this thread holds the lock.
                struct Shown {
                    FrmDatabase& w;
                    void Set(Connection* c) {
                        std::lock_guard<std::mutex> g(w.countingMutex_);
                        w.counting_ = c;
                    }
                    ~Shown() { Set(nullptr); }
                } shown{*this};
                Connection* counting = nullptr;
                std::string failure;
                if (conn) {
                    // Waiting gives up when stop_ is set. The lock is then not owned, the
                    // connection stays untouched and `counting` remains null.
                    lock = WaitMaintenanceLock([this] { return stop_.load(); });
                    if (lock.owns_lock())
                        RunGuiCommand(
                            "Connect",
                            [&] {
                                // If connecting fails, `counting` stays null and the error is
                                // kept; the status lines are still written, with the reason for
                                // the lacking counts after them.
                                conn->Connect();
                                counting = conn;
                                shown.Set(conn);
                            },
                            {}, OwnReport([&failure](const std::string& error) { failure = error; }));
                }
                StorageStatusInput in{&file, running, counting};
                StorageStatusLines(in, post, [this] { return stop_.load(); });
                if (!failure.empty())
                    post("No counts: " + failure);
            },
            {}, OwnReport([&post](const std::string& error) { post(error); }));
        // Queued after the lines, so it runs once they have been appended: the view scrolls back
        // to the top and Reading() turns false.
        QMetaObject::invokeMethod(this, [this, generation] {
            if (generation != generation_)
                return;
            edtDatabase->moveCursor(QTextCursor::Start);
            reading_ = false;
        }, Qt::QueuedConnection);
        // Comes last, because it ends the interrupt loop in StopReading, which then joins the
        // thread.
        readerDone_ = true;
    });
}

void FrmDatabase::btnPropertiesClick() {
    RunGuiCommand("Properties", [this] {
        IniFile ini(dataFolder_ / "Database.ini");
        ChooseStorageEngine(ini, DatabaseEngine(), Prompts(), *dialogs_);
    }, {}, WindowCommandReport("Storage", "The database selection could not be saved"));
}

void FrmDatabase::btnMaintainClick() {
    // The reader may hold the maintenance lock and run a count, so it is ended before a
    // maintenance window opens. An engine without a case opens nothing, and the text is simply
    // read again.
    StopReading();
    switch (DatabaseEngine()) {
    case Engine::ADS: {
        FrmEmbeddedMaint w(this);
        w.exec();
        break;
    }
    case Engine::MySQL: {
        FrmMySqlMaint w(this);
        w.exec();
        break;
    }
    case Engine::MSSQL: RunSweepDatabase(this); break;
    default: break;
    }
    ReadSettings();
}

void FrmDatabase::btnExploreClick() {
    StopReading();
    {
        // The inner block destroys the explorer before the views are rebuilt.
        FrmExplore explore(this);
        explore.exec();
    }
    // The views are rebuilt whatever the explorer did.
    ShowProgress("Rebuilding views...", "Servers...", false);
    ShellHost* host = ShellHost::Instance();
    if (host)
        host->RunCommand(QString::fromLatin1(cmd::ReloadServerList));
    StepProgress("*", "Workgroups...", 33);
    LoadWorkgroupsHook();
    StepProgress("*", "Closing Messages...", 66);
    // The open message group is closed and the caption set back to the plain application caption.
    // This step is skipped if there is no main window or message view.
    if (host)
        if (auto* owner = dynamic_cast<MessageListOwner*>(host->ViewWidget(QStringLiteral("FrmMessages")))) {
            MessageListController& list = owner->OwnedList();
            list.CloseGroup();  // "0 Messages, 0 Unread"
            if (list.Env().Host)
                list.Env().Host->SetCaption(list.Env().Host->AppCaption());
        }
    Control().QueueEvent.Set();
    CloseProgress();
    ReadSettings();
}

void FrmDatabase::btnExportClick() {
    if (ShellHost* host = ShellHost::Instance())
        host->RunCommand(QString::fromLatin1(cmd::ExportData));
}

void FrmDatabase::btnImportClick() {
    // The import command refreshes the server and workgroup views itself
    // after a finished import.
    StopReading();
    // Runs with the reader stopped; the reading below then counts the tables as the import left
    // them.
    if (ShellHost* host = ShellHost::Instance())
        host->RunCommand(QString::fromLatin1(cmd::ImportData));
    ReadSettings();
}

void FrmDatabase::btnCloseClick() {
    reject();
}

void RegisterStorageUi(ShellRegistry& registry, std::shared_ptr<ParamDialogs> dialogs) {
    CommandPlugin c;
    c.Name = QString::fromLatin1(cmd::Database);
    c.Menu = QStringLiteral("&Tools");
    c.Caption = QStringLiteral("&Database Maintenance");
    c.Hint = QStringLiteral("Database Tools");
    // The handler holds a share of the dialogs, so the raw pointer given to the window stays valid
    // while exec() runs.
    c.Handler = [dialogs] {
        MySQLRefresh();
        FrmDatabase w(DataFolder(), ShellHost::Instance(), dialogs.get());
        w.exec();
    };
    c.Enabled = [] { return GuiConnection() != nullptr; };
    registry.AddCommand(std::move(c));
}

}  // namespace cvp
