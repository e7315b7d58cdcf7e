// What a new user meets in the running program (offscreen, this process,
// the program's own registrations) when asking for help or wondering what
// a command did: every Help button opens the README through the desktop's
// opener, or says where the file is when nothing opens it; Help › Online
// Documentation opens the site; Export Data ends with a status line, and
// names a missing folder once; the toolbar's limiter buttons say what they
// switch.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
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
#include "core/ui/ElidedLabel.h"
#include "core/ui/EllipseEdit.h"
#include "engine/BWUpdate.h"
#include "engine/ui/BandwidthPanel.h"
#include "engine/ui/HeaderParserUi.h"
#include "services/CommandNames.h"
#include "services/Logs.h"
#include "settings/Settings.h"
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
    // The program started for a new user (with a server: a first start
    // without one asks for one), its prompts kept.
    std::shared_ptr<ContentPrompter> StartKeepingPrompts() {
        PrepareDataFolder();
        AddInnServer(1);
        Start();
        auto prompts = std::make_shared<ContentPrompter>();
        SetPrompter(prompts);
        Activate();
        return prompts;
    }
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
    const auto prompts = StartKeepingPrompts();
    ASSERT_FALSE(HasFatalFailure());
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

// Help › Online Documentation is there for a new user: it hands the
// program's site (or the one cvp.ini names) to the desktop's opener, and
// gives the address when nothing opens it.
TEST_P(HelpAndStatus, OnlineDocumentationOpensTheSite) {
    const auto prompts = StartKeepingPrompts();
    ASSERT_FALSE(HasFatalFailure());
    test::FakeDesktop desktop(dir / "desktop");
    QAction* entry = window->CommandAction(QString::fromLatin1(cmd::OnlineDocumentation));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(test::InMenu(entry, QStringLiteral("&Help")));
    const struct Case {
        const char* name;
        const char* site;  // [Help] Site; empty: none
        bool opens;
        std::string opened;
    } cases[] = {
        {"the program's site", "", true, "https://www.corvane.example/documentation/"},
        {"nothing opens it", "", false, "https://www.corvane.example/documentation/"},
        {"the site cvp.ini names", "https://docs.example.net/cvp/", true, "https://docs.example.net/cvp/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->Ini()->Write("Help", "Site", c.site);
        desktop.OpenerOpens(c.opens);
        // As the menu shows it when it opens: enabled.
        window->UpdateCommands();
        EXPECT_TRUE(entry->isEnabled());
        const std::size_t calls = desktop.OpenerCalls().size(), shown = prompts->shown.size();
        entry->trigger();
        const auto now = desktop.OpenerCalls();
        ASSERT_EQ(now.size(), calls + 1) << ::testing::PrintToString(now);
        EXPECT_EQ(now.back(), "gio open " + c.opened);
        if (c.opens) {
            EXPECT_EQ(prompts->shown.size(), shown);
        } else {
            ASSERT_EQ(prompts->shown.size(), shown + 1);
            EXPECT_EQ(prompts->shown.back().first, "No program opens the web site");
            EXPECT_NE(prompts->shown.back().second.find(c.opened), std::string::npos) << prompts->shown.back().second;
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

// File › Export Data to a folder that is not there: one message that names
// the folder, nothing written or made, and the dialog stays for another
// folder.
TEST_P(HelpAndStatus, ExportDataToAMissingFolderNamesItOnce) {
    const auto prompts = StartKeepingPrompts();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path missing = dir / "no such folder" / "exports";
    QAction* exportData = window->CommandAction(QString::fromLatin1(cmd::ExportData));
    ASSERT_TRUE(exportData);
    bool stayed = false;
    EXPECT_TRUE(test::WhileOpen<FrmExport>([&] { exportData->trigger(); },
                                           [&](FrmExport& d) {
                                               d.edtExportFolder->setText(QString::fromStdString(missing.string()));
                                               QTest::mouseClick(d.rbLevel[2], Qt::LeftButton, {},
                                                                 QPoint(6, d.rbLevel[2]->height() / 2));
                                               ASSERT_TRUE(d.rbLevel[2]->isChecked());
                                               test::SystemClick(d.btnOK, Qt::LeftButton);
                                               stayed = d.isVisible();
                                               d.reject();
                                           }));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(prompts->shown.size(), 1u) << ::testing::PrintToString(prompts->shown);
    EXPECT_EQ(prompts->shown[0].first, "Export folder not found");
    EXPECT_NE(prompts->shown[0].second.find("The folder " + missing.string() + " does not exist"), std::string::npos)
        << prompts->shown[0].second;
    EXPECT_FALSE(fs::exists(missing.parent_path()));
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

// While downloading, the status bar's last panel has the room its rate text
// needs, at the new data folder's 1000 pixels and in a wide window: the
// idle header processing panel gives up its width first.
TEST_P(HelpAndStatus, TheRateTextHasItsRoomInTheStatusBar) {
    StartKeepingPrompts();
    auto* panel = window->findChild<BandwidthPanel*>(QStringLiteral("BandwidthPanel"));
    ASSERT_TRUE(panel);
    auto* rate = panel->findChild<QLabel*>(QStringLiteral("stBandWidth"));
    ASSERT_TRUE(rate);
    // The frames of this test only: the display's own would say "Offline",
    // and the rate text does not blink with the error hint.
    SetBandwidthSinks({});
    window->Logs()->ErrorsSeen = true;
    TBandwidthFrame f;
    f.RateText = ConnectedText("853.1Kbs", 11, ", 1 min", 124, 1288490188);
    f.Connections = 11;
    const QString text = QString::fromStdString(f.RateText);
    for (const int width : {1000, 1596}) {
        SCOPED_TRACE(width);
        window->resize(width, 750);
        ASSERT_TRUE(WaitFor([&] { return window->width() == width; }, 5000));
        const int need = rate->fontMetrics().horizontalAdvance(text);
        EXPECT_TRUE(WaitFor(
            [&] {
                // Again after a frame the display had sent before it was told to stop.
                if (rate->toolTip() != text)
                    panel->Show(f);
                return rate->text() == text && rate->contentsRect().width() >= need;
            },
            5000))
            << rate->contentsRect().width() << " px for " << need << ", caption " << rate->text().toStdString();
        const QRect shown(rate->mapTo(window.get(), QPoint(0, 0)), rate->size());
        EXPECT_LE(shown.right(), window->width()) << "past the window's edge";
    }
}

// At 144 pixels per inch (the forms scaled by 1.5, the status bar's text
// half as large again), with 16-point lists, at the new data folder's
// 1000 pixels and maximised: every status panel's text is whole or ends in
// an ellipsis, and no panel reaches past the window's edge, while the
// message list, the Trash, the header parser and the transfer all report.
TEST_P(HelpAndStatus, EveryStatusPanelsTextIsWholeOrEndsInAnEllipsis) {
    StartKeepingPrompts();
    auto* panel = window->findChild<BandwidthPanel*>(QStringLiteral("BandwidthPanel"));
    ASSERT_TRUE(panel);
    SetBandwidthSinks({});
    window->Logs()->ErrorsSeen = true;
    {
        const auto before = CurrentSettings();
        auto after = std::make_shared<Settings>(*before);
        after->ServerFontSize = after->WGFontSize = after->NavFontSize = after->MsgFontSize = after->QueueFontSize = 16;
        PublishSettings(after);
        for (const auto& hook : window->Registry().SettingsAppliedHooks())
            hook(*before, *after);
    }
    QStatusBar* bar = window->statusBar();
    const auto label = [&](const char* name) { return bar->findChild<QLabel*>(QString::fromLatin1(name)); };
    QLabel* counts = label("StatusBarMainText0");
    QLabel* trash = label("StatusBarMainText1");
    QLabel* parser = label("HeaderParserPanel");
    QLabel* rate = label("stBandWidth");
    ASSERT_TRUE(counts && trash && parser && rate);
    // Again after a report the program's own threads had sent before.
    const auto report = [&] {
        for (int again = 0; again < 2; ++again) {
            counts->setText(QStringLiteral("123456 Messages, 123456 Unread"));
            trash->setText(QStringLiteral("Deleting 12345 of 67890..."));
            HeaderParserPanelReporter()(1, "Processing 123456 of 654321 headers in cvp.test.binaries");
            TBandwidthFrame f;
            f.RateText = ConnectedText("3.6Mbs", 8, ", 3 min", 221, 88391372);
            f.Connections = 8;
            panel->Show(f);
            QApplication::processEvents();
        }
    };
    const auto shownText = [](const QLabel* l) {
        const auto* elided = dynamic_cast<const ElidedLabel*>(l);
        return elided ? elided->ShownText() : l->text();
    };
    const auto panelsFit = [&] {
        for (QLabel* l : {counts, trash, parser, rate}) {
            const QString shown = shownText(l);
            if (!(shown == l->text() || shown.endsWith(QChar(0x2026))) ||
                l->fontMetrics().horizontalAdvance(shown) > l->contentsRect().width() - std::max(0, l->indent()) ||
                l->visibleRegion().boundingRect() != l->rect())
                return false;
        }
        int right = 0;
        for (int i = 0; i < 7; ++i) {
            QWidget* slot = bar->findChild<QWidget*>(QStringLiteral("StatusBarMainPanel%1").arg(i));
            const int left = slot->mapTo(window.get(), QPoint(0, 0)).x();
            if (left < right)
                return false;
            right = left + slot->width();
        }
        return right <= window->width();
    };
    const auto check = [&] {
        for (QLabel* l : {counts, trash, parser, rate}) {
            SCOPED_TRACE(l->objectName().toStdString());
            ASSERT_TRUE(l->isVisible());
            const QString shown = shownText(l);
            EXPECT_TRUE(shown == l->text() || shown.endsWith(QChar(0x2026)))
                << shown.toStdString() << " for " << l->text().toStdString();
            EXPECT_LE(l->fontMetrics().horizontalAdvance(shown), l->contentsRect().width() - std::max(0, l->indent()))
                << shown.toStdString() << " in " << l->contentsRect().width() << " px";
            EXPECT_EQ(l->visibleRegion().boundingRect(), l->rect()) << "cut by the panel around it";
        }
        for (int i = 0; i < 7; ++i) {
            QWidget* slot = bar->findChild<QWidget*>(QStringLiteral("StatusBarMainPanel%1").arg(i));
            ASSERT_TRUE(slot);
            EXPECT_LE(slot->mapTo(window.get(), QPoint(slot->width(), 0)).x(), window->width())
                << "panel " << i << " past the window's edge";
            if (i > 0) {
                QWidget* before = bar->findChild<QWidget*>(QStringLiteral("StatusBarMainPanel%1").arg(i - 1));
                EXPECT_LE(before->mapTo(window.get(), QPoint(before->width(), 0)).x(),
                          slot->mapTo(window.get(), QPoint(0, 0)).x())
                    << "panel " << i << " over panel " << i - 1;
            }
        }
    };
    for (const int ppi : {96, 144}) {
        SCOPED_TRACE(std::to_string(ppi) + " pixels per inch");
        window->setProperty("cvpScalePPI", ppi);
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * ppi / 96);
        bar->setFont(font);
        for (const bool maximised : {false, true}) {
            SCOPED_TRACE(maximised ? "maximised" : "1000 px");
            if (maximised) {
                window->showMaximized();
            } else {
                window->showNormal();
                window->resize(1000, 750);
            }
            ASSERT_TRUE(WaitFor([&] { return window->isMaximized() == maximised; }, 5000));
            ASSERT_TRUE(WaitFor([&] { return maximised || window->width() == 1000; }, 5000));
            report();
            // Laid out once the reports' new widths have reached the bar.
            EXPECT_TRUE(WaitFor(panelsFit, 5000));
            window->grab().save(QString::fromStdString(
                (ArtefactFolder() / ("status_" + std::to_string(ppi) + (maximised ? "_max" : "_1000") + ".png"))
                    .string()));
            ASSERT_NO_FATAL_FAILURE(check());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, HelpAndStatus, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
