// The running main window's end of the single-instance hand-over, driven by
// a real later start of the program over the real local socket: a program
// locked in the tray stays locked, one that is ending takes nothing more.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ProgramProcess.h"
#include "StubShellOptions.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "shell/SingleInstance.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/HandOverServer.h"
#include "shell/ui/TrayIcon.h"

namespace cvp {
namespace {

class HandOverWindowTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        SetPrompter(prompter);
        SetUiBridge(std::make_shared<QtUiBridge>());
        settings = std::make_shared<Settings>(DefaultSettings());
        settings->MinToTray = true;
        settings->TrayPassword = "secret";
        PublishSettings(settings);
        options = test::StubShellOptions(data, std::make_shared<test::MapIni>());
        RegisterTrayUi(options.Registry);
        WriteFile(dir / "job.nzb", "<nzb/>");
    }
    void TearDown() override {
        Control().ShuttingDown = false;
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    // The program's first instance: this window, its lock and its socket.
    void Listen(FrmMain& w) {
        ASSERT_TRUE(lock.Acquire(LockFilePath(dir / "run")));
        server = std::make_unique<HandOverServer>(QString::fromStdString(HandOverSocketPath(dir / "run").string()),
                                                  [&w](const std::string& path) { return w.ReceiveNzbPath(path); });
        ASSERT_TRUE(server->Listening());
    }
    // `corvane job.nzb` started while this window runs; its exit status.
    int HandOver(std::vector<std::string> args = {}, const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env = Env();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        args.push_back((dir / "job.nzb").string());
        Process later(args, env, dir / "later.log");
        int status = -1;
        test::WaitFor([&] { return (status = later.TryWait()) != -1; }, 30000);
        return status;
    }
    static QString EventLog(FrmMain& w) { return w.NoticesPane()->edtEventLog->toPlainText(); }

    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::shared_ptr<Settings> settings;
    ShellOptions options;
    InstanceLock lock;
    std::unique_ptr<HandOverServer> server;
};

TEST_F(HandOverWindowTest, ALockedProgramStaysInTheTrayUntilUnlocked) {
    FrmMain w(options);
    w.show();
    ASSERT_TRUE(test::WaitFor([&] { return w.StartupComplete(); }));
    ASSERT_NO_FATAL_FAILURE(Listen(w));
    QStringList handed;
    QObject::connect(&w, &ShellHost::NzbFileHandedOver, &w, [&](const QString& path) { handed << path; });
    auto* tray = w.findChild<TrayController*>();
    ASSERT_TRUE(tray);

    // Into the tray as a real one takes it (there is none offscreen):
    // minimised, then hidden.
    w.showMinimized();
    tray->CoolTrayIconMinimizeToTray();
    w.hide();
    ASSERT_TRUE(w.LockedInTray());

    EXPECT_EQ(HandOver(), 0) << ReadFile(dir / "later.log");
    EXPECT_EQ(handed, QStringList{QString::fromStdString((dir / "job.nzb").string())});
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(tray->InTray());
    EXPECT_TRUE(w.LockedInTray());

    // The lock's own way back.
    tray->RunLogin = [](FrmLogin& login) {
        login.edtLogin->setText(QStringLiteral("secret"));
        login.btnOKClick();
        return login.result() == QDialog::Accepted;
    };
    tray->CoolTrayIconDblClick();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(tray->InTray());
    EXPECT_FALSE(w.LockedInTray());

    // Without a password a hand-over brings the program back the tray's
    // way: out of the tray, so that the next minimise goes there again.
    settings = std::make_shared<Settings>(*settings);
    settings->TrayPassword = "";
    PublishSettings(settings);
    w.showMinimized();
    tray->CoolTrayIconMinimizeToTray();
    w.hide();
    EXPECT_EQ(HandOver(), 0) << ReadFile(dir / "later.log");
    EXPECT_EQ(handed.size(), 2);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(tray->InTray());
}

TEST_F(HandOverWindowTest, AnEndingProgramTakesNothingAndTheLaterStartWaits) {
    FrmMain w(options);
    w.show();
    ASSERT_TRUE(test::WaitFor([&] { return w.StartupComplete(); }));
    ASSERT_NO_FATAL_FAILURE(Listen(w));
    int handed = 0;
    QObject::connect(&w, &ShellHost::NzbFileHandedOver, &w, [&] { ++handed; });

    // Past the shutdown's point of no return.
    Control().ShuttingDown = true;
    std::atomic<HandOverResult> answer{HandOverResult::NoAnswer};
    std::thread sender(
        [&] { answer = SendHandOverMessage(HandOverSocketPath(dir / "run"), (dir / "job.nzb").string()); });
    test::WaitFor([&] { return answer != HandOverResult::NoAnswer; });
    sender.join();
    EXPECT_EQ(answer, HandOverResult::Ending);
    EXPECT_EQ(handed, 0);
    EXPECT_FALSE(EventLog(w).contains(QStringLiteral("NZB file handed over")));

    // A later start keeps asking and, as this one never ends here, says so
    // (unattended: on its error output).
    EXPECT_EQ(HandOver({"-autoquitwhenidle"}, {"CVP_TEST_HANDOVER_WAIT_MS=300"}), 1) << ReadFile(dir / "later.log");
    EXPECT_NE(ReadFile(dir / "later.log").find("it is ending and has not ended yet"), std::string::npos)
        << ReadFile(dir / "later.log");
    EXPECT_EQ(handed, 0);
    Control().ShuttingDown = false;
}

// The end decided, a purge on exit processes events: an NZB handed over
// then would never be imported, so the later start is told that this one
// is ending (it waits and runs the file itself).
TEST_F(HandOverWindowTest, AProgramPurgingOnExitTakesNothing) {
    options.Args.push_back("-quitnow");
    options.Args.push_back("-purgeonexit");
    std::atomic<HandOverResult> answer{HandOverResult::NoAnswer};
    bool purged = false;
    options.Services.Maintenance.PurgePending = [] { return true; };
    options.Services.Maintenance.RunPurge = [&] {
        purged = true;
        std::thread sender(
            [&] { answer = SendHandOverMessage(HandOverSocketPath(dir / "run"), (dir / "job.nzb").string()); });
        test::WaitFor([&] { return answer != HandOverResult::NoAnswer; });
        sender.join();
    };
    int handed = 0;
    {
        FrmMain w(options);
        w.show();
        ASSERT_TRUE(test::WaitFor([&] { return w.StartupComplete(); }));
        ASSERT_NO_FATAL_FAILURE(Listen(w));
        QObject::connect(&w, &ShellHost::NzbFileHandedOver, &w, [&] { ++handed; });
        w.QuitWithoutAsking();
        ASSERT_TRUE(test::WaitFor([&] { return w.Threads().AllEnded(); }, 30000));
    }
    EXPECT_TRUE(purged);
    EXPECT_EQ(answer, HandOverResult::Ending);
    EXPECT_EQ(handed, 0);
    // The exit asked the application to quit outside its loop.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A runtime folder deeper than a socket address can name (a long TMPDIR),
// up to the byte where it stops fitting and well past it: the running
// instance still listens there, a later start still hands its file over,
// and the socket file goes with the server.
TEST(HandOverServerTest, ARuntimeFolderTooLongForASocketAddressStillTakesFiles) {
    test::TempDir dir;
    WriteFile(dir / "job.nzb", "<nzb/>");
    // A temporary folder deep already leaves out the lengths it passes.
    const std::size_t start = HandOverSocketPath(dir.Path() / "r").string().size();
    for (const std::size_t length :
         {std::size_t{105}, std::size_t{106}, std::size_t{107}, std::size_t{108}, std::size_t{220}}) {
        SCOPED_TRACE(length);
        if (length < start)
            continue;
        fs::path run = dir.Path() / std::string(length - start + 1, 'r');
        ASSERT_EQ(HandOverSocketPath(run).string().size(), length);
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        std::string received;
        {
            HandOverServer server(QString::fromStdString(HandOverSocketPath(run).string()),
                                  [&](const std::string& path) {
                                      received = path;
                                      return true;
                                  });
            ASSERT_TRUE(server.Listening());
            EXPECT_TRUE(fs::exists(HandOverSocketPath(run)));
            std::atomic<HandOverResult> answer{HandOverResult::NoAnswer};
            std::thread sender(
                [&] { answer = SendHandOverMessage(HandOverSocketPath(run), (dir / "job.nzb").string()); });
            test::WaitFor([&] { return answer != HandOverResult::NoAnswer; });
            sender.join();
            EXPECT_EQ(answer, HandOverResult::Taken);
            EXPECT_EQ(received, (dir / "job.nzb").string());
        }
        EXPECT_FALSE(fs::exists(HandOverSocketPath(run)));
    }
}

}  // namespace
}  // namespace cvp
