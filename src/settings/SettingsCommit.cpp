/*
 * Takes the values entered in the settings dialog, checks them, and stores them partly as database
 * rows and partly in cvp.ini. CommitSettings drives the order: CheckDialog may refuse, CopyDialog
 * builds a new Settings value, needed folders are created, the rows are written in one
 * transaction, the header spool and bodies are moved, and the ini file is rewritten last. A
 * refusal before the rows leaves both stores untouched. The constant tables of sounds, folders,
 * rows, ranges and lengths steer these steps, and a position in the sound or folder table is also
 * the position of its box in DialogValues.
 */
#include "settings/SettingsCommit.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/db/Connection.h"
#include "core/text/HeaderWords.h"
#include "core/text/TextUtils.h"
#include "settings/CvpIni.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// The position of an entry is also its index into SoundBoxes, and kSoundCheck refers to entries by
// that number, so reordering this table means changing both. The first text is the key written
// under Sounds in cvp.ini, and it also names the box to blame in a refusal.
constexpr std::array<SoundSlot, kSoundCount> kSounds{{
    {"CVPStartup", "Corvane Pro Startup", &Settings::StartupSound},
    {"PaneMinimized", "Pane Minimized", &Settings::PaneMinimizedSound},
    {"PaneRestored", "Pane Restored", &Settings::PaneRestoredSound},
    {"OptimizeComplete", "Optimization Complete", &Settings::OptimizeCompleteSound},
    {"StartScheduledTask", "Start Scheduled Task", &Settings::StartScheduledTaskSound},
    {"PostError", "Error Posted to Log", &Settings::PostErrorSound},
    {"AttachQueueEmpty", "Queue Empty", &Settings::AttachQueueEmptySound},
    {"MessagesLoaded", "Messages Loaded", &Settings::MessagesLoadedSound},
    {"QRefreshComplete", "Refresh Completed", &Settings::QRefreshCompleteSound},
    {"QIdleNoError", "Idle, No Errors", &Settings::QIdleNoErrorSound},
    {"QIdleWithError", "Idle, With Errors", &Settings::QIdleWithErrorSound},
    {"ConnInit", "Connection Initialized", &Settings::ConnInitSound},
    {"ConnError", "Connection Error", &Settings::ConnErrorSound},
    {"Connected", "Connection Established", &Settings::ConnectedSound},
    {"Disconnected", "Connection Closed", &Settings::DisconnectedSound},
}};

// The boxes are checked in the order of the page, not of the keys.
constexpr std::array<std::size_t, kSoundCount> kSoundCheck{0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 3, 4, 5, 6};

// The last value is AlwaysWritten. When it is true, a cleared box is stored as an empty folder;
// when false, a cleared box keeps the folder that was in force and leaves its cvp.ini key alone.
// The order matches FolderBoxes.
constexpr std::array<FolderSlot, kFolderCount> kFolders{{
    {"PicFolder", &Settings::PicFolder, true},
    {"AudFolder", &Settings::AudFolder, true},
    {"VidFolder", &Settings::VidFolder, true},
    {"GenFolder", &Settings::GenFolder, true},
    {"TempFolder", &Settings::TempFolder, false},
    {"BodiesPath", &Settings::BodiesPath, false},
    {"HeaderPath", &Settings::HeaderPath, false},
    {"UserBatchPath", &Settings::UserBatchPath, false},
    {"GlobalIonPath", &Settings::GlobalIonPath, true},
}};
// Positions in kFolders, which must change together with that table. CommitSettings also relies on
// positions 0 to 3 being the four download folders.
constexpr std::size_t kTempSlot = 4, kBodiesSlot = 5, kHeadersSlot = 6, kBatchSlot = 7;

// Only the names listed here are written to the table by a commit, so a new dialog setting kept
// there needs an entry. The folders, the sounds, LoginPrompt, ConfirmOnExit and ThemeIndex are
// left out because they go to cvp.ini.
constexpr std::string_view kRows[] = {
    "LoadLastView", "AutoRetry", "GroupBySubject", "GroupApply", "GroupByChars", "GroupCharCount",
    "AlwaysAutoScan", "NewHeadersPrompt", "PauseQueueOnExit", "RetryOnStartup", "MoveOnResave", "GroupLevel",
    "ShowAge", "HeaderOnlyIsPriority", "MinToTray", "ShowComplete", "SortPrompt", "AutoRetrieve",
    "AutoDeleteTextBody", "DisplayRateAsKBS", "AutoSave", "AutoSavePriority", "AutoDelete", "ReplyWithOriginal",
    "ReplyPrefix", "Attribution", "ServerFontColor", "WGFontColor", "MsgTextColor", "NavText", "NavNewData",
    "QueueFontColor", "ServerHLTextColor", "MsgHLTextColor", "WGHLTextColor", "NavHLText", "QueueHLTextColor",
    "ServerHLBackColor", "MsgHLBackColor", "WGHLBackColor", "NavHLBack", "QueueHLBackColor", "ServerBackground",
    "MsgBackground", "WGBackground", "NavBackground", "QueueBackground", "MessageOldColor", "MessageOldBGColor",
    "MessageReadColor", "MessageReadBGColor", "MessageNewColor", "MessageNewBGColor", "MessageTrackColor",
    "MessageTrackBGColor", "MessageIntColor", "MessageIntBGColor", "ThreadPartReadColor", "ThreadPartReadBGCol",
    "LineWrapping", "WrapColumn", "RollBack", "CTimeout", "RTimeout", "ServerFontName", "MsgFontName",
    "WGFontName", "NavFontName", "QueueFontName", "ServerFontSize", "MsgFontSize", "WGFontSize", "NavFontSize",
    "QueueFontSize", "ServerFontBold", "WGFontBold", "QueueFontBold", "ServerFontItalic", "WGFontItalic",
    "QueueFontItalic", "CommLogEnabled", "UseProxy", "ProxyAuthenticate", "ProxyHost", "ProxyLogin",
    "ProxyPassword", "ProxyVersion", "ProxyPort", "HQProgress",
    // The saved bandwidth limit is the limiter dialog's: the settings
    // dialog shows no limit, so it never writes one.
    "LowDisk", "HeaderRequestSize", "HeaderBatchSize", "SaveToNG", "MsgLoadLimit", "NoBold", "SkipOnBadData",
    "MarkSavedRead", "TrayPassword", "UseIonFile", "IonFormat", "SmallMsgSize", "ShowGridLines",
    "ListHighlightStyle", "AutoLineColor", "ShowStripes", "AutoStripeColor", "GridLineColor", "StripeColor",
    "QDLOrder", "GroupSegments", "TCUseItalics", "SkipOnNoGroup", "PostCursorTop", "PostInsertLine", "SkipOnLimit",
    "NewSessionData", "ForumStyleSort", "SortFullSubject", "MMB_SKRead", "SkipSKReadConf", "PCRECaselessMatch",
    "DiskFullAutoStop", "Par2VolOption", "MRULimit", "MissingHeaders", "ShowMVMouseHints", "ShowQueueHints",
    "StatusBarErrors", "FlashErrorLog", "NGAbbreviations", "GlobalAutoExpire", "DblClickQueueThread",
    "AutoQueueInteresting",
    // The viewer fonts, the quote levels, the viewer background and the
    // character set.
    "ViewerTextFontName", "ViewerTextFontColor", "ViewerTextFontSize", "ViewerTextFontBold",
    "ViewerTextFontItalic", "ViewerHeadFontName", "ViewerHeadFontColor", "ViewerHeadFontSize",
    "ViewerHeadFontBold", "ViewerHeadFontItalic", "ViewerQuoteFontName", "ViewerQuoteFontColor",
    "ViewerQuoteFontSize", "ViewerQuoteFontBold", "ViewerQuoteFontItal", "QuoteL2Color", "QuoteL3Color",
    "QuoteL4Color", "ViewerSigFontName", "ViewerSigFontColor", "ViewerSigFontSize", "ViewerSigFontBold",
    "ViewerSigFontItalic", "ViewerNFOFontName", "ViewerNFOFontColor", "ViewerNFOFontSize", "ViewerNFOFontBold",
    "ViewerNFOFontItalic", "ViewBackground", "GlobalCharSet",
};

TaskDialog InfoBox(std::string instruction, std::string content) {
    TaskDialog d;
    d.icon = TaskIcon::Information;
    d.instruction = std::move(instruction);
    d.content = std::move(content);
    return d;
}

// The field tells the caller which control the message belongs to. Messages that concern no single
// control are built with an empty field instead.
CommitMessage Refusal(std::string field, std::string instruction, std::string content) {
    return CommitMessage{InfoBox(std::move(instruction), std::move(content)), std::move(field)};
}

// Both bounds are inclusive. They are 64-bit while the member is 32-bit, so the comparison in
// CheckDialog is made without narrowing.
struct RangeCheck {
    const char* Field;
    std::int32_t Settings::*Member;
    std::int64_t Low, High;
    const char* Instruction;
    const char* Content;
};

// Checked from top to bottom, and the first value out of range ends the check, so the order
// decides which message the user sees. For example, a RollBack of 20 passes and 21 is refused. The
// bounds are repeated in the message texts, so change both together. INT32_MAX as the upper bound
// leaves only the lower one in effect.
constexpr RangeCheck kRanges[] = {
    {"edtLowDisk", &Settings::LowDisk, 0, INT32_MAX, "Invalid low disk threshold value",
     "The low disk threshold cannot be less than zero."},
    {"edtHeaderRequestSize", &Settings::HeaderRequestSize, 5000, 100000000, "Invalid header request size value",
     "The header request size must be between 5,000 and 100,000,000."},
    {"edtHeaderBatchSize", &Settings::HeaderBatchSize, 1000, 100000, "Invalid header batch size value",
     "The header batch size must be between 1,000 and 100,000."},
    {"edtRollback", &Settings::RollBack, 0, 20, "Invalid header rollback value",
     "The header rollback must be between 0 and 20."},
    {"edtGroupLevel", &Settings::GroupLevel, 0, 100, "Invalid grouping threshold value",
     "The grouping threshold must be between 0 and 100."},
    {"edtGroupCharCount", &Settings::GroupCharCount, 1, 100, "Invalid grouping character count value",
     "The grouping character count must be between 1 and 100."},
    {"edtSmallMsgSize", &Settings::SmallMsgSize, 100, 100000, "Invalid small article size value",
     "The small article size must be between 100 and 100000 bytes."},
    {"edtMRULimit", &Settings::MRULimit, 0, 20, "Invalid MRU memory value", "The MRU memory must be between 0 and 20."},
};

// Max counts bytes, not characters, so a text with multi-byte characters reaches it sooner.
struct LengthCheck {
    const char* Field;
    const char* Caption;
    std::string Settings::*Member;
    std::size_t Max;
};

// CopyDialog trims each of these members too, so the length checked here is that of the text that
// gets stored. Secrets have a limit of their own.
constexpr LengthCheck kLengths[] = {
    {"edtProxyHost", "proxy host", &Settings::ProxyHost, kMaxSettingValueLength},
    {"edtProxyLogin", "proxy login", &Settings::ProxyLogin, kMaxSecretLength},
    {"edtProxyPassword", "proxy password", &Settings::ProxyPassword, kMaxSecretLength},
    {"edtTrayPassword", "tray password", &Settings::TrayPassword, kMaxSecretLength},
    {"edtIonFormat", "format for extra information", &Settings::IonFormat, kMaxSettingValueLength},
};

// The extension from the last dot of the file name part, dot included.
std::string Extension(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "/a.b/c" has its dot at 2 and its
    // slash at 4 and so yields no extension, while "/a/b.c.wav" yields ".wav".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return std::string(name.substr(dot));
}

void TrimMember(Settings& s, std::string Settings::*m) { s.*m = Trim(s.*m); }

}  // namespace

// These four accessors return views of constant tables with static lifetime, so callers may keep
// them.
std::span<const SoundSlot, kSoundCount> SoundSlots() { return kSounds; }
std::span<const std::size_t, kSoundCount> SoundCheckOrder() { return kSoundCheck; }
std::span<const FolderSlot, kFolderCount> FolderSlots() { return kFolders; }
std::span<const std::string_view> CommitRowNames() { return kRows; }

bool ValidPortText(std::string_view text) {
    // Parsed as 64 bits so that a large number is rejected by the range test rather than wrapped
    // into it: cut to 32 bits, 4294968376 would look like port 1080.
    std::int64_t n = 0;
    return TryTextToInt64(Trim(text), n) && n >= 1 && n <= 65535;
}

// Gives a text that ValidPortText accepts, whatever the input: " 119 " becomes "119", while
// "70000" or a text that is no number becomes "1080".
std::string NormalisedPortText(std::string_view text) {
    std::int64_t n = 0;
    if (!TryTextToInt64(Trim(text), n) || n < 1 || n > 65535)
        return "1080";
    return std::to_string(n);
}

// Finds the file name in a text that may carry more after it. The text is tried as a whole first,
// then as a quoted name, then up to the first blank.
std::string SoundFileName(std::string_view text) {
    std::error_code ec;
    // This test has to come first: an existing file whose name contains blanks would otherwise be
    // cut at the first one. The error_code form makes a failed lookup count as not existing
    // instead of throwing.
    if (!text.empty() && fs::exists(fs::path(std::string(text)), ec))
        return std::string(text);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // Text between the quotes is taken without them, so "/a/b c.wav" in quotes followed by other
    // words gives /a/b c.wav. Without a closing quote, everything after the opening one is taken.
    if (i < text.size() && text[i] == '"') {
        const std::size_t close = text.find('"', i + 1);
        return std::string(text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    }
    // Without quotes the name ends at the next space or tab, or at the end of the text. An empty
    // or all-blank text gives an empty name.
    const std::size_t end = text.find_first_of(" \t", i);
    return std::string(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
}

// Returns the first refusal, or nullopt when all checks pass. It also edits the dialog values: a
// blank port becomes 1080 and sound boxes are trimmed, and these edits stay even when a later
// check refuses.
std::optional<CommitMessage> CheckDialog(DialogValues& v) {
    if (IsBlankText(v.ProxyPortText))
        v.ProxyPortText = "1080";
    for (const RangeCheck& r : kRanges) {
        const std::int64_t n = v.Values.*r.Member;
        if (n < r.Low || n > r.High)
            return Refusal(r.Field, r.Instruction, r.Content);
    }
    for (std::size_t index : kSoundCheck) {
        std::string& box = v.SoundBoxes[index];
        // Trimmed in place so that the extension and existence tests see the same name CopyDialog
        // will store. An empty box means no sound and passes.
        box = Trim(box);
        if (box.empty())
            continue;
        // The comparison ignores ASCII case, so ".wav" and ".Wav" both pass.
        if (UpperCaseAscii(Extension(box)) != ".WAV")
            return Refusal(std::string(kSounds[index].Key), "Invalid sound file",
                           "The specified sound file: \r\r" + box + "\r\ris not a valid WAVE file.");
        std::error_code ec;
        if (!fs::exists(fs::path(box), ec))
            return Refusal(std::string(kSounds[index].Key), "Sound file does not exist",
                           "The specified sound file: \r\r" + box + "\r\rdoes not exist.");
    }
    for (const LengthCheck& l : kLengths) {
        // The trimmed text is only a local copy; the box keeps its blanks. The message gives the
        // length and not the text, so a password is not displayed.
        const std::string text = Trim(v.Values.*l.Member);
        if (text.size() > l.Max)
            return Refusal(l.Field, "Value too long",
                           "The " + std::string(l.Caption) + " may hold at most " + std::to_string(l.Max) +
                               " bytes; it holds " + std::to_string(text.size()) + ".");
    }
    return std::nullopt;
}

// Builds the settings to store without touching the dialog values. Members that have no box of
// their own form come straight from v.Values, and base supplies what the dialog must not change.
Settings CopyDialog(const DialogValues& v, const Settings& base) {
    Settings s = v.Values;
    // These three boxes are worded the opposite way round from their settings, hence the negation.
    s.GroupApply = !v.SkipGroupingBox;
    s.TCUseItalics = !v.NoItalicsBox;
    s.NewSessionData = !v.NewSessionSkipBox;
    s.PostCursorTop = v.TopPostBox;
    // Inserting a line counts only together with top posting, so a ticked InsertLineBox is dropped
    // when TopPostBox is off.
    s.PostInsertLine = v.TopPostBox && v.InsertLineBox;
    // Any index other than 0 and 1, including a negative one for no selection, gives SOCKS5.
    s.ProxyVersion = v.ProxyVersionIndex == 0 ? "SOCKS4" : v.ProxyVersionIndex == 1 ? "SOCKS4A" : "SOCKS5";
    std::int64_t port = 0;
    // The range test runs before the cast, so the narrowing cannot lose digits. CheckDialog fills
    // in a blank port but does not refuse a bad one, which ends up as 1080 here.
    s.ProxyPort = TryTextToInt64(Trim(v.ProxyPortText), port) && port >= 1 && port <= 65535
                      ? static_cast<std::int32_t>(port)
                      : 1080;
    s.GlobalAutoExpire = v.GlobalExpirationIndex < 0 ? 0 : v.GlobalExpirationIndex;
    s.GlobalCharSet = CharsetNameToCode(v.CharSetName);
    // What is stored is trimmed; memory holds the same.
    for (auto m : {&Settings::TrayPassword, &Settings::ReplyPrefix, &Settings::Attribution, &Settings::ProxyHost,
                   &Settings::ProxyLogin, &Settings::ProxyPassword, &Settings::IonFormat, &Settings::ServerFontName,
                   &Settings::MsgFontName, &Settings::WGFontName, &Settings::NavFontName, &Settings::QueueFontName,
                   &Settings::ViewerTextFontName, &Settings::ViewerHeadFontName, &Settings::ViewerQuoteFontName,
                   &Settings::ViewerSigFontName, &Settings::ViewerNFOFontName})
        TrimMember(s, m);
    // The limiter's saved limit is not the dialog's.
    s.MaxKBitsPerSecond = base.MaxKBitsPerSecond;
    for (std::size_t i = 0; i < kSoundCount; ++i)
        s.*kSounds[i].Member = Trim(v.SoundBoxes[i]);
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        const std::string text = StoredFolderText(v.FolderBoxes[i]);
        // With TempFolder at "/data/tmp" in base, clearing its box keeps "/data/tmp"; clearing
        // PicFolder stores an empty text, because that slot is AlwaysWritten.
        s.*kFolders[i].Member = (text.empty() && !kFolders[i].AlwaysWritten) ? base.*kFolders[i].Member : text;
    }
    return s;
}

// Brings a folder to the one spelling used for storing and comparing. Trimming comes first so that
// a slash followed by blanks is still found. Only one slash is removed, and the root "/" is kept
// because of the size test.
std::string StoredFolderText(std::string_view text) {
    std::string t = Trim(text);
    if (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t;
}

// Returns true when the folder exists at the end, whether or not it was created here. The reason
// is optional and is not set for an empty folder name.
bool EnsureFolder(const std::string& folder, std::string* reason) {
    if (folder.empty())
        return false;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    fs::create_directories(folder, ec);
    // The second test uses its own error_code so that the error from the creation is kept for the
    // reason. Success is judged by whether the directory is there, not by what create_directories
    // returned.
    std::error_code now;
    if (fs::is_directory(folder, now))
        return true;
    if (reason)
        *reason = ec ? ec.message() : std::string("A file of that name is in the way.");
    return false;
}

// Until the rows are committed, failure returns without Values, and the caller keeps its old
// settings. After that point Values is set, even when Result is Failed.
CommitOutcome CommitSettings(DialogValues& v, const Settings& opened, const CommitContext& ctx) {
    CommitOutcome out;
    // An early refusal hands the folder boxes back exactly as typed.
    out.FolderBoxes = v.FolderBoxes;
    if (auto refusal = CheckDialog(v)) {
        out.Message = std::move(refusal);
        return out;
    }
    auto fresh = std::make_shared<Settings>(CopyDialog(v, opened));
    Settings& s = *fresh;
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        const std::string text = StoredFolderText(v.FolderBoxes[i]);
        // The box returned may differ from the stored setting: a cleared box that is not
        // AlwaysWritten comes back empty while the settings keep the opened folder.
        if (!text.empty() || kFolders[i].AlwaysWritten)
            out.FolderBoxes[i] = text;
        else
            out.FolderBoxes[i] = Trim(v.FolderBoxes[i]);
    }

    // A new download, temporary, bodies or headers folder must exist too:
    // the download threads would otherwise wait for disk space that never
    // comes, and the saves (and the files extracted to launch them) would
    // fail only after their download.
    const std::pair<std::size_t, const char*> made[] = {{0, "edtPicDir"},
                                                        {1, "edtAudDir"},
                                                        {2, "edtVidDir"},
                                                        {3, "edtOtherDir"},
                                                        {kTempSlot, "edtTempFolder"},
                                                        {kBodiesSlot, "edtBodiesFolder"},
                                                        {kHeadersSlot, "edtHeadersFolder"}};
    for (const auto& [slot, field] : made) {
        const std::string folder = StoredFolderText(v.FolderBoxes[slot]);
        std::string reason;
        // Only a changed folder is created, so one that was already set but is currently absent
        // does not block saving other settings. Folders made here stay when a later step fails.
        if (!folder.empty() && folder != opened.*kFolders[slot].Member && !EnsureFolder(folder, &reason)) {
            out.Message =
                Refusal(field, "Unable to create folder",
                        "Corvane Pro is not able to create the following folder:\r\r" + folder + "\r\r" + reason);
            return out;
        }
    }
    // The batch folder must exist before anything is stored.
    const std::string batch = StoredFolderText(v.FolderBoxes[kBatchSlot]);
    // Unlike the folders above, this one is ensured even when it has not changed.
    if (!batch.empty() && !EnsureFolder(batch)) {
        out.Message = Refusal("edtBatchPath", "Unable to create folder",
                              "Corvane Pro is not able to create the following folder:\r\r" + batch);
        return out;
    }
    // The rows, all or none.
    if (!ctx.Conn || !ctx.Store) {
        // Checked only now, so a dialog mistake is reported before a missing connection.
        out.Result = CommitOutcome::Status::Failed;
        out.Message = CommitMessage{InfoBox("Unable to save settings", "No database connection."), {}};
        return out;
    }
    // A transaction of its own unless the caller holds one; rolled back on
    // every failure, also one whose session went with the server, so that
    // the connection opens again at its next statement.
    std::optional<Transaction> own;
    // The transaction object is declared outside the try block so that the handler can end it.
    // When the caller already holds a transaction, nothing is committed here and the decision
    // stays with the caller.
    try {
        if (!ctx.Conn->InTransaction())
            own.emplace(*ctx.Conn);
        for (std::string_view name : kRows) {
            const WriteOutcome w = WriteSetting(*ctx.Store, s, name, ctx.Cipher);
            // CheckDialog measures only the texts in kLengths. For other rows the excess shows up
            // here, and throwing sends it through the same rollback as a database error.
            if (w == WriteOutcome::TooLong)
                throw std::length_error("The value of " + std::string(name) + " is longer than 200 characters.");
        }
        if (own)
            own->Commit();
    } catch (const std::exception& e) {
        // Ends the own transaction before the message is built and handed back.
        own.reset();
        out.Result = CommitOutcome::Status::Failed;
        TaskDialog box = InfoBox("Unable to save settings", e.what());
        box.icon = TaskIcon::Error;
        out.Message = CommitMessage{std::move(box), {}};
        return out;
    }

    // The header spool follows its folder; when it cannot, the old folder
    // stays in force.
    if (s.HeaderPath != opened.HeaderPath && ctx.MoveHeaderSpool) {
        std::string error;
        if (!ctx.MoveHeaderSpool(opened.HeaderPath, s.HeaderPath, error)) {
            // The same object supplies the ini text and out.Values, so putting the old path back
            // here keeps file, memory and disk in agreement. The folder box is reset for the same
            // reason.
            s.HeaderPath = opened.HeaderPath;
            out.FolderBoxes[kHeadersSlot] = opened.HeaderPath;
            out.Message = Refusal("edtHeadersFolder", "Unable to change the headers folder",
                                  "The headers folder stays " + opened.HeaderPath + ".\r\r" + error);
        }
    }
    // The body tree follows its folder; on failure the old folder stays.
    if (s.BodiesPath != opened.BodiesPath && ctx.MoveBodies) {
        std::string error;
        if (!ctx.MoveBodies(opened.BodiesPath, s.BodiesPath, error)) {
            s.BodiesPath = opened.BodiesPath;
            out.FolderBoxes[kBodiesSlot] = opened.BodiesPath;
            out.Message = Refusal("edtBodiesFolder", "Unable to move article bodies",
                                  "The bodies folder stays " + opened.BodiesPath + ".\r\r" + error);
        }
    }

    // cvp.ini in one rewrite.
    if (ctx.Ini) {
        std::vector<IniWrite> writes;
        auto add = [&](std::string_view member) {
            // The name must be one that FindIniSetting knows, because the result is dereferenced
            // directly.
            const IniKeyDef* def = FindIniSetting(member);
            writes.push_back({std::string(def->Section), std::string(def->Key), IniSettingText(*def, s)});
        };
        add("LoginPrompt");
        add("ConfirmOnExit");
        add("ThemeIndex");
        // The page comes from the dialog and is not part of Settings; a negative page is written
        // as 0.
        writes.push_back({"Settings", "Page", std::to_string(v.Page < 0 ? 0 : v.Page)});
        for (const SoundSlot& slot : kSounds)
            writes.push_back({"Sounds", std::string(slot.Key), s.*slot.Member});
        for (std::size_t i = 0; i < kFolderCount; ++i) {
            // The typed text decides whether the key is written, but the value comes from the
            // settings, so after a failed move the old path is written and not the rejected one.
            const std::string text = StoredFolderText(v.FolderBoxes[i]);
            if (text.empty() && !kFolders[i].AlwaysWritten)
                continue;
            writes.push_back({"Folders", std::string(kFolders[i].Key), s.*kFolders[i].Member});
        }
        try {
            ctx.Ini->WriteStrings(writes);
        } catch (const std::exception& e) {
            out.Result = CommitOutcome::Status::Failed;
            // The rows are already committed at this point, so the new values are handed out
            // despite the failure; otherwise memory would differ from the table.
            out.Values = fresh;
            out.Message = CommitMessage{InfoBox("Unable to write cvp.ini", e.what()), {}};
            return out;
        }
    }

    out.Result = CommitOutcome::Status::Done;
    out.Values = fresh;
    // These flags compare with the opened settings, so the caller repeats the costly follow-up
    // work only for what really changed.
    out.ReloadWorkgroups = s.NGAbbreviations != opened.NGAbbreviations;
    out.WakeQueue = s.QDLOrder != opened.QDLOrder;
    out.ThemeChanged = s.ThemeIndex != opened.ThemeIndex;
    return out;
}

}  // namespace cvp
