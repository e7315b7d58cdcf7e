// The Error Log and Event Log panes: printing their lines through the
// print-target dialog, and the navigator's "&Clear Error Log" question.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstring>

#include "StubShellOptions.h"
#include "UiTestSupport.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "services/ui/QtUiBridge.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmMain.h"
#include "support/PrintDialogDriver.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::MapIni;
using test::TempDir;
using test::WaitFor;

// A program exit of an earlier test may still be pending in the
// application, which would end the print dialog's loop at once: one turn of
// the loop clears it.
void ClearPendingExit() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

std::string PdfText(const fs::path& pdf) { return test::RunCommand("pdftotext -layout '" + pdf.string() + "' -"); }

// "&Print" (Error Log) and "Print" (Event Log), Ctrl+P in their pane: the
// print-target dialog, then every line of the pane on the chosen target.
TEST(LogPanesTest, BothPanesPrintTheirLinesThroughThePrintDialog) {
    ClearPendingExit();
    TempDir dir;
    ShellLogs logs(dir.Path(), nullptr, [] { return 46000.5; });
    logs.LogError("Queue", "Refreshing Queue", "Unable to read QUEUE - possible corruption detected", "disk I/O error");
    logs.LogError("Parser", "Import", "Second block", "n/a");
    logs.LogEvent("Corvane Pro started", "Version 3.0.7");
    MapIni ini;
    FrmErrorLog errors(logs, &ini);
    FrmNotices notices(logs, ini);

    struct Pane {
        QWidget* widget;
        QAction* action;
        const char* caption;
        const char* file;
        std::vector<std::string> expected;
    };
    const Pane panes[] = {
        {&errors,
         errors.TBXItem2,
         "&Print",
         "errors.pdf",
         {"Module: Queue", "Source: Refreshing Queue", "Unable to read QUEUE - possible corruption detected",
          " Error:disk I/O error", "Module: Parser"}},
        {&notices, notices.mnuPrint, "Print", "events.pdf", {"Corvane Pro started", "Version 3.0.7"}},
    };
    for (const Pane& p : panes) {
        SCOPED_TRACE(p.file);
        ASSERT_TRUE(p.action);
        EXPECT_EQ(p.action->text(), QString::fromLatin1(p.caption));
        EXPECT_EQ(p.action->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
        EXPECT_EQ(p.action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        EXPECT_TRUE(p.widget->actions().contains(p.action));  // the key works inside the pane
        const fs::path pdf = dir / p.file;
        {
            test::PrintDialogDriver driver(QString::fromStdString(pdf.string()), QStringLiteral("Letter"));
            p.action->trigger();
            EXPECT_EQ(driver.Shown(), 1);
        }
        ASSERT_TRUE(fs::exists(pdf));
        const std::string text = PdfText(pdf);
        for (const std::string& line : p.expected)
            EXPECT_NE(text.find(line.substr(line.find_first_not_of(' '))), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(errors.TBXItem2->toolTip(), QStringLiteral("Print Log"));
    // The report's margins, on the page of the chosen paper.
    const std::string info = test::RunCommand("pdfinfo '" + (dir / "errors.pdf").string() + "'");
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;  // US Letter
    // The first word starts at the 12.7 mm (36 pt) margins.
    const std::string boxes = test::RunCommand("pdftotext -bbox '" + (dir / "errors.pdf").string() + "' -");
    const auto at = [&](const char* attribute) {
        const std::size_t p = boxes.find(std::string(attribute) + "=\"", boxes.find("<word"));
        return p == std::string::npos ? -1.0 : std::stod(boxes.substr(p + std::strlen(attribute) + 2));
    };
    EXPECT_NEAR(at("xMin"), 36.0, 2.0) << boxes.substr(0, 600);
    EXPECT_NEAR(at("yMin"), 36.0, 4.0) << boxes.substr(0, 600);
}

// The navigator's "&Clear Error Log": a question with two choices, marking
// the errors as viewed (the default) or clearing them; OK makes them seen
// either way, Cancel changes nothing. The pane's own Clear keeps its yes/no.
TEST(LogPanesTest, ClearErrorLogFromTheNavigatorMarksViewedOrClears) {
    TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    ShellOptions o = test::StubShellOptions(dir / "data", std::make_shared<MapIni>());
    {
        FrmMain w(o);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
        QMenu* popup = w.Popup(QStringLiteral("popErrorLog"));
        ASSERT_TRUE(popup);
        QAction* clear = popup->findChild<QAction*>(QStringLiteral("mnuClearErrorLog"));
        ASSERT_TRUE(clear);
        EXPECT_EQ(clear->text(), QStringLiteral("&Clear Error Log"));
        const auto lines = [&] { return w.Logs()->ErrorLines().size(); };

        w.LogError("Queue", "S", "first", "n/a");
        ASSERT_EQ(lines(), 7u);
        prompter->shown.clear();
        prompter->answers = {{kResultCancel, 201, false}};
        clear->trigger();
        ASSERT_EQ(prompter->shown.size(), 1u);
        const TaskDialog& d = prompter->shown[0];
        EXPECT_EQ(d.instruction, "Clear Error Log");
        EXPECT_EQ(d.content, "");
        EXPECT_EQ(d.title, "Corvane Pro");
        ASSERT_EQ(d.radios.size(), 2u);
        EXPECT_EQ(d.radios[0].caption, "Mark errors as \"Viewed\"");
        EXPECT_EQ(d.radios[1].caption, "Clear all errors");
        EXPECT_EQ(d.defaultRadio, d.radios[0].id);
        EXPECT_EQ(d.commonButtons, kButtonOK | kButtonCancel);
        EXPECT_FALSE(w.Logs()->ErrorsSeen);  // Cancel: nothing
        EXPECT_EQ(lines(), 7u);

        const struct {
            int radio;
            std::size_t linesAfter;
        } cases[] = {{d.radios[0].id, 7u}, {d.radios[1].id, 0u}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.radio);
            if (lines() == 0)
                w.LogError("Queue", "S", "again", "n/a");
            ASSERT_FALSE(w.Logs()->ErrorsSeen);
            prompter->answers = {{kResultOK, c.radio, false}};
            clear->trigger();
            EXPECT_TRUE(w.Logs()->ErrorsSeen);
            EXPECT_EQ(lines(), c.linesAfter);
            EXPECT_EQ(static_cast<std::size_t>(w.ErrorLogPane()->edtErrorLog->document()->blockCount()),
                      std::max<std::size_t>(c.linesAfter, 1));
            w.LogError("Queue", "S", "next", "n/a");
        }
    }
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

// Save, Refresh and Clear of both panes: each works on its own log's lines,
// its own file and its own words.
TEST(LogPanesTest, EachPaneSavesRefreshesAndClearsItsOwnLines) {
    TempDir dir;
    ShellLogs logs(dir.Path(), nullptr, [] { return 46000.5; });
    logs.LogError("Queue", "Refreshing Queue", "Unable to read QUEUE", "disk I/O error");
    logs.LogEvent("Corvane Pro started", "Version 3.0.7");
    MapIni ini;
    FrmErrorLog errors(logs, &ini);
    FrmNotices notices(logs, ini);
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);

    struct Pane {
        LogPane* pane;
        QPlainTextEdit* memo;
        const std::vector<std::string>& (ShellLogs::*lines)() const;
        std::function<void()> add;
        const char* prefix;  // "<prefix>yyyymd.log" of today
        const char* saved;
        const char* savedContent;
        const char* clear;
    };
    const Pane panes[] = {
        {&errors, errors.edtErrorLog, &ShellLogs::ErrorLines, [&] { logs.LogError("Parser", "Import", "More", "n/a"); },
         "Error", "Error Log has been saved to file", "The contents of the Error Log have been saved  to: \r\r",
         "Clear the Error Log?"},
        {&notices, notices.edtEventLog, &ShellLogs::EventLines, [&] { logs.LogEvent("Later", "n/a"); }, "Events",
         "Event log has been saved", "Events saved to ", "Clear the event log?"},
    };
    for (const Pane& p : panes) {
        SCOPED_TRACE(p.prefix);
        const auto lines = [&] { return (logs.*p.lines)(); };
        const auto shown = [&] { return p.memo->toPlainText().toStdString(); };
        const auto joined = [&](const char* end) {
            std::string all;
            for (const std::string& l : lines())
                all += l + end;
            return all;
        };
        EXPECT_EQ(shown() + "\n", joined("\n"));

        prompter->shown.clear();
        p.pane->Save();
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, p.saved);
        const std::string& content = prompter->shown[0].content;
        ASSERT_EQ(content.rfind(p.savedContent, 0), 0u) << content;
        const fs::path file = content.substr(std::strlen(p.savedContent));
        EXPECT_EQ(file.parent_path(), dir.Path());
        EXPECT_EQ(file.filename().string().rfind(p.prefix, 0), 0u) << file;
        EXPECT_EQ(file.extension(), ".log");
        EXPECT_EQ(test::ReadFile(file), joined("\n"));

        // New lines are appended to what is shown.
        const std::size_t before = lines().size();
        p.add();
        ASSERT_GT(lines().size(), before);
        p.pane->Refresh(false);
        EXPECT_EQ(shown() + "\n", joined("\n"));

        prompter->answers = {{kResultYes, 0, false}};
        p.pane->Clear();
        ASSERT_EQ(prompter->shown.size(), 2u);
        EXPECT_EQ(prompter->shown[1].instruction, p.clear);
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(shown(), "");
    }
    SetPrompter(nullptr);
}

}  // namespace
}  // namespace cvp
