#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "core/base/Progress.h"
#include "shell/ui/FrmProgress.h"

namespace cvp {
namespace {

TEST(ProgressWindowTest, ShowStepCancelClose) {
    QMainWindow main;
    QWidget other;
    main.show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto sink = std::make_shared<QtProgressSink>([&] { return static_cast<QWidget*>(&main); });
    SetProgressSink(sink);

    ShowProgress("Exporting...", "Please wait...", true);
    FrmProgress* w = sink->Window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->lblHeader->text(), QStringLiteral("Exporting..."));
    EXPECT_TRUE(w->btnCancel->isEnabled());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_FALSE(other.isEnabled());
    ShowProgress("Second", "ignored", false);  // one window at a time
    EXPECT_EQ(sink->Window(), w);

    // Steps within 50 ms are gathered; the window shows the latest.
    QTest::qWait(60);
    const std::string longName(80, 'x');
    EXPECT_TRUE(StepProgress("*", "/very/long/" + longName + "/end.bin", 40));
    EXPECT_TRUE(StepProgress("Step two", "*", 55));
    QTest::qWait(60);
    EXPECT_TRUE(StepProgress("*", "*", -1));
    EXPECT_EQ(w->lblHeader->text(), QStringLiteral("Step two"));
    EXPECT_EQ(w->ProgressBar1->value(), 55);
    EXPECT_EQ(w->lblMessage->text().size(), 50);
    EXPECT_TRUE(w->lblMessage->text().startsWith(QStringLiteral("...")));
    EXPECT_TRUE(w->lblMessage->text().endsWith(QStringLiteral("/end.bin")));

    w->btnCancel->click();
    EXPECT_FALSE(w->btnCancel->isEnabled());
    EXPECT_FALSE(StepProgress("*", "*", 60));

    CloseProgress();
    EXPECT_FALSE(sink->Window());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_TRUE(StepProgress("*", "*", 70));  // nothing open: true

    // A minimised main window gets no progress window.
    main.showMinimized();
    QApplication::processEvents();
    if (main.isMinimized()) {
        ShowProgress("x", "y", false);
        EXPECT_FALSE(sink->Window());
    }
    SetProgressSink(nullptr);
}

// A window opened from a timer while long work steps (an NZB handed over
// during an mbox import) runs its own Show/Close: the long work keeps its
// window, its Cancel and its texts, and the other windows stay disabled.
TEST(ProgressWindowTest, WorkNestedInAStepGivesTheWindowBack) {
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto sink = std::make_shared<QtProgressSink>([&] { return static_cast<QWidget*>(&main); });
    SetProgressSink(sink);

    ShowProgress("Importing MBox File", "Please wait...", true);
    FrmProgress* w = sink->Window();
    ASSERT_TRUE(w);
    QString innerHeader;
    bool innerCancel = true;
    QTimer::singleShot(0, [&] {
        ShowProgress("Import Message-ID (NZB) File", "Importing...", false);
        innerHeader = w->lblHeader->text();
        innerCancel = w->btnCancel->isEnabled();
        CloseProgress();
    });
    QThread::msleep(60);  // the next step processes events
    EXPECT_TRUE(StepProgress("*", "Message 12", 30));
    EXPECT_EQ(innerHeader, QStringLiteral("Import Message-ID (NZB) File"));
    EXPECT_FALSE(innerCancel);
    ASSERT_EQ(sink->Window(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(ProgressWindowOpen());
    EXPECT_EQ(w->lblHeader->text(), QStringLiteral("Importing MBox File"));
    EXPECT_EQ(w->lblMessage->text(), QStringLiteral("Message 12"));
    EXPECT_EQ(w->ProgressBar1->value(), 30);
    EXPECT_TRUE(w->btnCancel->isEnabled());
    EXPECT_FALSE(main.isEnabled());
    w->btnCancel->click();
    EXPECT_FALSE(StepProgress("*", "*", 40));

    CloseProgress();
    EXPECT_FALSE(sink->Window());
    EXPECT_TRUE(main.isEnabled());
    SetProgressSink(nullptr);
}

// Work done by a modal dialog shows its window over the dialog; a dialog
// that goes while the work runs takes the window with it, and the end of
// the work still gives the other windows back.
TEST(ProgressWindowTest, ADialogThatGoesMeanwhileLeavesNoWindowDisabled) {
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto sink = std::make_shared<QtProgressSink>([&] { return static_cast<QWidget*>(&main); });
    SetProgressSink(sink);
    auto* dialog = new QDialog(&main);
    dialog->setModal(true);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ASSERT_EQ(QApplication::activeModalWidget(), dialog);

    ShowProgress("Exporting...", "Please wait...", false);
    ASSERT_TRUE(sink->Window());
    EXPECT_FALSE(main.isEnabled());
    delete dialog;
    EXPECT_FALSE(sink->Window());
    CloseProgress();
    EXPECT_TRUE(main.isEnabled());
    SetProgressSink(nullptr);
}

TEST(ProgressWindowTest, ShortMessagesStayWhole) {
    EXPECT_EQ(ShortenProgressMessage(QString(50, QLatin1Char('a'))), QString(50, QLatin1Char('a')));
    EXPECT_EQ(ShortenProgressMessage(QString(51, QLatin1Char('a'))).size(), 50);
}

}  // namespace
}  // namespace cvp
