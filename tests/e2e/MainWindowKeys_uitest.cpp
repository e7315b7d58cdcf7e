// The keys and menus of the running program's main window (offscreen, this
// process, the program's own registrations), pressed as a user presses them:
// no key that two commands claim in one place, no menu whose items share an
// accelerator letter, a view's own keys (F3 in the message list, Ctrl+A in
// the queue, Ctrl+X in the server list) going before the menus' while it has
// the focus, and the trash popup's Quick PowerPurge asking first.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#include "attachments/ui/FrmDownloadedFiles.h"
#include "core/ui/ShortcutRules.h"
#include "filters/ui/ScoreDialogs.h"
#include "messages/ListSort.h"
#include "messages/MessageListController.h"
#include "messages/ui/FrmMessages.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/QueueModel.h"
#include "services/CommandNames.h"
#include "services/NodeData.h"

namespace cvp {
namespace {

// Qt's warnings while a test runs ("Ambiguous shortcut overload: ...").
class WarningLog {
public:
    WarningLog() {
        Current() = this;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& m) {
            if (WarningLog* log = Current(); log && type == QtWarningMsg) {
                std::lock_guard<std::mutex> lock(log->mutex_);
                log->lines_.push_back(m.toStdString());
            }
            if (WarningLog* log = Current(); log && log->previous_)
                log->previous_(type, c, m);
        });
    }
    ~WarningLog() {
        qInstallMessageHandler(previous_);
        Current() = nullptr;
    }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static WarningLog*& Current() {
        static WarningLog* current = nullptr;
        return current;
    }
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string Name(const QObject* o) {
    if (auto* a = qobject_cast<const QAction*>(o))
        return (a->objectName().isEmpty() ? std::string("?") : a->objectName().toStdString()) + " \"" +
               a->text().toStdString() + "\"";
    return o->objectName().toStdString();
}

// The accelerator letter of a caption ("E&xit": x); 0 for none.
QChar Accelerator(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text[i + 1].toLower();
        }
    return QChar();
}

class MainWindowKeys : public test::InProcessRoad {
protected:
    // Jobs that wait in the queue for a server that is switched off.
    void AddWaitingJobs(int count) {
        TServerRecord off = InnServerRow("Switched off", inn.Port());
        const int offID = InsertServer(*gui, off, Now());
        ASSERT_TRUE(ToggleServerDisabled(*gui, offID));
        for (int i = 0; i < count; ++i) {
            THeaderJob job;
            job.Description = "Get new headers in nowhere " + std::to_string(i);
            job.JobParams = "0";
            job.ServerID = offID;
            InsertHeaderJob(*gui, job);
        }
    }
    // A subscription of its own group with `articles` headers fetched by the
    // program's unattended run; its workgroup's id.
    int WorkgroupWithHeaders(const std::string& name, int articles, int* newsgroup = nullptr) {
        const std::string group = inn.NewGroup(name);
        EXPECT_TRUE(inn.Feed(group, articles));
        EXPECT_EQ(Run("groups-" + name, {"-autoquitwhenidle"}, 60), 0) << Log("groups-" + name);
        const int wg = AddWorkgroup(name, {group}, "Test INN");
        EXPECT_EQ(Run("headers-" + name, {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers-" + name);
        if (newsgroup)
            *newsgroup = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
        return wg;
    }
    // Selects the workgroup's navigator node as a click does and waits for
    // the list's rows.
    void Open(int wg, std::size_t rows, FrmMessages*& messages) {
        QTreeWidgetItem* node = nullptr;
        ASSERT_TRUE(test::WaitFor(
            [&] { return (node = test::FindNavigatorItem(window->tvNavigator, 1, wg, kNavWorkgroups)) != nullptr; },
            10000));
        window->tvNavigator->setCurrentItem(node);
        messages = qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages")));
        ASSERT_TRUE(messages);
        ASSERT_TRUE(
            test::WaitFor([&] { return !messages->List().LoadRunning() && test::MessageRows(messages).size() == rows; },
                          15000));
    }
    void Activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void FocusOn(QWidget* w) {
        // A progress window that came and went leaves no window active.
        if (QApplication::activeWindow() != window.get()) {
            ASSERT_NO_FATAL_FAILURE(Activate());
        }
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == w; }, 5000))
            << w->objectName().toStdString() << " visible " << w->isVisible() << " view "
            << window->CurrentView().toStdString() << " focus "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none")
            << " active "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none")
            << ::testing::PrintToString(prompter->shown);
    }
};

// Every place the focus can be in the main window, with every view on show
// in turn: no key that two of its commands answer there (Qt then fires
// neither), unless the control takes the key itself or one of them is the
// focused view's own key, which goes first. And no menu (the menu bar, its
// menus, the navigator's and the status bar's popups, the views' menus)
// lists two items with the same accelerator letter.
TEST_P(MainWindowKeys, NoKeyIsClaimedTwiceAndNoMenuLetterTwice) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());

    std::set<QKeySequence> keys;
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window.get());
    for (QWidget* w : all)
        for (QAction* a : w->actions())
            for (const QKeySequence& k : a->shortcuts())
                if (!k.isEmpty())
                    keys.insert(k);
    ASSERT_TRUE(keys.count(QKeySequence(QStringLiteral("F3"))));
    ASSERT_TRUE(keys.count(QKeySequence(QStringLiteral("Ctrl+A"))));

    std::set<std::string> clashes, unreached;
    std::set<std::string> probed;  // "view/control" where two claim a key
    QStringList views{QStringLiteral("FrmErrorLog"), QStringLiteral("FrmNotices")};
    for (const auto& [name, plugin] : window->Registry().Views())
        if (window->View(name))
            views << name;
    ASSERT_GE(views.size(), 8);
    for (const QString& view : views) {
        window->ShowForm(view);
        QApplication::processEvents();
        ASSERT_EQ(window->CurrentView(), view);
        QList<QWidget*> places = window->findChildren<QWidget*>();
        places.prepend(window.get());
        for (QWidget* w : places) {
            if (w->window() != window.get() || !w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus)
                continue;
            bool focused = false;
            for (const QKeySequence& key : keys) {
                const std::vector<QObject*> answering = ShortcutsAnswering(w, key, false);
                if (answering.size() < 2)
                    continue;
                // As the key comes: the focus (or what stands by it) may take
                // it first. Every claimant counts as enabled, as it may be.
                if (!focused) {
                    if (QApplication::activeWindow() != window.get()) {
                        ASSERT_NO_FATAL_FAILURE(Activate());
                    }
                    w->setFocus(Qt::OtherFocusReason);
                    focused = test::WaitFor([&] { return QApplication::focusWidget() == w; }, 2000);
                    if (!focused) {
                        unreached.insert(view.toStdString() + "/" + w->objectName().toStdString());
                        break;
                    }
                }
                probed.insert(view.toStdString() + "/" + w->objectName().toStdString());
                std::vector<std::pair<QAction*, bool>> states;
                for (QObject* o : answering)
                    if (auto* a = qobject_cast<QAction*>(o)) {
                        states.emplace_back(a, a->isEnabled());
                        a->setEnabled(true);
                    }
                const QKeyCombination k = key[0];
                QKeyEvent probe(QEvent::ShortcutOverride, k.key(), k.keyboardModifiers());
                probe.ignore();
                QApplication::sendEvent(w, &probe);
                for (const auto& [a, was] : states)
                    a->setEnabled(was);
                if (probe.isAccepted())
                    continue;
                std::string who;
                for (QObject* o : answering)
                    who += " " + Name(o);
                clashes.insert(key.toString().toStdString() + " in " + view.toStdString() + "/" +
                               w->objectName().toStdString() + ":" + who);
            }
        }
    }
    EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
    EXPECT_TRUE(unreached.empty()) << ::testing::PrintToString(unreached);
    // Places where a view's own key and a menu's are alike were tried.
    for (const char* place : {"FrmQueue/tvQueue", "FrmServers/tvServers"})
        EXPECT_TRUE(probed.count(place)) << place << " " << ::testing::PrintToString(probed);

    // Items whose established captions share a letter in one menu: they
    // keep it (the letter then moves between them).
    const std::set<std::pair<QString, QString>> shared = {
        {QStringLiteral("V&iew in Queue"), QStringLiteral("&Ignore")},
        {QStringLiteral("&Keep"), QStringLiteral("Create &Kill Filter")},
        {QStringLiteral("A&uto-Queue"), QStringLiteral("Create Automation R&ule")},
        {QStringLiteral("&Errors"), QStringLiteral("&Expiration")},
        {QStringLiteral("S&core"), QStringLiteral("&Column Show/Hide Editor")},
    };
    auto allowed = [&](const QStringList& captions) {
        for (qsizetype i = 0; i < captions.size(); ++i)
            for (qsizetype k = i + 1; k < captions.size(); ++k)
                if (!shared.count({captions[i], captions[k]}) && !shared.count({captions[k], captions[i]}))
                    return false;
        return true;
    };
    std::set<std::string> letters;
    std::vector<QWidget*> menus{window->menuBar()};
    for (QMenu* m : window->findChildren<QMenu*>())
        // A toolbar's overflow menu holds whatever does not fit at this width.
        if (!m->parentWidget() || m->parentWidget()->objectName() != QLatin1String("qt_toolbar_ext_button"))
            menus.push_back(m);
    ASSERT_TRUE(window->Popup(QStringLiteral("popTrash")));
    ASSERT_GE(menus.size(), 20u);
    for (QWidget* menu : menus) {
        if (auto* m = qobject_cast<QMenu*>(menu))
            emit m->aboutToShow();  // the items a menu fills in when it opens
        std::map<QChar, QStringList> byLetter;
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                if (const QChar c = Accelerator(a->text()); !c.isNull())
                    byLetter[c] << a->text();
        for (const auto& [c, captions] : byLetter)
            if (captions.size() > 1 && !allowed(captions)) {
                QString path;
                for (QObject* o = menu; o && o != window.get(); o = o->parent())
                    path.prepend(QLatin1Char('/') + o->objectName());
                const QString title = qobject_cast<QMenu*>(menu) ? static_cast<QMenu*>(menu)->title() : QString();
                letters.insert((path + " " + title + " '" + c + "': " + captions.join(" | ")).toStdString());
            }
    }
    EXPECT_TRUE(letters.empty()) << ::testing::PrintToString(letters);
}

// F3 runs Find Again while the message list has the focus, and Stop Queue
// (holding every job) everywhere else.
TEST_P(MainWindowKeys, F3FindsAgainInTheListAndStopsTheQueueElsewhere) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const int wg = WorkgroupWithHeaders("findagain", 4);
    ASSERT_GT(wg, 0);
    ASSERT_NO_FATAL_FAILURE(AddWaitingJobs(2));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());

    FrmMessages* messages = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(wg, 4, messages));
    MessageListController& list = messages->List();
    // What the Find dialog leaves: every row matches.
    list.FindText = "@";
    list.FindField = "MESSAGEID";
    list.FindDirection = "DOWN";
    const std::int64_t before = list.FocusedRow();
    ASSERT_NO_FATAL_FAILURE(FocusOn(messages->tvMessages));
    WarningLog warnings;
    QTest::keyClick(messages->tvMessages, Qt::Key_F3);
    EXPECT_NE(list.FocusedRow(), before);
    EXPECT_EQ(list.FocusedRow(), before < 0 ? 1 : before + 1);
    QTest::qWait(200);
    EXPECT_EQ(Count("from queue where OnHold=1"), "0");

    // Elsewhere the key is the Tools menu's.
    ASSERT_NO_FATAL_FAILURE(FocusOn(window->tvNavigator));
    const std::int64_t found = list.FocusedRow();
    QTest::keyClick(window->tvNavigator, Qt::Key_F3);
    EXPECT_TRUE(test::WaitFor([&] { return Count("from queue where OnHold=1") == "2"; }, 10000))
        << Count("from queue where OnHold=1");
    EXPECT_EQ(One("select distinct HoldReason from queue"), "Held by user");
    EXPECT_EQ(list.FocusedRow(), found);
    EXPECT_FALSE(warnings.Has("Ambiguous shortcut"));
}

// A view's own key goes before the main window's while the view has the
// focus: Ctrl+A selects every job of the queue, Ctrl+X in the server list
// opens the Newsgroup Explorer; in a text field Ctrl+A selects its text.
TEST_P(MainWindowKeys, AViewsOwnKeysGoBeforeTheMenus) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(AddWaitingJobs(3));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());
    WarningLog warnings;

    window->ShowForm(QStringLiteral("FrmQueue"));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue);
    ASSERT_TRUE(test::WaitFor([&] { return queue->Model()->rowCount() == 3; }, 15000));
    ASSERT_NO_FATAL_FAILURE(FocusOn(queue->tvQueue));
    queue->tvQueue->clearSelection();
    QTest::keyClick(queue->tvQueue, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(queue->tvQueue->selectionModel()->selectedRows().size(), 3);

    window->ShowForm(QStringLiteral("FrmServers"));
    auto* servers =
        window->ViewWidget(QStringLiteral("FrmServers"))->findChild<QTreeView*>(QStringLiteral("tvServers"));
    ASSERT_TRUE(servers);
    ASSERT_TRUE(test::WaitFor([&] { return servers->model()->rowCount() > 0; }, 10000));
    servers->setCurrentIndex(servers->model()->index(0, 0));
    ASSERT_NO_FATAL_FAILURE(FocusOn(servers));
    // The explorer is a window of its own.
    auto explorer = []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String("Newsgroup Explorer"))
                return w;
        return nullptr;
    };
    ASSERT_FALSE(explorer());
    QTest::keyClick(servers, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(test::WaitFor([&] { return explorer() != nullptr; }, 5000));
    if (QWidget* w = explorer())
        w->close();
    EXPECT_FALSE(warnings.Has("Ambiguous shortcut"));

    // The queue's filter field keeps the key for its own text.
    ASSERT_NO_FATAL_FAILURE(Activate());
    window->ShowForm(QStringLiteral("FrmQueue"));
    queue->tbxQueueFilter->show();
    queue->edtQueueFilter->setText(QStringLiteral("nowhere"));
    queue->edtQueueFilter->deselect();
    ASSERT_NO_FATAL_FAILURE(FocusOn(queue->edtQueueFilter));
    queue->tvQueue->clearSelection();
    QTest::keyClick(queue->edtQueueFilter, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(queue->edtQueueFilter->selectedText(), QStringLiteral("nowhere"));
    EXPECT_TRUE(queue->tvQueue->selectionModel()->selectedRows().isEmpty());
}

// Edit > Cut, Copy and Paste are enabled only where they act: never while a
// list has the focus (before, they stayed enabled there and did nothing),
// in a text field as its selection and the clipboard allow, in the
// read-only viewer only Copy, and only of a selection. Their keys follow
// the focus as it moves, before any menu opens.
TEST_P(MainWindowKeys, CutCopyAndPasteAreEnabledOnlyWhereTheyAct) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(AddWaitingJobs(3));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());
    QAction* cut = window->CommandAction(QString::fromLatin1(cmd::EditCut));
    QAction* copy = window->CommandAction(QString::fromLatin1(cmd::EditCopy));
    QAction* paste = window->CommandAction(QString::fromLatin1(cmd::EditPaste));
    ASSERT_TRUE(cut && copy && paste);
    QMenu* edit = nullptr;
    for (QAction* top : window->menuBar()->actions())
        if (top->menu() && top->menu()->actions().contains(copy))
            edit = top->menu();
    ASSERT_TRUE(edit);
    const auto enabled = [&] { return std::vector<bool>{cut->isEnabled(), copy->isEnabled(), paste->isEnabled()}; };
    // As the Edit menu shows them when it opens.
    const auto shown = [&] {
        emit edit->aboutToShow();
        return enabled();
    };
    QApplication::clipboard()->setText(QStringLiteral("on the clipboard"));

    window->ShowForm(QStringLiteral("FrmQueue"));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue);
    ASSERT_TRUE(test::WaitFor([&] { return queue->Model()->rowCount() == 3; }, 15000));
    queue->tbxQueueFilter->show();
    QLineEdit* filter = queue->edtQueueFilter;
    filter->setText(QStringLiteral("nowhere"));
    using Flags = std::vector<bool>;  // Cut, Copy, Paste
    const struct {
        const char* where;
        std::function<void()> focus;
        Flags expected;
    } cases[] = {
        {"the queue's list",
         [&] {
             queue->tvQueue->selectRow(0);
             FocusOn(queue->tvQueue);
         },
         {false, false, false}},
        {"the filter field, nothing selected",
         [&] {
             filter->deselect();
             FocusOn(filter);
         },
         {false, false, true}},
        {"the filter field, its text selected",
         [&] {
             filter->selectAll();
             FocusOn(filter);
         },
         {true, true, true}},
        {"the navigator", [&] { FocusOn(window->tvNavigator); }, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_NO_FATAL_FAILURE(c.focus());
        if (c.expected == Flags{false, false, false}) {
            EXPECT_EQ(enabled(), c.expected) << "the keys, before the menu opens";
        }
        EXPECT_EQ(shown(), c.expected);
    }
    // A selection made in the field that keeps the focus, by keys and by
    // mouse, before any menu opens.
    ASSERT_NO_FATAL_FAILURE(FocusOn(filter));
    filter->deselect();
    QTest::keyClick(filter, Qt::Key_End);
    ASSERT_EQ(enabled(), (Flags{false, false, true}));
    QTest::keyClick(filter, Qt::Key_Home, Qt::ShiftModifier);
    ASSERT_EQ(filter->selectedText(), QStringLiteral("nowhere"));
    EXPECT_EQ(enabled(), (Flags{true, true, true})) << "selected by keys";
    QTest::keyClick(filter, Qt::Key_End);
    EXPECT_EQ(enabled(), (Flags{false, false, true})) << "the selection gone";
    QTest::mouseDClick(filter, Qt::LeftButton, {}, filter->rect().center());
    ASSERT_TRUE(filter->hasSelectedText());
    EXPECT_EQ(enabled(), (Flags{true, true, true})) << "selected by mouse";
    // Where they are enabled, they act.
    ASSERT_NO_FATAL_FAILURE(FocusOn(filter));
    filter->selectAll();
    ASSERT_EQ(shown(), (Flags{true, true, true}));
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("nowhere"));
    filter->clear();
    ASSERT_EQ(shown(), (Flags{false, false, true}));
    paste->trigger();
    EXPECT_EQ(filter->text(), QStringLiteral("nowhere"));
    filter->clear();

    // The read-only viewer: Copy of a selection only.
    window->ShowForm(QStringLiteral("FrmMessages"));
    auto* viewer = window->findChild<QTextEdit*>(QStringLiteral("edtMessagePane"));
    ASSERT_TRUE(viewer);
    viewer->setPlainText(QStringLiteral("A line of text"));
    ASSERT_NO_FATAL_FAILURE(FocusOn(viewer));
    EXPECT_EQ(shown(), (Flags{false, false, false}));
    EXPECT_EQ(enabled(), (Flags{false, false, false}));
    viewer->selectAll();
    EXPECT_EQ(enabled(), (Flags{false, true, false})) << "before the menu opens";
    EXPECT_EQ(shown(), (Flags{false, true, false}));
}

// Ctrl+A and Edit > Select All select every row of the list that has the
// focus: in the message list as its own Select All does (the replies in a
// collapsed thread too, only the rows a quick filter shows), in the
// Downloaded Files list every file.
TEST_P(MainWindowKeys, SelectAllSelectsEveryRowOfTheFocusedList) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::string group = inn.NewGroup("selectall");
    const std::string tag = test::InnServer::UniqueTag();
    auto article = [&](const std::string& name, const std::string& subject, const std::string& refs) {
        const fs::path f = dir / (name + ".txt");
        std::ofstream out(f, std::ios::binary);
        out << "From: Poster <poster@example.com>\r\nNewsgroups: " << group << "\r\nSubject: " << subject
            << "\r\nMessage-ID: <" << name << "." << tag << "@x>\r\n";
        if (!refs.empty())
            out << "References: <" << refs << "." << tag << "@x>\r\n";
        out << "\r\nA line of " << name << ".\r\n";
        return f;
    };
    ASSERT_TRUE(inn.Post({article("root", "A thread", ""), article("reply1", "Re: A thread", "root"),
                          article("reply2", "Re: A thread", "root"), article("alpha", "Alpha alone", ""),
                          article("beta", "Beta alone", "")}));
    ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Selected", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
    const int files = AddWorkgroup("Files", {}, "Test INN");
    ASSERT_GT(files, 0);
    for (const std::string name : {"a", "b", "c"}) {
        const std::string ref = "'<" + name + "@files>'";
        Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID) "
             "values (" +
             ref + ", '" + name + "', 'x@y', '" + name + "', " + std::to_string(files) + ", 0, 0)");
        Exec("insert into wgattach (HeaderID, Filename, Extension, SavePath) values (" + ref + ", '" + name +
             ".txt', '.txt', '')");
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());
    QAction* editSelectAll = window->CommandAction(QString::fromLatin1(cmd::EditSelectAll));
    ASSERT_TRUE(editSelectAll);

    FrmMessages* messages = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(wg, 5, messages));
    MessageListController& list = messages->List();
    QTableView* rows = messages->tvMessages;
    auto* box = messages->findChild<QLineEdit*>(QStringLiteral("edtQuickFilter"));
    ASSERT_TRUE(box);
    // The rows the list holds as selected, by subject.
    auto selected = [&] {
        std::multiset<std::string> s;
        for (std::size_t i = 0; i < list.Rows().size(); ++i)
            if (list.Rows().Selected(i) && !list.Rows().IsDummy(i))
                s.insert(std::string(list.Rows().Subject(i)));
        return s;
    };
    const std::multiset<std::string> all = {"A thread", "Re: A thread", "Re: A thread", "Alpha alone", "Beta alone"};
    const struct {
        const char* name;
        bool expanded;
        const char* filter;
        int inView;
        std::multiset<std::string> expected;
    } cases[] = {
        {"threads collapsed", false, "", 3, all},
        {"threads expanded", true, "", 5, all},
        {"a quick filter", false, "alone", 2, {"Alpha alone", "Beta alone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool key : {true, false}) {
            SCOPED_TRACE(key ? "Ctrl+A" : "Edit > Select All");
            if (c.expanded)
                list.ExpandAllThreads();
            else
                list.CollapseAllThreads();
            box->setText(QString::fromLatin1(c.filter));
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Return);
            ASSERT_EQ(rows->model()->rowCount(), c.inView);
            // One row selected, as a click leaves it.
            int beta = -1;
            for (int r = 0; r < rows->model()->rowCount(); ++r)
                if (rows->model()->index(r, secSubject).data().toString() == QLatin1String("Beta alone"))
                    beta = r;
            ASSERT_GE(beta, 0);
            rows->setCurrentIndex(rows->model()->index(beta, secSubject));
            ASSERT_NO_FATAL_FAILURE(FocusOn(rows));
            ASSERT_TRUE(test::WaitFor([&] { return selected() == std::multiset<std::string>{"Beta alone"}; }, 5000))
                << ::testing::PrintToString(selected());
            if (key)
                QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
            else
                editSelectAll->trigger();
            EXPECT_EQ(selected(), c.expected);
            EXPECT_EQ(rows->selectionModel()->selectedRows().size(), c.inView);
        }
    }
    box->clear();
    QTest::keyClick(box, Qt::Key_Return);

    window->ShowForm(QStringLiteral("FrmDownloadedFiles"));
    FrmDownloadedFiles* downloaded = FrmDownloadedFiles::Instance();
    ASSERT_TRUE(downloaded && downloaded->isVisible());
    QTreeWidget* fileList = downloaded->List();
    ASSERT_TRUE(test::WaitFor([&] { return fileList->topLevelItemCount() == 3; }, 10000));
    for (const bool key : {true, false}) {
        SCOPED_TRACE(key ? "Downloaded Files, Ctrl+A" : "Downloaded Files, Edit > Select All");
        fileList->clearSelection();
        fileList->setCurrentItem(fileList->topLevelItem(1));
        ASSERT_NO_FATAL_FAILURE(FocusOn(fileList));
        ASSERT_EQ(fileList->selectedItems().size(), 1);
        if (key)
            QTest::keyClick(fileList, Qt::Key_A, Qt::ControlModifier);
        else
            editSelectAll->trigger();
        EXPECT_EQ(fileList->selectedItems().size(), 3);
    }
}

// "Quick PowerPurge" of the trash popup, from status panel 1 and from the
// navigator's Trash node, asks "Start PowerPurge?" first: No leaves the
// deleted message in place, Yes purges it.
TEST_P(MainWindowKeys, QuickPowerPurgeAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const int wg = AddWorkgroup("Purged", {}, "Test INN");
    ASSERT_GT(wg, 0);
    Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID, "
         "IsDeleted) values ('<deleted@x>', 'gone', 'x@y', 'gone', " +
         std::to_string(wg) + ", 0, 0, 1)");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());

    // Runs "Quick PowerPurge" of the popup that `open` pops up.
    auto quickPurge = [&](const std::function<void()>& open) {
        open();
        QWidget* popup = nullptr;
        EXPECT_TRUE(test::WaitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, 5000));
        if (!popup)
            return;
        EXPECT_EQ(popup->objectName().toStdString(), "popTrash");
        QAction* quick = popup->findChild<QAction*>(QStringLiteral("mnuPowerPurge2"));
        popup->close();
        ASSERT_TRUE(quick);
        EXPECT_EQ(quick->text(), QStringLiteral("Quick &PowerPurge"));
        ASSERT_TRUE(quick->isEnabled());
        quick->trigger();
    };
    auto asked = [&] {
        return std::count(prompter->shown.begin(), prompter->shown.end(), std::string("Start PowerPurge?"));
    };
    QWidget* panel = window->StatusPanel(1);
    ASSERT_TRUE(panel);
    QTreeWidgetItem* trash = nullptr;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return (trash = test::FindNavigatorItem(window->tvNavigator, 1, TrashNodeTag, kNavWorkgroups)) != nullptr;
        },
        10000));
    const std::vector<std::pair<const char*, std::function<void()>>> places = {
        {"status panel 1", [&] { QTest::mouseClick(panel, Qt::LeftButton); }},
        {"the navigator's Trash",
         [&] {
             window->tvNavigator->scrollToItem(trash);
             QTest::mouseClick(window->tvNavigator->viewport(), Qt::RightButton, {},
                               window->tvNavigator->visualItemRect(trash).center());
         }},
    };
    prompter->answers["Start PowerPurge?"] = kResultNo;
    for (const auto& [where, open] : places) {
        SCOPED_TRACE(where);
        const auto before = asked();
        ASSERT_NO_FATAL_FAILURE(quickPurge(open));
        EXPECT_EQ(asked(), before + 1);
        EXPECT_EQ(Count("from wgheaders where IsDeleted=1"), "1");
    }
    prompter->answers["Start PowerPurge?"] = kResultYes;
    ASSERT_NO_FATAL_FAILURE(quickPurge(places.front().second));
    EXPECT_TRUE(test::WaitFor([&] { return Count("from wgheaders where IsDeleted=1") == "0"; }, 30000)) << ErrorLog();
}

// A scoring shortcut may not take a key that already does something in the
// message list (two keys there fire neither, and the list's own keys or a
// menu's would stop working there): the dialog refuses it and stays open.
// A free key is taken, and scores the selected message from the list.
TEST_P(MainWindowKeys, AScoringShortcutTakesNoKeyInUse) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const int wg = WorkgroupWithHeaders("scoring", 2);
    ASSERT_GT(wg, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());
    FrmMessages* messages = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(wg, 2, messages));

    QAction* create = messages->findChild<QAction*>(QStringLiteral("mnuNewScoringShortcut"));
    ASSERT_TRUE(create);
    const char* const kTaken = "Shortcut already in use";
    std::vector<std::string> refused;
    bool stayedOpen = true;
    EXPECT_TRUE(test::WhileOpen<TFrmScoreMenuAdd>([&] { create->trigger(); },
                                                  [&](TFrmScoreMenuAdd& d) {
                                                      d.edtDescription->setText(QStringLiteral("Seven"));
                                                      d.edtScoreValue->setValue(7);
                                                      // The list's Normal and Hold, the menu's Start
                                                      // Queue, the list's Find Again and Queue keys.
                                                      for (const char* key : {"Ctrl+H", "F2", "F3", "Q"}) {
                                                          prompter->shown.clear();
                                                          d.edtShortcut->setKeySequence(
                                                              QKeySequence(QString::fromLatin1(key)));
                                                          d.btnOK->click();
                                                          if (prompter->shown == std::vector<std::string>{kTaken})
                                                              refused.push_back(key);
                                                          stayedOpen = stayedOpen && d.isVisible();
                                                      }
                                                      d.edtShortcut->setKeySequence(
                                                          QKeySequence(QStringLiteral("Ctrl+Shift+F9")));
                                                      d.btnOK->click();
                                                  }));
    EXPECT_EQ(refused, (std::vector<std::string>{"Ctrl+H", "F2", "F3", "Q"}));
    EXPECT_TRUE(stayedOpen);

    // The key taken works in the list.
    const MessageList& rows = messages->List().Rows();
    std::size_t row = 0;
    while (row < rows.size() && rows.IsDummy(row))
        ++row;
    ASSERT_LT(row, rows.size());
    const std::string ref(rows.MessageRef(row));
    messages->List().FocusAlone(row);
    messages->List().SelectionPass();
    ASSERT_NO_FATAL_FAILURE(FocusOn(messages->tvMessages));
    WarningLog warnings;
    QTest::keyClick(messages->tvMessages, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(
        test::WaitFor([&] { return One("select ScoreValue from wgheaders where MessageRef='" + ref + "'") == "7"; },
                      5000));
    EXPECT_FALSE(warnings.Has("Ambiguous shortcut"));
}

INSTANTIATE_TEST_SUITE_P(Engines, MainWindowKeys, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
