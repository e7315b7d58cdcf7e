#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <signal.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "AttachSaveFixture.h"
#include "FakeDesktop.h"
#include "attachments/AutoSaveThread.h"
#include "attachments/Launch.h"
#include "attachments/ui/FrmDownloadedFiles.h"
#include "attachments/ui/FrmExecAttach.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/db/SqliteConnection.h"
#include "services/ui/QtUiBridge.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

class DownloadedFilesTest : public AttachSaveTest {};

TEST_P(DownloadedFilesTest, StatusSortDeleteAndSaveAgain) {
    PublishSettings(settings);
    std::ofstream(out / "here.jpg") << "x";
    AddHeader("<a@x>", "a");
    AddHeader("<b@x>", "b");
    AddAttach("<a@x>", "here.jpg");
    AddAttach("<a@x>", "gone.png");
    AddAttach("<b@x>", "never.txt");
    Exec("update wgattach set SavePath='" + (out / "here.jpg").string() + "', SaveDate='2024-05-01 10:00:00' "
         "where FileName='here.jpg'");
    Exec("update wgattach set SavePath='" + (out / "gone.png").string() + "' where FileName='gone.png'");
    Exec("update wgattach set Extension='.JPG' where FileName='here.jpg'");
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
    view.resize(900, 300);
    view.FormShow();
    QTreeWidget* list = view.List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "gone.png");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "Moved/Deleted");
    EXPECT_EQ(list->topLevelItem(1)->text(4), "OK");
    EXPECT_EQ(list->topLevelItem(1)->text(1), ".jpg");
    EXPECT_EQ(list->topLevelItem(2)->text(4), "Not Saved");
    // A text wider than its column is whole in the hint.
    for (int column : {0, 2, 5})
        EXPECT_EQ(list->topLevelItem(1)->toolTip(column), list->topLevelItem(1)->text(column)) << column;
    EXPECT_EQ(list->topLevelItem(1)->toolTip(2).toStdString(), (out / "here.jpg").string());
    // Enabling follows the status of the current row.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(view.actLaunch->isEnabled());
    EXPECT_FALSE(view.actSave->isEnabled());
    list->setCurrentItem(list->topLevelItem(2));
    EXPECT_FALSE(view.actLaunch->isEnabled());
    EXPECT_TRUE(view.actSave->isEnabled());
    EXPECT_FALSE(view.actExplore->isEnabled());
    view.grab().save(QString::fromStdString((dir.Path() / "dlfiles.png").string()));
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        view.grab().save(QString::fromLocal8Bit(shots) + "/downloaded_files.png");

    view.HeaderColumnClick(0);  // same column: descending
    EXPECT_EQ(list->topLevelItem(0)->text(0), "never.txt");
    view.HeaderColumnClick(4);  // not sortable
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Selected column is not a valid sort column");

    // Save again: one attachqueue row per selected row, AutoSaveEvent set.
    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    Control().AutoSaveEvent.Reset();
    view.SaveAgain("", 1);
    EXPECT_EQ(Count("attachqueue", "HeaderID='<b@x>' and Priority=1 and QueueID=0"), 1);
    EXPECT_TRUE(Control().AutoSaveEvent.IsSet());

    // Delete saved attachments: only the file that is there, only regular files.
    list->clearSelection();
    for (int i = 0; i < 3; ++i)
        list->topLevelItem(i)->setSelected(true);
    view.DeleteSelected(201);
    EXPECT_FALSE(fs::exists(out / "here.jpg"));
    EXPECT_EQ(Count("wgattach"), 3);
    // Delete messages: the rows go, and with them the messages.
    view.DeleteSelected(200);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(Count("wgheaders"), 0);
    SetPrompter(nullptr);
}

// A SavePath is data from the database: a file outside every save folder,
// or a link, is never deleted; a file under a save folder is.
TEST_P(DownloadedFilesTest, DeleteKeepsFilesOutsideTheSaveFolders) {
    PublishSettings(settings);
    const fs::path elsewhere = dir.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "victim.txt") << "keep";
    std::ofstream(out / "mine.jpg") << "x";
    fs::create_symlink(out / "mine.jpg", out / "link.jpg");
    fs::create_directory_symlink(elsewhere, out / "escape");
    struct Case {
        std::string file;
        fs::path path;
        bool deleted;
    } cases[] = {{"victim.txt", elsewhere / "victim.txt", false},
                 {"dots.txt", out / ".." / "elsewhere" / "victim.txt", false},
                 {"escape.txt", out / "escape" / "victim.txt", false},
                 {"link.jpg", out / "link.jpg", false},
                 {"mine.jpg", out / "mine.jpg", true}};
    AddHeader("<a@x>", "a");
    for (const Case& c : cases) {
        AddAttach("<a@x>", c.file);
        Exec("update wgattach set SavePath='" + c.path.string() + "' where FileName='" + c.file + "'");
    }
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
    view.FormShow();
    QTreeWidget* list = view.List();
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(true);
    view.DeleteSelected(201);
    EXPECT_TRUE(fs::exists(elsewhere / "victim.txt"));
    EXPECT_TRUE(fs::is_symlink(out / "link.jpg"));
    EXPECT_FALSE(fs::exists(out / "mine.jpg"));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const std::string name = list->topLevelItem(i)->text(0).toStdString();
        const bool deleted = name == "mine.jpg" || name == "link.jpg";  // the link's target went with mine.jpg
        if (name == "mine.jpg") {
            EXPECT_EQ(list->topLevelItem(i)->text(4), "Moved/Deleted");
        } else if (!deleted) {
            EXPECT_EQ(list->topLevelItem(i)->text(4), "OK") << name;
        }
    }
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown.back().instruction, "Some attachments could not be deleted...");
    SetPrompter(nullptr);
}

// Another connection holds the message table while the user deletes from
// the view (a header import does so): the command is reported and undone,
// the view shows the database again and the program goes on.
TEST_P(DownloadedFilesTest, ADeleteOnABusyDatabaseIsReportedAndTheListReloaded) {
    PublishSettings(settings);
    AddHeader("<a@x>", "a");
    AddHeader("<b@x>", "b");
    AddAttach("<a@x>", "a.jpg");
    AddAttach("<b@x>", "b.jpg");
    std::unique_ptr<Connection> gui, holder = db->Open("holder");
    if (GetParam() == Engine::MySQL) {
        gui = db->Open("busygui");
        gui->ExecRaw("SET SESSION lock_wait_timeout=1");
        holder->ExecRaw("LOCK TABLES wgheaders READ");
    } else {
        SqliteOptions o;
        o.busyTimeoutMs = 20;
        gui = std::make_unique<SqliteConnection>("busygui", db->File(), o);
        gui->Connect();
        holder->ExecRaw("BEGIN EXCLUSIVE");
    }
    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->answers.push_back({kResultOK, 200, false});  // "&Messages Only"
    SetPrompter(prompter);
    FrmDownloadedFiles view([&gui] { return gui.get(); }, nullptr);
    view.FormShow();
    QTreeWidget* list = view.List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i)
        list->topLevelItem(i)->setSelected(true);
    errors.clear();
    view.actDelete->trigger();  // the exception left the slot before: the end of the program
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[1].instruction, "The command could not be completed");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("DeleteClick"), std::string::npos) << errors[0];
    EXPECT_FALSE(ProgressWindowOpen());
    holder->ExecRaw(GetParam() == Engine::MySQL ? "UNLOCK TABLES" : "ROLLBACK");
    EXPECT_EQ(list->topLevelItemCount(), 2);  // reloaded: nothing was deleted
    EXPECT_EQ(Count("wgheaders"), 2);
    SetPrompter(nullptr);
}

// The view's launch and the message list's launch ask by one rule: a type
// marked "Always launch" still asks when the saved file is executable,
// and then offers no "Always launch".
TEST_P(DownloadedFilesTest, LaunchAsksByTheListsRule) {
    PublishSettings(settings);
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    // A harmless program for the launches that go ahead.
    Exec("insert into attachexec (Extension, Executable, FileType) values ('.JPG', '/bin/true', 'Picture')");
    Exec("insert into settings (SettingName, SettingValue) values ('EXEC.JPG', 'Yes')");
    struct Case {
        const char* file;
        bool executable;
        bool asks;
    } cases[] = {{"plain.jpg", false, false}, {"runs.jpg", true, true}, {"unmarked.png", false, true}};
    AddHeader("<a@x>", "a");
    for (const Case& c : cases) {
        std::ofstream(out / c.file) << "x";
        if (c.executable)
            fs::permissions(out / c.file, fs::perms::owner_exec, fs::perm_options::add);
        AddAttach("<a@x>", c.file);
        Exec("update wgattach set SavePath='" + (out / c.file).string() + "' where FileName='" + c.file + "'");
    }
    FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
    view.FormShow();
    QTreeWidget* list = view.List();
    for (const Case& c : cases) {
        for (const char* launcher : {"Downloaded Files", "message list"}) {
            SCOPED_TRACE(std::string(c.file) + " from the " + launcher);
            bool asked = false, always = true;
            // Answers the question when it comes; stopped after the launch,
            // whether it came or not.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                if (auto* d = qobject_cast<FrmExecAttach*>(QApplication::activeModalWidget())) {
                    answer.stop();
                    asked = true;
                    always = d->chkAlways->isEnabled();
                    d->reject();
                }
            });
            answer.start(10);
            if (std::string(launcher) == "message list") {
                LaunchAttachment(*conn, *settings, c.file, "<a@x>", 1, true);
            } else {
                const auto found = list->findItems(QString::fromLatin1(c.file), Qt::MatchExactly, 0);
                ASSERT_EQ(found.size(), 1);
                list->setCurrentItem(found.front());
                view.actLaunch->trigger();
            }
            answer.stop();
            EXPECT_EQ(asked, c.asks);
            if (c.executable) {
                EXPECT_FALSE(always);
            }
        }
    }
    EXPECT_TRUE(prompter->shown.empty()) << prompter->shown.front().instruction;
    SetPrompter(nullptr);
}

// A type that nothing opens. Launched without asking, it says so instead of
// starting nothing. Asked about, "Open with:" takes a program: Launch with
// the box empty says so and leaves the question open; the program typed
// opens the file, and with "Always launch" it becomes the type's program.
TEST_P(DownloadedFilesTest, ATypeThatNothingOpensIsSaidAndTheQuestionTakesAProgram) {
    PublishSettings(settings);
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    // No desktop association anywhere, and the desktop's opener finds none.
    const FakeDesktop desktop(out.parent_path() / "no-xdg");
    // The program typed: it notes its process id, then the file it was given.
    const fs::path record = out.parent_path() / "opened.txt";
    const fs::path pids = out.parent_path() / "opener-pids.txt";
    const fs::path opener = out.parent_path() / "opener";
    std::ofstream(opener) << "#!/bin/sh\necho $$ >> '" << pids.string() << "'\necho \"$1\" >> '" << record.string()
                          << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    // The file names noted once `starts` openers have noted theirs and ended:
    // the launch returns when the opener has started, not when it is done,
    // and none may outlive the test's folder.
    const auto lines = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    const auto opened = [&](std::size_t starts) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string text;
        for (;;) {
            text = ReadAll(record);  // nothing yet while no opener has written
            std::istringstream started(ReadAll(pids));
            std::size_t ended = 0;
            for (pid_t pid; started >> pid;)
                ended += kill(pid, 0) != 0 && errno == ESRCH;
            if ((lines(text) >= starts && ended >= starts) || std::chrono::steady_clock::now() > deadline)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    std::size_t launched = 0;
    struct AtExit {
        std::function<void()> run;
        ~AtExit() { run(); }
    } waitForOpeners{[&] { opened(launched); }};
    AddHeader("<a@x>", "a");
    std::ofstream(out / "odd.zzq") << "x";
    AddAttach("<a@x>", "odd.zzq");
    Exec("update wgattach set SavePath='" + (out / "odd.zzq").string() + "' where FileName='odd.zzq'");
    FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
    view.FormShow();
    const auto found = view.List()->findItems(QStringLiteral("odd.zzq"), Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    view.List()->setCurrentItem(found.front());

    // Marked "Always launch": no question, and nothing to start it with.
    Exec("insert into settings (SettingName, SettingValue) values ('EXEC.ZZQ', 'Yes')");
    view.actLaunch->trigger();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Unable to launch attachment...");
    EXPECT_NE(prompter->shown[0].content.find("No program is set to open .ZZQ files, so odd.zzq was not opened."),
              std::string::npos)
        << prompter->shown[0].content;
    Exec("delete from settings where SettingName='EXEC.ZZQ'");

    // Asked: Launch with nothing to open it with, then with a program typed.
    bool editable = false, keptOpen = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<FrmExecAttach*>(QApplication::activeModalWidget());
        if (!d)
            return;
        answer.stop();
        editable = !d->edtOpenWith->isReadOnly() && d->edtOpenWith->focusPolicy() != Qt::NoFocus &&
                   d->edtOpenWith->text().isEmpty();
        d->btnLaunch->click();
        keptOpen = d->isVisible() && d->result() != QDialog::Accepted;
        d->edtOpenWith->setText(QString::fromStdString(opener.string()));
        d->chkAlways->setChecked(true);
        d->btnLaunch->click();
    });
    answer.start(10);
    view.actLaunch->trigger();
    answer.stop();
    launched = 1;
    EXPECT_TRUE(editable);
    EXPECT_TRUE(keptOpen);
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[1].instruction, "Unable to launch attachment...");
    EXPECT_NE(prompter->shown[1].content.find("Open with:"), std::string::npos) << prompter->shown[1].content;
    EXPECT_EQ(opened(1), (out / "odd.zzq").string() + "\n");
    // The program typed is the type's own now, launched without asking.
    EXPECT_EQ(Count("attachexec", "Extension='.ZZQ' and Executable='" + opener.string() + "'"), 1);
    EXPECT_EQ(Count("settings", "SettingName='EXEC.ZZQ' and SettingValue='Yes'"), 1);
    view.actLaunch->trigger();
    launched = 2;
    EXPECT_EQ(opened(2), (out / "odd.zzq").string() + "\n" + (out / "odd.zzq").string() + "\n");
    EXPECT_EQ(prompter->shown.size(), 2u);
    SetPrompter(nullptr);
}

// A text reader that runs in a terminal (Terminal=true, as vim's entry)
// starts in the desktop's terminal: $TERMINAL's, else x-terminal-emulator.
// With neither, the desktop's opener decides; when it opens nothing the
// user is told that the program needs a terminal, and the reader never
// runs without one.
TEST_P(DownloadedFilesTest, ATerminalProgramStartsInTheDesktopsTerminalOrIsPassedOver) {
    PublishSettings(settings);
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    FakeDesktop desktop(dir.Path() / "desktop");
    const fs::path record = dir.Path() / "started.txt";
    // Each program notes its name and arguments.
    const auto program = [&](const fs::path& path) {
        std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << record.string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
    };
    const fs::path reader = dir.Path() / "reader";
    program(reader);
    program(desktop.Bin() / "x-terminal-emulator");
    program(dir.Path() / "myterm");
    desktop.AddType("text/plain", ".txt", "Plain text document");
    desktop.AddApplication("reader.desktop", reader.string() + " %F", true);
    desktop.SetDefaults("text/plain=reader.desktop;\n");
    // The programs the fake desktop's own need; no terminal among them.
    const fs::path tools = dir.Path() / "tools";
    fs::create_directories(tools);
    for (const char* tool : {"basename", "cat"})
        for (const char* folder : {"/usr/bin/", "/bin/"})
            if (fs::exists(std::string(folder) + tool) && !fs::exists(tools / tool))
                fs::create_symlink(std::string(folder) + tool, tools / tool);
    const std::string path = std::getenv("PATH");
    const char* terminalBefore = std::getenv("TERMINAL");
    const std::optional<std::string> savedTerminal =
        terminalBefore ? std::optional<std::string>(terminalBefore) : std::nullopt;

    AddHeader("<t@x>", "t");
    std::ofstream(out / "notes.txt") << "x";
    AddAttach("<t@x>", "notes.txt");
    Exec("update wgattach set SavePath='" + (out / "notes.txt").string() + "' where FileName='notes.txt'");
    Exec("insert into settings (SettingName, SettingValue) values ('" + ExecSettingName("notes.txt") + "', 'Yes')");
    FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
    view.FormShow();
    const auto found = view.List()->findItems(QString::fromLatin1("notes.txt"), Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    view.List()->setCurrentItem(found.front());
    const std::string file = (out / "notes.txt").string();

    struct Case {
        const char* name;
        std::optional<std::string> terminal;  // $TERMINAL
        bool systemTerminal;                  // x-terminal-emulator on PATH
        bool openerOpens;
        const char* started;  // the line the started program notes, "" none
        const char* said;     // in the message shown, "" none
    } cases[] = {
        {"x-terminal-emulator", std::nullopt, true, false, "x-terminal-emulator -e ", ""},
        {"$TERMINAL", (dir.Path() / "myterm").string(), true, false, "myterm -e ", ""},
        {"no terminal, the opener opens it", std::nullopt, false, true, "", ""},
        {"no terminal, nor the opener", std::nullopt, false, false, "",
         "reader.desktop runs in a terminal, and no terminal program was found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record);
        if (c.terminal)
            setenv("TERMINAL", c.terminal->c_str(), 1);
        else
            unsetenv("TERMINAL");
        setenv("PATH",
               (c.systemTerminal ? desktop.Bin().string() + ":" + path : desktop.Bin().string() + ":" + tools.string())
                   .c_str(),
               1);
        if (!c.systemTerminal)
            fs::rename(desktop.Bin() / "x-terminal-emulator", dir.Path() / "x-terminal-emulator");
        desktop.OpenerOpens(c.openerOpens);
        const std::size_t handed = desktop.OpenerCalls().size();
        prompter->shown.clear();
        errors.clear();
        view.actLaunch->trigger();
        if (*c.started) {
            std::string text = ReadAll(record);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (text.empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                text = ReadAll(record);
            }
            EXPECT_EQ(text, c.started + reader.string() + " " + file + "\n");
            EXPECT_EQ(desktop.OpenerCalls().size(), handed);
        } else {
            ASSERT_EQ(desktop.OpenerCalls().size(), handed + 1);
            EXPECT_EQ(desktop.OpenerCalls().back(), "gio open " + file);
            EXPECT_FALSE(fs::exists(record)) << ReadAll(record);
        }
        if (*c.said) {
            ASSERT_EQ(prompter->shown.size(), 1u);
            EXPECT_EQ(prompter->shown[0].instruction.rfind("Launch attachment failed", 0), 0u);
            EXPECT_NE(prompter->shown[0].content.find(c.said), std::string::npos) << prompter->shown[0].content;
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.said), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(prompter->shown.empty()) << prompter->shown.front().content;
            EXPECT_TRUE(errors.empty()) << errors.front();
        }
        if (!c.systemTerminal)
            fs::rename(dir.Path() / "x-terminal-emulator", desktop.Bin() / "x-terminal-emulator");
    }
    setenv("PATH", path.c_str(), 1);
    if (savedTerminal)
        setenv("TERMINAL", savedTerminal->c_str(), 1);
    else
        unsetenv("TERMINAL");
}

// What opens a saved file, from the view and from the message list's launch
// alike: the program of the nearest type the file's type is a kind of (a
// .nfo file opens as text), else the desktop's opener; "No program is
// set" only when the opener finds nothing either. A program that does not
// start is named with the reason, in the message and in the Error Log.
TEST_P(DownloadedFilesTest, LaunchOpensWhatTheDesktopOpensAndNamesAProgramThatDoesNotStart) {
    PublishSettings(settings);
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    FakeDesktop desktop(dir.Path() / "desktop");
    // The text reader notes each file it is given.
    const fs::path record = dir.Path() / "reader.txt";
    const fs::path reader = dir.Path() / "reader";
    std::ofstream(reader) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(reader, fs::perms::owner_all);
    desktop.AddType("text/x-nfo", ".nfo", "NFO document");
    desktop.AddSubclass("text/x-nfo", "text/x-readme");
    desktop.AddSubclass("text/x-readme", "text/plain");
    desktop.AddType("text/plain", ".txt", "Plain text document");
    desktop.AddApplication("reader.desktop", reader.string() + " %f");
    desktop.SetDefaults("text/plain=reader.desktop;\n");
    Exec("insert into attachexec (Extension, Executable, FileType) values ('.QQQ', 'nosuchviewer %1', 'Odd')");
    struct Case {
        const char* file;
        bool openerOpens;
        bool read;            // the text reader got the file
        bool handedToOpener;  // the desktop's opener got it
        const char* said;     // in the message shown, "" none
    } cases[] = {
        {"readme.nfo", false, true, false, ""},
        {"odd.zzq", true, false, true, ""},
        {"odd.zzq", false, false, true, "No program is set to open .ZZQ files, so odd.zzq was not opened."},
        {"pic.qqq", true, false, false, "nosuchviewer: not found"},
    };
    AddHeader("<a@x>", "a");
    for (const char* file : {"readme.nfo", "odd.zzq", "pic.qqq"}) {
        std::ofstream(out / file) << "x";
        AddAttach("<a@x>", file);
        Exec("update wgattach set SavePath='" + (out / file).string() + "' where FileName='" + file + "'");
        Exec(std::string("insert into settings (SettingName, SettingValue) values ('") + ExecSettingName(file) +
             "', 'Yes')");
    }
    FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
    view.FormShow();
    std::size_t reads = 0;
    for (const Case& c : cases) {
        for (const char* launcher : {"Downloaded Files", "message list"}) {
            SCOPED_TRACE(std::string(c.file) + " from the " + launcher);
            desktop.OpenerOpens(c.openerOpens);
            const std::size_t handed = desktop.OpenerCalls().size();
            prompter->shown.clear();
            errors.clear();
            if (std::string(launcher) == "message list") {
                LaunchAttachment(*conn, *settings, c.file, "<a@x>", 1, true);
            } else {
                const auto found = view.List()->findItems(QString::fromLatin1(c.file), Qt::MatchExactly, 0);
                ASSERT_EQ(found.size(), 1);
                view.List()->setCurrentItem(found.front());
                view.actLaunch->trigger();
            }
            if (c.read) {
                ++reads;
                // The reader runs on its own: its line comes when it has run.
                std::string text = ReadAll(record);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < reads &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    text = ReadAll(record);
                }
                EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), (out / c.file).string() + "\n");
            }
            const std::vector<std::string> calls = desktop.OpenerCalls();
            if (c.handedToOpener) {
                ASSERT_EQ(calls.size(), handed + 1);
                EXPECT_EQ(calls.back(), "gio open " + (out / c.file).string());
            } else {
                EXPECT_EQ(calls.size(), handed);
            }
            if (std::string(c.said).empty()) {
                EXPECT_TRUE(prompter->shown.empty()) << prompter->shown.front().content;
            } else {
                ASSERT_EQ(prompter->shown.size(), 1u);
                EXPECT_NE(prompter->shown[0].content.find(c.said), std::string::npos) << prompter->shown[0].content;
            }
            if (std::string(c.file) == "pic.qqq") {
                EXPECT_EQ(prompter->shown[0].instruction.rfind("Launch attachment failed", 0), 0u);
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_NE(errors[0].find("nosuchviewer: not found"), std::string::npos) << errors[0];
            } else {
                EXPECT_TRUE(errors.empty()) << errors.front();
            }
        }
    }

    // Asked: with "Open with:" empty the question hands the file to the
    // desktop's opener and closes when it takes the file; a program typed
    // that does not start is named.
    Exec("delete from settings where SettingName='EXEC.ZZQ'");
    desktop.OpenerOpens(true);
    const std::size_t handed = desktop.OpenerCalls().size();
    prompter->shown.clear();
    // Runs `act`, answering the question it asks with `answer`.
    const auto whileAsked = [](const std::function<void()>& act, const std::function<void(FrmExecAttach&)>& answer) {
        bool asked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<FrmExecAttach*>(QApplication::activeModalWidget()); d && !asked) {
                asked = true;
                poll.stop();
                answer(*d);
            }
        });
        poll.start(10);
        act();
        poll.stop();
        return asked;
    };
    bool closed = false;
    EXPECT_TRUE(whileAsked(
        [&] {
            view.List()->setCurrentItem(view.List()->findItems(QStringLiteral("odd.zzq"), Qt::MatchExactly, 0).front());
            view.actLaunch->trigger();
        },
        [&](FrmExecAttach& d) {
            d.btnLaunch->click();
            closed = d.result() == QDialog::Accepted;
        }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(desktop.OpenerCalls().size(), handed + 1);
    EXPECT_TRUE(prompter->shown.empty());
    errors.clear();
    EXPECT_TRUE(whileAsked([&] { view.actLaunch->trigger(); },
                           [&](FrmExecAttach& d) {
                               d.edtOpenWith->setText(QStringLiteral("nosuchviewer"));
                               d.btnLaunch->click();
                           }));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_NE(prompter->shown[0].content.find("nosuchviewer: not found"), std::string::npos)
        << prompter->shown[0].content;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nosuchviewer: not found"), std::string::npos) << errors[0];
    EXPECT_EQ(desktop.OpenerCalls().size(), handed + 1);
    SetPrompter(nullptr);
}

// The attachment thread reaches the view through the sink the view sets while
// it exists.
TEST_P(DownloadedFilesTest, ASaveShowsInTheOpenViewOnly) {
    PublishSettings(settings);
    AddHeader("<a@x>", "a");
    AddAttach("<a@x>", "never.txt");
    const std::string saved = (out / "never.txt").string();
    {
        FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
        view.FormShow();
        QTreeWidget* list = view.List();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(4), "Not Saved");
        ShowDownloadedRow("<a@x>", saved);
        EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), saved);
        EXPECT_EQ(list->topLevelItem(0)->text(4), "OK");
    }
    // No view: nothing to show, and nothing left that points at the old one.
    ShowDownloadedRow("<a@x>", saved);
}

// A file that the attachment thread saves while the view is on screen is
// listed at once, also when its message came after the list was read.
TEST_P(DownloadedFilesTest, AFileSavedWhileTheViewIsOnScreenIsListed) {
    PublishSettings(settings);
    SetUiBridge(std::make_shared<QtUiBridge>());
    AddHeader("<old@x>", "old");
    AddAttach("<old@x>", "old.txt");
    const std::string data = "saved while the view is open";
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx",
                  crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    AddHeader("<new@x>", "new");
    AddPart("<new@x>", 1, "<new@x>",
            "Subject: s\r\n\r\n=ybegin line=128 size=" + std::to_string(data.size()) + " name=new.txt\r\n" +
                YencEncode(data) + "=yend size=" + std::to_string(data.size()) + " crc32=" + crc + "\r\n",
            Storage::NewNames);
    FrmDownloadedFiles view([this] { return conn.get(); }, nullptr);
    view.resize(900, 300);
    view.show();
    ASSERT_EQ(view.List()->topLevelItemCount(), 1);
    // The message is made whole (its attachment recorded) after the list was read.
    AddAttach("<new@x>", "new.txt");
    // The save as the program wires it: the thread tells the view's sink.
    AutoSaveHooks hooks = Hooks();
    hooks.UpdateDownloadedRow = ShowDownloadedRow;
    TAutoSaveThread thread(*threadConn, control, hooks);
    thread.Start();
    AddJob("<new@x>");
    control.AutoSaveEvent.Set();
    QTreeWidgetItem* row = nullptr;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !row && std::chrono::steady_clock::now() < end;) {
        QTest::qWait(10);
        const auto found = view.List()->findItems(QStringLiteral("new.txt"), Qt::MatchExactly, 0);
        if (!found.isEmpty() && found.front()->text(4) == QLatin1String("OK"))
            row = found.front();
    }
    control.TerminateThreads = true;
    thread.Terminate();
    thread.Join();
    ASSERT_TRUE(row) << view.List()->topLevelItemCount() << " rows; saved: " << Count("wgattach", "SavePath<>''")
                     << "; jobs: " << Count("attachqueue") << ::testing::PrintToString(errors)
                     << ::testing::PrintToString(events);
    EXPECT_EQ(row->text(2).toStdString(), (out / "new.txt").string());
    EXPECT_EQ(view.List()->topLevelItemCount(), 2);
    EXPECT_EQ(ReadAll(out / "new.txt"), data);
    EXPECT_TRUE(errors.empty()) << errors.front();
    SetUiBridge(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, DownloadedFilesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp::test
