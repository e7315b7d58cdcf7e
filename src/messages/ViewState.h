#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cvp {

class Connection;

// cvp.ini as the list reads and writes it.
class ListIni {
public:
    virtual ~ListIni() = default;
    virtual std::string Read(const std::string& section, const std::string& key, const std::string& def) = 0;
    virtual void Write(const std::string& section, const std::string& key, const std::string& value) = 0;
};
// Keeps nothing and gives the defaults.
class NullListIni final : public ListIni {
public:
    std::string Read(const std::string&, const std::string&, const std::string& def) override { return def; }
    void Write(const std::string&, const std::string&, const std::string&) override {}
};
// The INI file at `path` (cvp.ini of the data folder).
std::shared_ptr<ListIni> MakeIniFileListIni(const std::string& path);

// The rows of the list, or the lines of the viewer, that a window keeps for
// reading where its height allows: 8 at the default size of their font,
// fewer in proportion as the font grows (the same height of the window),
// never fewer than 5.
int ReadingLines(double points, double defaultPoints);

// Column widths of sections 1 to 9 (index 0 is section 1).
using ColumnWidths = std::array<int, 9>;
inline constexpr ColumnWidths kDefaultColumnWidths = {350, 40, 60, 60, 150, 150, 170, 150, 80};
// The stored names of the width columns, sections 1 to 9.
inline constexpr const char* kWidthColumns[9] = {"SubjCol", "PartsCol", "LinesCol", "SizeCol", "DateCol",
                                                 "ExpiryCol", "FromCol", "MsgIDCol", "ScoreCol"};
// The [ImportMsgs] keys of the widths, sections 1 to 9.
inline constexpr const char* kImportWidthKeys[9] = {"Subject", "Parts", "Lines", "Size", "Date",
                                                    "Expiry", "From", "MsgID", "Score"};
// The [Hidden] keys of sections 2 to 9 (index 0 is section 2).
inline constexpr const char* kHiddenKeys[8] = {"Parts", "Lines", "Size", "Date", "Expires", "From", "MsgID", "Score"};
// A stored width of 10 or less means the default.
ColumnWidths ResolveWidths(const ColumnWidths& stored);

// The view state a node keeps in its workgroups or workgrpdtl row.
struct ViewState {
    int LastSortOrder = 0;
    std::string LastMessageID;
    int LastFilter = -1;
    ColumnWidths Widths{};
    std::string HideShow;
};

// Reads the row of a workgroup or Saved Items folder (newsgroupID -1) or of
// one subscription (both keys, on every engine); nullopt when there is none.
std::optional<ViewState> ReadViewState(Connection& gui, int workgroupID, int newsgroupID);
// Imported Messages: the [ImportMsgs] widths, no hide/show text, no filter.
ViewState ImportedViewState(ListIni& ini);

// [NZBImport] of Imported Messages.
struct ImportedSort {
    std::string SortColumn = "SUBJECT";
    bool Reverse = false;
    int PaneOption = 0;
    int PaneAutoZoom = 0;
};
ImportedSort ReadImportedSort(ListIni& ini);

// Stores a sort choice as LastSortOrder (`SaveSort`): the workgroup's row
// for newsgroupID -1, else the subscription's (both keys). Errors reach the
// caller.
void SaveSort(Connection& gui, int sortIndex, bool reverse, int workgroupID, int newsgroupID);
// Stores the width of one section (1 to 9) for a workgroup or folder
// (newsgroupID -1) or one subscription (both keys); errors are ignored.
void SaveColumnWidth(Connection& gui, int section, int width, int workgroupID, int newsgroupID);
// Stores the Message-ID focused last (`SaveLastMessage`); errors are ignored.
void SaveLastMessage(Connection& gui, const std::string& messageRef, int workgroupID, int newsgroupID);

// --- the hide/show text ---------------------------------------------------
// Trimmed and filled up with "1" to ten characters; "1111111111" when empty.
std::string NormalizeHideShow(std::string_view text);
// Whether a normalised text shows a section (only '0' hides).
inline bool SectionShown(std::string_view normalized, int section) {
    return section < 2 || static_cast<std::size_t>(section) >= normalized.size() || normalized[static_cast<std::size_t>(section)] != '0';
}
// "11" and one character per section 2 to 9.
std::string BuildHideShow(const std::array<bool, 8>& shownSections2to9);
// Stores the text for a workgroup or folder (newsgroupID -1) or one
// subscription, when workgroupID is above 0; errors are ignored.
void SaveHideShowText(Connection& gui, const std::string& text, int workgroupID, int newsgroupID);
// Every workgroup, folder and subscription gets the text; errors reach the caller.
void SaveColumnVisibilityDefault(Connection& gui, const std::string& text);
// Copies widths to every group: overwrite sets them everywhere, otherwise
// only where the stored width is 0 or NULL. `takesPart` names the sections
// 1 to 9 that take part (the subject always should). Errors are ignored.
void SaveDefaultWidths(Connection& gui, const ColumnWidths& widths, const std::array<bool, 9>& takesPart,
                       bool overwrite);

// --- workgroup options read by a load ---------------------------------
struct WorkgroupOptions {
    bool IsFolder = false;
    std::string SaveFolder;
    bool SkipSaveDialog = false;
    int PaneSetting = 0;
    int AutoZoom = 0;
    int ThreadExpand = 0;
    std::string LayoutName;
    int LocalCharSet = -1;
    int MsgLimit = 0;
};
std::optional<WorkgroupOptions> ReadWorkgroupOptions(Connection& gui, int workgroupID);

}  // namespace cvp
