/*
 * Drives the task dialog with real Qt widgets and timers, first as a bare window and then through
 * the prompter's Show. Show does not return until there is an answer, so timers click or close the
 * dialog from inside its modal loop. The last test calls Show from a second thread, which works
 * only while the GUI thread keeps processing events.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <thread>

#include "core/base/UiBridge.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/TaskDialogPrompter.h"

namespace cvp {
namespace {

// No default radio is named here, so the window is expected to check the first one, 200, by
// itself.
TaskDialog Full() {
    TaskDialog d;
    d.instruction = "Disable Header Processing...";
    d.content = "First line\rSecond line";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonOK | kButtonCancel;
    d.buttons = {{100, "Check &Now"}, {101, "&Remind Me Later"}};
    d.radios = {{200, "Skip"}, {201, "Include"}};
    d.defaultButton = 101;
    d.verificationText = "Do not ask again";
    d.expandedText = "You can skip this if you know your database is okay.";
    d.expandButtonText = "More Information";
    d.collapseButtonText = "Hide";
    d.footer = "Footer text";
    d.footerIcon = TaskIcon::Information;
    return d;
}

TEST(TaskDialogWindowTest, ShowsEveryPartAndAnswersTheClickedButton) {
    TaskDialogWindow w(Full());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* content = w.findChild<QLabel*>(QStringLiteral("content"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), QStringLiteral("First line\nSecond line"));
    EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("footer")));
    // The dialog's own buttons and the common ones are found through the same lookup by result ID.
    // Yes was not asked for, so it has no button.
    for (int id : {100, 101, int(kResultOK), int(kResultCancel)})
        EXPECT_TRUE(w.ButtonFor(id)) << id;
    EXPECT_FALSE(w.ButtonFor(kResultYes));
    EXPECT_TRUE(static_cast<QPushButton*>(w.ButtonFor(101))->isDefault());
    EXPECT_TRUE(w.RadioFor(200)->isChecked());

    // Expander: collapsed at first, the captions follow the state.
    EXPECT_FALSE(w.ExpandedLabel()->isVisible());
    QTest::mouseClick(w.ExpandButton(), Qt::LeftButton);
    EXPECT_TRUE(w.ExpandedLabel()->isVisible());
    EXPECT_EQ(w.ExpandButton()->text(), QStringLiteral("Hide"));

    // The radio and the check box are set before the button is clicked, since the answer read
    // afterwards must carry all three choices.
    w.RadioFor(201)->click();
    w.VerificationBox()->setChecked(true);
    w.ButtonFor(100)->click();
    TaskAnswer a = w.Answer();
    EXPECT_EQ(a.result, 100);
    EXPECT_EQ(a.radio, 201);
    EXPECT_TRUE(a.verificationChecked);
}

TEST(TaskDialogWindowTest, EscapeGivesCancel) {
    TaskDialog d;
    d.instruction = "Clear the Error Log?";
    d.commonButtons = kButtonYes | kButtonNo;
    TaskDialogWindow w(d);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Escape answers Cancel even though only Yes and No are offered; with no radios in the dialog,
    // the answer's radio is 0.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(w.Answer().result, kResultCancel);
    EXPECT_EQ(w.Answer().radio, 0);
}

// The asking code ends a dialog on show once what it asks about has
// settled; one closed before it shows is answered at once.
TEST(QtPrompterTest, ADialogEndsWhenItsCloserIsClosed) {
    QtPrompter prompter;
    TaskDialog d;
    d.instruction = "Cancel current search?";
    d.commonButtons = kButtonYes | kButtonNo;
    d.closer = std::make_shared<TaskDialogCloser>();
    bool onShow = false;
    // Armed before Show, which blocks until the dialog ends. The 50 ms give the dialog time to
    // come up, and onShow records that it really did.
    QTimer::singleShot(50, [&] {
        onShow = QApplication::activeModalWidget() != nullptr;
        d.closer->Close(kResultNo);
    });
    // A dialog the closer left open is closed as by Escape.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // Five seconds is far beyond the closer's 50 ms, so this matters only if the closer fails; the
    // test then ends with a wrong result instead of hanging.
    rescue.start(5000);
    EXPECT_EQ(prompter.Show(d).result, kResultNo);
    EXPECT_TRUE(onShow);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Closed already: no dialog comes at all.
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* w = QApplication::activeModalWidget()) {
            shown = true;
            w->close();
        }
    });
    poll.start(5);
    EXPECT_EQ(prompter.Show(d).result, kResultNo);
    // Lets the poll timer tick a few more times, in case a dialog turns up after Show has
    // returned.
    QTest::qWait(50);
    EXPECT_FALSE(shown);
}

TEST(QtPrompterTest, AThreadWaitsForTheAnswerGivenOnTheGuiThread) {
    SetUiBridge(std::make_shared<QtUiBridge>());
    QtPrompter prompter;
    TaskAnswer answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        TaskDialog d;
        d.instruction = "From a thread";
        d.commonButtons = kButtonYes | kButtonNo;
        answer = prompter.Show(d);
        done = true;
    });
    // The dialog runs its own modal loop on the GUI thread; a timer answers it.
    bool clicked = false;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        // A tick may come before the dialog is up or after it was answered, so the type is checked
        // and the flag allows one click only.
        if (auto* w = qobject_cast<TaskDialogWindow*>(QApplication::activeModalWidget()); w && !clicked) {
            clicked = true;
            w->ButtonFor(kResultNo)->click();
        }
    });
    answerer.start(20);
    // The wait has to process events: a plain join here would block the GUI thread that must show
    // the dialog, and neither thread could go on. It gives up after 2000 rounds of about 10 ms,
    // some 20 seconds.
    for (int i = 0; i < 2000 && !done; ++i)
        QTest::qWait(10);
    worker.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(answer.result, kResultNo);

    // Post runs later on the GUI thread; Call from the GUI thread runs at once.
    int order = 0, posted = 0, called = 0;
    // Post only queues its step, so Call takes order 1 although it stands second; the posted step
    // gets 2 once events are processed.
    Ui().Post([&] { posted = ++order; });
    Ui().Call([&] { called = ++order; });
    EXPECT_EQ(called, 1);
    QApplication::processEvents();
    EXPECT_EQ(posted, 2);
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
