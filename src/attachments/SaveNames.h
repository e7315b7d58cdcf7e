#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "engine/RowPatches.h"

namespace cvp {

// The width of wgattach.SavePath: saved paths stay within it where they can.
inline constexpr std::size_t kMaxSavePathBytes = 255;

// ---------------------------------------------------------------------------
// Names and folders of saved files. Everything that comes from an article
// (attachment names, subjects, group names) ends up as one path component.

// The component a saved attachment is named after: `name` read as every
// name from an article is read (FileNameText: a file on disk is named as
// the windows show it), then the part after its last "/", "\" or ":",
// cleaned (CleanFileName, its ending kept, or its leading dots dropped as
// `leading` says for a name made of a subject); "attachment" when nothing
// usable is left.
std::string SaveComponent(std::string_view name, std::string_view fallback = "attachment",
                          LeadingDots leading = LeadingDots::KeepEnding);

// A new file created with O_EXCL|O_NOFOLLOW in `folder` under `component`
// (already one clean component), or under component-1, -2... before its
// extension when that exists. Returns the open descriptor (-1 on failure)
// and the full path, file name and extension of the name taken.
struct UniqueFile {
    int fd = -1;
    std::string path;
    std::string name;
    std::string ext;  // with its dot
};
UniqueFile CreateUniqueFile(const std::string& folder, const std::string& component);

// The names CreateUniqueFile tries, in order: Name(0) is the component
// itself (shortened where the folder leaves too little room), Name(n) its
// n-th numbered form (NumberedFileName), each ending as the component does.
class SaveNameCandidates {
public:
    SaveNameCandidates(const std::string& folder, const std::string& component);
    std::string Name(int n) const;
    const std::string& Ext() const { return ext_; }
    static constexpr int kMaxTries = 100000;

private:
    std::string component_, ext_;
    std::size_t maxName_ = 0;
};

// `UniqueSaveName`: the cleaned name of an attachment, numbered when taken,
// created empty and open for writing in `folder`.
UniqueFile UniqueSaveName(const std::string& folder, std::string_view attachmentName);

// The extension of `name` from its last "." (dot included); "" without one.
std::string ExtractFileExt(std::string_view name);

// A candidate attachment name from an article line, as the scheduler
// records it: trimmed, then one leading and one trailing double quote off.
std::string CleanRecordedName(std::string_view text);

// Save-folder macros of a job folder: "%SUBJECT%" (the first 25 characters
// of the cleaned subject) and "%GROUP%" (the group name), each replaced
// once, ignoring case, by one safe component; then the date macros.
std::string ExpandSaveDirMacros(std::string_view saveDir, std::string_view subject, std::string_view groupName,
                                TDateTime today);

// Whether a folder text counts as absolute ("/..." after "\" became "/").
bool IsAbsoluteFolder(std::string_view folder);

// The target folder of one attachment (or of a text save) by the folder
// rule: `jobFolder` the folder of the job or the workgroup (may be empty),
// `category` the category folder, `groupName` the message's group.
std::string ChooseTargetFolder(const std::string& jobFolder, bool jobGaveFolder, const std::string& category,
                               bool saveToNG, std::int64_t workgroupID, const std::string& groupName);

// ---------------------------------------------------------------------------
// The description line of "descript.ion".

struct IonValues {
    bool haveHeader = false;
    std::string subject, sender, groupName;
    TDateTime msgDate = 0;
    std::int64_t newsgroupID = 0;
};
// `IonFormat` with "%s%", "%p%", "%d%", "%v%" and "%n%" replaced (every
// occurrence, any case); the subject when the format is empty.
std::string ExpandIonFormat(const std::string& format, const IonValues& v, TDateTime savedAt);
// The date-time text of descriptions and views.
std::string DateTimeDisplayText(TDateTime value);

// Appends `fileName description` to "descript.ion" in `folder` (or in
// `globalIonPath` when it is not blank); a name with a blank is quoted,
// control characters in the name and the description become blanks. A line
// of the same name is replaced; the file is rewritten under a temporary
// name and renamed (appended to when it is too large to rewrite). Errors
// are ignored.
void UpdateIonFile(const std::string& folder, const std::string& fileName, const std::string& description,
                   const std::string& globalIonPath);

// ---------------------------------------------------------------------------
// The message-list row after a save.

// The patch of the row: after an attachment save the retrieved, attachment,
// saved and queued flags ("110", "120" with the body deleted, "210"/"220"
// when corrupt) and, with `markSavedRead`, the row and its article group
// read; after a text save only the read mark.
RowPatch SavedRowPatch(const std::string& headerID, std::int64_t workgroupID, bool textOnly, bool markSavedRead,
                       bool corrupt, bool disposal);

}  // namespace cvp
