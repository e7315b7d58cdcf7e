// The queue window offscreen on a real database (SQLite and MariaDB): rows
// from the rebuild, focus kept across rebuilds, the filter boxes and Show
// Queue, sorting, every update verb, verbs and rebuilds during a command,
// columns kept in cvp.ini, the quick filter, the selection summary and
// hints, job details, Move To, zoom, and the queueing dialogs.
#include "QueueDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "core/text/TextUtils.h"
#include "queue/QueueViewBuilder.h"
#include "queue/ui/FrmAutoQueue.h"
#include "queue/ui/FrmDownloadTo.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/FrmQueueDetails.h"
#include "queue/ui/FrmQueueInfo.h"
#include "queue/ui/FrmQuickQueue.h"
#include "queue/ui/FrmSaveDir.h"
#include <QTimer>

#include "core/ui/ColumnFit.h"
#include "core/ui/ToolbarEditor.h"
#include "queue/ui/FrmSaveFileDirectory.h"
#include "queue/ui/FrmSubfolderAutoGen.h"
#include "queue/ui/PPProfileGroup.h"
#include "queue/ui/QueueModel.h"
#include "services/IniFileStore.h"
#include "settings/Settings.h"
#include "shell/UiTestSupport.h"
#include "support/TempDir.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {
namespace {

using test::EngineName;
using test::JobSeed;
using test::MapIni;
using test::QueueDbTest;
using test::TempDir;
using Strings = std::vector<std::string>;

// Pictures of the windows for a look by eye, when CVP_SHOTS names a folder.
void Shot(QWidget& w, const char* name) {
    // Without the variable the function returns before w.show(), so a normal run leaves the
    // window's visibility as the test set it.
    const QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        return;
    w.show();
    // Lets the events that show and paint the window run before it is grabbed.
    QTest::qWait(50);
    w.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Records what the zoom asks of the main window's panes. The height is a fixed 480, so it can be
// recognised in Zoom.Tag, and a test may set conn beforehand to play a pane that is already
// collapsed.
struct FakeSplitters : ZoomSplitters {
    bool nav = false, conn = false;
    int TopPanelHeight() override { return 480; }
    void SetNavigatorMinimized(bool m) override { nav = m; }
    bool ConnectionsMinimized() override { return conn; }
    void SetConnectionsMinimized(bool m) override { conn = m; }
};

// A prompter that lets "events" in while a dialog is open, as the real one does.
struct InterruptingPrompter : Prompter {
    // Runs inside Show, before the answer goes back, so it acts while the asking command is still
    // on the stack.
    std::function<void()> during;
    TaskAnswer answer{kResultOK, 200, false};
    TaskAnswer Show(const TaskDialog&) override {
        if (during)
            during();
        return answer;
    }
};

class QueueWindowTest : public QueueDbTest {
protected:
    void SetUp() override {
        QueueDbTest::SetUp();
        if (HasFatalFailure())
            return;
        UseScriptedUi();
        ini = std::make_shared<MapIni>();
        // Published before Open, so the window is built with these settings. MRULimit 3 is what
        // later cuts the folder history to three entries.
        Publish([](Settings& s) {
            s.AutoSave = true;
            s.AutoSavePriority = true;
            s.QDLOrder = 2;
            s.ShowQueueHints = true;
            s.MRULimit = 3;
        });
        Open();
    }
    // The window goes first: it holds a bare pointer to conn and callbacks into this fixture. The
    // splitters are cleared as well, because they are a local of the test that set them.
    void TearDown() override {
        window.reset();
        SetZoomSplitters(nullptr);
        QueueDbTest::TearDown();
    }
    // Opens the window, or restarts it when one is open. The old one is destroyed before the new
    // one is built, and ini lives on in the fixture, so the new window reads what the old one
    // stored.
    void Open() {
        window.reset();
        QueueWindowEnv env;
        env.Dialogs.Gui = conn.get();
        env.Dialogs.Ini = ini;
        env.Dialogs.DataFolder = data.Path();
        env.SetStatusText = [this](const std::string& t) { status = t; };
        // Reads the member at each call, so a test can change the rate after the window is open.
        env.Rate = [this] { return rate; };
        window = std::make_unique<FrmQueue>(std::move(env));
        window->resize(1100, 400);
        window->show();
        // Offscreen windows take the focus only when activated.
        QApplication::setActiveWindow(window.get());
        window->tvQueue->setFocus();
    }
    // What the queue thread does at the end of a batch.
    void Rebuild() {
        // A pending recheck would make the refresh only recount errors and leave the rows as they
        // are.
        Control().QueueRecheck = false;
        window->Builder()->RefreshQueueView(*conn);
    }
    // Adds one job per part and returns the id of part 1, which is the tag of the row the parts
    // fold into.
    std::int64_t Message(const std::string& header, int parts, std::int64_t bytesEach, const std::string& subject = "pics",
                         int priority = 5) {
        std::int64_t first = 0;
        for (int n = 1; n <= parts; ++n) {
            JobSeed j;
            j.header = header;
            j.description = PartDescription(n, parts, subject);
            j.params = PartRef(header, n);
            j.priority = priority;
            const std::int64_t id = AddJob(j);
            Exec("update queue set Bytes=" + std::to_string(bytesEach) + " where QueueID=" + std::to_string(id));
            if (n == 1)
                first = id;
        }
        return first;
    }
    // A job without a message: its row shows "n/a" for the size and the message ID.
    std::int64_t HeaderJob(const std::string& description) {
        JobSeed j;
        j.type = "GETHEADERS";
        j.description = description;
        j.params = "1";
        return AddJob(j);
    }
    QueueModel& M() { return *window->Model(); }
    // Reads the job column through the model from the top down, so it reflects the current sort
    // and quick filter.
    Strings Texts() {
        Strings out;
        for (int r = 0; r < M().rowCount(); ++r)
            out.push_back(S(M().index(r, qsJob).data().toString()));
        return out;
    }
    static std::string S(const QString& s) { return s.toStdString(); }
    // Selects exactly these rows and puts the focus on the first. The focus moves with NoUpdate,
    // since it must not change the selection just made. The list must not be empty, as its first
    // element is read.
    void Select(std::initializer_list<int> rows) {
        window->tvQueue->clearSelection();
        for (int r : rows)
            window->tvQueue->selectionModel()->select(M().index(r, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window->tvQueue->selectionModel()->setCurrentIndex(M().index(*rows.begin(), 0), QItemSelectionModel::NoUpdate);
    }

    TempDir data{"qwin"};
    std::shared_ptr<MapIni> ini;
    std::unique_ptr<FrmQueue> window;
    std::string status;
    double rate = 0;
};

TEST_P(QueueWindowTest, RebuiltRowsKeepTheFocusedJob) {
    const std::int64_t a = Message("<a@x>", 4, 1000, "alpha");
    const std::int64_t b = Message("<b@x>", 2, 1000, "bravo");
    HeaderJob("Get Headers: alt.bin");
    Rebuild();
    EXPECT_EQ(Texts(), (Strings{"Get:  alpha", "Get:  bravo", "Get Headers: alt.bin"}));
    // Four parts of 1000 bytes make 4000, which is 3.9K.
    EXPECT_EQ(S(M().index(0, qsSize).data().toString()), "3.9K");
    EXPECT_EQ(S(M().index(0, qsStatus).data().toString()), "Pending");
    EXPECT_TRUE(window->mnuRetry->isEnabled());

    // The focus is on bravo in row 1. Once alpha is gone bravo is row 0, so the focus has to
    // follow the job's tag and not the row number.
    window->tvQueue->setCurrentIndex(M().index(1, 2));
    Exec("delete from queue where HeaderID='<a@x>'");
    Rebuild();
    ASSERT_EQ(M().rowCount(), 2);
    EXPECT_EQ(M().TagAt(window->tvQueue->currentIndex().row()), b);
    EXPECT_EQ(window->SelectedTags(), (std::vector<std::int64_t>{b}));
    // Its job gone, the focus goes to the first row.
    Exec("delete from queue where HeaderID='<b@x>'");
    Rebuild();
    EXPECT_EQ(window->tvQueue->currentIndex().row(), 0);
    (void)a;
    Exec("delete from queue");
    Rebuild();
    EXPECT_EQ(M().rowCount(), 0);
    // With no rows left there is nothing to retry.
    EXPECT_FALSE(window->mnuRetry->isEnabled());
}

TEST_P(QueueWindowTest, StatusPicturesOfEveryKindOfRow) {
    JobSeed j;
    j.type = "GETHEADERS";
    const char* names[] = {"in error", "held", "waiting", "active", "saving"};
    for (int i = 0; i < 5; ++i) {
        j.description = names[i];
        // Each job gets at most one state: error for 0, hold for 1, none for 2, in process 1
        // (active) for 3 and in process 3 (saving) for 4. The expected pictures below follow that
        // order.
        j.error = i == 0;
        j.onHold = i == 1;
        j.inProcess = i == 3 ? 1 : i == 4 ? 3 : 0;
        AddJob(j);
    }
    // Three parts of 700,000,000 bytes make 2,100,000,000, shown as 2002.7M. The long subject
    // gives the picture a cell full of text.
    Message("<big@x>", 3, 700'000'000, "a large posting with a long subject [01/77] - \"file.part01.rar\" yEnc");
    Rebuild();
    ASSERT_EQ(M().rowCount(), 6);
    std::vector<int> icons;
    for (int r = 0; r < 6; ++r)
        icons.push_back(M().index(r, qsStatus).data(QueueModel::IconRole).toInt());
    EXPECT_EQ(icons, (std::vector<int>{qsiError, qsiHeld, qsiPending, qsiWorking, qsiPostProcessing, qsiPending}));
    EXPECT_EQ(S(M().index(5, qsSize).data().toString()), "2002.7M");
    Select({5});
    Shot(*window, "queue_rows");
}

TEST_P(QueueWindowTest, SelectedRowsInTheGlassAndGradientStyles) {
    Message("<a@x>", 2, 1000, "alpha");
    Message("<b@x>", 2, 1000, "bravo");
    Rebuild();
    ASSERT_EQ(M().rowCount(), 2);
    // Kept so that the end of the test can put the settings back as they were.
    const auto saved = CurrentSettings();
    for (int style : {1, 2}) {
        // Works on a copy and publishes that, so the snapshot in saved keeps its own style.
        auto s = std::make_shared<Settings>(*CurrentSettings());
        s->ListHighlightStyle = static_cast<std::uint8_t>(style);
        PublishSettings(s);
        Select({1});
        window->tvQueue->viewport()->update();
        QApplication::processEvents();
        const QRect r = window->tvQueue->visualRect(M().index(1, qsJob));
        const QImage img = window->tvQueue->viewport()->grab().toImage();
        // Takes the cell's first and last pixel row, 3 pixels in from its right edge, where the
        // short text does not reach. Style 1 must start at the background colour. Style 2 must be
        // brighter at the top by more than 60 over red, green and blue together. Both must change
        // on the way down.
        const QColor top = img.pixelColor(r.right() - 3, r.top()), bottom = img.pixelColor(r.right() - 3, r.bottom());
        const QColor base = window->tvQueue->palette().color(QPalette::Base);
        if (style == 1)
            EXPECT_EQ(top, base);  // the glass starts at the background
        else
            EXPECT_GT(top.red() + top.green() + top.blue(), bottom.red() + bottom.green() + bottom.blue() + 60);
        EXPECT_NE(top, bottom);
        Shot(*window, style == 1 ? "queue_glass" : "queue_gradient");
    }
    PublishSettings(saved);
}

TEST_P(QueueWindowTest, TheToolbarEditorCustomisesTheQueueToolbarAcrossARestart) {
    {
        // This editor is only read and never accepted, so it leaves the toolbar as it was. Its
        // block closes it before the command below opens another.
        TFrmToolbarEditor e(window->TBXToolbarQueue);
        QStringList rows;
        for (int i = 0; i < e.tvToolbuttons->topLevelItemCount(); ++i) rows << e.tvToolbuttons->topLevelItem(i)->text(0);
        EXPECT_TRUE(rows.contains(QStringLiteral("Release \u00BB"))) << rows.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(rows.contains(QStringLiteral("Hold \u00BB")));
        EXPECT_TRUE(rows.contains(QStringLiteral("Held (Checkbox)")));
        EXPECT_TRUE(rows.contains(QStringLiteral("--")));
        // Captions are listed without the ampersand that marks the access key.
        for (const QString& r : rows) EXPECT_FALSE(r.contains(QLatin1Char('&'))) << r.toStdString();
        Shot(e, "toolbar_editor_queue");
    }
    // The "Customize" command through the editor: Held hidden, captions on.
    QTimer answer;
    int shown = 0;
    // The command runs the editor modally and does not return until it closes, so a timer fired
    // from the dialog's own event loop has to fill it in. It tries every 20 ms until the editor is
    // the active modal window, then stops itself, so that it answers once.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* e = qobject_cast<TFrmToolbarEditor*>(QApplication::activeModalWidget());
        if (!e) return;
        answer.stop();
        ++shown;
        for (int i = 0; i < e->tvToolbuttons->topLevelItemCount(); ++i)
            if (e->tvToolbuttons->topLevelItem(i)->text(0) == QStringLiteral("Held (Checkbox)"))
                e->tvToolbuttons->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        e->chkShowCaptions->setChecked(true);
        e->edtMinWidth->setValue(44);
        e->btnOKClick();
    });
    answer.start(20);
    window->mnuTBCustomizeClick();
    // Proves that the editor really opened and the timer answered it.
    EXPECT_EQ(shown, 1);
    QApplication::processEvents();  // the toolbar lays itself out again
    EXPECT_TRUE(window->chkHeld->isHidden());
    // A new window reads the layout back from cvp.ini; wide enough for
    // every captioned button.
    Open();
    window->resize(2600, 400);
    QApplication::processEvents();
    // A widget placed on a toolbar is wrapped in an action, and whether it shows is kept on that
    // action. The loop finds the one that belongs to the Held box.
    QAction* held = nullptr;
    for (QAction* a : window->TBXToolbarQueue->actions())
        if (window->TBXToolbarQueue->widgetForAction(a) == window->chkHeld) held = a;
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->isVisible());
    EXPECT_TRUE(window->chkHeld->isHidden());
    EXPECT_FALSE(window->chkErrors->isHidden());
    EXPECT_EQ(window->TBXToolbarQueue->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The toolbar carries its minimum button width in the Tag property; 44 is what was entered in
    // the editor.
    EXPECT_EQ(window->TBXToolbarQueue->property("Tag").toInt(), 44);
}

// "Minimum button width" is a minimum: after Customize with captions on,
// the default width 0 and a width below the captions leave every button
// of the queue's toolbar at least as wide as its caption, also where the
// window is too narrow for the whole toolbar (what does not fit goes to the
// toolbar's extension, never a button cut to a sliver).
TEST_P(QueueWindowTest, ToolbarButtonsStayAsWideAsTheirCaptions) {
    for (int width : {0, 12}) {
        SCOPED_TRACE(width);
        QTimer answer;
        // Answers the modal editor from within its event loop, as mnuTBCustomizeClick returns only
        // after it closes.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* e = qobject_cast<TFrmToolbarEditor*>(QApplication::activeModalWidget());
            if (!e)
                return;
            answer.stop();
            e->chkShowCaptions->setChecked(true);
            e->edtMinWidth->setValue(width);
            e->btnOKClick();
        });
        answer.start(20);
        window->mnuTBCustomizeClick();
        // The toolbar lays itself out through posted events, so the widths are right only after
        // these have run.
        QApplication::processEvents();
        ASSERT_EQ(window->TBXToolbarQueue->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        for (QAction* a : {window->mnuRelease, window->mnuHold, window->mnuLowerPriority, window->mnuRetry,
                           window->mnuQueueTools, window->mnuDelete, window->mnuQueueInfo}) {
            auto* b = qobject_cast<QToolButton*>(window->TBXToolbarQueue->widgetForAction(a));
            ASSERT_TRUE(b);
            // The width is measured without the ampersand, which is not drawn.
            const QString caption = TFrmToolbarEditor::StripAccelChar(a->text());
            // The first buttons always have room.
            if (a == window->mnuRelease || a == window->mnuHold) {
                ASSERT_TRUE(b->isVisible()) << caption.toStdString();
            }
            // A button moved to the toolbar's extension is not visible, and its width says
            // nothing.
            if (!b->isVisible())
                continue;
            EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(caption)) << caption.toStdString();
            EXPECT_GE(b->width(), width) << caption.toStdString();
        }
    }
    Shot(*window, "queue_toolbar_captions");
}

TEST_P(QueueWindowTest, FilterBoxesShowQueueAndTheirQuery) {
    JobSeed held;
    held.type = "GETHEADERS";
    held.onHold = 1;
    held.description = "held job";
    AddJob(held);
    // Copies the held job and changes its flags, which leaves one job held, one in error and one
    // merely waiting.
    JobSeed failed = held;
    failed.onHold = 0;
    failed.error = 1;
    failed.description = "failed job";
    AddJob(failed);
    JobSeed waiting = held;
    waiting.onHold = 0;
    waiting.description = "waiting job";
    AddJob(waiting);

    // Reset first, so that a set event further down can only come from the click. WaitFor(0) looks
    // at the event without waiting.
    Control().QueueEvent.Reset();
    window->chkErrors->click();
    // Ticking a single box takes the tick from "All", while Show Queue stays on.
    EXPECT_FALSE(window->chkAllJobs->isChecked());
    EXPECT_TRUE(window->mShowQueue1->isChecked());
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    window->chkHeld->click();
    Rebuild();
    EXPECT_EQ(Texts(), (Strings{"held job", "failed job"}));
    EXPECT_EQ(QueueViewWhere(window->Builder()->Filter()), "Error=1 or OnHold=1");

    // Unticking the last box unticks Show Queue: the view empties.
    window->chkErrors->click();
    window->chkHeld->click();
    EXPECT_FALSE(window->mShowQueue1->isChecked());
    Rebuild();
    EXPECT_EQ(M().rowCount(), 0);
    // Show Queue with no box ticked ticks "All".
    window->mShowQueue1->trigger();
    EXPECT_TRUE(window->chkAllJobs->isChecked());
    EXPECT_TRUE(window->mShowQueue1->isChecked());
    Rebuild();
    EXPECT_EQ(M().rowCount(), 3);
    // Show Queue off unticks every box.
    window->mShowQueue1->trigger();
    for (QCheckBox* c : {window->chkAllJobs, window->chkActiveJobs, window->chkErrors, window->chkHeld})
        EXPECT_FALSE(c->isChecked());
    // "Active" means not held, so the job in error shows beside the waiting one.
    window->chkActiveJobs->click();
    Rebuild();
    EXPECT_EQ(Texts(), (Strings{"failed job", "waiting job"}));
    // Setting a box from code runs no handler.
    Control().QueueEvent.Reset();
    window->chkHeld->setChecked(true);
    EXPECT_FALSE(Control().QueueEvent.WaitFor(0));
}

TEST_P(QueueWindowTest, SizeSortsAsNumbersOthersAsTextStatusRebuilds) {
    Message("<s@x>", 1, 100, "small");
    Message("<b@x>", 1, 2048, "Big");
    HeaderJob("headers");  // "n/a"
    Rebuild();
    QHeaderView* h = window->tvQueue->horizontalHeader();
    // The "n/a" of the header job ranks below every number, so it comes first; compared as text it
    // would come last. A second click on the same column turns the order round.
    window->tvQueueHeaderColumnClick(qsSize);
    EXPECT_EQ(Texts(), (Strings{"headers", "Get:  small", "Get:  Big"}));
    EXPECT_EQ(h->sortIndicatorSection(), qsSize);
    window->tvQueueHeaderColumnClick(qsSize);
    EXPECT_EQ(Texts(), (Strings{"Get:  Big", "Get:  small", "headers"}));
    // A newly chosen column starts ascending, although the size column was last sorted descending.
    window->tvQueueHeaderColumnClick(qsJob);  // text, any case
    EXPECT_EQ(Texts(), (Strings{"Get:  Big", "Get:  small", "headers"}));
    window->tvQueueHeaderColumnClick(qsErrors);  // not sortable
    EXPECT_EQ(h->sortIndicatorSection(), qsJob);
    Control().QueueEvent.Reset();
    // Status is not sorted in the window: the click asks the queue thread for a rebuild and takes
    // the sort mark off the job column.
    window->tvQueueHeaderColumnClick(qsStatus);
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    EXPECT_NE(h->sortIndicatorSection(), qsJob);
    // A rebuild comes back in the query's order, unsorted.
    window->tvQueueHeaderColumnClick(qsSize);
    Rebuild();
    // -1 means that no column is sorted. The fresh store brings the order of its query, and the
    // old sort is not applied again.
    EXPECT_EQ(M().SortSection(), -1);
    EXPECT_EQ(Texts(), (Strings{"Get:  small", "Get:  Big", "headers"}));
}

TEST_P(QueueWindowTest, EveryUpdateVerb) {
    const std::int64_t m = Message("<m@x>", 3, 1000);
    const std::int64_t job = HeaderJob("headers");
    Rebuild();
    // Reads the raw cell and not the displayed text. The row is dereferenced unchecked, so the tag
    // must be in the model.
    auto cell = [&](std::int64_t tag, QueueColumn c) { return M().RowAt(M().RowOfTag(tag))->Cells[c]; };
    // Both start down, so the checks below see what the verbs themselves raise.
    Control().QueueHasErrors = false;
    Control().QueueEvent.Reset();

    // An id of 0 with a message reference finds the row by its message. The header job has no
    // message and is addressed by its id instead.
    window->UpdateQueue({0, "<m@x>", 0, kVerbStart, "Active"});
    EXPECT_EQ(cell(m, qcolStatus), "H0:P999:TActive");
    window->UpdateQueue({0, "<m@x>", 0, kVerbStart, "Other"});  // only onto an empty status
    EXPECT_EQ(cell(m, qcolStatus), "H0:P999:TActive");
    // Unlike START this replaces a text that is already there, and the last field goes into the
    // size cell.
    window->UpdateQueue({0, "<m@x>", 0, kVerbInProgress, "Combining parts...", "", "5000"});
    EXPECT_EQ(cell(m, qcolStatus), "H0:P999:TCombining parts...");
    EXPECT_EQ(cell(m, qcolSize), "5000");
    // HOLD raises the hold flag and writes P0 where the rebuild writes P999.
    window->UpdateQueue({job, "", 0, kVerbHold, "Server limit reached"});
    EXPECT_EQ(cell(job, qcolStatus), "H1:P0:TServer limit reached");
    // The count is read as a number, so "02" gives "2 errors". The hold flag from the verb before
    // stays up, while P goes back to 999.
    window->UpdateQueue({job, "", 0, kVerbError, "02"});
    EXPECT_EQ(cell(job, qcolStatus), "H1:P999:T(Double-click to view errors)");
    EXPECT_EQ(cell(job, qcolErrors), "2 errors");
    EXPECT_TRUE(Control().QueueHasErrors);
    EXPECT_FALSE(Control().QueueEvent.WaitFor(0));  // "Errors" is not ticked
    // This verb brings the error's own text, which takes the place of the double-click line, and
    // sets the count to 1.
    window->UpdateQueue({job, "", 0, kVerbErrorText, "30-Message/Part is not available!"});
    EXPECT_EQ(cell(job, qcolStatus), "H1:P999:T30-Message/Part is not available!");
    EXPECT_EQ(cell(job, qcolErrors), "1");
    // A count that is no number changes no row; the flag still rises.
    Control().QueueHasErrors = false;
    window->UpdateQueue({job, "", 0, kVerbError, "many"});
    EXPECT_EQ(cell(job, qcolErrors), "1");
    EXPECT_TRUE(Control().QueueHasErrors);
    // Unknown verbs and unknown keys change nothing and wake nobody.
    window->UpdateQueue({job, "", 0, "FROBNICATE", "x", "", "1"});
    window->UpdateQueue({424242, "", 0, kVerbComplete, ""});
    window->UpdateQueue({0, "<none@x>", 0, kVerbHold, "x"});
    EXPECT_EQ(cell(job, qcolSize), "n/a");
    EXPECT_EQ(M().rowCount(), 2);
    EXPECT_FALSE(Control().QueueEvent.WaitFor(0));
    // With "Errors" ticked an error asks for a rebuild; RELOAD always does.
    window->chkErrors->click();
    // Ticking the box has itself asked for a rebuild, so the event is cleared before the verb is
    // tried.
    Control().QueueEvent.Reset();
    window->UpdateQueue({job, "", 0, kVerbErrorText, "again"});
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    Control().QueueEvent.Reset();
    window->UpdateQueue({0, "", 0, kVerbReload, ""});
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    // COMPLETE: the row leaves with the next batch of removals.
    window->UpdateQueue({0, "<m@x>", 0, kVerbComplete, ""});
    EXPECT_EQ(M().RowOfTag(m), -1);
    EXPECT_TRUE(test::WaitFor([&] { return M().rowCount() == 1; }));
}

TEST_P(QueueWindowTest, VerbsAndRebuildsWaitForARunningCommand) {
    const std::int64_t a = Message("<a@x>", 1, 1000, "alpha");
    const std::int64_t b = Message("<b@x>", 1, 1000, "bravo");
    Rebuild();
    // Built before the command runs, so it still holds both jobs with their old priority, like a
    // rebuild overtaken by the command.
    auto rebuilt = BuildQueueRows(*conn, {}, CurrentQueueRowSettings());
    auto interrupting = std::make_shared<InterruptingPrompter>();
    interrupting->answer = {kResultOK, 201, false};  // "&2"
    int rowsDuring = -1;
    // A rebuild, then a job that completes, arrive while the question is open.
    interrupting->during = [&] {
        window->SwapStore(rebuilt);
        window->UpdateQueue({0, "<a@x>", 0, kVerbComplete, ""});
        // Counted while the question is open. It must still be 2, which shows that the removal was
        // held back; taking rows away at this point would pull them from under the running
        // command.
        rowsDuring = M().rowCount();
    };
    SetPrompter(interrupting);
    Select({0, 1});
    // Cleared just before the command, so that the event found set afterwards comes from this
    // command and what waited for it.
    Control().QueueEvent.Reset();
    window->mnuAssignPriorityLevelClick();
    SetPrompter(prompts);
    EXPECT_EQ(rowsDuring, 2);
    // The two values are joined as text, so "22" means that both jobs now have priority 2.
    EXPECT_EQ(Job(a, "Priority") + Job(b, "Priority"), "22");
    // Afterwards: the rebuild replaced the rows, the verb went, and since the
    // rebuild may predate the command a fresh one is asked for.
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    EXPECT_EQ(M().RowOfTag(a), -1);
    EXPECT_EQ(Texts(), (Strings{"Get:  bravo"}));
}

TEST_P(QueueWindowTest, HiddenColumnsAndWidthsSurviveARestart) {
    TempDir iniDir("qini");
    auto store = std::make_shared<IniFileStore>(iniDir / "cvp.ini");
    ini.reset();
    ini = std::make_shared<MapIni>();
    // A window over a real cvp.ini.
    QueueWindowEnv env;
    env.Dialogs.Gui = conn.get();
    env.Dialogs.Ini = store;
    env.Dialogs.DataFolder = iniDir.Path();
    window = std::make_unique<FrmQueue>(env);
    window->show();
    QHeaderView* h = window->tvQueue->horizontalHeader();
    EXPECT_EQ(h->sectionSize(qsSize), 80);  // the [Queue] default
    window->mnuColumn[qsErrors]->trigger();
    EXPECT_TRUE(h->isSectionHidden(qsErrors));
    h->resizeSection(qsSize, 133);
    // Read while the window is still open: hiding a column and dragging its width are stored at
    // once and not at closing.
    EXPECT_EQ(store->Read("Hidden", "QErrors", ""), "1");
    EXPECT_EQ(store->Read("Queue", "Size", ""), "133");
    // The first window is gone before the second is built, so the second can know the layout from
    // cvp.ini alone.
    window.reset();
    window = std::make_unique<FrmQueue>(env);
    h = window->tvQueue->horizontalHeader();
    EXPECT_TRUE(h->isSectionHidden(qsErrors));
    // The column's menu item must agree with the restored state, or the next trigger would work
    // the wrong way round.
    EXPECT_FALSE(window->mnuColumn[qsErrors]->isChecked());
    EXPECT_EQ(h->sectionSize(qsSize), 133);
    window->mnuColumn[qsErrors]->trigger();
    EXPECT_FALSE(h->isSectionHidden(qsErrors));
    // Its default again: the [Queue] width, or what its caption needs.
    EXPECT_EQ(h->sectionSize(qsErrors), std::max(45, FittedColumnWidth(window->tvQueue, qsErrors)));
    EXPECT_EQ(store->Read("Hidden", "QErrors", ""), "0");
}

TEST_P(QueueWindowTest, QuickFilterIgnoresCaseAndOutlivesARebuild) {
    Message("<h@x>", 1, 10, "Holiday Pictures");
    Message("<w@x>", 1, 10, "work documents");
    // The literal is split after the escape because the letter e is a hexadecimal digit and would
    // be read as part of it.
    Message("<u@x>", 1, 10, "Gr\xc3\xbc\xc3\x9f" "e aus M\xc3\xbcnchen");
    Rebuild();
    window->edtQueueFilter->setText(QStringLiteral("PICTURES"));
    // Return in the box applies the filter. The later steps call the button's handler instead.
    QTest::keyClick(window->edtQueueFilter, Qt::Key_Return);
    EXPECT_EQ(Texts(), (Strings{"Get:  Holiday Pictures"}));
    Rebuild();
    EXPECT_EQ(Texts(), (Strings{"Get:  Holiday Pictures"}));
    // A capital U with umlaut must find the small one in the row, so ignoring case has to work
    // beyond ASCII.
    window->edtQueueFilter->setText(QString::fromUtf8("M\xc3\x9c" "NCHEN"));
    window->tbxQueueApplyFilterClick();
    EXPECT_EQ(Texts().size(), 1u);
    // Hidden rows are never deleted, even when they were selected.
    window->tbxQueueClearFilterClick();
    EXPECT_EQ(M().rowCount(), 3);
    EXPECT_TRUE(window->edtQueueFilter->text().isEmpty());
    // All three rows are selected before the filter hides two of them. The delete may take only
    // the visible one, which leaves 2 jobs in the table.
    window->mnuQSelectAllClick();
    window->edtQueueFilter->setText(QStringLiteral("work"));
    window->tbxQueueApplyFilterClick();
    // Queued beforehand, as the delete asks its question at once and takes its answer from this
    // list.
    prompts->answers.push_back({kResultOK, 200, false});
    window->mnuQueueDeleteSelectedClick();
    EXPECT_EQ(Count("queue"), 2);
    Shot(*window, "queue_filtered");
}

// View in Queue from the message list.
TEST_P(QueueWindowTest, FocusMessageSelectsOnlyThatMessageAndShowsItThroughTheQuickFilter) {
    const std::int64_t a = Message("<a@x>", 3, 10, "alpha");
    HeaderJob("Get Headers: alt.bin");
    const std::int64_t b = Message("<b@x>", 2, 10, "bravo");
    Rebuild();
    ASSERT_EQ(M().rowCount(), 3);
    // Everything is selected first, so the next check shows that the call narrows the selection to
    // the one message.
    window->mnuQSelectAllClick();

    EXPECT_TRUE(window->FocusMessage("<b@x>"));
    EXPECT_EQ(window->SelectedTags(), (std::vector<std::int64_t>{b}));
    EXPECT_EQ(M().TagAt(window->tvQueue->currentIndex().row()), b);

    // Unknown, blank and the "n/a" of a job without a message find nothing
    // and leave the selection alone.
    for (const char* ref : {"<none@x>", "", "n/a"})
        EXPECT_FALSE(window->FocusMessage(ref)) << ref;
    EXPECT_EQ(window->SelectedTags(), (std::vector<std::int64_t>{b}));

    // A quick filter that hides the message gives way; one that hides
    // nothing of it stays.
    window->edtQueueFilter->setText(QStringLiteral("bravo"));
    window->tbxQueueApplyFilterClick();
    // A message that is not in the queue must not cost the user the filter, so its text stays.
    EXPECT_FALSE(window->FocusMessage("<none@x>"));
    EXPECT_EQ(S(window->edtQueueFilter->text()), "bravo");
    // The filter "bravo" hides this message. It is cleared, all three rows come back, and then the
    // row is selected.
    EXPECT_TRUE(window->FocusMessage("<a@x>"));
    EXPECT_TRUE(window->edtQueueFilter->text().isEmpty());
    EXPECT_EQ(M().rowCount(), 3);
    EXPECT_EQ(window->SelectedTags(), (std::vector<std::int64_t>{a}));
    window->mnuQueuePopup();
    Shot(*window->mnuQueue, "queue_popup");
}

TEST_P(QueueWindowTest, SelectionSummaryHintsAndDetails) {
    // The returned id belongs to part 1, and only that part is put in error below.
    const std::int64_t big = Message("<big@x>", 3, 1'000'000'000, "huge");  // 3 GB: beyond 32 bits
    HeaderJob("headers");
    Exec("update queue set Error=1, ErrCondition='30-Message/Part is not available!' where QueueID=" +
         std::to_string(big));
    Rebuild();
    // Thousands of bytes a second: 3,000,000,000 bytes at 100 take 30,000 seconds, or 8:20. The
    // header job adds nothing, as its size is "n/a".
    rate = 100;
    window->tvQueue->setFocus();
    window->mnuQSelectAllClick();
    EXPECT_EQ(status, "2 jobs selected (2861.0M), 8:20 hrs");
    Select({1});
    window->tvQueueAfterSelectionChange();
    EXPECT_EQ(status, "1 job selected (n/a)");

    // The window shows the text of QueueHintText with newlines for its carriage returns and
    // without the last break.
    const QString hint = window->LineHint(M().index(0, qsJob));
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Job: Get:  huge\nAuto-Save: <Default folder for Filetype>\n"
                                               "Size: 2861.0M Remaining\nPriority: 5\n")));
    EXPECT_TRUE(hint.endsWith(QStringLiteral("-------- Error Details --------\n30-Message/Part is not available!")));
    // Over the message ID column the hint is just the ID.
    EXPECT_EQ(S(window->LineHint(M().index(0, qsMessageID))), "<big@x>");
    // Takes effect on the open window, as the setting is looked at for each hint.
    Publish([](Settings& s) { s.ShowQueueHints = false; });
    EXPECT_TRUE(window->LineHint(M().index(0, qsJob)).isEmpty());

    // Double-click: the jobs of the message; Retry takes the one in error out of it.
    window->tvQueue->setCurrentIndex(M().index(0, 0));
    int lines = 0;
    // Takes the place of running the dialog modally, so the test can work it directly. The hook
    // may be handed a dialog of another kind, hence the cast; 0 is the result of a dialog that was
    // not accepted.
    window->ExecDialog = [&](QDialog& d) {
        auto* details = dynamic_cast<FrmQueueDetails*>(&d);
        if (!details)
            return 0;
        lines = details->tvQueueDetails->topLevelItemCount();
        EXPECT_EQ(S(details->tvQueueDetails->topLevelItem(0)->text(1)), "30-Message/Part is not available!");
        // Retry works on the selected lines. It must clear the error text in the dialog at once
        // and the Error column in the table, which is checked after the dialog.
        details->tvQueueDetails->topLevelItem(0)->setSelected(true);
        details->tbxRetryClick();
        EXPECT_EQ(S(details->tvQueueDetails->topLevelItem(0)->text(1)), "");
        Shot(*details, "queue_details");
        return 0;
    };
    window->tvQueueDblClick();
    // One line for each of the three parts. A 0 would mean that the details never opened.
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(Job(big, "Error"), "0");
}

TEST_P(QueueWindowTest, MoveToWithTheOriginalWorkgroupRemovesTheJobs) {
    RegisterWorkgroupPrompts();
    test::QueueDbTest::HeaderSeed h;
    h.ref = "<mv@x>";
    AddHeader(h);
    // Puts the stored header into folder 9, the workgroup "Keep" added next, so that the move has
    // a folder to take it out of.
    Exec("update wgheaders set FolderID=9, IsQueued=1");
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (9, 'Keep', 1)");
    Message("<mv@x>", 2, 10, "move me");
    HeaderJob("headers");
    Rebuild();
    Strings offered;
    window->ExecDialog = [&](QDialog& d) {
        auto* f = dynamic_cast<FrmSavedItem*>(&d);
        if (!f)
            return 0;
        for (int i = 0; i < f->lbFolders->count(); ++i)
            offered.push_back(S(f->lbFolders->item(i)->text()));
        Shot(*f, "move_to");
        // The first entry is "<Original Workgroup>". Choosing it must set FolderID back to 0.
        f->lbFolders->setCurrentRow(0);
        f->btnOKClick();
        return f->result();
    };
    // Only job rows selected: nothing happens.
    Select({1});
    window->mnuMoveToClick();
    EXPECT_TRUE(offered.empty());
    // The message is row 0 and the header job row 1. With both selected the move goes ahead, where
    // the header job alone did not even open the dialog.
    Select({0, 1});
    prompts->answers.push_back({kResultOK, 200, false});  // Delete Selected's question
    window->mnuMoveToClick();
    EXPECT_EQ(offered, (Strings{"<Original Workgroup>", "Keep"}));
    EXPECT_EQ(One("select FolderID from wgheaders where MessageRef='<mv@x>'"), "0");
    EXPECT_EQ(Count("queue", "HeaderID='<mv@x>'"), 0);
    // The choice is remembered by its text.
    EXPECT_EQ(ini->Read("MoveMessages", "LastUsed", ""), "<Original Workgroup>");
}

TEST_P(QueueWindowTest, ZoomKeysAndSmallCommands) {
    // No splitters are set yet, so there is nothing to zoom. UpdateButtons below has to run before
    // the command notices the new ones.
    EXPECT_FALSE(window->mnuZoomQueue->isEnabled());
    FakeSplitters s;
    SetZoomSplitters(&s);
    window->UpdateButtons();
    ASSERT_TRUE(window->mnuZoomQueue->isEnabled());
    s.conn = true;  // the connections pane was collapsed already
    window->mnuZoomQueueClick();
    // Tag keeps the height the top panel had at the moment of zooming.
    EXPECT_EQ(window->Zoom.Tag, 480);
    EXPECT_TRUE(s.nav);
    window->mnuZoomQueueClick();
    EXPECT_FALSE(s.nav);
    EXPECT_TRUE(s.conn);  // left as it was
    // Now the connections pane is open, so zooming collapses it, and leaving the zoom has to open
    // it again.
    s.conn = false;
    window->mnuZoomQueueClick();
    EXPECT_TRUE(s.conn);
    QTest::keyClick(window->tvQueue, Qt::Key_Escape);
    EXPECT_FALSE(window->Zoom.Zoomed());
    EXPECT_FALSE(s.nav);
    EXPECT_FALSE(s.conn);

    // Defer attachment processing: toggled twice, back off.
    window->mnuPauseAttachments->trigger();
    // The switch goes to cvp.ini for the next start and to the shared control flag for the running
    // threads.
    EXPECT_EQ(ini->Read("Queue", "DeferAttachProcess", ""), "1");
    EXPECT_TRUE(Control().DeferAttachProcess);
    window->mnuPauseAttachments->trigger();
    EXPECT_EQ(ini->Read("Queue", "DeferAttachProcess", ""), "0");
    EXPECT_FALSE(Control().DeferAttachProcess);
    // Stop is enabled by the status display thread only.
    EXPECT_FALSE(window->mnuStopQueue->isEnabled());
    window->SetStopItemsEnabled(true);
    EXPECT_TRUE(window->mnuStopQueue->isEnabled());
    // The Delete key deletes the selection (after its question).
    HeaderJob("headers");
    Rebuild();
    Select({0});
    window->tvQueue->setFocus();
    prompts->answers.push_back({kResultOK, 200, false});
    QTest::keyClick(window->tvQueue, Qt::Key_Delete);
    EXPECT_EQ(Count("queue"), 0);
    // Resync wakes the queue thread; the filter bar comes back.
    Control().QueueEvent.Reset();
    // The event was reset just before, so finding it set shows that this command woke the thread.
    window->mnuResyncQueue->trigger();
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    window->tbxQueueFilter->hide();
    window->mnuQuickFilter->trigger();
    EXPECT_TRUE(window->tbxQueueFilter->isVisible());
    // The popup: no focused row, no job items; "Download From..." lists enabled servers.
    Message("<p@x>", 1, 10);
    Rebuild();
    window->tvQueue->setCurrentIndex(M().index(0, 0));
    window->mnuQueuePopup();
    EXPECT_TRUE(window->mnuFinalize->isEnabled());
    Strings servers;
    for (QAction* a : window->mnuDownloadFrom->actions())
        servers.push_back(S(a->text()));
    // The menu is in alphabetical order.
    EXPECT_EQ(servers, (Strings{"alpha", "beta", "delta", "gamma"}));
    Shot(*window, "queue_window");
}

// What the dialogs below need, with the date fixed so that nothing depends on the day of the run.
QueueDialogContext Context(Connection* gui, std::shared_ptr<IniStore> ini, const fs::path& folder) {
    QueueDialogContext c;
    c.Gui = gui;
    c.Ini = std::move(ini);
    c.DataFolder = folder;
    c.Today = [] { return EncodeDateTime({2024, 7, 9}); };
    return c;
}

TEST_P(QueueWindowTest, QueueWizardComposesRemembersAndAsksForPatterns) {
    Exec("insert into ppsetprofiles (ProfileID, Description) values (7, 'Unrar')");
    // The folder history is a text file with one folder on each line, the latest first.
    test::WriteFile(MRUListPath(data.Path()), "A\r\nB\r\nC\r\n");
    // Stored as the position in the list, counted from 0: "1" selects the second entry, which
    // Priority() returns as 2 further down.
    ini->Write("QueueWizard", "Priority", "1");
    ini->Write("QueueWizard", "PPRemember", "1");
    ini->Write("QueueWizard", "PPLastUsed", "7");
    Publish([](Settings& s) { s.SaveToNG = true; });
    FrmSaveDir w(Context(conn.get(), ini, data.Path()));
    // The fields are filled before FormShow, which works out the folder, the ticks and the profile
    // from them and from cvp.ini.
    w.CurrentWorkgroupID = 1;
    w.SampleSubject = "Holiday pictures [1/5]";
    w.edtNewsgroup->setText(QStringLiteral("alt.test"));
    w.edtSubject->setText(QStringLiteral("Holiday"));
    w.FormShow();
    EXPECT_EQ(S(w.cmbSaveDir->currentText()), "one-saves");  // workgroup 1's folder
    EXPECT_EQ(w.cmbPriority->currentIndex(), 1);
    EXPECT_TRUE(w.chkAddNewsgroup->isChecked());  // SaveToNG
    EXPECT_EQ(w.grpPPProfile->ChosenProfileID(), 7);
    EXPECT_FALSE(w.grpPPProfile->btnEditPPProfiles->isEnabled());  // no profile editor yet
    EXPECT_EQ(w.cmbSaveDir->count(), 4);  // A, B, C and one-saves
    Shot(w, "queue_wizard");

    // Regex patterns: the subject box goes, the patterns are kept.
    w.chkAddSubject->setChecked(true);
    w.ExecDialog = [](QDialog& d) {
        auto& r = dynamic_cast<FrmSubfolderAutoGen&>(d);
        // Called by hand, because no modal run shows the dialog here.
        r.FormShow();
        // The dialog gets the full sample subject and not the shortened "Holiday" from the box, so
        // the pattern is tried on a real one.
        EXPECT_EQ(r.edtSubject->text(), QStringLiteral("Holiday pictures [1/5]"));
        r.edtSearchPattern->setText(QStringLiteral("^(\\w+)"));
        r.edtFormatPattern->setText(QStringLiteral("$1"));
        r.btnOKClick();
        return r.result();
    };
    // The click opens the pattern dialog, and the tick stays because that dialog was accepted.
    w.chkAutoGenSubfolder->click();
    EXPECT_TRUE(w.chkAutoGenSubfolder->isChecked());
    EXPECT_FALSE(w.chkAddSubject->isChecked());
    EXPECT_EQ(w.SubfolderSearchPattern, "^(\\w+)");
    EXPECT_EQ(ini->Read("SubfolderAutoGen", "FormatPattern", ""), "$1");
    w.chkAddSubject->click();  // ticking the subject again unticks regex
    EXPECT_FALSE(w.chkAutoGenSubfolder->isChecked());

    // A too short folder is refused and the dialog stays.
    w.cmbSaveDir->setEditText(QStringLiteral("/a"));
    w.btnOKClick();
    EXPECT_EQ(w.result(), 0);
    EXPECT_EQ(prompts->shown.back().instruction, "Invalid download path");
    const std::string root = (data.Path() / "dl").string();
    // The closing slash is dropped before the newsgroup and the subject, both ticked, are added as
    // subfolders: root/alt.test/Holiday.
    w.cmbSaveDir->setEditText(QString::fromStdString(root + "/"));
    w.btnOKClick();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.SaveDir, root + "/alt.test/Holiday");
    EXPECT_EQ(S(w.cmbSaveDir->currentText()), root + "/alt.test/Holiday");
    EXPECT_TRUE(fs::is_directory(root + "/alt.test/Holiday"));
    // The new folder goes to the front, and C falls off the end because MRULimit is 3.
    EXPECT_EQ(ReadFolderHistory(data.Path()), (Strings{root + "/alt.test/Holiday", "A", "B"}));
    EXPECT_EQ(w.Priority(), 2);
    EXPECT_EQ(w.ProfileID, 7);
    EXPECT_EQ(ini->Read("QueueWizard", "PPLastUsed", ""), "7");
    // Takes the profile out of the database again, so it does not show up in other tests.
    Exec("delete from ppsetprofiles");
}

TEST_P(QueueWindowTest, SaveDestinationDownloadToAndTheRegexDialog) {
    FrmSaveFileDirectory s(Context(conn.get(), ini, data.Path()));
    s.FormShow();
    EXPECT_EQ(s.grpPPProfile->cmbProfiles->currentIndex(), 0);
    const std::string saved = (data.Path() / "Saved").string() + "/";
    s.cmbSaveDir->setEditText(QString::fromStdString(std::string(250, 'x')));
    s.btnOKClick();
    EXPECT_EQ(s.result(), 0);  // 250 bytes would be cut by the save jobs' column
    s.cmbSaveDir->setEditText(QString::fromStdString(saved));
    s.btnOKClick();
    EXPECT_EQ(s.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::is_directory(data.Path() / "Saved"));
    EXPECT_EQ(ReadFolderHistory(data.Path()).front(), saved);  // kept as typed, slash and all
    Shot(s, "save_destination");

    FrmDownloadTo d(Context(conn.get(), ini, data.Path()));
    d.FormShow();
    EXPECT_TRUE(d.cmbSaveDir->currentText().isEmpty());
    // One is a bare drive, the other a folder name too short to accept. Both leave the dialog open
    // with result 0.
    for (const char* bad : {"C:", "/x"}) {
        d.cmbSaveDir->setEditText(QString::fromLatin1(bad));
        d.btnOKClick();
        EXPECT_EQ(d.result(), 0) << bad;
        EXPECT_EQ(prompts->shown.back().instruction, "The path is not valid");
    }
    d.cmbSaveDir->setEditText(QString::fromStdString(std::string(201, 'x')));
    d.btnOKClick();
    EXPECT_EQ(d.result(), 0);
    // The proc file system lets nobody create folders, not even root, so the creation is sure to
    // fail on Linux.
    d.cmbSaveDir->setEditText(QStringLiteral("/proc/cvp/none"));
    d.btnOKClick();
    EXPECT_EQ(prompts->shown.back().instruction, "Could not create directory");
    // A relative name is accepted and handed back as typed.
    d.cmbSaveDir->setEditText(QStringLiteral("films"));
    d.btnOKClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Folder(), "films");

    FrmSubfolderAutoGen r(Context(conn.get(), ini, data.Path()));
    r.FormShow();
    r.edtSubject->setText(QStringLiteral("Holiday pictures [1/5]"));
    r.edtSearchPattern->setText(QStringLiteral("(unclosed"));
    r.edtFormatPattern->setText(QStringLiteral("$1"));
    r.btnTestClick();
    EXPECT_EQ(prompts->shown.back().instruction, "Invalid regular expression search pattern");
    r.edtSearchPattern->setText(QStringLiteral("holiday"));
    r.edtFormatPattern->setText(QStringLiteral("  "));
    r.btnTestClick();
    EXPECT_EQ(prompts->shown.back().instruction, "Format pattern cannot be blank");
    // The sample subject says "Holiday", so with case respected "holiday" finds nothing. FormShow
    // runs again to take up the changed setting.
    Publish([](Settings& s) { s.PCRECaselessMatch = false; });
    r.FormShow();
    r.edtSearchPattern->setText(QStringLiteral("holiday"));
    r.edtFormatPattern->setText(QStringLiteral("$0"));
    r.btnTestClick();
    EXPECT_EQ(r.edtTestResults->text(), QStringLiteral("* No match using specified search pattern..."));
    r.edtSearchPattern->setText(QStringLiteral("^(\\w+)"));
    // $1 is the first group, here the first word of the subject.
    r.edtFormatPattern->setText(QStringLiteral("$1"));
    r.btnTestClick();
    EXPECT_EQ(r.edtTestResults->text(), QStringLiteral("Holiday"));
    EXPECT_TRUE(r.SavePatterns(data / "p.rgx"));
    // Emptied first, so the pattern seen afterwards must have come from the file.
    r.edtSearchPattern->clear();
    EXPECT_TRUE(r.LoadPatterns(data / "p.rgx"));
    EXPECT_EQ(r.edtSearchPattern->text(), QStringLiteral("^(\\w+)"));
    EXPECT_FALSE(r.LoadPatterns(data / "missing.rgx"));
    EXPECT_EQ(prompts->shown.back().instruction, "Unable to load patterns from file");
    Shot(r, "regex_subfolders");
}

TEST_P(QueueWindowTest, QuickQueueAutoQueueAndStatistics) {
    FrmQuickQueue q(Context(conn.get(), ini, data.Path()));
    q.FormShow();
    EXPECT_EQ(q.PathOption(), 0);
    q.SetPathOption(2);
    // OK stores the choice. A second dialog is opened to show that it is read back from cvp.ini.
    q.btnOKClick();
    EXPECT_EQ(ini->Read("QuickQueue", "Default", ""), "2");
    FrmQuickQueue again(Context(conn.get(), ini, data.Path()));
    again.FormShow();
    EXPECT_EQ(again.PathOption(), 2);
    Shot(again, "quick_queue");

    FrmAutoQueue a(Context(conn.get(), ini, data.Path()), AutoQueueScope{false, 1, 0});
    EXPECT_EQ(a.edtLimit->value(), 1000);
    EXPECT_EQ(a.edtLimit->minimum(), 1);  // no budget of 0 or less
    a.btnOKClick();
    EXPECT_EQ(a.result(), QDialog::Accepted);
    EXPECT_EQ(a.Result.Requests, 0);
    Shot(a, "auto_queue");

    for (int i = 0; i < 3; ++i) {
        // Three jobs of 1 MiB on one server, the first held and the second in error. The size
        // column therefore shows 3.00, with 3 jobs and a 1 for each of the two states.
        JobSeed j;
        j.serverID = test::kBeta;
        j.onHold = i == 0;
        j.error = i == 1;
        Exec("update queue set Bytes=1048576 where QueueID=" + std::to_string(AddJob(j)));
    }
    FrmQueueInfo info(*conn);
    info.FormShow();
    // One row for the only server with jobs and one for the totals, which repeat its figures.
    ASSERT_EQ(info.grdQInfo->rowCount(), 2);
    Strings cells;
    // Collects the cells row by row, so that one comparison covers the whole table.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c)
            cells.push_back(S(info.grdQInfo->item(r, c)->text()));
    EXPECT_EQ(cells, (Strings{"beta", "3.00", "3", "1", "1", "Totals", "3.00", "3", "1", "1"}));
    Shot(info, "queue_info");
}

// Each test runs on both engines, as the window works on a real database.
INSTANTIATE_TEST_SUITE_P(Engines, QueueWindowTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
