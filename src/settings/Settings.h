#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "settings/SettingCoding.h"

namespace cvp {

// The selection drawing styles of the tree views (`ListHighlightStyle`).
inline constexpr std::uint8_t lhsFlat = 0;
inline constexpr std::uint8_t lhsGlass = 1;
inline constexpr std::uint8_t lhsGradient = 2;

// The in-memory values of the table `settings`, one member per setting,
// named like the setting (the colours of `GridLineColor` and `StripeColor`
// are `CustomGridLineColor` and `CustomStripeColor`, `SizeColorEnabled` is
// `SizeColorsEnabled`). Members are in load order; the catalogue
// (SettingsCatalogue.h) gives each one's stored name, coding and default.
//
// A Settings object is never changed once published: readers take the
// current snapshot with CurrentSettings() and keep it for as long as they
// need consistent values; a writer copies it, changes the copy and
// publishes the copy.
struct Settings {
    // Read before the views are created.
    bool NGAbbreviations{};

    // Behaviour flags, then the fonts and colours of the docked views and the
    // message viewer.
    bool DisplayRateAsKBS{};
    bool SkipSKReadConf{};
    bool DiskFullAutoStop{};
    bool BodiesAsFiles{};
    bool PPOrphanCheck{};
    bool PPOptimize{};
    bool MMB_SKRead{};
    bool TCUseItalics{};
    bool SkipOnNoGroup{};
    bool HeaderOnlyIsPriority{};
    bool ShowKept{};
    TColor ServerFontColor{};
    TColor WGFontColor{};
    TColor MsgTextColor{};
    TColor NavText{};
    TColor NavNewData{};
    TColor QueueFontColor{};
    TColor ServerHLTextColor{};
    TColor MsgHLTextColor{};
    TColor WGHLTextColor{};
    TColor NavHLText{};
    TColor QueueHLTextColor{};
    TColor ServerHLBackColor{};
    TColor MsgHLBackColor{};
    TColor WGHLBackColor{};
    TColor NavHLBack{};
    TColor QueueHLBackColor{};
    TColor ServerBackground{};
    TColor MsgBackground{};
    TColor WGBackground{};
    TColor NavBackground{};
    TColor QueueBackground{};
    std::string ServerFontName{};
    std::string ViewerTextFontName{};
    TColor ViewerTextFontColor{};
    std::int32_t ViewerTextFontSize{};
    bool ViewerTextFontBold{};
    bool ViewerTextFontItalic{};
    TColor ViewBackground{};
    std::string MsgFontName{};
    std::string WGFontName{};
    std::string NavFontName{};
    std::string QueueFontName{};
    std::int32_t ServerFontSize{};
    std::string ViewerHeadFontName{};
    TColor ViewerHeadFontColor{};
    std::int32_t ViewerHeadFontSize{};
    bool ViewerHeadFontBold{};
    bool ViewerHeadFontItalic{};
    std::int32_t MsgFontSize{};
    std::int32_t WGFontSize{};
    std::int32_t NavFontSize{};
    std::int32_t QueueFontSize{};
    bool ServerFontBold{};
    std::string ViewerQuoteFontName{};
    TColor ViewerQuoteFontColor{};
    std::int32_t ViewerQuoteFontSize{};
    bool ViewerQuoteFontBold{};
    bool ViewerQuoteFontItal{};
    TColor QuoteL2Color{};
    TColor QuoteL3Color{};
    TColor QuoteL4Color{};
    bool WGFontBold{};
    bool QueueFontBold{};
    bool ServerFontItalic{};
    std::string ViewerSigFontName{};
    TColor ViewerSigFontColor{};
    std::int32_t ViewerSigFontSize{};
    bool ViewerSigFontBold{};
    bool ViewerSigFontItalic{};
    bool WGFontItalic{};
    bool QueueFontItalic{};

    // Disk space, error signals, viewer toggles, proxy, header retrieval,
    // grouping, queue behaviour.
    std::int32_t LowDisk{};
    std::int32_t GlobalAutoExpire{};
    bool StatusBarErrors{};
    bool FlashErrorLog{};
    bool ShowHeaders{};
    bool ShowQuotedText{};
    bool ShowEmphasis{};
    bool ScoreColorInSubj{};
    bool NewSessionData{};
    std::int32_t GlobalCharSet{};
    bool UseProxy{};
    std::string ProxyHost{};
    std::string ProxyLogin{};
    std::string ProxyPassword{};
    std::string ProxyVersion{};
    bool ProxyAuthenticate{};
    std::int32_t ProxyPort{};
    bool HQProgress{};
    bool SkipOnLimit{};
    bool ForumStyleSort{};
    bool PCRECaselessMatch{};
    std::int32_t HeaderRequestSize{};
    std::int32_t HeaderBatchSize{};
    std::int32_t RollBack{};
    bool ShowAge{};
    bool GroupBySubject{};
    bool GroupApply{};
    bool GroupByChars{};
    std::int32_t GroupCharCount{};
    bool AlwaysAutoScan{};
    bool NewHeadersPrompt{};
    bool PauseQueueOnExit{};
    bool RetryOnStartup{};
    bool MoveOnResave{};
    bool SortFullSubject{};
    std::int32_t GroupLevel{};
    std::int32_t Par2VolOption{};
    bool AutoRetry{};
    std::int32_t MRULimit{};
    bool LoadLastView{};
    bool MissingHeaders{};
    bool AutoDeleteTextBody{};
    bool CommLogEnabled{};
    bool ShowInteresting{};
    bool SaveToNG{};
    std::int32_t MsgLoadLimit{};

    // Message list, saving, size colours, tray, connections, list colours,
    // download order, replies.
    bool SortPrompt{};
    bool AutoRetrieve{};
    bool NoBold{};
    bool ShowComplete{};
    bool AutoScoreReplies{};
    std::int32_t ASMyPosts{};
    std::int32_t ASReplies{};
    std::int32_t ASIncrement{};
    bool AutoSavePriority{};
    bool AutoSave{};
    bool MinToTray{};
    std::int32_t AutoDelete{};
    bool SkipOnBadData{};
    bool DblClickQueueThread{};
    bool SizeColorsEnabled{};
    TColor SizeColor0{};
    TColor SizeColor1{};
    TColor SizeColor2{};
    TColor SizeColor3{};
    TColor SizeColor4{};
    std::int64_t SizeRange1{};
    std::int64_t SizeRange2{};
    std::int64_t SizeRange3{};
    std::int64_t SizeRange4{};
    bool AutoQueueInteresting{};
    bool MarkSavedRead{};
    std::string TrayPassword{};
    bool UseIonFile{};
    std::string IonFormat{};
    std::string ViewerNFOFontName{};
    TColor ViewerNFOFontColor{};
    std::int32_t ViewerNFOFontSize{};
    bool ViewerNFOFontBold{};
    bool ViewerNFOFontItalic{};
    bool ReplyWithOriginal{};
    std::int32_t SmallMsgSize{};
    std::string ReplyPrefix{};
    std::int32_t CTimeout{};
    std::int32_t RTimeout{};
    std::string KillFilterAction{};
    TColor MessageTrackColor{};
    TColor MessageTrackBGColor{};
    TColor MessageIntColor{};
    TColor MessageIntBGColor{};
    TColor MessageNewColor{};
    TColor MessageNewBGColor{};
    TColor MessageReadColor{};
    TColor ThreadPartReadColor{};
    TColor ThreadPartReadBGCol{};
    TColor MessageReadBGColor{};
    TColor MessageOldColor{};
    TColor MessageOldBGColor{};
    bool LineWrapping{};
    std::int32_t WrapColumn{};
    bool ShowGridLines{};
    std::uint8_t ListHighlightStyle{};
    bool AutoLineColor{};
    bool ShowStripes{};
    bool AutoStripeColor{};
    bool ShowMVMouseHints{};
    bool ShowQueueHints{};
    TColor CustomGridLineColor{};
    TColor CustomStripeColor{};
    std::int32_t QDLOrder{};
    bool GroupSegments{};
    bool PostCursorTop{};
    bool PostInsertLine{};
    std::string Attribution{};

    // The bandwidth limit saved as the default (kilobits per second, 0 none).
    std::int32_t MaxKBitsPerSecond{};

    // Kept per user in cvp.ini rather than in the table (CvpIni.h); not in
    // the catalogue.
    bool LoginPrompt = true;
    bool ConfirmOnExit = true;
    std::int32_t ThemeIndex{};
    std::string DefaultPrinter{};
    std::string DefaultPaperSize = "Letter";
    std::string PicFolder{};
    std::string AudFolder{};
    std::string VidFolder{};
    std::string GenFolder{};
    std::string TempFolder{};
    std::string BodiesPath{};
    std::string HeaderPath{};
    std::string UserBatchPath{};
    std::string GlobalIonPath{};
    std::string StartupSound{};
    std::string PaneMinimizedSound{};
    std::string PaneRestoredSound{};
    std::string OptimizeCompleteSound{};
    std::string StartScheduledTaskSound{};
    std::string PostErrorSound{};
    std::string AttachQueueEmptySound{};
    std::string MessagesLoadedSound{};
    std::string QRefreshCompleteSound{};
    std::string QIdleNoErrorSound{};
    std::string QIdleWithErrorSound{};
    std::string ConnInitSound{};
    std::string ConnErrorSound{};
    std::string ConnectedSound{};
    std::string DisconnectedSound{};
    std::string AutoDeleteExclusions{};
};

// The snapshot in force. Before the first publish it holds the defaults of
// the catalogue (DefaultSettings()). Safe from any thread.
std::shared_ptr<const Settings> CurrentSettings();
// Makes `settings` the snapshot in force; readers see it at their next
// CurrentSettings(). A null pointer is ignored.
void PublishSettings(std::shared_ptr<const Settings> settings);

// The start-up value of the workers' bandwidth limit (kilobits per second,
// 0 = none; kept in the NNTP layer's meters): the saved default, never
// negative.
std::int32_t InitialBandwidthLimit(const Settings& settings);

}  // namespace cvp
