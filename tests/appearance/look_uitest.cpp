// The main window's look in the real window (offscreen): the layouts
// toolbar saving and loading through the real splitters and list header,
// the window's place written to cvp.ini (read back by Python's
// configparser) and brought back at the next start with its theme and
// layout, the status panels, the resize rule, the fifteen themes on the
// splitters and title panels, the list fonts and colours on every tree, and
// pictures of the window to look at.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTableView>
#include <QToolBar>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "appearance/Layouts.h"
#include "appearance/ListLooks.h"
#include "appearance/ThemeColours.h"
#include "appearance/ui/ListLookDelegate.h"
#include "appearance/ui/MainLook.h"
#include "appearance/ui/RegisterAppearanceUi.h"
#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/ui/Drawing.h"
#include "core/ui/InterfaceLook.h"
#include "core/ui/TdcSplitter.h"
#include "engine/ui/FrmConnections.h"
#include "filters/ui/FilterToolbars.h"
#include "messages/LayoutHooks.h"
#include "messages/ui/FrmMessages.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/QueueModel.h"
#include "services/IniFileStore.h"
#include "services/ListViewState.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::WaitFor;

void FakeView(ShellRegistry& r, const char* form, std::vector<const char*> trees) {
    ViewPlugin v;
    v.FormName = QString::fromLatin1(form);
    v.Create = [trees](ShellHost&, QWidget* parent) {
        auto* view = new QWidget(parent);
        auto* lay = new QVBoxLayout(view);
        for (const char* c : trees) {
            auto* tree = new QTreeWidget(view);
            tree->setObjectName(QString::fromLatin1(c));
            tree->setHeaderLabels({"Name", "Value", "Other"});
            for (int i = 0; i < 6; ++i)
                new QTreeWidgetItem(tree, {QStringLiteral("Row %1").arg(i), QStringLiteral("v%1").arg(i), "x"});
            lay->addWidget(tree);
        }
        return view;
    };
    r.AddView(std::move(v));
}

class LookWindow : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from layoutdtl");
        Exec("delete from layouts");
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        SetUiBridge(std::make_shared<QtUiBridge>());
        ListView().Unbind();
        std::filesystem::create_directories(dir / "data");
        ini = dir / "data" / "cvp.ini";
        IniFileStore(ini).Write("Updates", "LastCheck", DateTimeToText(Now()));
        settings = std::make_shared<Settings>(DefaultSettings());
        PublishSettings(settings);
    }
    void TearDown() override {
        window.reset();
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }

    // `realQueue`: the download queue's own window in place of a stand-in.
    FrmMain& Start(bool realQueue = false) {
        ShellOptions o;
        o.Args = {"-ini:" + (dir / "data").string()};
        o.Ini = std::make_shared<IniFileStore>(ini);
        o.Services.Data.Connect = [] { return true; };
        o.Services.Data.CheckReadable = [] { return 0; };
        o.Services.Data.Upgrade = [] { return true; };
        RegisterAppearanceUi(o.Registry, [this]() -> Connection& { return *conn; });
        listConn = db->Open("list");
        ViewPlugin v;
        v.FormName = QStringLiteral("FrmMessages");
        v.Create = [this](ShellHost&, QWidget* parent) -> QWidget* {
            MessagesNeighbours n;
            n.Gui = [this]() -> Connection& { return *conn; };
            n.ListLoad = [this]() -> Connection& { return *listConn; };
            n.Ini = MakeIniFileListIni((dir / "list.ini").string());
            n.LoadInline = true;
            return new FrmMessages(n, parent);
        };
        o.Registry.AddView(std::move(v));
        FakeView(o.Registry, "FrmServers", {"tvServers"});
        FakeView(o.Registry, "FrmWorkgroups", {"tvWorkgroups"});
        if (realQueue) {
            ViewPlugin q;
            q.FormName = QStringLiteral("FrmQueue");
            q.Create = [this](ShellHost&, QWidget* parent) -> QWidget* {
                QueueWindowEnv env;
                env.Dialogs.Gui = conn.get();
                env.Dialogs.Ini = std::make_shared<IniFileStore>(ini);
                env.Dialogs.DataFolder = dir / "data";
                return new FrmQueue(std::move(env), parent);
            };
            o.Registry.AddView(std::move(q));
        } else {
            FakeView(o.Registry, "FrmQueue", {"tvQueue"});
        }
        FakeView(o.Registry, "FrmDownloadedFiles", {"tvDLFiles"});
        FakeView(o.Registry, kConnectionsFormName, {"tvConnections"});
        window = std::make_unique<FrmMain>(std::move(o));
        window->setProperty("cvpScalePPI", 96);
        window->show();
        EXPECT_TRUE(WaitFor([&] { return window->StartupComplete(); }));
        QTest::qWait(50);
        return *window;
    }
    MainLook& Look() { return *MainLook::Of(window.get()); }
    TdcSplitter* Split(const char* name) { return window->findChild<TdcSplitter*>(QString::fromLatin1(name)); }
    QHeaderView* MsgHeader() { return window->findChild<QTableView*>(QStringLiteral("tvMessages"))->horizontalHeader(); }
    void Shutdown() {
        for (const auto& hook : window->Registry().ShutdownHooks())
            hook(*window);
    }
    // Keys of cvp.ini as Python's configparser reads them.
    std::map<std::string, std::string> PythonIni() {
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
                                 "c.optionxform=str\nc.read(sys.argv[1])\n"
                                 "[print(s+'/'+k+'='+v) for s in c.sections() for k,v in c[s].items()]"),
                  QString::fromStdString(ini.string())});
        // Python's start can take more than ten seconds on a loaded machine
        // (a python3 reached through a version manager's shims runs a chain of
        // a hundred shell processes first): the reader is waited for to its
        // end (the test's time limit bounds that), and one that did not end
        // well says so.
        const bool ended = py.waitForFinished(-1);
        EXPECT_TRUE(ended && py.exitStatus() == QProcess::NormalExit && py.exitCode() == 0)
            << py.readAllStandardError().toStdString();
        std::map<std::string, std::string> out;
        for (const QString& line : QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const int eq = line.indexOf('=');
            out[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
        }
        return out;
    }
    void Picture(const std::string& name) {
        QTest::qWait(30);
        const char* out = std::getenv("CVP_PICTURES");
        const std::filesystem::path folder = out ? out : (dir / "pictures");
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(window->grab().save(QString::fromStdString((folder / (name + ".png")).string())));
    }

    test::TempDir dir;
    std::filesystem::path ini;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<FrmMain> window;
    std::unique_ptr<Connection> listConn;
};

TEST_P(LookWindow, ALayoutSavedAndTheWindowComeBackAtTheNextStart) {
    IniFileStore(ini).Write("MainPosition", "Theme", "12");
    FrmMain& w = Start();
    MainLook& look = Look();
    ASSERT_TRUE(look.tbxLayouts);
    EXPECT_EQ(look.tbxLayouts->windowTitle(), "Layouts");
    EXPECT_TRUE(look.cmbLayouts->toolTip().contains("select an existing layout and click \"Load\""));
    // The preview starts collapsed; the theme of cvp.ini is on.
    EXPECT_TRUE(Split("tdcSplitterPicture")->Minimized());
    EXPECT_EQ(look.ToolbarTheme(), "Nexos5");

    // Save: an empty name is refused, a new one writes its rows.
    look.cmbLayouts->setEditText("  ");
    look.mnuSaveLayoutClick();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Error saving layout");
    Split("dcSplitNav")->SetPaneSize(180);
    MsgHeader()->moveSection(MsgHeader()->visualIndex(9), 9);  // score to the far right
    look.cmbLayouts->setEditText(" Wide ");
    look.mnuSaveLayoutClick();
    EXPECT_EQ(look.cmbLayouts->currentText(), " Wide ");
    EXPECT_EQ(look.cmbLayouts->count(), 1);
    EXPECT_EQ(One("select Size from layoutdtl where ObjectName='MsgScoreCol'"), "9");
    EXPECT_EQ(One("select Size from layoutdtl where ObjectName='NavPane'"), "180");
    EXPECT_EQ(One("select Minimized from layoutdtl where ObjectName='ImgViewer'"), "1");

    // Overwrite answered Cancel: nothing written.
    prompter->answers = {TaskAnswer{kResultCancel}};
    Split("dcSplitNav")->SetPaneSize(300);
    look.mnuSaveLayoutClick();
    EXPECT_EQ(prompter->shown.back().instruction, "Overwrite layout \" Wide \"?");
    EXPECT_EQ(One("select Size from layoutdtl where ObjectName='NavPane'"), "180");

    // The user's changes are undone by a load.
    look.cmbLayouts->setEditText("Wide");
    MsgHeader()->moveSection(MsgHeader()->visualIndex(9), 2);
    EXPECT_TRUE(look.mnuLoadLayoutClick());
    EXPECT_EQ(Split("dcSplitNav")->PaneSize(), 180);
    EXPECT_EQ(MsgHeader()->visualIndex(9), 9);
    EXPECT_FALSE(look.LayoutLoading());

    w.resize(1000, 700);
    w.move(12, 30);
    QTest::qWait(30);
    // The last view: the queue's node.
    QTreeWidgetItem* queueNode = w.NavigatorRoot(kNavQueue);
    ASSERT_TRUE(queueNode);
    w.tvNavigator->setCurrentItem(queueNode);
    w.SaveLastView();
    Shutdown();
    std::map<std::string, std::string> keys = PythonIni();
    EXPECT_EQ(keys["MainSize/Width"], "1000");
    EXPECT_EQ(keys["MainSize/Height"], "700");
    EXPECT_EQ(keys["MainPosition/Maximized"], "0");
    EXPECT_EQ(keys["MainPosition/Left"], "12");
    EXPECT_EQ(keys["MainPosition/Top"], "30");
    EXPECT_EQ(keys["MainPosition/Layout"], "Wide");
    EXPECT_EQ(keys["MaintbxLayouts/Visible"], "1");
    window.reset();

    // The next start: the size, the theme, the last view, and the layout
    // after the first view.
    settings->LoadLastView = true;
    Start();
    EXPECT_EQ(window->CurrentView(), "FrmQueue");
    EXPECT_EQ(window->width(), 1000);
    EXPECT_EQ(window->height(), 700);
    EXPECT_EQ(window->pos(), QPoint(12, 30));
    EXPECT_EQ(Look().cmbLayouts->currentText(), "Wide");
    EXPECT_EQ(Look().ToolbarTheme(), "Nexos5");
    EXPECT_EQ(Split("dcSplitNav")->PaneSize(), 180);
    EXPECT_EQ(MsgHeader()->visualIndex(9), 9);
    Picture("after-layout-load");

    // "Layouts" in the View menu shows and hides the toolbar.
    EXPECT_TRUE(window->RunCommand(QStringLiteral("mnuShowLayouts")));
    EXPECT_FALSE(Look().tbxLayouts->isVisible());
    window->RunCommand(QStringLiteral("mnuShowLayouts"));
    EXPECT_TRUE(Look().tbxLayouts->isVisible());

    // A name the box does not list is not loaded by a workgroup.
    // The message list reaches the layouts through its hooks.
    EXPECT_FALSE(CurrentLayoutHooks().Load("Nobody"));
    Split("dcSplitNav")->SetPaneSize(300);
    EXPECT_TRUE(CurrentLayoutHooks().Load("Wide"));
    EXPECT_EQ(Split("dcSplitNav")->PaneSize(), 180);
    EXPECT_FALSE(CurrentLayoutHooks().Loading());

    // Delete asks, then empties the box and the list.
    prompter->answers = {TaskAnswer{kResultYes}};
    Look().mnuDeleteLayoutClick();
    EXPECT_EQ(Look().cmbLayouts->count(), 0);
    EXPECT_EQ(Look().cmbLayouts->currentText(), "");
    EXPECT_EQ(Count("layoutdtl"), 0);
}

TEST_P(LookWindow, StatusPanelsResizeWritesAndMaximizedState) {
    IniFileStore(ini).Write("MainPosition", "Maximized", "true");
    FrmMain& w = Start();
    EXPECT_FALSE(w.isMaximized());
    auto panel = [&](int i) { return w.findChild<QWidget*>(QStringLiteral("StatusBarMainPanel%1").arg(i))->width(); };
    for (auto [width, p1, p2] : {std::tuple{1074, 100, 340}, {1075, 150, 291}, {1024, 100, 290}}) {
        w.resize(width, 700);
        QTest::qWait(20);
        EXPECT_EQ(panel(1), p1) << width;
        EXPECT_EQ(panel(2), p2) << width;
    }
    EXPECT_EQ(IniFileStore(ini).Read("MainSize", "Width", ""), "1024");
    w.setProperty("cvpScalePPI", 120);
    w.resize(1300, 700);
    QTest::qWait(20);
    EXPECT_EQ(panel(1), 125);
    EXPECT_EQ(panel(2), 362);

    // Maximized: a resize writes nothing, the shutdown only "Maximized".
    w.showMaximized();
    QTest::qWait(30);
    if (w.isMaximized()) {
        Shutdown();
        EXPECT_EQ(IniFileStore(ini).Read("MainPosition", "Maximized", ""), "1");
        EXPECT_EQ(IniFileStore(ini).Read("MainSize", "Width", ""), "1300");
    }
}

TEST_P(LookWindow, ThemesColourTheSplittersTitlesAndPanels) {
    Start();
    MainLook& look = Look();
    struct Case {
        int index;
        const char* toolbar;
        tdcButtonStyle style;
        bool autoHighlight;
        ColourValue bar, button, highlight, titleColor1, titleColor, titleFont, outer;
    } cases[] = {
        {0, "Default", btGradient, false, kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysActiveCaption, kSysBtnFace,
         kSysCaptionText, kSysBtnFace},
        // 3 after 0: only the titles change.
        {3, "Whidbey", btGradient, false, kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysActiveCaption,
         kSysBtnHighlight, kSysCaptionText, kSysBtnFace},
        {1, "OfficeXP", btTexture, true, kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysActiveCaption, kSysBtnFace,
         kSysCaptionText, kSysBtnFace},
        {8, "Athen", btGradient, false, 0xE0E0E0, 0xC0C0C0, 0xFFFFFF, kSysGradientActiveCaption, 0xE0E0E0,
         kSysCaptionText, 0xE0E0E0},
        {12, "Nexos5", btGradient, false, 0xFFFFFF, 0x909090, 0xD8D4D0, kSysActiveCaption, 0xFFFFFF, kSysCaptionText,
         0xFFFFFF},
        // Outside 0..14: system colours, the previous look and style stay.
        {15, "Nexos5", btGradient, false, kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysActiveCaption, kSysBtnFace,
         kSysCaptionText, kSysBtnFace},
        {1, "OfficeXP", btTexture, true, kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysActiveCaption, kSysBtnFace,
         kSysCaptionText, kSysBtnFace},
        {-1, "OfficeXP", btTexture, true, kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysActiveCaption, kSysBtnFace,
         kSysCaptionText, kSysBtnFace},
    };
    for (const Case& c : cases) {
        look.SetTheme(c.index);
        EXPECT_EQ(look.ToolbarTheme(), c.toolbar) << c.index;
        for (const char* name : {"dcSplitNav", "dcSplitQueue", "tdcSplitMessage", "tdcSplitterPicture"}) {
            TdcSplitter* s = Split(name);
            ASSERT_TRUE(s) << name;
            EXPECT_EQ(s->ButtonStyle(), c.style) << c.index << name;
            EXPECT_EQ(s->AutoHighlightColor(), c.autoHighlight) << c.index << name;
            EXPECT_EQ(s->property("cvpColor").toUInt(), c.bar) << c.index << name;
            EXPECT_EQ(s->ButtonColor(), c.button) << c.index << name;
            EXPECT_EQ(s->ButtonHighlightColor(), c.highlight) << c.index << name;
        }
        for (const char* name : {"pnlNavigatorTitle", "pnlWorkspaceTitle", "pnlConnectionsTitle"}) {
            QWidget* t = window->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_TRUE(t) << name;
            EXPECT_EQ(t->property("cvpColor1").toUInt(), c.titleColor1) << c.index << name;
            EXPECT_EQ(t->property("cvpColor").toUInt(), c.titleColor) << c.index << name;
            EXPECT_EQ(t->property("cvpFontColor").toUInt(), c.titleFont) << c.index << name;
        }
        for (const char* name : {"pnlNavigator", "pnlWorkspace", "pnlConnectionOuter"})
            EXPECT_EQ(window->findChild<QWidget*>(QString::fromLatin1(name))->property("cvpColor").toUInt(), c.outer)
                << c.index << name;
        EXPECT_EQ(FilterEditColor(), c.bar) << c.index;
    }
    // The filter box takes the theme's colour when a filter is applied.
    auto* messages = qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages")));
    ASSERT_TRUE(messages);
    QWidget dock;
    new QVBoxLayout(&dock);
    FilterToolbars filters(messages->List(), &dock, dir / "data");
    look.SetTheme(12);
    static_cast<FilterToolbarState&>(filters).SetFilterBoxAlarm(false);
    EXPECT_EQ(filters.edtFilterEdit->palette().color(QPalette::Base), ToQColor(0xFFFFFF));
    look.SetTheme(8);
    static_cast<FilterToolbarState&>(filters).SetFilterBoxAlarm(false);
    EXPECT_EQ(filters.edtFilterEdit->palette().color(QPalette::Base), ToQColor(0xE0E0E0));
    EXPECT_EQ(filters.edtFilterEdit->palette().color(QPalette::Text), ToQColor(ResolveColour(0x80000012)));

    // The adaptive and scheme looks take the palette's colours; the outer
    // panels of the adaptive one stay clBtnFace.
    look.SetTheme(4);
    const QPalette pal = window->palette();
    EXPECT_EQ(Split("dcSplitNav")->property("cvpColor").toUInt(), FromQColor(pal.color(QPalette::Button)));
    EXPECT_EQ(window->findChild<QWidget*>("pnlNavigator")->property("cvpColor").toUInt(), kSysBtnFace);
    look.SetTheme(14);
    EXPECT_EQ(window->findChild<QWidget*>("pnlNavigatorTitle")->property("cvpFontColor").toUInt(),
              FromQColor(pal.color(QPalette::Highlight)));
}

// The title bars read in every theme: the theme's text colour where it
// reads on the gradient behind the text (the classic white on the dark
// caption), black or white where it does not (the Athen and Dream titles
// on light blue). Measured on the pictures: the strongest contrast between
// a pixel of the title and the same pixel without its text.
TEST_P(LookWindow, TheTitlesReadInEveryTheme) {
    Start();
    MainLook& look = Look();
    for (int theme = 0; theme < kThemeCount; ++theme) {
        look.SetTheme(theme);
        for (const char* name : {"pnlNavigatorTitle", "pnlWorkspaceTitle"}) {
            auto* title = window->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(title && title->isVisible()) << name;
            SCOPED_TRACE("theme " + std::to_string(theme) + ", " + name);
            QApplication::processEvents();
            const QImage with = title->grab().toImage();
            const QString text = title->text();
            title->setText(QString());
            const QImage without = title->grab().toImage();
            title->setText(text);
            ASSERT_EQ(with.size(), without.size());
            double best = 1;
            for (int y = 0; y < with.height(); ++y)
                for (int x = 0; x < with.width(); ++x)
                    best = std::max(best, ContrastRatio(FromQColor(with.pixelColor(x, y)),
                                                        FromQColor(without.pixelColor(x, y))));
            EXPECT_GE(best, kReadableContrast);
        }
    }
    // The classic caption keeps its white text on the dark blue.
    look.SetTheme(0);
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("pnlNavigatorTitle"))
                    ->styleSheet()
                    .contains(QStringLiteral("color: #ffffff")));
}

TEST_P(LookWindow, FontsAndColoursReachEveryTree) {
    Start();
    Settings s = *settings;
    s.ServerFontName = "DejaVu Serif";
    s.ServerFontSize = 13;
    s.ServerFontBold = true;
    s.QueueFontItalic = true;
    s.ServerBackground = 0x00E8F0FF;
    s.ShowGridLines = false;
    s.ShowStripes = true;
    s.ListHighlightStyle = 1;
    s.MsgFontSize = 15;
    s.ViewBackground = 0x00D0FFFF;
    Look().ApplyFonts(s);
    auto tree = [&](const char* name) { return window->findChild<QAbstractItemView*>(QString::fromLatin1(name)); };
    QAbstractItemView* servers = tree("tvServers");
    EXPECT_EQ(servers->font().family(), "DejaVu Serif");
    EXPECT_EQ(servers->font().pointSize(), 13);
    EXPECT_TRUE(servers->font().bold());
    EXPECT_EQ(servers->palette().color(QPalette::Base), ToQColor(0x00E8F0FF));
    EXPECT_TRUE(servers->alternatingRowColors());
    EXPECT_NE(servers->palette().color(QPalette::AlternateBase), servers->palette().color(QPalette::Base));
    EXPECT_EQ(static_cast<QTreeWidget*>(servers)->header()->palette().color(QPalette::ButtonText),
              ToQColor(ResolveColour(0x80000012)));
    // Every tree of a group reads back the group's font and colours; the
    // unfocused selection is the inactive group's highlight.
    const ColourEnvironment env = ColourEnvironmentFrom(s, [](ColourValue c) { return ResolveColour(c); });
    for (ListGroup g : kListGroups) {
        const ListLook l = ListLookOf(g, s, env);
        for (const std::string& name : TreesOf(g)) {
            QAbstractItemView* t = tree(name.c_str());
            if (!t)
                continue;
            const QPalette p = t->palette();
            EXPECT_EQ(t->font().family().toStdString(), l.FontName) << name;
            EXPECT_EQ(t->font().pointSize(), l.FontSize) << name;
            EXPECT_EQ(t->font().italic(), l.Italic) << name;
            EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), ToQColor(ResolveColour(l.Text))) << name;
            EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), ToQColor(ResolveColour(l.SelectedBack))) << name;
            EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), ToQColor(ResolveColour(l.UnfocusedBack)))
                << name;
            EXPECT_EQ(p.color(QPalette::AlternateBase), ToQColor(ResolveColour(l.StripedOdd))) << name;
        }
    }
    EXPECT_TRUE(tree("tvQueue")->font().italic());
    EXPECT_TRUE(tree("tvConnections")->font().italic());
    // Without grid lines only the queue group keeps its column lines.
    for (const char* name : {"tvServers", "tvWorkgroups", "tvDLFiles", "tvNavigator", "tvQueue", "tvConnections"}) {
        auto* d = dynamic_cast<ListLookDelegate*>(tree(name)->itemDelegate());
        ASSERT_TRUE(d) << name;
        const bool queueGroup = std::string(name) == "tvQueue" || std::string(name) == "tvConnections";
        EXPECT_EQ(d->Look().VerticalLines, queueGroup) << name;
        EXPECT_FALSE(d->Look().HorizontalLines) << name;
        EXPECT_EQ(d->Style(), 1) << name;
    }
    // The message list keeps its own delegate; the thread column follows the size.
    QHeaderView* h = MsgHeader();
    for (auto [size, width] : {std::pair{12, 75}, {14, 75}, {15, 90}, {20, 95}}) {
        s.MsgFontSize = size;
        Look().ApplyFonts(s);
        EXPECT_EQ(h->sectionSize(0), width) << size;
    }
    EXPECT_EQ(window->findChild<QWidget*>("edtMessagePane")->palette().color(QPalette::Base), ToQColor(0x00D0FFFF));

    s.ShowGridLines = true;
    Look().ApplyFonts(s);
    auto* d = dynamic_cast<ListLookDelegate*>(tree("tvWorkgroups")->itemDelegate());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->Look().HorizontalLines && d->Look().VerticalLines);
}

// A larger queue font widens the columns that still have their default
// widths, as much as their texts grew; a width the user chose stays; the
// interface font's size brings the defaults back.
TEST_P(LookWindow, ALargerListFontRefitsTheDefaultColumnWidths) {
    Start(true);
    auto* queue = window->findChild<QTableView*>(QStringLiteral("tvQueue"));
    ASSERT_TRUE(queue);
    QHeaderView* h = queue->horizontalHeader();
    // The [Queue] defaults, or what the captions and typical values need.
    const int status0 = h->sectionSize(qsStatus), size0 = h->sectionSize(qsSize);
    ASSERT_GE(status0, 120);
    ASSERT_GE(size0, 80);
    h->resizeSection(qsJob, 300);  // the user's width
    const QString texts[] = {QStringLiteral("Autosave pending..."), QStringLiteral("Active"),
                             QStringLiteral("70.5 MB")};
    Settings s = *settings;
    s.QueueFontName = QApplication::font().family().toStdString();
    s.QueueFontSize = 18;
    Look().ApplyFonts(s);
    const QFontMetrics interfaceText(QApplication::font());
    const QFontMetrics bigText(queue->font());
    ASSERT_EQ(queue->font().pointSize(), 18);
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        const int section = t.endsWith(QLatin1String("MB")) ? qsSize : qsStatus;
        const int before = section == qsSize ? size0 : status0;
        // What fitted at the interface font fits at the larger one.
        if (interfaceText.horizontalAdvance(t) <= before) {
            EXPECT_LE(bigText.horizontalAdvance(t), h->sectionSize(section));
        }
        EXPECT_GT(h->sectionSize(section), before);
    }
    EXPECT_EQ(h->sectionSize(qsJob), 300);
    // Applying the same font again changes nothing.
    const int status = h->sectionSize(qsStatus);
    Look().ApplyFonts(s);
    EXPECT_EQ(h->sectionSize(qsStatus), status);
    s.QueueFontSize = QApplication::font().pointSize();
    Look().ApplyFonts(s);
    EXPECT_EQ(h->sectionSize(qsStatus), status0);
    EXPECT_EQ(h->sectionSize(qsSize), size0);
    EXPECT_EQ(h->sectionSize(qsJob), 300);
}

// The text of a selected row stays readable on the fill it is drawn on,
// in every highlight style, when the list has no focus in the active
// window and when the window itself is not active. Measured on the
// pictures: the strongest contrast between a pixel of the row's text and
// the fill beside it on the same line.
TEST_P(LookWindow, SelectedTextReadsOnUnfocusedListsInEveryStyle) {
    Start();
    window->ShowForm(QStringLiteral("FrmServers"));
    auto* servers = window->findChild<QTreeWidget*>(QStringLiteral("tvServers"));
    auto* navigator = window->findChild<QTreeWidget*>(QStringLiteral("tvNavigator"));
    ASSERT_TRUE(servers && navigator);
    servers->setCurrentItem(servers->topLevelItem(2));
    navigator->setCurrentItem(navigator->topLevelItem(0));
    QLineEdit elsewhere(window.get());  // takes the focus from both lists
    elsewhere.show();
    QWidget other;  // another window, to take the activation
    other.resize(100, 100);
    auto textContrast = [](QTreeWidget* tree) {
        const QRect row = tree->visualItemRect(tree->currentItem());
        const QImage image = tree->viewport()->grab().toImage();
        const int fillX = std::min(tree->columnWidth(0), tree->viewport()->width()) - 3;
        double best = 1;
        for (int y = row.top() + 1; y < row.bottom(); ++y) {
            const ColourValue fill = FromQColor(image.pixelColor(fillX, y));
            for (int x = row.left() + 1; x < fillX - 4; ++x)
                best = std::max(best, ContrastRatio(FromQColor(image.pixelColor(x, y)), fill));
        }
        return best;
    };
    Settings s = *settings;
    for (int style : {0, 1, 2}) {
        s.ListHighlightStyle = style;
        Look().ApplyFonts(s);
        for (bool activeWindow : {true, false}) {
            if (activeWindow) {
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
                elsewhere.setFocus();
            } else {
                other.show();
                other.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            }
            QApplication::processEvents();
            for (QTreeWidget* tree : {servers, navigator}) {
                SCOPED_TRACE("style " + std::to_string(style) +
                             (activeWindow ? ", active window, " : ", inactive window, ") +
                             tree->objectName().toStdString());
                ASSERT_FALSE(tree->hasFocus());
                EXPECT_GE(textContrast(tree), 3.0);
            }
            other.hide();
        }
    }
}

// A selected queue row without the focus, in a light queue: the four cells
// the queue draws itself (Status, Job, Size, Expires) read on the fill
// painted, in every highlight style, as the style's own cells do. A cell
// cut short shows its whole text as its hint.
TEST_P(LookWindow, SelectedQueueRowsReadInALightQueue) {
    Start(true);
    window->ShowForm(QStringLiteral("FrmQueue"));
    auto* queue = window->findChild<FrmQueue*>();
    ASSERT_TRUE(queue);
    for (const char* d : {"Get Headers: alt.one", "Get Headers: alt.two"}) {
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, ServerID, Priority, Expires, Error, OnHold, InProcess, "
                  "Retries, JobParams) values ('GETHEADERS', :D, 1, 5, :E, 0, 0, 0, 0, '1')");
        q.ParamByName("D").SetString(d);
        q.ParamByName("E").SetDateTime(Now() + 30);
        q.ExecSQL();
    }
    // What the queue thread does at the end of a batch; the rows reach the
    // view through the window's event loop.
    Control().QueueRecheck = false;
    queue->Builder()->RefreshQueueView(*conn);
    QTableView* t = queue->tvQueue;
    ASSERT_TRUE(WaitFor([&] { return t->model()->rowCount() == 2; })) << t->model()->rowCount();
    t->selectRow(1);
    QLineEdit elsewhere(window.get());  // takes the focus from the queue
    elsewhere.show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    elsewhere.setFocus();
    // The best contrast, line by line, between a pixel and the fill at the
    // cell's right end on the same line.
    auto textContrast = [](const QImage& image, const QRect& r) {
        double best = 1;
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            const ColourValue fill = FromQColor(image.pixelColor(r.right() - 2, y));
            for (int x = r.left(); x < r.right() - 6; ++x)
                best = std::max(best, ContrastRatio(FromQColor(image.pixelColor(x, y)), fill));
        }
        return best;
    };
    Settings s = *settings;
    s.QueueBackground = 0xF0F0FF;  // a light pink
    for (int style : {0, 1, 2}) {
        s.ListHighlightStyle = static_cast<std::uint8_t>(style);
        Look().ApplyFonts(s);
        ASSERT_FALSE(t->hasFocus());
        t->viewport()->update();
        QApplication::processEvents();
        const QImage image = t->viewport()->grab().toImage();
        for (int column : {qsStatus, qsJob, qsSize, qsExpires}) {
            SCOPED_TRACE("style " + std::to_string(style) + ", column " + std::to_string(column));
            QRect cell = t->visualRect(t->model()->index(1, column));
            if (t->model()->index(1, column).data().toString().isEmpty() || !t->viewport()->rect().contains(cell))
                continue;  // nothing drawn, or off the view
            if (column == qsStatus)
                cell.setLeft(cell.left() + 20);  // right of the picture
            EXPECT_GE(textContrast(image, cell), 4.0);
        }
    }
    // A Job cell too narrow for its text: its hint begins with the whole text.
    auto hint = [&] {
        QToolTip::hideText();
        const QPoint at = t->visualRect(t->model()->index(1, qsJob)).center();
        QHelpEvent help(QEvent::ToolTip, at, t->viewport()->mapToGlobal(at));
        QApplication::sendEvent(t->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    t->horizontalHeader()->resizeSection(qsJob, 40);
    EXPECT_EQ(hint().rfind("Get Headers: alt.two", 0), 0u) << hint();
    t->horizontalHeader()->resizeSection(qsJob, 400);
    EXPECT_NE(hint().rfind("Get Headers: alt.two", 0), 0u) << hint();  // the line hint alone, if any
    QToolTip::hideText();
}

// The queue's Status column, while it has its default width, is as wide as
// the reasons its rows show (a hold's reason is longer than "Queue and
// Hold"), at a large font too, where the view has room; a reason too long
// for half the view is cut, its hint the whole text.
TEST_P(LookWindow, TheQueueStatusColumnFitsTheReasonsItShows) {
    Start(true);
    window->resize(1600, 800);
    window->ShowForm(QStringLiteral("FrmQueue"));
    auto* queue = window->findChild<FrmQueue*>();
    ASSERT_TRUE(queue);
    const std::string reason = "Login refused by Broken server: auth failed";
    Query q(*conn);
    q.SQL.Add("insert into queue (JobType, Description, ServerID, Priority, Expires, Error, OnHold, HoldReason, "
              "InProcess, Retries, JobParams) values ('GETHEADERS', 'Get Headers: alt.one', 1, 5, :E, 0, 1, :R, 0, "
              "0, '1')");
    q.ParamByName("E").SetDateTime(Now() + 30);
    q.ParamByName("R").SetString(reason);
    q.ExecSQL();
    Control().QueueRecheck = false;
    queue->Builder()->RefreshQueueView(*conn);
    QTableView* t = queue->tvQueue;
    ASSERT_TRUE(WaitFor([&] { return t->model()->rowCount() == 1; }));
    for (int size : {0, 16}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        Settings s = *settings;
        s.QueueFontName = QApplication::font().family().toStdString();
        s.QueueFontSize = size > 0 ? size : QApplication::font().pointSize();
        Look().ApplyFonts(s);
        const QString shown = t->model()->index(0, qsStatus).data().toString();
        ASSERT_EQ(shown.toStdString(), reason);
        // The text stands right of the picture, with two pixels to spare.
        EXPECT_TRUE(WaitFor([&] {
            return t->horizontalHeader()->sectionSize(qsStatus) >=
                   QFontMetrics(t->font()).horizontalAdvance(shown) + 22;
        })) << t->horizontalHeader()->sectionSize(qsStatus);
    }
}

// A list's font reaches its header's captions as the program runs: under
// the application's style sheet (the hints), which fixes the fonts of the
// header's painting surface when it is first polished. Measured on the
// picture: the captions' ink grows with the font.
TEST_P(LookWindow, AListFontReachesItsHeader) {
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(HintStyleSheet());
    Start();
    window->ShowForm(QStringLiteral("FrmServers"));
    auto* servers = window->findChild<QTreeWidget*>(QStringLiteral("tvServers"));
    ASSERT_TRUE(servers);
    auto inkHeight = [&](int size) {
        Settings s = *settings;
        s.ServerFontName = "DejaVu Sans";
        s.ServerFontSize = size;
        Look().ApplyFonts(s);
        QTest::qWait(20);
        const QImage image = servers->header()->grab().toImage();
        const QColor face = image.pixelColor(image.width() - 2, image.height() / 2);
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 2; x < servers->columnWidth(0) - 2; ++x)
                if (ContrastRatio(FromQColor(image.pixelColor(x, y)), FromQColor(face)) > 3) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    const int small = inkHeight(7), large = inkHeight(20);
    EXPECT_GT(large, small * 2) << small << " " << large;
    qApp->setStyleSheet(sheet);
}

// A layout saved before the message list was ever shown stores a list
// height the user can load again, the one the list's first showing gives
// it, never 0, which would leave the list no room; once the list was shown,
// what the user last saw.
TEST_P(LookWindow, ALayoutSavedBeforeTheListWasShownKeepsItsHeight) {
    Start();
    ASSERT_NE(window->CurrentView(), "FrmMessages");
    MainLook& look = Look();
    auto saved = [&](const char* name) {
        look.cmbLayouts->setEditText(QString::fromLatin1(name));
        look.mnuSaveLayoutClick();
        return std::stoi(One(std::string("select d.Size from layoutdtl d inner join layouts l on "
                                         "l.LayoutID=d.LayoutID where l.LayoutName='") +
                             name + "' and d.ObjectName='MsgViewer'"));
    };
    const int fresh = saved("Fresh");
    EXPECT_GT(fresh, 50);
    window->ShowForm(QStringLiteral("FrmMessages"));
    QTest::qWait(30);
    const int shown = Split("tdcSplitMessage")->sizes().value(0);
    EXPECT_EQ(fresh, shown);
    // What the user sets stays what a later save stores, the list hidden.
    look.SetPaneSize(LayoutPane::MsgViewer, shown - 40);
    window->ShowForm(QStringLiteral("FrmServers"));
    EXPECT_EQ(saved("Later"), shown - 40);
}

TEST_P(LookWindow, PicturesInThreeThemes) {
    Start();
    Settings s = *settings;
    s.ShowGridLines = true;
    s.ShowStripes = true;
    s.ListHighlightStyle = 1;
    Look().ApplyFonts(s);
    window->ShowForm(QStringLiteral("FrmServers"));
    auto* servers = window->findChild<QTreeWidget*>(QStringLiteral("tvServers"));
    servers->setCurrentItem(servers->topLevelItem(2));
    // The pictures show the focused list of an active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    servers->setFocus();
    s.AutoLineColor = false;
    s.CustomGridLineColor = 0x00C8C8C8;
    Look().ApplyFonts(s);
    for (int theme : {0, 8, 12}) {
        Look().SetTheme(theme);
        Picture("theme-" + std::to_string(theme));
    }
    // The message list and the viewer in the white look, the preview open.
    window->ShowForm(QStringLiteral("FrmMessages"));
    Split("tdcSplitterPicture")->SetMinimized(false);
    Picture("messages-theme-12");
}

TEST_P(LookWindow, OffScreenAndMaximizedStartsAndTheColumnDefaults) {
    // A place on a monitor that is gone: moved onto the primary screen, the
    // stored keys unchanged until the next write.
    IniFileStore(ini).Write("MainPosition", "Left", "9000");
    IniFileStore(ini).Write("MainPosition", "Top", "7000");
    IniFileStore(ini).Write("MainSize", "Width", "500");
    settings->SizeColorsEnabled = false;
    FrmMain& w = Start();
    EXPECT_LT(w.x(), 5000);
    EXPECT_LT(w.y(), 5000);
    EXPECT_EQ(w.width(), 754);  // raised to the minimum
    EXPECT_EQ(IniFileStore(ini).Read("MainPosition", "Left", ""), "9000");
    window.reset();

    // A size larger than the screen (stored at another scale, or on a
    // larger monitor): made to fit the screen, title bar and all.
    IniFileStore(ini).Write("MainPosition", "Left", "100");
    IniFileStore(ini).Write("MainPosition", "Top", "50");
    IniFileStore(ini).Write("MainSize", "Width", "1600");
    IniFileStore(ini).Write("MainSize", "Height", "1200");
    Start();
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on " << area.width() << "x"
        << area.height();
    EXPECT_EQ(IniFileStore(ini).Read("MainSize", "Width", ""), "1600");
    // The size colours' menu check follows the setting.
    auto* check = window->findChild<QAction*>(QStringLiteral("mnuSizeColorEnabled"));
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isChecked());
    window.reset();

    // Maximized at shutdown: maximized again, the last normal size kept.
    IniFileStore store(ini);
    store.Write("MainPosition", "Left", "20");
    store.Write("MainPosition", "Top", "10");
    store.Write("MainSize", "Width", "900");
    store.Write("MainSize", "Height", "640");
    store.Write("MainPosition", "Maximized", "1");
    Start();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    Shutdown();
    EXPECT_EQ(IniFileStore(ini).Read("MainSize", "Width", ""), "900");
    EXPECT_EQ(IniFileStore(ini).Read("MainPosition", "Maximized", ""), "1");
    window->showNormal();
    QTest::qWait(30);
    EXPECT_EQ(window->width(), 900);
    EXPECT_EQ(window->height(), 640);

    // The connection list's widths without keys.
    FrmConnections pane(nullptr);
    EXPECT_EQ(pane.tvConnections->columnWidth(0), 120);
    EXPECT_EQ(pane.tvConnections->columnWidth(2), 199);
}

// The connections pane pushed under the status bar comes back when the
// upper area is resized; detached, or above the status bar, nothing changes.
TEST_P(LookWindow, TheConnectionsPaneIsBroughtBackIntoView) {
    FrmMain& w = Start();
    MainLook& look = Look();
    TdcSplitter* queue = Split("dcSplitQueue");
    QWidget* pnlMain = w.findChild<QWidget*>(QStringLiteral("pnlMain"));
    ASSERT_TRUE(queue && pnlMain);
    // The handler is called by hand here: the staged geometry must not run it early.
    w.findChild<QWidget*>(QStringLiteral("pnlTop"))->removeEventFilter(&look);
    const QList<int> before = queue->sizes();
    look.pnlTopResize();  // in view: nothing happens
    EXPECT_EQ(queue->sizes(), before);

    // Push the panel's lower part under the status bar (as a window made
    // too small for its panes would) and collapse the pane.
    auto pushDown = [&] {
        pnlMain->setGeometry(pnlMain->x(), pnlMain->y(), pnlMain->width(), 3000);
        queue->setGeometry(queue->x(), queue->y(), queue->width(), 2990);
        queue->setSizes({2900, 90});
    };
    pushDown();
    queue->SetMinimized(true);
    ASSERT_GT(queue->Bar()->mapTo(&w, QPoint(0, 0)).y(), w.statusBar()->mapTo(&w, QPoint(0, 0)).y());
    // Detached: left alone.
    QWidget* outer = w.findChild<QWidget*>(QStringLiteral("pnlConnectionOuter"));
    outer->setParent(nullptr);
    EXPECT_TRUE(look.ConnectionsUndocked());
    const QList<int> detached = queue->sizes();
    look.pnlTopResize();
    EXPECT_EQ(queue->sizes(), detached);
    queue->addWidget(outer);
    EXPECT_FALSE(look.ConnectionsUndocked());
    pushDown();
    queue->SetMinimized(true);
    pushDown();
    look.pnlTopResize();
    EXPECT_FALSE(queue->Minimized());
    EXPECT_EQ(queue->sizes().value(0), (pnlMain->height() / 3) * 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, LookWindow, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
