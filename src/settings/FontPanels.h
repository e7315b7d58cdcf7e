#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/SettingCoding.h"
#include "settings/SettingsCatalogue.h"

// The sample panels of the font and colour pages as plain data: each panel
// is the dialog's working copy of a font and two colours until OK stores
// them. The pickers' after-effects, the restore tables and the loading and
// storing of the settings are functions over this data.

namespace cvp {

struct Settings;

// The sizes in points that the font dialog offers: below 1 the text
// disappears, far above the largest the lists show empty boxes.
inline constexpr std::int32_t kMinFontSize = 1;
inline constexpr std::int32_t kMaxFontSize = 200;

enum class FontPanel : int {
    NavFont,
    NavHighlight,
    NavNewSessionData,
    ServerFont,
    ServerHighlight,
    WorkgroupsFont,
    WorkgroupsHighlight,
    QueueFont,
    QueueHighlight,
    MessagesFont,
    MessagesHighlight,
    MessagesOld,
    MessagesNew,
    MessagesRead,
    MessagesReplies,
    MessagesInteresting,
    ThreadPartRead,
    ViewerHeadFont,
    ViewerTextFont,
    ViewerQuoteFont,
    ViewerSigFont,
    ViewerNFOFont,
    QuoteLevel2,
    QuoteLevel3,
    QuoteLevel4,
};
inline constexpr int kFontPanelCount = 25;

// The page a panel sits on (also the restore button that resets it).
enum class FontPage { Navigator, Servers, Workgroups, Queue, MessageList, Viewer };

struct PanelLook {
    std::string Face;
    std::int32_t Size = 0;
    bool Bold = false;
    bool Italic = false;
    TColor Text = clWindowText;
    TColor Back = clWindow;

    bool SameFont(const PanelLook& o) const {
        return Face == o.Face && Size == o.Size && Bold == o.Bold && Italic == o.Italic;
    }
    bool operator==(const PanelLook&) const = default;
};

struct FontPanels {
    std::array<PanelLook, kFontPanelCount> Items{};
    bool NoBold = false;  // "Do not use BOLD font for Unread messages"

    PanelLook& operator[](FontPanel p) { return Items[static_cast<std::size_t>(p)]; }
    const PanelLook& operator[](FontPanel p) const { return Items[static_cast<std::size_t>(p)]; }
    bool operator==(const FontPanels&) const = default;
};

struct FontPanelInfo {
    const char* Name;     // object name of the panel
    const char* Caption;  // what the panel shows
    FontPage Page;
};
const FontPanelInfo& PanelInfo(FontPanel panel);

// The eight panels of the message viewer, which share one background.
inline constexpr std::array<FontPanel, 8> kViewerPanels = {
    FontPanel::ViewerHeadFont,  FontPanel::ViewerTextFont, FontPanel::ViewerQuoteFont, FontPanel::ViewerSigFont,
    FontPanel::ViewerNFOFont,   FontPanel::QuoteLevel2,    FontPanel::QuoteLevel3,     FontPanel::QuoteLevel4};
// The six message status panels, in the order the pages and files list them.
inline constexpr std::array<FontPanel, 6> kStatusPanels = {
    FontPanel::MessagesOld,     FontPanel::MessagesNew,         FontPanel::MessagesRead,
    FontPanel::MessagesReplies, FontPanel::MessagesInteresting, FontPanel::ThreadPartRead};

// The panel whose text colour a grey of text that matters less
// (`IsGreyText`) on `panel` is mixed from, as the views draw that grey: the
// message list's text for its status panels, the viewer's text for its
// header lines; nullopt for the rest, whose grey is drawn as it is.
std::optional<FontPanel> GreyTextBase(FontPanel panel);

// How the font dialog's controls are prepared for a panel's font picker.
struct FontPicker {
    enum class Style {
        AsIs,     // as the panel's font has it
        Cleared,  // unticked before showing (showing ticks it again for a styled font)
        Ticked,
    };
    const char* Caption;  // the dialog's caption
    bool FontEnabled;     // font list and size box
    bool StyleEnabled;    // the two style boxes
    Style Bold;
    Style Italic;
};
// The picker of a panel; nullopt for the quote-level panels, which pick a
// colour only.
std::optional<FontPicker> PickerOf(FontPanel panel);
// True for the picker after whose OK the question "same background for all
// status colour pairs" is asked.
bool PickAsksSameBackground(FontPanel panel);
// What an OK of a panel's font dialog does: the panel takes the sample, and
// the panels that follow it are updated. `sameStatusBackground` is the
// answer to the question above (used only for the message-list font).
void ApplyFontPick(FontPanels& panels, FontPanel panel, const PanelLook& sample, bool sameStatusBackground = false);

// A "Restore Defaults" button: every panel of the page reset, with the
// fonts and highlight colour of the given look.
void RestoreDefaults(FontPanels& panels, FontPage page, const LookEnvironment& look);

// The panels as the settings dialog opens them, and stored back into the
// settings on OK (what the panels do not carry stays as it is).
FontPanels PanelsFromSettings(const Settings& settings);
void StorePanels(const FontPanels& panels, Settings& settings);

}  // namespace cvp
