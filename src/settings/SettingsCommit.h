#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/db/Connection.h"
#include "settings/Settings.h"
#include "settings/SettingsLoader.h"

// The OK of the settings dialog without the window: the checks, the copy of
// the controls into a new Settings, the rows of the table `settings` (one
// transaction), the keys of cvp.ini (one rewrite) and what the running
// program must do afterwards. The window fills DialogValues from its
// controls and shows what comes back.

namespace cvp {

// The fifteen event sounds in the order of their cvp.ini keys.
inline constexpr std::size_t kSoundCount = 15;
struct SoundSlot {
    std::string_view Key;    // [Sounds] key
    std::string_view Label;  // the row's caption on the Sounds page
    std::string Settings::*Member;
};
std::span<const SoundSlot, kSoundCount> SoundSlots();
// The order in which the commit checks the boxes (indexes into SoundSlots).
std::span<const std::size_t, kSoundCount> SoundCheckOrder();

// The nine folder boxes in the order of their [Folders] keys.
inline constexpr std::size_t kFolderCount = 9;
struct FolderSlot {
    std::string_view Key;
    std::string Settings::*Member;
    bool AlwaysWritten;  // false: an empty box leaves the key and value alone
};
std::span<const FolderSlot, kFolderCount> FolderSlots();

// The state of the controls at OK. `Values` holds every value whose control
// maps one to one (check boxes, spin boxes, combos by index, edits, colour
// and font panels); the members listed below it are taken from the raw
// control states instead.
struct DialogValues {
    Settings Values;
    // "Skip grouping when parsing/storing new headers": GroupApply is its opposite.
    bool SkipGroupingBox = false;
    // "Do not use ITALICS for Thread Containers": TCUseItalics is its opposite.
    bool NoItalicsBox = false;
    // "Disable" (new session data colour): NewSessionData is its opposite.
    bool NewSessionSkipBox = false;
    bool TopPostBox = false;
    bool InsertLineBox = false;
    int ProxyVersionIndex = 2;
    std::string ProxyPortText = "1080";
    int GlobalExpirationIndex = 0;  // -1: nothing selected
    std::string CharSetName;        // the text of the character set combo
    std::array<std::string, kSoundCount> SoundBoxes;   // file names as the boxes report them
    std::array<std::string, kFolderCount> FolderBoxes;  // texts as typed
    int Page = 0;                                      // page index of the selected node; -1 none
};

// Step 1 and the port rule of the port box: an empty (blank) port text
// becomes "1080"; a text that is no integer, or a port outside 1 to 65535,
// gives 1080. The text to show back in the box.
std::string NormalisedPortText(std::string_view text);
// True when the port text is a number in 1 to 65535 (the box's own check).
bool ValidPortText(std::string_view text);

// A refusal or failure: the message box to show, and the box that holds the
// bad value (empty when none).
struct CommitMessage {
    TaskDialog Box;
    std::string Field;
};

// Steps 1 to 3 and the length limits: the port text, the eight number
// ranges, the sound files (trimmed in place; extension ".WAV" in any case;
// the file exists), then the texts that must fit their column. nullopt
// when everything passes. `values` is changed only where the boxes change
// (port text, trimmed sound names).
std::optional<CommitMessage> CheckDialog(DialogValues& values);

// The copy (step 4): a new Settings from `base` (the snapshot at opening)
// and the dialog. Texts are trimmed as they will be stored; the bandwidth
// limit and its saved row keep the values of `base`. What acts at once
// while the dialog is open (the exclusion list, bodies as files) comes
// with `values.Values`.
Settings CopyDialog(const DialogValues& values, const Settings& base);

// A folder text as stored: trimmed, one trailing "/" removed (the root
// "/" stays).
std::string StoredFolderText(std::string_view text);
// Creates the folder with its parents when missing; true when it is then
// a folder. Otherwise `reason` (when given) says why not.
bool EnsureFolder(const std::string& folder, std::string* reason = nullptr);

// The rows the commit writes, in order (the bandwidth row excluded).
std::span<const std::string_view> CommitRowNames();

struct CommitContext {
    Connection* Conn = nullptr;           // the GUI connection: the transaction
    SettingsRowStore* Store = nullptr;    // the table on that connection
    SecretCipher Cipher;                  // secrets
    IniFile* Ini = nullptr;               // cvp.ini
    // Moves the body tree; false with the reason. Called with the bodies
    // folder at opening and the new one, before either is stored.
    std::function<bool(const std::string& from, const std::string& to, std::string& error)> MoveBodies;
    // Moves the waiting header spool files; false with the reason (nothing
    // changed then). Called only when the headers folder changes.
    std::function<bool(const std::string& from, const std::string& to, std::string& error)> MoveHeaderSpool;
};

struct CommitOutcome {
    enum class Status { Done, Refused, Failed };
    Status Result = Status::Refused;
    std::optional<CommitMessage> Message;  // the box to show (also after Done: a warning)
    // The snapshot to publish (also after a failed move of the bodies,
    // whose message is then a warning); null when nothing was stored.
    std::shared_ptr<const Settings> Values;
    // The texts the folder boxes show afterwards.
    std::array<std::string, kFolderCount> FolderBoxes;
    // What the running program must do.
    bool ReloadWorkgroups = false;   // NGAbbreviations changed
    bool WakeQueue = false;          // QDLOrder changed
    bool ThemeChanged = false;
};

// Runs the whole commit against `opened` (the snapshot the dialog showed).
// Nothing is stored unless every check passes; the rows go in one
// transaction (a failure rolls back, stores no cvp.ini key and publishes
// nothing); the cvp.ini keys go in one rewrite after the rows.
CommitOutcome CommitSettings(DialogValues& values, const Settings& opened, const CommitContext& context);

// A sound box's file name: the text as typed when such a file exists,
// else the first item of the text read as a command line (a name in double
// quotes without its quotes, else the text up to the first blank).
std::string SoundFileName(std::string_view text);

}  // namespace cvp
