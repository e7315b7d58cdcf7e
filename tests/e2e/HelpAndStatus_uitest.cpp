// What a new user meets in the running program (offscreen, this process,
// the program's own registrations) when asking for help or wondering what
// a command did: every Help button opens the README through the desktop's
// opener, or says where the file is when nothing opens it; Export Data ends
// with a status line; the toolbar's limiter buttons say what they switch.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "attachments/FakeDesktop.h"
#include "backup/ui/FrmTransfer.h"
#include "core/ui/EllipseEdit.h"
#include "services/CommandNames.h"
#include "settings/ui/FrmSettings.h"

namespace cvp {
namespace {

using test::WaitFor;

class HelpAndStatus : public test::InProcessRoad {
protected:
    // The prompts shown so far, instruction and content.
    class ContentPrompter final : public Prompter {
    public:
        std::vector<std::pair<std::string, std::string>> shown;
        TaskAnswer Show(const TaskDialog& d) override {
            shown.emplace_back(d.instruction, d.content);
            TaskAnswer a = DefaultAnswer(d);
            if (d.instruction == "Would you like to check for updates to Corvane Pro now?")
                a.result = 101;
            return a;
        }
    };
    // The first action of that name the window or one of its views holds.
    QAction* ActionNamed(const char* name) const {
        const auto all = window->findChildren<QAction*>(QString::fromLatin1(name));
        return all.isEmpty() ? nullptr : all.front();
    }
};

// The repository's README, which the program finds from its executable's
// place in the build tree.
fs::path RepositoryReadme() { return fs::path(CVP_TEST_SOURCE_DIR).parent_path().parent_path() / "README.md"; }

TEST_P(HelpAndStatus, EveryHelpButtonOpensTheReadmeOrSaysWhereItIs) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);  // a first start without one asks for one
    ASSERT_NO_FATAL_FAILURE(Start());
    auto prompts = std::make_shared<ContentPrompter>();
    SetPrompter(prompts);
    Activate();
    test::FakeDesktop desktop(dir / "desktop");
    const std::string readme = RepositoryReadme().string();
    ASSERT_TRUE(fs::exists(readme));

    // The views whose toolbars hold a Help button are built once shown.
    for (const char* form : {"FrmQueue", "FrmMessages", "FrmServers"})
        window->ShowForm(QString::fromLatin1(form));
    auto toolbar = [&](const char* name) {
        return [this, name] {
            QAction* a = ActionNamed(name);
            ASSERT_TRUE(a) << name;
            EXPECT_TRUE(a->isEnabled()) << name;
            a->trigger();
        };
    };
    const struct Case {
        const char* button;
        std::function<void()> press;
    } cases[] = {
        {"Settings > Help",
         [&] {
             QAction* settings = window->CommandAction(QString::fromLatin1(cmd::Settings));
             ASSERT_TRUE(settings);
             EXPECT_TRUE(test::WhileOpen<FrmSettings>([&] { settings->trigger(); },
                                                      [&](FrmSettings& d) {
                                                          QPushButton* help = nullptr;
                                                          for (QPushButton* b : d.findChildren<QPushButton*>())
                                                              if (b->text() == QStringLiteral("Help") && !help)
                                                                  help = b;
                                                          ASSERT_TRUE(help);
                                                          help->click();
                                                          d.reject();
                                                      }));
         }},
        {"Queue toolbar", toolbar("mnuQHelp")},
        {"Message list toolbar", toolbar("mnuMsgTBHelp")},
        {"Servers toolbar", toolbar("mnuHelp")},
        {"Layouts", [&] { EXPECT_TRUE(window->RunCommand(QString::fromLatin1(cmd::HelpLayouts))); }},
    };
    const std::string opened = "gio open " + readme;
    for (const bool opens : {false, true}) {
        desktop.OpenerOpens(opens);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.button) + (opens ? ", an opener takes it" : ", nothing opens it"));
            const std::size_t calls = desktop.OpenerCalls().size(), shown = prompts->shown.size();
            ASSERT_NO_FATAL_FAILURE(c.press());
            const auto now = desktop.OpenerCalls();
            ASSERT_EQ(now.size(), calls + 1) << ::testing::PrintToString(now);
            EXPECT_EQ(now.back(), opened);
            if (opens) {
                EXPECT_EQ(prompts->shown.size(), shown);
            } else {
                // Nothing opens a .md file: the user is told where it is.
                ASSERT_EQ(prompts->shown.size(), shown + 1);
                EXPECT_EQ(prompts->shown.back().first, "No program opens the help");
                EXPECT_NE(prompts->shown.back().second.find(readme), std::string::npos) << prompts->shown.back().second;
            }
        }
    }
}

// File › Export Data ends with a line in the status bar that names the
// files written and their folder.
TEST_P(HelpAndStatus, ExportDataSaysWhatItWrote) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);  // a first start without one asks for one
    ASSERT_NO_FATAL_FAILURE(Start());
    Activate();
    const fs::path out = dir / "exported";
    fs::create_directories(out);
    QAction* exportData = window->CommandAction(QString::fromLatin1(cmd::ExportData));
    ASSERT_TRUE(exportData);
    EXPECT_TRUE(test::WhileOpen<FrmExport>([&] { exportData->trigger(); },
                                           [&](FrmExport& d) {
                                               d.edtExportFolder->setText(QString::fromStdString(out.string()));
                                               test::SystemClick(d.btnOK, Qt::LeftButton);
                                           }));
    ASSERT_TRUE(fs::exists(out / "Settings.cvp")) << ::testing::PrintToString(prompter->shown);
    const std::string line = window->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(line, "Export complete: Settings.cvp written to " + out.string());
}

// The limiter's "On" and "Off" say what they switch.
TEST_P(HelpAndStatus, TheLimiterButtonsSayWhatTheySwitch) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);  // a first start without one asks for one
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const char* name : {"tbxBWLimitOn", "tbxBWLimitOff"}) {
        QAction* a = ActionNamed(name);
        ASSERT_TRUE(a) << name;
        EXPECT_TRUE(a->toolTip().startsWith(QStringLiteral("Bandwidth Limiter "))) << a->toolTip().toStdString();
        EXPECT_NE(a->toolTip(), a->text()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, HelpAndStatus, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
