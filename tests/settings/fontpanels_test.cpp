/*
 * Checks the rules that tie the settings dialog's font panels together: what a restore resets,
 * which neighbours a pick carries along, what the font dialog may edit for a panel, and how panels
 * travel to and from Settings. The restore and pick tests start from Marked(), call
 * RestoreDefaults or ApplyFontPick, and compare the result with the marked start, so an unwanted
 * side effect fails as surely as a missing change. No window is opened; the panels are plain
 * values that are copied and compared.
 */
#include <gtest/gtest.h>

#include "settings/FontPanels.h"
#include "settings/Settings.h"

namespace cvp {
namespace {

using P = FontPanel;

// Every panel set to a look no default has, so that a reset shows.
FontPanels Marked() {
    FontPanels f;
    // Looks are derived from the index, so a failure tells which panel it came from: panel 22 gets
    // Marker22 and size 52. RestoreCases() repeats these values for the quote levels, so a change
    // to the formulas or to the order of FontPanel must be carried over there.
    for (int i = 0; i < kFontPanelCount; ++i)
        f.Items[i] = PanelLook{"Marker" + std::to_string(i), 30 + i, true, true, TColor(0x010101u * (i + 1)),
                               TColor(0x00020202u + i)};
    // Starts on, so that the one page whose restore turns it off can be told from those that leave
    // it alone.
    f.NoBold = true;
    return f;
}

struct Row {
    P Panel;
    std::string Face;
    std::int32_t Size;
    bool Bold, Italic;
    TColor Text, Back;
};

// One restore of a page under a given look. Rows must list every panel the page changes, because a
// panel left out is expected to keep its marked look.
struct RestoreCase {
    const char* Name;
    FontPage Page;
    LookEnvironment Look;
    std::vector<Row> Rows;
    bool NoBoldAfter;
};

const LookEnvironment kVista{};  // this platform's look
const LookEnvironment kClassic{false, false, false, false};
const LookEnvironment kAero{true, true, true, true};
// Only the first flag is on. ServersWithoutSegoe expects Tahoma 9 with it, while the kClassic rows
// have Tahoma 8 and the kVista rows Segoe UI 9, so size and face do not hang on the same flag.
const LookEnvironment kVistaNoFonts{true, false, false, false};

// The selected-text rows take their background from the look: clHighlight, or a fixed colour with
// kAero. The viewer's quote levels repeat the face, size and styles from Marked(), since a restore
// resets their colours alone.
std::vector<RestoreCase> RestoreCases() {
    return {
        {"NavigatorVista", FontPage::Navigator, kVista,
         {{P::NavFont, "Segoe UI", 9, false, false, clWindowText, clWindow},
          {P::NavHighlight, "Segoe UI", 9, false, false, clCaptionText, clHighlight},
          {P::NavNewSessionData, "Segoe UI", 9, true, false, clHighlight, clWindow}},
         true},
        {"NavigatorClassic", FontPage::Navigator, kClassic,
         {{P::NavFont, "Tahoma", 8, false, false, clWindowText, clWindow},
          {P::NavHighlight, "Tahoma", 8, false, false, clCaptionText, clHighlight},
          {P::NavNewSessionData, "Tahoma", 8, true, false, clHighlight, clWindow}},
         true},
        {"NavigatorAero", FontPage::Navigator, kAero,
         {{P::NavFont, "Segoe UI", 9, false, false, clWindowText, clWindow},
          {P::NavHighlight, "Segoe UI", 9, false, false, clCaptionText, 0x00F0CDA7},
          {P::NavNewSessionData, "Segoe UI", 9, true, false, clHighlight, clWindow}},
         true},
        {"ServersWithoutSegoe", FontPage::Servers, kVistaNoFonts,
         {{P::ServerFont, "Tahoma", 9, false, false, clWindowText, clWindow},
          {P::ServerHighlight, "Tahoma", 9, false, false, clCaptionText, clHighlight}},
         true},
        {"Workgroups", FontPage::Workgroups, kVista,
         {{P::WorkgroupsFont, "Segoe UI", 9, false, false, clWindowText, clWindow},
          {P::WorkgroupsHighlight, "Segoe UI", 9, false, false, clCaptionText, clHighlight}},
         true},
        {"Queue", FontPage::Queue, kAero,
         {{P::QueueFont, "Segoe UI", 9, false, false, clWindowText, clWindow},
          {P::QueueHighlight, "Segoe UI", 9, false, false, clCaptionText, 0x00F0CDA7}},
         true},
        {"MessageList", FontPage::MessageList, kVista,
         {{P::MessagesFont, "Segoe UI", 9, false, false, clWindowText, clWindow},
          {P::MessagesHighlight, "Segoe UI", 9, false, false, clCaptionText, clHighlight},
          {P::MessagesOld, "Segoe UI", 9, false, false, clGrayText, clWindow},
          {P::MessagesNew, "Segoe UI", 9, false, false, clWindowText, clWindow},
          {P::MessagesRead, "Segoe UI", 9, false, false, clWindowText, clWindow},
          {P::MessagesReplies, "Segoe UI", 9, false, false, clRed, clWindow},
          {P::MessagesInteresting, "Segoe UI", 9, false, false, clBlue, clWindow},
          {P::ThreadPartRead, "Segoe UI", 9, false, false, clGreen, clWindow}},
         false},
        {"ViewerVista", FontPage::Viewer, kVista,
         {{P::ViewerHeadFont, "Calibri", 10, false, false, clGrayText, clWindow},
          {P::ViewerTextFont, "Calibri", 10, false, false, clWindowText, clWindow},
          {P::ViewerQuoteFont, "Calibri", 10, false, false, clTeal, clWindow},
          {P::ViewerSigFont, "Calibri", 10, false, true, clWindowText, clWindow},
          {P::ViewerNFOFont, "Terminal", 10, false, false, clWindowText, clWindow},
          // the quote levels keep their fonts
          {P::QuoteLevel2, "Marker22", 52, true, true, clMaroon, clWindow},
          {P::QuoteLevel3, "Marker23", 53, true, true, clPurple, clWindow},
          {P::QuoteLevel4, "Marker24", 54, true, true, clNavy, clWindow}},
         true},
        {"ViewerClassic", FontPage::Viewer, kClassic,
         {{P::ViewerHeadFont, "Arial", 8, false, false, clGrayText, clWindow},
          {P::ViewerTextFont, "Arial", 8, false, false, clWindowText, clWindow},
          {P::ViewerQuoteFont, "Arial", 8, false, false, clTeal, clWindow},
          {P::ViewerSigFont, "Arial", 8, false, true, clWindowText, clWindow},
          {P::ViewerNFOFont, "Terminal", 8, false, false, clWindowText, clWindow},
          {P::QuoteLevel2, "Marker22", 52, true, true, clMaroon, clWindow},
          {P::QuoteLevel3, "Marker23", 53, true, true, clPurple, clWindow},
          {P::QuoteLevel4, "Marker24", 54, true, true, clNavy, clWindow}},
         true},
    };
}

// Works in two passes. Listed panels must match their rows exactly, then each panel not listed
// must equal its copy from before. The second pass catches a restore that spills over, such as one
// of the queue page that also touches ServerFont.
TEST(FontPanels, RestoreDefaultsSetsItsPageOnly) {
    for (const auto& c : RestoreCases()) {
        SCOPED_TRACE(c.Name);
        const FontPanels before = Marked();
        FontPanels f = before;
        RestoreDefaults(f, c.Page, c.Look);
        std::vector<bool> listed(kFontPanelCount, false);
        for (const auto& r : c.Rows) {
            SCOPED_TRACE(PanelInfo(r.Panel).Name);
            listed[static_cast<int>(r.Panel)] = true;
            EXPECT_EQ(f[r.Panel], (PanelLook{r.Face, r.Size, r.Bold, r.Italic, r.Text, r.Back}));
        }
        for (int i = 0; i < kFontPanelCount; ++i) {
            if (!listed[i]) {
                EXPECT_EQ(f.Items[i], before.Items[i]) << PanelInfo(static_cast<P>(i)).Name;
            }
        }
        EXPECT_EQ(f.NoBold, c.NoBoldAfter);
    }
}

// Compares "did the panel change" with "is this its page". That works only while no marked look
// equals a default. QuoteLevel2 keeps its font on a viewer restore and still counts as changed
// through its colours.
TEST(FontPanels, PanelsSitOnTheirPages) {
    // Every panel's restore button resets it, and no other button does.
    for (int i = 0; i < kFontPanelCount; ++i) {
        P p = static_cast<P>(i);
        for (FontPage page : {FontPage::Navigator, FontPage::Servers, FontPage::Workgroups, FontPage::Queue,
                              FontPage::MessageList, FontPage::Viewer}) {
            FontPanels f = Marked();
            RestoreDefaults(f, page, kVista);
            EXPECT_EQ(f[p] != Marked()[p], PanelInfo(p).Page == page) << PanelInfo(p).Name;
        }
    }
}

const PanelLook kPicked{"DejaVu Serif", 14, true, true, 0x00123456, 0x00ABCDEF};

TEST(FontPanels, NavigatorPicksKeepTheNavigatorRules) {
    FontPanels f = Marked();
    const FontPanels before = f;
    ApplyFontPick(f, P::NavFont, kPicked);
    EXPECT_EQ(f[P::NavFont], (PanelLook{"DejaVu Serif", 14, false, false, 0x00123456, 0x00ABCDEF}));
    // The selected-text panel follows the font and keeps its colours.
    EXPECT_EQ(f[P::NavHighlight], (PanelLook{"DejaVu Serif", 14, false, false, before[P::NavHighlight].Text,
                                             before[P::NavHighlight].Back}));
    // The new-headers panel does not follow at once; it keeps its marked look until it gets a pick
    // of its own, below.
    EXPECT_EQ(f[P::NavNewSessionData], before[P::NavNewSessionData]);

    // New headers: only its colour; the background is the navigator's.
    PanelLook sample = f[P::NavNewSessionData];
    // The sample still carries the marked face and size, and now a yellow background. None of
    // these survive: face, size and 0x00ABCDEF come from NavFont as picked above, bold is set,
    // italic cleared, and clRed alone is taken from the sample.
    sample.Text = clRed;
    sample.Back = clYellow;
    ApplyFontPick(f, P::NavNewSessionData, sample);
    EXPECT_EQ(f[P::NavNewSessionData], (PanelLook{"DejaVu Serif", 14, true, false, clRed, 0x00ABCDEF}));
}

TEST(FontPanels, TextPickReachesItsSelectedTextPanelOnly) {
    const std::vector<std::pair<P, P>> pairs = {{P::ServerFont, P::ServerHighlight},
                                                {P::WorkgroupsFont, P::WorkgroupsHighlight},
                                                {P::QueueFont, P::QueueHighlight}};
    // On these pages the picked styles are kept, unlike on the navigator and message list pages.
    // The text panel ends up equal to kPicked, and its partner takes font and styles but not
    // colours.
    for (auto [text, high] : pairs) {
        SCOPED_TRACE(PanelInfo(text).Name);
        FontPanels f = Marked();
        const FontPanels before = f;
        ApplyFontPick(f, text, kPicked);
        EXPECT_EQ(f[text], kPicked);
        EXPECT_EQ(f[high], (PanelLook{"DejaVu Serif", 14, true, true, before[high].Text, before[high].Back}));
        for (int i = 0; i < kFontPanelCount; ++i) {
            if (static_cast<P>(i) != text && static_cast<P>(i) != high) {
                EXPECT_EQ(f.Items[i], before.Items[i]);
            }
        }
    }
}

TEST(FontPanels, MessageListCascade) {
    // The flag stands for the answer to whether the status panels should share the new background,
    // and decides nothing else. With it they go to 0x00ABCDEF, without it they keep their own;
    // face, size and cleared styles reach them in both runs.
    for (bool same : {false, true}) {
        SCOPED_TRACE(same ? "Yes" : "No");
        FontPanels f = Marked();
        const FontPanels before = f;
        ApplyFontPick(f, P::MessagesFont, kPicked, same);
        // No style is kept for the message list.
        EXPECT_EQ(f[P::MessagesFont], (PanelLook{"DejaVu Serif", 14, false, false, 0x00123456, 0x00ABCDEF}));
        EXPECT_EQ(f[P::MessagesHighlight].Back, before[P::MessagesHighlight].Back);
        EXPECT_EQ(f[P::MessagesHighlight].Face, "DejaVu Serif");
        for (P s : kStatusPanels) {
            EXPECT_EQ(f[s].Face, "DejaVu Serif");
            EXPECT_EQ(f[s].Size, 14);
            EXPECT_FALSE(f[s].Bold || f[s].Italic);
            EXPECT_EQ(f[s].Text, before[s].Text);
            EXPECT_EQ(f[s].Back, same ? 0x00ABCDEFu : before[s].Back);
        }
        EXPECT_EQ(f[P::ViewerHeadFont], before[P::ViewerHeadFont]);
    }
    EXPECT_TRUE(PickAsksSameBackground(P::MessagesFont));
    EXPECT_FALSE(PickAsksSameBackground(P::ServerFont));
}

// The loop picks on the five viewer panels that have a font; the three quote levels cannot be
// picked this way but receive the background too. Font and text colour stay as they were on the
// panels that were not picked.
TEST(FontPanels, AnyViewerPickSetsAllEightBackgrounds) {
    for (P v : {P::ViewerHeadFont, P::ViewerTextFont, P::ViewerQuoteFont, P::ViewerSigFont, P::ViewerNFOFont}) {
        SCOPED_TRACE(PanelInfo(v).Name);
        FontPanels f = Marked();
        const FontPanels before = f;
        ApplyFontPick(f, v, kPicked);
        EXPECT_EQ(f[v], kPicked);
        for (P o : kViewerPanels) {
            EXPECT_EQ(f[o].Back, 0x00ABCDEFu);
            if (o != v) {
                EXPECT_TRUE(f[o].SameFont(before[o]));
                EXPECT_EQ(f[o].Text, before[o].Text);
            }
        }
        EXPECT_EQ(f[P::MessagesFont], before[P::MessagesFont]);
    }
}

// The sample keeps the panel's font and alters its two colours. Such a pick travels nowhere:
// NavFont does not change when NavHighlight does, although the reverse holds.
TEST(FontPanels, ColourOnlyPickChangesItsPanel) {
    for (P p : {P::ServerHighlight, P::MessagesOld, P::ThreadPartRead, P::NavHighlight}) {
        FontPanels f = Marked();
        const FontPanels before = f;
        PanelLook sample = f[p];
        sample.Text = clLime;
        sample.Back = clBlack;
        ApplyFontPick(f, p, sample);
        for (int i = 0; i < kFontPanelCount; ++i)
            EXPECT_EQ(f.Items[i], static_cast<P>(i) == p ? sample : before.Items[i]) << PanelInfo(p).Name;
    }
}

TEST(FontPanels, PickerTable) {
    using S = FontPicker::Style;
    // Font and Style say whether the user may change the face and size, and the bold and italic
    // boxes. Bold and Italic give the state those boxes open in: forced on, forced off, or taken
    // from the panel.
    struct Case {
        P Panel;
        const char* Caption;
        bool Font, Style;
        S Bold, Italic;
    };
    const std::vector<Case> cases = {
        {P::NavFont, "Font - Navigator Text", true, false, S::Cleared, S::Cleared},
        {P::NavHighlight, "Font - Navigator Selected Text", false, false, S::Cleared, S::Cleared},
        {P::NavNewSessionData, "Font - New Headers During Session", false, false, S::Ticked, S::Cleared},
        {P::ServerFont, "Font - Servers Text", true, true, S::AsIs, S::AsIs},
        {P::ServerHighlight, "Font - Servers Selected Text", false, false, S::AsIs, S::AsIs},
        {P::MessagesFont, "Font - Message List Text", true, false, S::AsIs, S::AsIs},
        {P::MessagesReplies, "Font - Replies", false, false, S::AsIs, S::AsIs},
        {P::MessagesInteresting, "Font - Interesting", false, false, S::AsIs, S::AsIs},
        {P::ThreadPartRead, "Font - Read Message with Unread Children", false, false, S::AsIs, S::AsIs},
        {P::ViewerNFOFont, "Font - Message Viewer (NFO)", true, true, S::AsIs, S::AsIs},
    };
    for (const auto& c : cases) {
        auto p = PickerOf(c.Panel);
        // The result is empty for a panel without a font dialog. ASSERT leaves the test here,
        // where EXPECT would go on to read through p.
        ASSERT_TRUE(p) << c.Caption;
        EXPECT_STREQ(p->Caption, c.Caption);
        EXPECT_EQ(p->FontEnabled, c.Font) << c.Caption;
        EXPECT_EQ(p->StyleEnabled, c.Style) << c.Caption;
        EXPECT_EQ(p->Bold, c.Bold) << c.Caption;
        EXPECT_EQ(p->Italic, c.Italic) << c.Caption;
    }
    for (P q : {P::QuoteLevel2, P::QuoteLevel3, P::QuoteLevel4})
        EXPECT_FALSE(PickerOf(q));
    EXPECT_STREQ(PanelInfo(P::ViewerQuoteFont).Caption, "> Quoted Text");
    EXPECT_STREQ(PanelInfo(P::QuoteLevel2).Caption, ">>");
    EXPECT_STREQ(PanelInfo(P::MessagesInteresting).Caption, "\"Interesting\" Messages");
}

TEST(FontPanels, SettingsRoundTripAndFollowers) {
    // The numbers are all different, so a value that lands in the wrong field shows up as the
    // wrong number.
    Settings s;
    s.NavFontName = "Nav";
    s.NavFontSize = 11;
    s.NavText = 1;
    s.NavBackground = 2;
    s.NavHLText = 3;
    s.NavHLBack = 4;
    s.NavNewData = 5;
    s.ServerFontName = "Srv";
    s.ServerFontSize = 12;
    s.ServerFontBold = true;
    s.ServerFontItalic = false;
    s.ServerHLBackColor = 6;
    s.MsgFontName = "Msg";
    s.MsgFontSize = 13;
    s.MessageIntColor = 7;
    s.MessageIntBGColor = 8;
    s.ViewerHeadFontName = "Head";
    s.ViewerHeadFontSize = 15;
    s.ViewerSigFontItalic = true;
    s.ViewBackground = 9;
    s.QuoteL3Color = 10;
    s.NoBold = true;
    FontPanels f = PanelsFromSettings(s);
    // Face, size and background 2 come from the navigator's settings and text 5 from its own. Bold
    // is on although no setting asks for it.
    EXPECT_EQ(f[P::NavNewSessionData], (PanelLook{"Nav", 11, true, false, 5, 2}));
    EXPECT_EQ(f[P::NavHighlight], (PanelLook{"Nav", 11, false, false, 3, 4}));
    // The servers' selected-text panel inherits bold from its page's font; the navigator's above
    // has no style to inherit.
    EXPECT_TRUE(f[P::ServerHighlight].Bold);
    EXPECT_EQ(f[P::ServerHighlight].Back, 6u);
    EXPECT_EQ(f[P::MessagesInteresting], (PanelLook{"Msg", 13, false, false, 7, 8}));
    for (P v : kViewerPanels)
        EXPECT_EQ(f[v].Back, 9u);
    EXPECT_EQ(f[P::QuoteLevel3].Text, 10u);

    Settings back;
    StorePanels(f, back);
    // Reading back from a Settings that began with defaults shows that the store wrote what the
    // panels need. The fields are then checked by name too, since two errors that cancel out would
    // pass the comparison.
    EXPECT_EQ(PanelsFromSettings(back), f);
    EXPECT_EQ(back.ServerFontName, "Srv");
    EXPECT_TRUE(back.ServerFontBold);
    EXPECT_TRUE(back.ViewerSigFontItalic);
    EXPECT_EQ(back.ViewBackground, 9u);
    EXPECT_TRUE(back.NoBold);
}

}  // namespace
}  // namespace cvp
