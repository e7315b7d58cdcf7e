/*
 * Converts the fonts and colours in Settings to a set of panels that can be edited, and back.
 * PanelsFromSettings fills the set, PickerOf tells what may be chosen for a panel, ApplyFontPick
 * puts a choice in and passes it on to the panels that follow it, RestoreDefaults resets one page,
 * and StorePanels writes the set back. Several panels have no font setting of their own and borrow
 * from a base panel, so the pick rules and both conversions must agree on which panel follows
 * which.
 */
#include "settings/FontPanels.h"

#include "settings/Settings.h"

namespace cvp {
namespace {

using P = FontPanel;
using G = FontPage;

// PanelInfo indexes this table with the enumerator's value, so the entries must stand in the order
// of FontPanel. A list that is too short still compiles and leaves the last entries with default
// contents.
constexpr std::array<FontPanelInfo, kFontPanelCount> kInfo = {{
    {"pnlNavFont", "Navigator Text", G::Navigator},
    {"pnlNavHighlight", "Navigator Selected Text", G::Navigator},
    {"pnlNavNewSessionData", "New Headers During Session", G::Navigator},
    {"pnlServerFont", "Server Text", G::Servers},
    {"pnlServerHighlight", "Server Selected Text", G::Servers},
    {"pnlWorkgroupsFont", "Workgroups Text", G::Workgroups},
    {"pnlWorkgroupsHighlight", "Workgroups Selected Text", G::Workgroups},
    {"pnlQueueFont", "Queue Text", G::Queue},
    {"pnlQueueHighlight", "Queue Selected Text", G::Queue},
    {"pnlMessagesFont", "Message List Text", G::MessageList},
    {"pnlMessagesHighlight", "Message List Selected Text", G::MessageList},
    {"pnlMessagesOld", "Old Messages", G::MessageList},
    {"pnlMessagesNew", "New Messages", G::MessageList},
    {"pnlMessagesRead", "Read Messages", G::MessageList},
    {"pnlMessagesReplies", "Replies to your posts", G::MessageList},
    {"pnlMessagesInteresting", "\"Interesting\" Messages", G::MessageList},
    {"pnlThreadPartRead", "Read message with Unread Children", G::MessageList},
    {"pnlViewerHeadFont", "Header Text", G::Viewer},
    {"pnlViewerTextFont", "Message Text", G::Viewer},
    {"pnlViewerQuoteFont", "> Quoted Text", G::Viewer},
    {"pnlViewerSigFont", "Signature Text", G::Viewer},
    {"pnlViewerNFOFont", "NFO Text", G::Viewer},
    {"pnlQuoteLevel2", ">>", G::Viewer},
    {"pnlQuoteLevel3", ">>>", G::Viewer},
    {"pnlQuoteLevel4", ">>>>", G::Viewer},
}};

using S = FontPicker::Style;
// Text panels whose whole font is chosen; status and selected-text panels
// take only their colours.
constexpr FontPicker Full(const char* caption) { return {caption, true, true, S::AsIs, S::AsIs}; }
// Used for panels whose face and size come from another panel, so a font chosen here would have
// nowhere to be kept.
constexpr FontPicker ColoursOnly(const char* caption) { return {caption, false, false, S::AsIs, S::AsIs}; }

// The text panel a selected-text panel follows.
std::optional<FontPanel> HighlightOf(FontPanel text) {
    // The same five pairs as in kTextPanels. Any other panel gives nullopt, and ApplyFontPick then
    // has no selected-text panel to update.
    switch (text) {
    case P::NavFont: return P::NavHighlight;
    case P::ServerFont: return P::ServerHighlight;
    case P::WorkgroupsFont: return P::WorkgroupsHighlight;
    case P::QueueFont: return P::QueueHighlight;
    case P::MessagesFont: return P::MessagesHighlight;
    default: return std::nullopt;
    }
}

// These five have a full font setting each but share one background; the quote levels are not
// among them.
bool IsViewerFont(FontPanel p) {
    return p == P::ViewerHeadFont || p == P::ViewerTextFont || p == P::ViewerQuoteFont || p == P::ViewerSigFont ||
           p == P::ViewerNFOFont;
}

// Copies the font and leaves both colours alone, so a following panel keeps its own text colour
// and background.
void TakeFont(PanelLook& to, const PanelLook& from) {
    to.Face = from.Face;
    to.Size = from.Size;
    to.Bold = from.Bold;
    to.Italic = from.Italic;
}

PanelLook Look(std::string face, std::int32_t size, bool bold, bool italic, TColor text, TColor back) {
    return PanelLook{std::move(face), size, bold, italic, text, back};
}

}  // namespace

const FontPanelInfo& PanelInfo(FontPanel panel) { return kInfo[static_cast<std::size_t>(panel)]; }

// Gives the panel from which another one is derived: the message text for the viewer's header
// text, the message list text for a status panel, and nullopt for the rest.
std::optional<FontPanel> GreyTextBase(FontPanel panel) {
    if (panel == FontPanel::ViewerHeadFont)
        return FontPanel::ViewerTextFont;
    for (FontPanel s : kStatusPanels)
        if (s == panel)
            return FontPanel::MessagesFont;
    return std::nullopt;
}

std::optional<FontPicker> PickerOf(FontPanel panel) {
    switch (panel) {
    // Both styles are shown cleared because ApplyFontPick stores the navigator font without bold
    // and italic.
    case P::NavFont: return FontPicker{"Font - Navigator Text", true, false, S::Cleared, S::Cleared};
    case P::NavHighlight: return FontPicker{"Font - Navigator Selected Text", false, false, S::Cleared, S::Cleared};
    case P::NavNewSessionData:
        // Bold ticked and italic cleared match the style ApplyFontPick forces on this panel.
        return FontPicker{"Font - New Headers During Session", false, false, S::Ticked, S::Cleared};
    case P::ServerFont: return Full("Font - Servers Text");
    case P::ServerHighlight: return ColoursOnly("Font - Servers Selected Text");
    case P::WorkgroupsFont: return Full("Font - Workgroups Text");
    case P::WorkgroupsHighlight: return ColoursOnly("Font - Workgroups Selected Text");
    case P::QueueFont: return Full("Font - Queue Text");
    case P::QueueHighlight: return ColoursOnly("Font - Queue Selected Text");
    // Nothing keeps a style for the message-list font, so its style boxes
    // stay disabled rather than offer a choice that is lost.
    case P::MessagesFont: return FontPicker{"Font - Message List Text", true, false, S::AsIs, S::AsIs};
    case P::MessagesHighlight: return ColoursOnly("Font - Message List Selected Text");
    case P::MessagesOld: return ColoursOnly("Font - Old Messages");
    case P::MessagesNew: return ColoursOnly("Font - New Messages");
    case P::MessagesRead: return ColoursOnly("Font - Read Messages");
    case P::MessagesReplies: return ColoursOnly("Font - Replies");
    case P::MessagesInteresting: return ColoursOnly("Font - Interesting");
    case P::ThreadPartRead: return ColoursOnly("Font - Read Message with Unread Children");
    case P::ViewerHeadFont: return Full("Font - Message Viewer (Headers)");
    case P::ViewerTextFont: return Full("Font - Message Viewer (Text)");
    case P::ViewerQuoteFont: return Full("Font - Message Viewer (Quoted Text)");
    case P::ViewerSigFont: return Full("Font - Message Viewer (Signature)");
    case P::ViewerNFOFont: return Full("Font - Message Viewer (NFO)");
    // The quote levels end up here: they have no font picker.
    default: return std::nullopt;
    }
}

bool PickAsksSameBackground(FontPanel panel) { return panel == P::MessagesFont; }

// Stores the picked look in its panel, then corrects what that panel may not choose, then copies
// the font to its followers. `sameStatusBackground` matters for the message list text only. With a
// bold size 11 sample there, the panel becomes regular at size 11, the selected-text and status
// panels get that same font, and their text colours stay as they were.
void ApplyFontPick(FontPanels& panels, FontPanel panel, const PanelLook& sample, bool sameStatusBackground) {
    PanelLook& target = panels[panel];
    if (IsViewerFont(panel)) {
        TakeFont(target, sample);
        target.Text = sample.Text;
        // Settings has a single ViewBackground for the viewer, so the picked background goes to
        // all the viewer panels. StorePanels reads it back from the header panel alone and relies
        // on them being equal.
        for (FontPanel v : kViewerPanels)
            panels[v].Back = sample.Back;
        return;
    }
    // The whole sample is taken first; the branches below then overwrite the parts this panel has
    // no say in.
    target = sample;
    if (panel == P::NavFont) {
        // The navigator draws its text regular.
        target.Bold = target.Italic = false;
    } else if (panel == P::NavNewSessionData) {
        // Always the navigator font in bold on the navigator background.
        const PanelLook& nav = panels[P::NavFont];
        // From the sample only the text colour survives, which is also the one part StorePanels
        // writes for this panel.
        target.Face = nav.Face;
        target.Size = nav.Size;
        target.Bold = true;
        target.Italic = false;
        target.Back = nav.Back;
    } else if (panel == P::MessagesFont) {
        // No setting keeps a style for the message list.
        target.Bold = target.Italic = false;
    }
    // Must follow the style corrections above: copied earlier, a bold sample would leave the
    // selected text bold beside regular normal text.
    if (auto hl = HighlightOf(panel))
        TakeFont(panels[*hl], target);
    if (panel == P::MessagesFont) {
        // The status panels have no font setting, so they take the message list's font at once, as
        // PanelsFromSettings would give it to them. Their backgrounds are settings of their own
        // and change only on request.
        for (FontPanel s : kStatusPanels) {
            TakeFont(panels[s], target);
            if (sameStatusBackground)
                panels[s].Back = target.Back;
        }
    }
}

// Resets the panels of the given page and leaves the other pages as they are. Nothing reaches
// Settings until StorePanels is called.
void RestoreDefaults(FontPanels& panels, FontPage page, const LookEnvironment& look) {
    const std::string ui = UIFontName(look);
    const std::int32_t uiSize = UIFontSize(look);
    const TColor hl = HighlightColor(look);
    // A text panel and its selected-text panel get the same regular font and differ only in
    // colours, which keeps the rule that the second follows the first.
    auto textPair = [&](FontPanel text, FontPanel high) {
        panels[text] = Look(ui, uiSize, false, false, clWindowText, clWindow);
        panels[high] = Look(ui, uiSize, false, false, clCaptionText, hl);
    };
    switch (page) {
    case G::Navigator:
        textPair(P::NavFont, P::NavHighlight);
        // Bold on the background of the navigator text, the same form PanelsFromSettings and
        // ApplyFontPick give this panel.
        panels[P::NavNewSessionData] = Look(ui, uiSize, true, false, clHighlight, clWindow);
        break;
    case G::Servers: textPair(P::ServerFont, P::ServerHighlight); break;
    case G::Workgroups: textPair(P::WorkgroupsFont, P::WorkgroupsHighlight); break;
    case G::Queue: textPair(P::QueueFont, P::QueueHighlight); break;
    case G::MessageList: {
        textPair(P::MessagesFont, P::MessagesHighlight);
        // Matched by position with kStatusPanels: reordering either list gives the colours to the
        // wrong states, and a status panel added there needs a colour added here.
        constexpr std::array<TColor, 6> kText = {clGrayText, clWindowText, clWindowText, clRed, clBlue, clGreen};
        for (std::size_t i = 0; i < kStatusPanels.size(); ++i)
            panels[kStatusPanels[i]] = Look(ui, uiSize, false, false, kText[i], clWindow);
        // Belongs to the message list page, so resetting another page leaves it unchanged.
        panels.NoBold = false;
        break;
    }
    case G::Viewer: {
        const std::string face = DefaultViewerFontName(look);
        const std::int32_t size = DefaultViewerFontSize(look);
        // The five viewer fonts and the quote levels below all get clWindow, in keeping with the
        // single stored background.
        panels[P::ViewerHeadFont] = Look(face, size, false, false, clGrayText, clWindow);
        panels[P::ViewerTextFont] = Look(face, size, false, false, clWindowText, clWindow);
        panels[P::ViewerQuoteFont] = Look(face, size, false, false, clTeal, clWindow);
        panels[P::ViewerSigFont] = Look(face, size, false, true, clWindowText, clWindow);
        // The NFO panel has a fixed face and takes only its size from the viewer default.
        panels[P::ViewerNFOFont] = Look("Terminal", size, false, false, clWindowText, clWindow);
        constexpr std::array<std::pair<FontPanel, TColor>, 3> kLevels = {
            {{P::QuoteLevel2, clMaroon}, {P::QuoteLevel3, clPurple}, {P::QuoteLevel4, clNavy}}};
        for (auto [p, colour] : kLevels) {
            // Only the colours are reset. A quote level's face and size are never stored;
            // PanelsFromSettings takes them from the quoted-text panel.
            panels[p].Text = colour;
            panels[p].Back = clWindow;
        }
        break;
    }
    }
}

namespace {

// One row ties a text panel and its selected-text panel to their members of Settings. Both
// conversions loop over the same rows, so a new pair is loaded and stored by adding one row, but
// its place in HighlightOf must be added too.
struct TextPanelFields {
    FontPanel Text;
    FontPanel High;
    std::string Settings::*Face;
    std::int32_t Settings::*Size;
    // Null where Settings keeps no style. Reading through a null member pointer is undefined, so
    // it must be tested before each use.
    bool Settings::*Bold;
    bool Settings::*Italic;
    TColor Settings::*Colour;
    TColor Settings::*Back;
    TColor Settings::*HighText;
    TColor Settings::*HighBack;
};
// The navigator and message list rows have null styles; these are the two text panels
// ApplyFontPick forces to regular.
const std::array<TextPanelFields, 5> kTextPanels = {{
    {P::NavFont, P::NavHighlight, &Settings::NavFontName, &Settings::NavFontSize, nullptr, nullptr,
     &Settings::NavText, &Settings::NavBackground, &Settings::NavHLText, &Settings::NavHLBack},
    {P::ServerFont, P::ServerHighlight, &Settings::ServerFontName, &Settings::ServerFontSize,
     &Settings::ServerFontBold, &Settings::ServerFontItalic, &Settings::ServerFontColor, &Settings::ServerBackground,
     &Settings::ServerHLTextColor, &Settings::ServerHLBackColor},
    {P::WorkgroupsFont, P::WorkgroupsHighlight, &Settings::WGFontName, &Settings::WGFontSize, &Settings::WGFontBold,
     &Settings::WGFontItalic, &Settings::WGFontColor, &Settings::WGBackground, &Settings::WGHLTextColor,
     &Settings::WGHLBackColor},
    {P::QueueFont, P::QueueHighlight, &Settings::QueueFontName, &Settings::QueueFontSize, &Settings::QueueFontBold,
     &Settings::QueueFontItalic, &Settings::QueueFontColor, &Settings::QueueBackground, &Settings::QueueHLTextColor,
     &Settings::QueueHLBackColor},
    {P::MessagesFont, P::MessagesHighlight, &Settings::MsgFontName, &Settings::MsgFontSize, nullptr, nullptr,
     &Settings::MsgTextColor, &Settings::MsgBackground, &Settings::MsgHLTextColor, &Settings::MsgHLBackColor},
}};

// Colours only: the font of a status panel is that of the message list text.
struct StatusFields {
    FontPanel Panel;
    TColor Settings::*Text;
    TColor Settings::*Back;
};
const std::array<StatusFields, 6> kStatus = {{
    {P::MessagesOld, &Settings::MessageOldColor, &Settings::MessageOldBGColor},
    {P::MessagesNew, &Settings::MessageNewColor, &Settings::MessageNewBGColor},
    {P::MessagesRead, &Settings::MessageReadColor, &Settings::MessageReadBGColor},
    {P::MessagesReplies, &Settings::MessageTrackColor, &Settings::MessageTrackBGColor},
    {P::MessagesInteresting, &Settings::MessageIntColor, &Settings::MessageIntBGColor},
    {P::ThreadPartRead, &Settings::ThreadPartReadColor, &Settings::ThreadPartReadBGCol},
}};

// There is no background member here because the viewer's one background is handled outside the
// rows.
struct ViewerFields {
    FontPanel Panel;
    std::string Settings::*Face;
    std::int32_t Settings::*Size;
    bool Settings::*Bold;
    bool Settings::*Italic;
    TColor Settings::*Colour;
};
const std::array<ViewerFields, 5> kViewer = {{
    {P::ViewerHeadFont, &Settings::ViewerHeadFontName, &Settings::ViewerHeadFontSize, &Settings::ViewerHeadFontBold,
     &Settings::ViewerHeadFontItalic, &Settings::ViewerHeadFontColor},
    {P::ViewerTextFont, &Settings::ViewerTextFontName, &Settings::ViewerTextFontSize, &Settings::ViewerTextFontBold,
     &Settings::ViewerTextFontItalic, &Settings::ViewerTextFontColor},
    {P::ViewerQuoteFont, &Settings::ViewerQuoteFontName, &Settings::ViewerQuoteFontSize,
     &Settings::ViewerQuoteFontBold, &Settings::ViewerQuoteFontItal, &Settings::ViewerQuoteFontColor},
    {P::ViewerSigFont, &Settings::ViewerSigFontName, &Settings::ViewerSigFontSize, &Settings::ViewerSigFontBold,
     &Settings::ViewerSigFontItalic, &Settings::ViewerSigFontColor},
    {P::ViewerNFOFont, &Settings::ViewerNFOFontName, &Settings::ViewerNFOFontSize, &Settings::ViewerNFOFontBold,
     &Settings::ViewerNFOFontItalic, &Settings::ViewerNFOFontColor},
}};

// In the order of the enumerators from QuoteLevel2 on, since both conversions compute the panel
// from the index.
constexpr std::array<TColor Settings::*, 3> kQuoteLevels = {&Settings::QuoteL2Color, &Settings::QuoteL3Color,
                                                            &Settings::QuoteL4Color};

}  // namespace

// Builds the set in order of dependence: the text panels first, then those that borrow from the
// navigator and message list, then the viewer fonts, and last the quote levels, which copy the
// quoted-text panel.
FontPanels PanelsFromSettings(const Settings& s) {
    FontPanels out;
    for (const auto& f : kTextPanels) {
        PanelLook& t = out[f.Text];
        t.Face = s.*f.Face;
        t.Size = s.*f.Size;
        // With a null member the test stops before the read and the style is off.
        t.Bold = f.Bold && s.*f.Bold;
        t.Italic = f.Italic && s.*f.Italic;
        t.Text = s.*f.Colour;
        t.Back = s.*f.Back;
        PanelLook& h = out[f.High];
        // The selected text has no font setting, so it starts as a copy of the normal font and
        // gets its own two colours.
        TakeFont(h, t);
        h.Text = s.*f.HighText;
        h.Back = s.*f.HighBack;
    }
    // Valid only after the loop above has filled the navigator and message list panels.
    const PanelLook& nav = out[P::NavFont];
    // Of this look only the text colour NavNewData is a setting; bold is fixed, and face, size and
    // background follow the navigator.
    out[P::NavNewSessionData] = Look(nav.Face, nav.Size, true, false, s.NavNewData, nav.Back);
    const PanelLook& msg = out[P::MessagesFont];
    for (const auto& f : kStatus)
        out[f.Panel] = Look(msg.Face, msg.Size, false, false, s.*f.Text, s.*f.Back);
    for (const auto& f : kViewer)
        out[f.Panel] = Look(s.*f.Face, s.*f.Size, s.*f.Bold, s.*f.Italic, s.*f.Colour, s.ViewBackground);
    // The quote levels show in the quoted-text font.
    for (std::size_t i = 0; i < kQuoteLevels.size(); ++i) {
        // The sum needs the three quote level enumerators to be consecutive: index 1 gives
        // QuoteLevel3 and with it QuoteL3Color.
        PanelLook& q = out[static_cast<FontPanel>(static_cast<int>(P::QuoteLevel2) + static_cast<int>(i))];
        // The copy brings the background along as well, so only the text colour is left to
        // replace.
        q = out[P::ViewerQuoteFont];
        q.Text = s.*kQuoteLevels[i];
    }
    out.NoBold = s.NoBold;
    return out;
}

// The reverse of PanelsFromSettings. Only parts with a member in Settings are written: a borrowed
// font is left out, because the next load derives it again from its base panel. A different font
// put into a selected-text, status or quote level panel would therefore not come back.
void StorePanels(const FontPanels& panels, Settings& s) {
    for (const auto& f : kTextPanels) {
        const PanelLook& t = panels[f.Text];
        s.*f.Face = t.Face;
        s.*f.Size = t.Size;
        // Without a style member there is nowhere to write, and the panel's bold or italic is
        // dropped.
        if (f.Bold)
            s.*f.Bold = t.Bold;
        if (f.Italic)
            s.*f.Italic = t.Italic;
        s.*f.Colour = t.Text;
        s.*f.Back = t.Back;
        s.*f.HighText = panels[f.High].Text;
        s.*f.HighBack = panels[f.High].Back;
    }
    // The font and background of this panel are not written, as they are the navigator's.
    s.NavNewData = panels[P::NavNewSessionData].Text;
    for (const auto& f : kStatus) {
        s.*f.Text = panels[f.Panel].Text;
        s.*f.Back = panels[f.Panel].Back;
    }
    for (const auto& f : kViewer) {
        const PanelLook& v = panels[f.Panel];
        s.*f.Face = v.Face;
        s.*f.Size = v.Size;
        s.*f.Bold = v.Bold;
        s.*f.Italic = v.Italic;
        s.*f.Colour = v.Text;
    }
    // Any viewer panel would do while they agree. Code that changes one viewer background must
    // change them all, or the header panel's value wins here and the others are lost.
    s.ViewBackground = panels[P::ViewerHeadFont].Back;
    // Uses the same index sum as PanelsFromSettings, so each colour returns to the member it came
    // from.
    for (std::size_t i = 0; i < kQuoteLevels.size(); ++i)
        s.*kQuoteLevels[i] = panels[static_cast<FontPanel>(static_cast<int>(P::QuoteLevel2) + static_cast<int>(i))].Text;
    s.NoBold = panels.NoBold;
}

}  // namespace cvp
