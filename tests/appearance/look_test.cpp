// The main window's look as plain rules: geometry and the status panels,
// the fifteen themes, the list groups' looks, the score ranges' edge cases
// and the start-up rows of the size and viewer colours.
#include <gtest/gtest.h>

#include <map>

#include "appearance/ListLooks.h"
#include "appearance/ScoreColors.h"
#include "appearance/ThemeColours.h"
#include "appearance/WindowGeometry.h"
#include "messages/ArticleRender.h"
#include "services/ShellServices.h"
#include "services/StartupServices.h"
#include "settings/DbSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsLoader.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

class MapIni final : public IniStore {
public:
    std::string Read(const std::string& s, const std::string& k, const std::string& def) override {
        auto it = keys.find(s + "/" + k);
        return it == keys.end() ? def : it->second;
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override {
        keys[s + "/" + k] = v;
        ++writes;
    }
    std::map<std::string, std::string> keys;
    int writes = 0;
};

TEST(WindowGeometry, StatusPanelsFollowTheWidthOnlyAt96PixelsPerInch) {
    struct Case {
        int width, ppi, p1, p2;
    } cases[] = {{1074, 96, 100, 340}, {1075, 96, 150, 291}, {1024, 96, 100, 290}, {800, 96, 100, 290},
                 {1500, 120, 125, 362}, {900, 120, 125, 362}, {1500, 144, 150, 435}};
    for (const Case& c : cases)
        EXPECT_EQ(StatusPanelWidths(c.width, c.ppi), std::make_pair(c.p1, c.p2)) << c.width << "@" << c.ppi;
}

TEST(WindowGeometry, TheKeysAreReadWithTheirDefaultsAndMaximizedOnlyByExactlyOne) {
    MapIni ini;
    WindowPlacement p = ReadWindowPlacement(ini);
    EXPECT_EQ(p.Width, 1000);
    EXPECT_EQ(p.Height, 750);
    EXPECT_EQ(p.Top, 0);
    EXPECT_EQ(p.Left, 0);
    EXPECT_FALSE(p.Maximized);
    EXPECT_EQ(p.Theme, 0);
    EXPECT_EQ(p.Layout, "");
    for (const char* text : {"true", "yes", " 1", "01", "2"}) {
        ini.keys["MainPosition/Maximized"] = text;
        EXPECT_FALSE(ReadWindowPlacement(ini).Maximized) << text;
    }
    ini.keys["MainPosition/Maximized"] = "1";
    ini.keys["MainSize/Width"] = "600";
    ini.keys["MainSize/Height"] = "abc";
    ini.keys["MainPosition/Theme"] = "12";
    ini.keys["MainPosition/Layout"] = "Wide one";
    p = ReadWindowPlacement(ini);
    EXPECT_TRUE(p.Maximized);
    EXPECT_EQ(p.Height, 750);  // unreadable: the default
    EXPECT_EQ(p.Theme, 12);
    EXPECT_EQ(p.Layout, "Wide one");
    EXPECT_EQ(MinimumApplied(p.Width, 400), std::make_pair(754, 550));
    EXPECT_EQ(MinimumApplied(1200, 900), std::make_pair(1200, 900));
}

TEST(WindowGeometry, ResizeWritesUnlessMaximizedOrCoveringTheScreenBothWays) {
    EXPECT_FALSE(ResizeWritesBounds(false, 1920, 1080, 1920, 1080));
    EXPECT_FALSE(ResizeWritesBounds(false, 2000, 1200, 1920, 1080));
    EXPECT_TRUE(ResizeWritesBounds(false, 1920, 700, 1920, 1080));
    EXPECT_TRUE(ResizeWritesBounds(false, 800, 1080, 1920, 1080));
    EXPECT_FALSE(ResizeWritesBounds(true, 800, 600, 1920, 1080));
}

TEST(WindowGeometry, ShutdownWhileMaximizedKeepsTheLastNormalBounds) {
    MapIni ini;
    WriteNormalBounds(ini, {30, 20, 900, 640});
    SaveWindowPlacement(ini, true, {0, 0, 1920, 1080}, "Mine");
    const WindowPlacement p = ReadWindowPlacement(ini);
    EXPECT_TRUE(p.Maximized);
    EXPECT_EQ(std::make_tuple(p.Left, p.Top, p.Width, p.Height), std::make_tuple(30, 20, 900, 640));
    EXPECT_EQ(p.Layout, "Mine");
    SaveWindowPlacement(ini, false, {5, 6, 1001, 702}, "");
    EXPECT_EQ(ini.keys["MainPosition/Maximized"], "0");
    EXPECT_EQ(ini.keys["MainSize/Width"], "1001");
    EXPECT_EQ(ini.keys["MainPosition/Layout"], "");
}

TEST(WindowGeometry, RestoreSizesAndTheConnectionsPaneRule) {
    EXPECT_EQ(NavigatorRestoreSize(1001), 250);
    EXPECT_EQ(QueueRestoreSize(750), 500);
    EXPECT_EQ(QueueRestoreSize(752), 500);
    EXPECT_EQ(ViewerRestoreSize(401), 200);
    EXPECT_EQ(PreviewRestoreSize(700), 233);
    EXPECT_EQ(TopAreaHeight(650), 432);
    EXPECT_EQ(StartTopHeight(650), 486);
    EXPECT_TRUE(ConnectionsPaneHidden(false, 701, 700));
    EXPECT_FALSE(ConnectionsPaneHidden(false, 700, 700));
    EXPECT_FALSE(ConnectionsPaneHidden(true, 900, 700));
}

TEST(Themes, EachIndexGivesItsColoursStyleAndToolbarLook) {
    const PublishedColours pub{0x112233, 0x445566, 0x778899};
    struct Case {
        int index;
        std::optional<std::string> look;
        std::optional<bool> texture, autoHighlight;
        ThemeColours colours;
    } cases[] = {
        {-1, std::nullopt, std::nullopt, std::nullopt,
         {kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysBtnFace, kSysCaptionText, kSysActiveCaption, kSysBtnFace,
          kSysBtnFace}},
        {0, "Default", false, false,
         {kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysBtnFace, kSysCaptionText, kSysActiveCaption, kSysBtnFace,
          kSysBtnFace}},
        {1, "OfficeXP", true, true,
         {kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysBtnFace, kSysCaptionText, kSysActiveCaption, kSysBtnFace,
          kSysBtnFace}},
        {3, "Whidbey", false, false,
         {kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysBtnFace, kSysCaptionText, kSysActiveCaption,
          kSysBtnHighlight, kSysBtnFace}},
        {4, "NewOfficeAdaptive", false, false,
         {0x112233, 0x445566, 0x778899, 0x112233, kSysCaptionText, kSysGradientActiveCaption, 0x112233, kSysBtnFace}},
        {8, "Athen", false, false,
         {0xE0E0E0, 0xC0C0C0, 0xFFFFFF, 0xE0E0E0, kSysCaptionText, kSysGradientActiveCaption, 0xE0E0E0, 0xE0E0E0}},
        {10, "Nexos3", false, false,
         {0xF7F7F7, 0xC0C0C0, 0xFFFFFF, 0xF7F7F7, kSysCaptionText, kSysActiveCaption, 0xF7F7F7, 0xF7F7F7}},
        {12, "Nexos5", false, false,
         {0xFFFFFF, 0x909090, 0xD8D4D0, 0xFFFFFF, kSysCaptionText, kSysActiveCaption, 0xFFFFFF, 0xFFFFFF}},
        {13, "NexosX", false, false,
         {0xF4F4F4, 0xC0C0C0, 0xFFFFFF, 0xF4F4F4, kSysCaptionText, kSysActiveCaption, 0xF4F4F4, 0xF4F4F4}},
        {14, "Office2007", false, false, {0x112233, 0x445566, 0x778899, 0x112233, 0x778899, 0x445566, 0x112233, 0x112233}},
        {15, std::nullopt, std::nullopt, std::nullopt,
         {kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysBtnFace, kSysCaptionText, kSysActiveCaption, kSysBtnFace,
          kSysBtnFace}},
    };
    for (const Case& c : cases) {
        const ThemePlan p = PlanTheme(c.index, pub);
        EXPECT_EQ(p.ToolbarTheme, c.look) << c.index;
        EXPECT_EQ(p.Texture, c.texture) << c.index;
        EXPECT_EQ(p.AutoHighlight, c.autoHighlight) << c.index;
        EXPECT_TRUE(p.Colours == c.colours) << c.index;
    }
    int textured = 0;
    for (int i = 0; i < kThemeCount; ++i)
        textured += ThemeOf(i)->Texture ? 1 : 0;
    EXPECT_EQ(textured, 1);
    EXPECT_STREQ(ThemeOf(6)->ToolbarTheme, "Tristan2");
    EXPECT_STREQ(ThemeOf(14)->ToolbarTheme, "Office2007");
    EXPECT_EQ(ThemeOf(-1), nullptr);
    EXPECT_EQ(ThemeOf(15), nullptr);
}

Settings LookSettings() {
    Settings s = DefaultSettings();
    s.ServerFontName = "DejaVu Sans";
    s.ServerFontSize = 11;
    s.ServerFontBold = true;
    s.ServerFontItalic = true;
    s.ServerBackground = 0x00F0F0F0;
    s.NavFontName = "DejaVu Serif";
    s.NavFontSize = 12;
    s.NavBackground = 0x00FFFFFF;
    s.QueueBackground = 0x00FFFFFF;
    s.WGBackground = 0x00FFFFFF;
    s.MsgBackground = 0x00FFFFFF;
    s.ListHighlightStyle = 2;
    return s;
}

TEST(ListLooks, GroupsTakeTheirFontsColoursLinesAndStripes) {
    Settings s = LookSettings();
    ColourEnvironment env = ColourEnvironmentFrom(s, {});
    ListLook servers = ListLookOf(ListGroup::Servers, s, env);
    EXPECT_EQ(servers.FontName, "DejaVu Sans");
    EXPECT_EQ(servers.FontSize, 11);
    EXPECT_TRUE(servers.Bold && servers.Italic);
    EXPECT_TRUE(servers.HeaderFont);
    EXPECT_EQ(servers.HeaderText, kSysBtnText);
    EXPECT_EQ(servers.HighlightStyle, 2);
    EXPECT_EQ(servers.UnfocusedBack, ListHighlightColor(env, 0x00F0F0F0));
    EXPECT_EQ(servers.UnfocusedText, s.ServerHLTextColor);
    // No grid lines: only the queue group keeps column lines, in clBtnFace.
    for (ListGroup g : kListGroups) {
        const ListLook l = ListLookOf(g, s, env);
        EXPECT_FALSE(l.HorizontalLines);
        EXPECT_EQ(l.VerticalLines, g == ListGroup::Queue);
        if (g == ListGroup::Queue) {
            EXPECT_EQ(l.VertLineColor, kSysBtnFace);
        }
        EXPECT_FALSE(l.Striped);
    }
    // The navigator ignores bold and italic and has no header font.
    s.ServerFontBold = false;
    ListLook nav = ListLookOf(ListGroup::Navigator, s, env);
    EXPECT_FALSE(nav.Bold || nav.Italic || nav.HeaderFont);
    EXPECT_EQ(nav.FontName, "DejaVu Serif");

    s.ShowGridLines = true;
    s.ShowStripes = true;
    s.AutoLineColor = false;
    s.CustomGridLineColor = 0x00123456;
    env = ColourEnvironmentFrom(s, {});
    for (ListGroup g : kListGroups) {
        const ListLook l = ListLookOf(g, s, env);
        EXPECT_TRUE(l.HorizontalLines && l.VerticalLines);
        EXPECT_EQ(l.HorzLineColor, 0x00123456u);
        EXPECT_EQ(l.VertLineColor, 0x00123456u);
        EXPECT_TRUE(l.Striped);
        EXPECT_EQ(l.StripedEven, l.Background);
        EXPECT_EQ(l.StripedOdd, StripeColor(env, l.Background));
        EXPECT_NE(l.StripedOdd, l.StripedEven);
    }
    EXPECT_EQ(TreesOf(ListGroup::Workgroups), (std::vector<std::string>{"tvWorkgroups", "tvDLFiles", "tvTrash"}));
    EXPECT_EQ(TreesOf(ListGroup::Queue), (std::vector<std::string>{"tvQueue", "tvConnections"}));
}

TEST(ListLooks, ThreadColumnGrowsAboveSize14) {
    for (auto [size, width] : {std::pair{12, 75}, {14, 75}, {15, 90}, {20, 95}})
        EXPECT_EQ(ThreadColumnWidth(size), width) << size;
}

// ---- on both engines ----

class LookDb : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from scorecolors");
        Exec("delete from settings");
    }
    void TearDown() override { SetScoreRangeColors(nullptr); }
    void AddRange(int lo, int hi, const char* colour) {
        Query q(*conn);
        q.SQL.Add("insert into scorecolors (RangeLow, RangeHigh, ScoreColor, Description) values (:L, :H, :C, :D)");
        q.ParamByName("L").SetInt(lo);
        q.ParamByName("H").SetInt(hi);
        q.ParamByName("C").SetString(colour);
        q.ParamByName("D").SetString(std::to_string(lo) + ".." + std::to_string(hi));
        q.ExecSQL();
    }
};

TEST_P(LookDb, ScoreRangesSettleOverlapsByTheirOrder) {
    struct Case {
        std::vector<std::tuple<int, int, const char*>> ranges;
        std::int64_t score;
        const char* hint;
    } cases[] = {
        {{{0, 10, "clRed"}, {5, 20, "clLime"}}, 7, "5..20"},
        {{{0, 10, "clRed"}, {5, 20, "clLime"}}, 3, "0..10"},
        {{{0, 10, "clRed"}, {5, 20, "clLime"}}, 21, "21"},
        {{{5, 10, "clRed"}, {5, 8, "clLime"}}, 6, "5..8"},
        {{{10, 5, "clRed"}}, 7, "7"},
        {{{10, 5, "clRed"}}, 10, "10"},
        {{{0, 10, "clRed"}}, -3, "-3"},
        {{{0, 10, "clRed"}}, 0, "0..10"},
        {{{0, 10, "clRed"}}, 10, "0..10"},
        {{{0, 10, "clRed"}}, 11, "11"},
    };
    for (const Case& c : cases) {
        Exec("delete from scorecolors");
        for (const auto& [lo, hi, colour] : c.ranges)
            AddRange(lo, hi, colour);
        LoadScoreColors(*conn);
        EXPECT_EQ(GetScoreHint(c.score), c.hint) << c.score;
    }
    Exec("delete from scorecolors");
    AddRange(0, 10, "clRed");
    AddRange(5, 20, "clLime");
    LoadScoreColors(*conn);
    EXPECT_EQ(GetScoreColor(7, 0x123456), 0x00FF00u);
    EXPECT_EQ(GetScoreColor(3, 0x123456), 0x0000FFu);
    EXPECT_EQ(GetScoreColor(21, 0x123456), 0x123456u);
}

TEST_P(LookDb, ABadColourTextIsLoggedAndDoesNotStopTheLoad) {
    std::vector<std::string> logged;
    ShellSinks sinks;
    sinks.LogError = [&](const std::string&, const std::string&, const std::string& d, const std::string&) {
        logged.push_back(d);
    };
    SetShellSinks(sinks);
    AddRange(0, 10, "not a colour");
    AddRange(20, 30, "clBlue");
    EXPECT_NO_THROW(LoadScoreColors(*conn));
    SetShellSinks({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("not a colour"), std::string::npos);
    EXPECT_EQ(GetScoreColor(25, 0), 0xFF0000u);
    EXPECT_EQ(GetScoreHint(5), "0..10");
}

// The start-up's settings load completes an empty table with the size rows
// and the viewer rows, and bad texts fall back with a line each.
TEST_P(LookDb, AnEmptySettingsTableGetsTheSizeAndViewerRows) {
    DbSettingsStore store(*conn);
    LoadOptions lo;
    std::vector<std::string> errors;
    lo.ReportError = [&](const std::string& line) { errors.push_back(line); };
    SettingsLoadResult r = LoadSettings(store, lo);
    const std::map<std::string, std::string> expected = {
        {"SizeColorEnabled", "Yes"},         {"SizeColor0", "clWindow"},
        {"SizeColor1", "$00ACFF91"},         {"SizeColor2", "$0071FFFF"},
        {"SizeColor3", "$009393FF"},         {"SizeColor4", "$00FFAED7"},
        {"SizeRange1", "1048576"},           {"SizeRange2", "536870912"},
        {"SizeRange3", "1073741824"},        {"SizeRange4", "10737418240"},
        {"ViewerSigFontColor", "clWindowText"}, {"ViewerSigFontBold", "No"},
        {"ViewerSigFontItalic", "Yes"},      {"ViewerNFOFontName", "Terminal"},
        {"ViewerHeadFontColor", "clMedGray"}, {"ViewerQuoteFontColor", "clTeal"},
        {"ViewerQuoteFontItal", "No"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(One("select SettingValue from settings where SettingName='" + name + "'"), value) << name;
    const std::string sigSize = One("select SettingValue from settings where SettingName='ViewerSigFontSize'");
    EXPECT_TRUE(sigSize == "10" || sigSize == "8") << sigSize;
    EXPECT_EQ(One("select SettingValue from settings where SettingName='ViewerNFOFontSize'"),
              One("select SettingValue from settings where SettingName='WGFontSize'"));
    EXPECT_TRUE(r.Values->SizeColorsEnabled);
    EXPECT_TRUE(r.Values->ViewerSigFontItalic);
    // The viewer's fonts as its renderer builds them from those rows.
    auto system = [](int index) -> TColor { return index == 8 ? 0x000000 : 0xFFFFFF; };
    const ViewerStyle v = ViewerStyleFrom(*r.Values, system);
    EXPECT_EQ(v.Head.Color, 0xA4A0A0u);   // clMedGray
    EXPECT_EQ(v.Quote.Color, 0x808000u);  // clTeal
    EXPECT_EQ(v.Text.Color, 0x000000u);   // clWindowText
    EXPECT_TRUE(v.Sig.Italic);
    EXPECT_FALSE(v.Sig.Bold || v.Text.Italic || v.Quote.Italic);
    EXPECT_EQ(v.NFO.Name, "Terminal");
    EXPECT_EQ(v.NFO.Size, r.Values->WGFontSize);  // the interface size, not the viewer's
    EXPECT_EQ(v.Text.Name, v.Head.Name);
    EXPECT_EQ(v.Sig.Size, std::stoi(sigSize));

    Exec("update settings set SettingValue='yes' where SettingName='SizeColorEnabled'");
    Exec("update settings set SettingValue='abc' where SettingName='SizeColor2'");
    Exec("update settings set SettingValue='abc' where SettingName='ViewerTextFontSize'");
    Exec("update settings set SettingValue='yes' where SettingName='ViewerTextFontBold'");
    errors.clear();
    EXPECT_NO_THROW(r = LoadSettings(store, lo));
    EXPECT_FALSE(r.Values->SizeColorsEnabled);
    EXPECT_EQ(r.Values->SizeColor2, 0x0071FFFFu);
    EXPECT_FALSE(r.Values->ViewerTextFontBold);
    EXPECT_EQ(r.Values->ViewerTextFontSize, std::stoi(sigSize));  // "abc": the default size
    EXPECT_GE(errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, LookDb, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
