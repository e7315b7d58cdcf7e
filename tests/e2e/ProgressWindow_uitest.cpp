// The shared progress window of the running program (offscreen, this
// process, the program's own registrations) while a modal dialog does the
// work it shows: File > Export Data. The window is the dialog's own, so
// that it stays above the dialog and takes input while the dialog is modal.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "InProcessRoad.h"
#include "backup/ui/FrmTransfer.h"
#include "core/ui/EllipseEdit.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/FrmProgress.h"

namespace cvp {
namespace {

// Counts the mouse presses a window receives.
class PressCounter : public QObject {
public:
    int Presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            ++Presses;
        return false;
    }
};

class ProgressRoad : public test::InProcessRoad {};

TEST_P(ProgressRoad, TheExportsProgressWindowIsAboveItsModalDialogAndTakesInput) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    QAction* exportData = window->CommandAction(QStringLiteral("mnuExportData"));
    ASSERT_TRUE(exportData);
    const fs::path target = dir / "exported";
    fs::create_directories(target);

    // What the progress window is while the export runs: looked at from the
    // event processing the progress routines do.
    bool seen = false, ownedByDialog = false, dialogStillModal = false;
    int pressesTaken = -1;
    auto look = [&](FrmExport& dialog) {
        dialog.edtExportFolder->setText(QString::fromStdString(target.string()));
        dialog.rbLevel[2]->setChecked(true);
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            FrmProgress* progress = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<FrmProgress*>(w); p && p->isVisible())
                    progress = p;
            if (seen || !progress || !progress->windowHandle())
                return;
            seen = true;
            watch.stop();
            ownedByDialog = progress->windowHandle()->transientParent() == dialog.windowHandle();
            dialogStillModal = QApplication::activeModalWidget() == &dialog;
            // A click through the window system, as a user's would come.
            PressCounter counter;
            progress->windowHandle()->installEventFilter(&counter);
            const QPoint inside = progress->rect().center();
            QTest::mousePress(progress->windowHandle(), Qt::LeftButton, {}, inside);
            QTest::mouseRelease(progress->windowHandle(), Qt::LeftButton, {}, inside);
            progress->windowHandle()->removeEventFilter(&counter);
            pressesTaken = counter.Presses;
        });
        watch.start();
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        watch.stop();
    };
    const bool opened = test::WhileOpen<FrmExport>([&] { exportData->trigger(); }, look, QStringLiteral("FrmExport"));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(seen) << "no progress window during the export";
    EXPECT_TRUE(dialogStillModal);
    EXPECT_TRUE(ownedByDialog);
    EXPECT_EQ(pressesTaken, 1);
    for (const char* file : {"Settings.cvp", "Groups.cvp", "Data.cvp"})
        EXPECT_TRUE(fs::exists(target / file)) << file;
    EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgressRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
