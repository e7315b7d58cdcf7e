/*
 * Describes the stored settings in one table and drives their conversions from it: a row ties a
 * stored name to a kind, a default rule and the member of Settings that holds the value.
 * DefaultText turns a row's rule into text, ConvertText parses text into the member by the row's
 * kind, and ValueText writes the member back as text by its type. DefaultSettings chains the first
 * two over all rows. Row order matters, since the default of SizeColor0 is read from
 * MsgBackground, whose row must therefore be handled earlier. A look environment decides the
 * defaults that vary with fonts and theme.
 */
#include "settings/SettingsCatalogue.h"
#include "core/base/Timeouts.h"
#include "core/text/TextUtils.h"

#include <array>
#include <type_traits>

namespace cvp {

namespace {

using K = SettingKind;
using R = DefaultRule;

// Load order. NGAbbreviations comes first because the navigator needs it
// before the views exist; the viewer font rows and the size colour rows
// stand where the loader builds the viewer fonts and the size colours; the
// saved bandwidth limit comes last.
constexpr auto kCatalogue = std::to_array<SettingDef>({
    {"NGAbbreviations", K::Flag, R::Literal, "No", &Settings::NGAbbreviations, 0},
    {"DisplayRateAsKBS", K::Flag, R::Literal, "No", &Settings::DisplayRateAsKBS, 0},
    {"SkipSKReadConf", K::Flag, R::Literal, "No", &Settings::SkipSKReadConf, 0},
    {"DiskFullAutoStop", K::Flag, R::Literal, "No", &Settings::DiskFullAutoStop, 0},
    {"BodiesAsFiles", K::Flag, R::Literal, "Yes", &Settings::BodiesAsFiles, 0},
    {"PPOrphanCheck", K::NoTestFlag, R::Literal, "Yes", &Settings::PPOrphanCheck, 0},
    {"PPOptimize", K::NoTestFlag, R::Literal, "Yes", &Settings::PPOptimize, kInsertOnWrite},
    {"MMB_SKRead", K::NoTestFlag, R::Literal, "Yes", &Settings::MMB_SKRead, 0},
    {"TCUseItalics", K::Flag, R::Literal, "Yes", &Settings::TCUseItalics, 0},
    {"SkipOnNoGroup", K::Flag, R::Literal, "No", &Settings::SkipOnNoGroup, 0},
    {"HeaderOnlyIsPriority", K::Flag, R::Literal, "Yes", &Settings::HeaderOnlyIsPriority, 0},
    {"ShowKept", K::Flag, R::Literal, "No", &Settings::ShowKept, 0},
    {"ServerFontColor", K::Color, R::Literal, "clWindowText", &Settings::ServerFontColor, 0},
    {"WGFontColor", K::Color, R::Literal, "clWindowText", &Settings::WGFontColor, 0},
    {"MsgTextColor", K::Color, R::Literal, "clWindowText", &Settings::MsgTextColor, 0},
    {"NavText", K::Color, R::Literal, "clWindowText", &Settings::NavText, 0},
    {"NavNewData", K::Color, R::Literal, "clHighlight", &Settings::NavNewData, 0},
    {"QueueFontColor", K::Color, R::Literal, "clWindowText", &Settings::QueueFontColor, 0},
    {"ServerHLTextColor", K::Color, R::SelectedTextColor, "", &Settings::ServerHLTextColor, 0},
    {"MsgHLTextColor", K::Color, R::SelectedTextColor, "", &Settings::MsgHLTextColor, 0},
    {"WGHLTextColor", K::Color, R::SelectedTextColor, "", &Settings::WGHLTextColor, 0},
    {"NavHLText", K::Color, R::SelectedTextColor, "", &Settings::NavHLText, 0},
    {"QueueHLTextColor", K::Color, R::SelectedTextColor, "", &Settings::QueueHLTextColor, 0},
    {"ServerHLBackColor", K::Color, R::HighlightColor, "", &Settings::ServerHLBackColor, 0},
    {"MsgHLBackColor", K::Color, R::HighlightColor, "", &Settings::MsgHLBackColor, 0},
    {"WGHLBackColor", K::Color, R::HighlightColor, "", &Settings::WGHLBackColor, 0},
    {"NavHLBack", K::Color, R::HighlightColor, "", &Settings::NavHLBack, 0},
    {"QueueHLBackColor", K::Color, R::HighlightColor, "", &Settings::QueueHLBackColor, 0},
    {"ServerBackground", K::Color, R::Literal, "clWindow", &Settings::ServerBackground, 0},
    {"MsgBackground", K::Color, R::Literal, "clWindow", &Settings::MsgBackground, 0},
    {"WGBackground", K::Color, R::Literal, "clWindow", &Settings::WGBackground, 0},
    {"NavBackground", K::Color, R::Literal, "clWindow", &Settings::NavBackground, 0},
    {"QueueBackground", K::Color, R::Literal, "clWindow", &Settings::QueueBackground, 0},
    {"ServerFontName", K::Text, R::UIFontName, "", &Settings::ServerFontName, 0},
    {"ViewerTextFontName", K::Text, R::ViewerFontName, "", &Settings::ViewerTextFontName, 0},
    {"ViewerTextFontColor", K::Color, R::Literal, "clWindowText", &Settings::ViewerTextFontColor, 0},
    {"ViewerTextFontSize", K::IntegerFallback, R::ViewerFontSize, "", &Settings::ViewerTextFontSize, 0},
    {"ViewerTextFontBold", K::Flag, R::Literal, "No", &Settings::ViewerTextFontBold, 0},
    {"ViewerTextFontItalic", K::Flag, R::Literal, "No", &Settings::ViewerTextFontItalic, 0},
    {"ViewBackground", K::Color, R::Literal, "clWindow", &Settings::ViewBackground, 0},
    {"MsgFontName", K::Text, R::UIFontName, "", &Settings::MsgFontName, 0},
    {"WGFontName", K::Text, R::UIFontName, "", &Settings::WGFontName, 0},
    {"NavFontName", K::Text, R::UIFontName, "", &Settings::NavFontName, 0},
    {"QueueFontName", K::Text, R::UIFontName, "", &Settings::QueueFontName, 0},
    {"ServerFontSize", K::IntegerFallback, R::UIFontSize, "", &Settings::ServerFontSize, 0},
    {"ViewerHeadFontName", K::Text, R::ViewerFontName, "", &Settings::ViewerHeadFontName, 0},
    {"ViewerHeadFontColor", K::Color, R::Literal, "clMedGray", &Settings::ViewerHeadFontColor, 0},
    {"ViewerHeadFontSize", K::IntegerFallback, R::ViewerFontSize, "", &Settings::ViewerHeadFontSize, 0},
    {"ViewerHeadFontBold", K::Flag, R::Literal, "No", &Settings::ViewerHeadFontBold, 0},
    {"ViewerHeadFontItalic", K::Flag, R::Literal, "No", &Settings::ViewerHeadFontItalic, 0},
    {"MsgFontSize", K::IntegerFallback, R::UIFontSize, "", &Settings::MsgFontSize, 0},
    {"WGFontSize", K::IntegerFallback, R::UIFontSize, "", &Settings::WGFontSize, 0},
    {"NavFontSize", K::IntegerFallback, R::UIFontSize, "", &Settings::NavFontSize, 0},
    {"QueueFontSize", K::IntegerFallback, R::UIFontSize, "", &Settings::QueueFontSize, 0},
    {"ServerFontBold", K::Flag, R::Literal, "No", &Settings::ServerFontBold, 0},
    {"ViewerQuoteFontName", K::Text, R::ViewerFontName, "", &Settings::ViewerQuoteFontName, 0},
    {"ViewerQuoteFontColor", K::Color, R::Literal, "clTeal", &Settings::ViewerQuoteFontColor, 0},
    {"ViewerQuoteFontSize", K::IntegerFallback, R::ViewerFontSize, "", &Settings::ViewerQuoteFontSize, 0},
    {"ViewerQuoteFontBold", K::Flag, R::Literal, "No", &Settings::ViewerQuoteFontBold, 0},
    {"ViewerQuoteFontItal", K::Flag, R::Literal, "No", &Settings::ViewerQuoteFontItal, 0},
    {"QuoteL2Color", K::Color, R::Literal, "clMaroon", &Settings::QuoteL2Color, 0},
    {"QuoteL3Color", K::Color, R::Literal, "clPurple", &Settings::QuoteL3Color, 0},
    {"QuoteL4Color", K::Color, R::Literal, "clNavy", &Settings::QuoteL4Color, 0},
    {"WGFontBold", K::Flag, R::Literal, "No", &Settings::WGFontBold, 0},
    {"QueueFontBold", K::Flag, R::Literal, "No", &Settings::QueueFontBold, 0},
    {"ServerFontItalic", K::Flag, R::Literal, "No", &Settings::ServerFontItalic, 0},
    {"ViewerSigFontName", K::Text, R::ViewerFontName, "", &Settings::ViewerSigFontName, 0},
    {"ViewerSigFontColor", K::Color, R::Literal, "clWindowText", &Settings::ViewerSigFontColor, 0},
    {"ViewerSigFontSize", K::IntegerFallback, R::ViewerFontSize, "", &Settings::ViewerSigFontSize, 0},
    {"ViewerSigFontBold", K::Flag, R::Literal, "No", &Settings::ViewerSigFontBold, 0},
    {"ViewerSigFontItalic", K::Flag, R::Literal, "Yes", &Settings::ViewerSigFontItalic, 0},
    {"WGFontItalic", K::Flag, R::Literal, "No", &Settings::WGFontItalic, 0},
    {"QueueFontItalic", K::Flag, R::Literal, "No", &Settings::QueueFontItalic, 0},
    {"LowDisk", K::IntegerFallback, R::Literal, "500", &Settings::LowDisk, 0},
    {"GlobalAutoExpire", K::IntegerFallback, R::Literal, "0", &Settings::GlobalAutoExpire, 0},
    {"StatusBarErrors", K::Flag, R::Literal, "Yes", &Settings::StatusBarErrors, 0},
    {"FlashErrorLog", K::Flag, R::Literal, "Yes", &Settings::FlashErrorLog, 0},
    {"ShowHeaders", K::Flag, R::Literal, "No", &Settings::ShowHeaders, 0},
    {"ShowQuotedText", K::Flag, R::Literal, "Yes", &Settings::ShowQuotedText, 0},
    {"ShowEmphasis", K::Flag, R::Literal, "Yes", &Settings::ShowEmphasis, 0},
    {"ScoreColorInSubj", K::Flag, R::Literal, "No", &Settings::ScoreColorInSubj, 0},
    {"NewSessionData", K::Flag, R::Literal, "Yes", &Settings::NewSessionData, 0},
    {"GlobalCharSet", K::IntegerFallback, R::Literal, "1", &Settings::GlobalCharSet, 0},
    {"UseProxy", K::Flag, R::Literal, "No", &Settings::UseProxy, 0},
    {"ProxyHost", K::Text, R::Null, "", &Settings::ProxyHost, 0},
    {"ProxyLogin", K::Text, R::Null, "", &Settings::ProxyLogin, kSecret},
    {"ProxyPassword", K::Text, R::Null, "", &Settings::ProxyPassword, kSecret},
    {"ProxyVersion", K::Text, R::Literal, "SOCKS5", &Settings::ProxyVersion, 0},
    {"ProxyAuthenticate", K::Flag, R::Literal, "No", &Settings::ProxyAuthenticate, 0},
    {"ProxyPort", K::IntegerFallback, R::Literal, "1080", &Settings::ProxyPort, 0},
    {"HQProgress", K::Flag, R::Literal, "Yes", &Settings::HQProgress, 0},
    {"SkipOnLimit", K::Flag, R::Literal, "No", &Settings::SkipOnLimit, 0},
    {"ForumStyleSort", K::Flag, R::Literal, "No", &Settings::ForumStyleSort, 0},
    {"PCRECaselessMatch", K::Flag, R::Literal, "Yes", &Settings::PCRECaselessMatch, 0},
    {"HeaderRequestSize", K::IntegerFallback, R::Literal, "10000", &Settings::HeaderRequestSize, 0},
    {"HeaderBatchSize", K::IntegerFallback, R::Literal, "5000", &Settings::HeaderBatchSize, 0},
    {"RollBack", K::Integer, R::Literal, "0", &Settings::RollBack, 0},
    {"ShowAge", K::Flag, R::Literal, "No", &Settings::ShowAge, 0},
    {"GroupBySubject", K::Flag, R::Literal, "Yes", &Settings::GroupBySubject, 0},
    {"GroupApply", K::Flag, R::Literal, "Yes", &Settings::GroupApply, 0},
    {"GroupByChars", K::Flag, R::Literal, "No", &Settings::GroupByChars, 0},
    {"GroupCharCount", K::IntegerFallback, R::Literal, "25", &Settings::GroupCharCount, 0},
    {"AlwaysAutoScan", K::Flag, R::Literal, "No", &Settings::AlwaysAutoScan, 0},
    {"NewHeadersPrompt", K::Flag, R::Literal, "No", &Settings::NewHeadersPrompt, 0},
    {"PauseQueueOnExit", K::Flag, R::Literal, "Yes", &Settings::PauseQueueOnExit, 0},
    {"RetryOnStartup", K::Flag, R::Literal, "No", &Settings::RetryOnStartup, 0},
    {"MoveOnResave", K::Flag, R::Literal, "No", &Settings::MoveOnResave, 0},
    {"SortFullSubject", K::Flag, R::Literal, "No", &Settings::SortFullSubject, 0},
    {"GroupLevel", K::IntegerFallback, R::Literal, "85", &Settings::GroupLevel, 0},
    {"Par2VolOption", K::IntegerFallback, R::Literal, "0", &Settings::Par2VolOption, 0},
    {"AutoRetry", K::Flag, R::Literal, "No", &Settings::AutoRetry, 0},
    {"MRULimit", K::IntegerFallback, R::Literal, "3", &Settings::MRULimit, 0},
    {"LoadLastView", K::Flag, R::Literal, "Yes", &Settings::LoadLastView, 0},
    {"MissingHeaders", K::Flag, R::Literal, "No", &Settings::MissingHeaders, 0},
    {"AutoDeleteTextBody", K::Flag, R::Literal, "Yes", &Settings::AutoDeleteTextBody, 0},
    {"CommLogEnabled", K::Flag, R::Literal, "Yes", &Settings::CommLogEnabled, 0},
    {"ShowInteresting", K::Flag, R::Literal, "No", &Settings::ShowInteresting, 0},
    {"SaveToNG", K::Flag, R::Literal, "No", &Settings::SaveToNG, 0},
    {"MsgLoadLimit", K::Integer, R::Literal, "50000", &Settings::MsgLoadLimit, 0},
    {"SortPrompt", K::Flag, R::Literal, "Yes", &Settings::SortPrompt, 0},
    {"AutoRetrieve", K::Flag, R::Literal, "No", &Settings::AutoRetrieve, 0},
    {"NoBold", K::Flag, R::Literal, "No", &Settings::NoBold, 0},
    {"ShowComplete", K::Flag, R::Literal, "No", &Settings::ShowComplete, 0},
    {"AutoScoreReplies", K::Flag, R::Literal, "No", &Settings::AutoScoreReplies, 0},
    {"ASMyPosts", K::IntegerFallback, R::Literal, "0", &Settings::ASMyPosts, 0},
    {"ASReplies", K::IntegerFallback, R::Literal, "0", &Settings::ASReplies, 0},
    {"ASIncrement", K::IntegerFallback, R::Literal, "0", &Settings::ASIncrement, 0},
    {"AutoSavePriority", K::Flag, R::Literal, "Yes", &Settings::AutoSavePriority, 0},
    {"AutoSave", K::Flag, R::Literal, "Yes", &Settings::AutoSave, 0},
    {"MinToTray", K::Flag, R::Literal, "No", &Settings::MinToTray, 0},
    {"AutoDelete", K::IntegerFallback, R::Literal, "0", &Settings::AutoDelete, 0},
    {"SkipOnBadData", K::Flag, R::Literal, "No", &Settings::SkipOnBadData, 0},
    {"DblClickQueueThread", K::Flag, R::Literal, "No", &Settings::DblClickQueueThread, 0},
    {"SizeColorEnabled", K::Flag, R::Literal, "Yes", &Settings::SizeColorsEnabled, 0},
    {"SizeColor0", K::Color, R::MsgBackground, "", &Settings::SizeColor0, 0},
    {"SizeColor1", K::Color, R::Literal, "$00ACFF91", &Settings::SizeColor1, 0},
    {"SizeColor2", K::Color, R::Literal, "$0071FFFF", &Settings::SizeColor2, 0},
    {"SizeColor3", K::Color, R::Literal, "$009393FF", &Settings::SizeColor3, 0},
    {"SizeColor4", K::Color, R::Literal, "$00FFAED7", &Settings::SizeColor4, 0},
    {"SizeRange1", K::ByteCount, R::Literal, "1048576", &Settings::SizeRange1, 0},
    {"SizeRange2", K::ByteCount, R::Literal, "536870912", &Settings::SizeRange2, 0},
    {"SizeRange3", K::ByteCount, R::Literal, "1073741824", &Settings::SizeRange3, 0},
    {"SizeRange4", K::ByteCount, R::Literal, "10737418240", &Settings::SizeRange4, 0},
    {"AutoQueueInteresting", K::Flag, R::Literal, "No", &Settings::AutoQueueInteresting, 0},
    {"MarkSavedRead", K::Flag, R::Literal, "No", &Settings::MarkSavedRead, 0},
    {"TrayPassword", K::TrimmedText, R::Literal, "", &Settings::TrayPassword, kSecret},
    {"UseIonFile", K::Flag, R::Literal, "Yes", &Settings::UseIonFile, 0},
    {"IonFormat", K::Text, R::Literal, "%s%", &Settings::IonFormat, 0},
    {"ViewerNFOFontName", K::Text, R::Literal, "Terminal", &Settings::ViewerNFOFontName, 0},
    {"ViewerNFOFontColor", K::Color, R::Literal, "clWindowText", &Settings::ViewerNFOFontColor, 0},
    {"ViewerNFOFontSize", K::IntegerFallback, R::UIFontSize, "", &Settings::ViewerNFOFontSize, 0},
    {"ViewerNFOFontBold", K::Flag, R::Literal, "No", &Settings::ViewerNFOFontBold, 0},
    {"ViewerNFOFontItalic", K::Flag, R::Literal, "No", &Settings::ViewerNFOFontItalic, 0},
    {"ReplyWithOriginal", K::Flag, R::Literal, "Yes", &Settings::ReplyWithOriginal, 0},
    {"SmallMsgSize", K::Integer, R::Literal, "5000", &Settings::SmallMsgSize, 0},
    {"ReplyPrefix", K::TrimmedText, R::Literal, ">", &Settings::ReplyPrefix, 0},
    {"CTimeout", K::TimeoutMs, R::Literal, "60000", &Settings::CTimeout, 0},
    {"RTimeout", K::TimeoutMs, R::Literal, "30000", &Settings::RTimeout, 0},
    {"KillFilterAction", K::Text, R::Literal, "MarkRead", &Settings::KillFilterAction, 0},
    {"MessageTrackColor", K::Color, R::Literal, "clRed", &Settings::MessageTrackColor, 0},
    {"MessageTrackBGColor", K::Color, R::Literal, "clWindow", &Settings::MessageTrackBGColor, 0},
    {"MessageIntColor", K::Color, R::Literal, "clBlue", &Settings::MessageIntColor, 0},
    {"MessageIntBGColor", K::Color, R::Literal, "clWindow", &Settings::MessageIntBGColor, 0},
    {"MessageNewColor", K::Color, R::Literal, "clWindowText", &Settings::MessageNewColor, 0},
    {"MessageNewBGColor", K::Color, R::Literal, "clWindow", &Settings::MessageNewBGColor, 0},
    {"MessageReadColor", K::Color, R::Literal, "clWindowText", &Settings::MessageReadColor, 0},
    {"ThreadPartReadColor", K::Color, R::Literal, "clGreen", &Settings::ThreadPartReadColor, 0},
    {"ThreadPartReadBGCol", K::Color, R::Literal, "clWindow", &Settings::ThreadPartReadBGCol, 0},
    {"MessageReadBGColor", K::Color, R::Literal, "clWindow", &Settings::MessageReadBGColor, 0},
    {"MessageOldColor", K::Color, R::Literal, "clGrayText", &Settings::MessageOldColor, 0},
    {"MessageOldBGColor", K::Color, R::Literal, "clWindow", &Settings::MessageOldBGColor, 0},
    {"LineWrapping", K::Flag, R::Literal, "Yes", &Settings::LineWrapping, 0},
    {"WrapColumn", K::Integer, R::Literal, "76", &Settings::WrapColumn, 0},
    {"ShowGridLines", K::Flag, R::Literal, "No", &Settings::ShowGridLines, 0},
    {"ListHighlightStyle", K::HighlightStyle, R::ListHighlightStyle, "", &Settings::ListHighlightStyle, 0},
    {"AutoLineColor", K::Flag, R::Literal, "Yes", &Settings::AutoLineColor, 0},
    {"ShowStripes", K::Flag, R::Literal, "No", &Settings::ShowStripes, 0},
    {"AutoStripeColor", K::Flag, R::Literal, "Yes", &Settings::AutoStripeColor, 0},
    {"ShowMVMouseHints", K::Flag, R::Literal, "Yes", &Settings::ShowMVMouseHints, 0},
    {"ShowQueueHints", K::Flag, R::Literal, "Yes", &Settings::ShowQueueHints, 0},
    {"GridLineColor", K::Color, R::Literal, "clBtnFace", &Settings::CustomGridLineColor, 0},
    {"StripeColor", K::Color, R::Literal, "clBtnHighlight", &Settings::CustomStripeColor, 0},
    {"QDLOrder", K::IntegerFallback, R::Literal, "0", &Settings::QDLOrder, 0},
    {"GroupSegments", K::Flag, R::Literal, "No", &Settings::GroupSegments, 0},
    {"PostCursorTop", K::Flag, R::Literal, "No", &Settings::PostCursorTop, 0},
    {"PostInsertLine", K::Flag, R::Literal, "No", &Settings::PostInsertLine, 0},
    {"Attribution", K::Text, R::Null, "", &Settings::Attribution, 0},
    {"MaxKBitsPerSecond", K::Integer, R::Literal, "0", &Settings::MaxKBitsPerSecond, kInsertOnWrite},
});

}  // namespace

// The span views a table with static storage, so it and the addresses of its rows stay valid for
// the whole run. It yields the rows in load order; code that fills a Settings from it has to keep
// that order, or a default taken from an earlier row would read a member not yet set.
std::span<const SettingDef> SettingsCatalogue() { return kCatalogue; }

// Matches the stored name exactly, case included, and not the member name: "GridLineColor" finds
// the row that fills CustomGridLineColor, while "CustomGridLineColor" gives a null pointer. The
// result points into the static table, so the caller does not own it. The first match wins, so a
// second row with the same name would never be found.
const SettingDef* FindSetting(std::string_view name) {
    for (const auto& def : kCatalogue)
        if (def.Name == name) return &def;
    return nullptr;
}

// Both conditions must hold for "Segoe UI"; the newer look without that font falls back to
// "Tahoma". UIFontSize tests VistaLook alone, so the fallback is then still paired with 9 points.
std::string UIFontName(const LookEnvironment& look) {
    return look.VistaLook && look.SegoeUIInstalled ? "Segoe UI" : "Tahoma";
}

// Also the default size of the NFO font, although that is one of the viewer's: with VistaLook set
// it gets 9 points where the viewer's text, header, quote and signature fonts get 10 from
// DefaultViewerFontSize.
std::int32_t UIFontSize(const LookEnvironment& look) { return look.VistaLook ? 9 : 8; }

// Depends on Calibri as UIFontName depends on Segoe UI, so the two fall back independently: with
// VistaLook set and only Segoe UI installed, the views default to "Segoe UI" and the viewer to
// "Arial".
std::string DefaultViewerFontName(const LookEnvironment& look) {
    return look.VistaLook && look.CalibriInstalled ? "Calibri" : "Arial";
}

std::int32_t DefaultViewerFontSize(const LookEnvironment& look) { return look.VistaLook ? 10 : 8; }

// The two results behave differently later: kAeroHighlightColor is a fixed RGB value and is stored
// as "$00F0CDA7", whereas clHighlight is a system colour, stored by name and resolved through the
// lookup given to ColorToRGB. The fixed value needs both conditions.
TColor HighlightColor(const LookEnvironment& look) {
    return look.VistaLook && look.AeroStyleActive ? kAeroHighlightColor : clHighlight;
}

// Gives the default in the same text form as a stored value, so that it can go through ConvertText
// like one. `loaded` is the Settings being filled and matters to the MsgBackground rule alone; its
// MsgBackground must already be set by then. nullopt means that there is no default text, which
// differs from a default that is an empty text.
std::optional<std::string> DefaultText(const SettingDef& def, const Settings& loaded, const LookEnvironment& look) {
    switch (def.Rule) {
    case R::Literal: return std::string(def.Default);
    case R::Null: return std::nullopt;
    case R::UIFontName: return UIFontName(look);
    case R::UIFontSize: return IntToText(UIFontSize(look));
    case R::ViewerFontName: return DefaultViewerFontName(look);
    case R::ViewerFontSize: return IntToText(DefaultViewerFontSize(look));
    // Tests VistaLook only, while the background from HighlightColor also needs AeroStyleActive.
    // With the first set and the second clear, the defaults are clCaptionText on clHighlight.
    case R::SelectedTextColor: return ColorToText(look.VistaLook ? clCaptionText : clHighlightText);
    case R::HighlightColor: return ColorToText(HighlightColor(look));
    case R::ListHighlightStyle: return IntToText(look.VistaLook ? lhsGlass : lhsFlat);
    // Taken from the settings filled so far and not from the literal in the MsgBackground row, so
    // a user's own list background carries over: a loaded 0x00C0DCC0 makes "clMoneyGreen" the
    // default of SizeColor0.
    case R::MsgBackground: return ColorToText(loaded.MsgBackground);
    }
    // Reached only by a rule value without a case. As the switch has no default label, compilers
    // can warn when a new rule is left out.
    return std::nullopt;
}

// Parses `text` by the row's kind and stores it through the row's member pointer. On false the
// settings are untouched, because each parsing case returns before it assigns; flags and texts
// accept anything. Kind and member type must agree: std::get throws std::bad_variant_access for a
// row whose pointer has another type, and the compiler does not notice such a row.
bool ConvertText(const SettingDef& def, std::string_view text, Settings& settings) {
    switch (def.Kind) {
    case K::Flag: settings.*std::get<bool Settings::*>(def.Field) = FlagFromText(text); return true;
    // The kind decides how unknown text reads, not the default: BodiesAsFiles and PPOptimize both
    // default to "Yes", but "yes" in lower case turns the first off as a Flag and leaves the
    // second on.
    case K::NoTestFlag: settings.*std::get<bool Settings::*>(def.Field) = NoTestFlagFromText(text); return true;
    // The two integer kinds convert alike here. No range is checked beyond 32 bits, so "-5" is
    // accepted for MaxKBitsPerSecond, and it is InitialBandwidthLimit that raises it to 0.
    case K::Integer:
    case K::IntegerFallback: {
        const auto v = IntFromText(text);
        if (!v) return false;
        settings.*std::get<std::int32_t Settings::*>(def.Field) = *v;
        return true;
    }
    case K::TimeoutMs: {
        const auto v = IntFromText(text);
        // The test for a missing value must come first, since it guards the dereference. A number
        // that IsValidTimeoutMs rejects is refused and not clamped, which leaves the member's
        // earlier value in place.
        if (!v || !IsValidTimeoutMs(*v)) return false;
        settings.*std::get<std::int32_t Settings::*>(def.Field) = *v;
        return true;
    }
    case K::HighlightStyle: {
        const auto v = IntFromText(text);
        // Compared as a 32-bit integer before the cast to a byte: "256" would otherwise wrap to 0
        // and pass as lhsFlat. "2" is accepted and "3" refused.
        if (!v || *v < lhsFlat || *v > lhsGradient) return false;
        settings.*std::get<std::uint8_t Settings::*>(def.Field) = static_cast<std::uint8_t>(*v);
        return true;
    }
    case K::Color: {
        // Several texts mean one value: "clred", "$FF" and "255" all store 0x000000FF, and
        // ValueText writes it back as "clRed".
        const auto v = ColorFromText(text);
        if (!v) return false;
        settings.*std::get<TColor Settings::*>(def.Field) = *v;
        return true;
    }
    // Copied as it is, blanks included, unlike the kind below. What Trim removes there is lost for
    // good, since ValueText writes the member as it stands.
    case K::Text: settings.*std::get<std::string Settings::*>(def.Field) = std::string(text); return true;
    case K::TrimmedText: settings.*std::get<std::string Settings::*>(def.Field) = Trim(text); return true;
    // Needs the 64-bit parser: the default of SizeRange4, 10737418240, is beyond the 32-bit
    // maximum 2147483647, and IntFromText would refuse it. The order of the four ranges is not
    // checked here.
    case K::ByteCount: {
        const auto v = Int64FromText(text);
        if (!v) return false;
        settings.*std::get<std::int64_t Settings::*>(def.Field) = *v;
        return true;
    }
    }
    return false;
}

// The counterpart of ConvertText, but chosen by the member's type and not by Kind: a Flag and a
// NoTestFlag are both written "Yes" or "No", and a timeout as a plain integer. Nothing is
// validated, so a timeout set in code outside the accepted range is written out and then refused
// by ConvertText when read again.
std::string ValueText(const SettingDef& def, const Settings& settings) {
    return std::visit(
        [&](auto field) -> std::string {
            // `value` is a const reference, so decltype gives a type such as const bool&.
            // std::decay_t reduces it to bool; without that no comparison below would match and
            // each member would reach the last branch.
            const auto& value = settings.*field;
            using V = std::decay_t<decltype(value)>;
            // if constexpr compiles just the matching branch for each type. With a plain if,
            // `return value` would also have to compile for the numbers. A new member type needs
            // its own branch here, as the last one suits only what converts to std::string.
            if constexpr (std::is_same_v<V, bool>) return FlagToText(value);
            else if constexpr (std::is_same_v<V, std::int32_t>) return IntToText(value);
            else if constexpr (std::is_same_v<V, std::uint8_t>) return IntToText(value);
            else if constexpr (std::is_same_v<V, TColor>) return ColorToText(value);
            else if constexpr (std::is_same_v<V, std::int64_t>) return Int64ToText(value);
            else return value;
        },
        def.Field);
}

// Fills a Settings by sending each row's default text through ConvertText, so the defaults obey
// the same parsing rules as stored text. For example, the row of MsgBackground stores clWindow
// first; later the MsgBackground rule reads that from `s`, and SizeColor0 becomes clWindow too.
Settings DefaultSettings(const LookEnvironment& look) {
    // Starts from the in-class initialisers, which remain for members without a row: LoginPrompt
    // stays true and DefaultPaperSize stays "Letter".
    Settings s;
    // `s` is both source and target, which works because DefaultText returns its own string before
    // ConvertText writes. That temporary lives to the end of the statement, so the string_view
    // made from it stays valid. A row without a default text gets an empty one. The result is
    // ignored: a default that failed to convert would leave the member at its initial value.
    for (const auto& def : kCatalogue) ConvertText(def, DefaultText(def, s, look).value_or(""), s);
    return s;
}

}  // namespace cvp
