#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "messages/ArticleRender.h"
#include "messages/ListNeighbours.h"
#include "messages/XFace.h"

namespace cvp {

class Connection;
class MessageList;
class MessageListController;
struct Settings;

// The six navigation items of the viewer toolbar.
enum NavItem : int { navTop = 0, navUp, navDown, navBottom, navNextUnread, navNextThread, kNavItems };

// One navigation item: the absolute row it jumps to (-1 none), its hint and
// whether it is enabled.
struct NavTarget {
    std::int64_t Tag = -1;
    std::string Hint;
    bool Enabled = false;
};
using NavTargets = std::array<NavTarget, kNavItems>;

// The navigation targets of a focused row: rows are scanned by absolute
// index (collapsed threads take part); containers are never a previous, next
// or next-unread target; a row hidden by the filter while filtered
// visibility is on is passed over.
NavTargets ComputeNavTargets(const MessageList& rows, std::size_t focused, bool filteredVisibility,
                             const std::function<std::string(std::size_t)>& rowText);

// The available, missing and downloaded parts lists of an incomplete
// message from its part rows in part order (Part, GotPart).
struct PartsLists {
    std::string Available;   // "Available parts: [1,2,5]"
    std::string Missing;     // "  Missing parts: [3,4,6]"
    std::string Downloaded;  // "     Downloaded: [1,5]"
};
PartsLists MakePartsLists(const std::vector<std::pair<std::int64_t, std::int64_t>>& parts, std::int64_t totalParts);

// The preview pane's widgets as the viewer drives them. The window
// implements it; the defaults do nothing.
class ViewerPane {
public:
    virtual ~ViewerPane() = default;
    // Empties the text, the four labels, the picture preview (caption "No
    // Image", no picture, no image menu, no hint) and the face panel.
    virtual void ClearPane() {}
    virtual void SetReplyEnabled(bool enabled) {}
    // The three copy commands.
    virtual void SetCopyEnabled(bool enabled) {}
    // The sixteen message commands of the list toolbar.
    virtual void SetMessageCommandsEnabled(bool enabled) {}
    virtual void SetNavigation(const NavTargets& targets) {}
    virtual void SetArticleInfo(const std::string& sender, TDateTime date, const std::string& subject,
                                const std::string& newsgroup) {}
    // The list/viewer splitter is minimized (the viewer collapsed).
    virtual bool PaneMinimized() { return false; }
    // The text selected in the viewer (UTF-8), "" when none: a reply quotes it.
    virtual std::string SelectedText() { return {}; }
    // A state text or a rendered article, loaded in one step.
    virtual void ShowDocument(const ArticleDocument& doc) {}
    virtual void ShowFaces(const FaceValues& faces) {}
    // The image menu: the picture attachments in FileName order.
    virtual void SetImageMenu(const std::vector<std::string>& fileNames, int workgroupID) {}
    // The picture preview of a rendered article (after it was marked read).
    virtual void ShowPictures(const std::string& messageRef, const std::vector<std::string>& fileNames,
                              int workgroupID) {}
    // Space in the viewer: scrolls one page when the last line is not in
    // view and answers true; false when the end is in view.
    virtual bool PageDown() { return false; }
    // `SetPane`: 1 opens the pane at half the panel when it is collapsed or
    // the list takes more than three quarters; 3 collapses it.
    virtual void SetPane(int paneSetting) {}
    // The list toolbar's list-wide items (Mark All Read, Delete All, Print,
    // Regroup, Select All, Select Like) and Get Headers / Get New Headers.
    virtual void SetListButtons(bool realRows, bool groupOpen) {}
    // The checked state of the viewer options (Headers, Quoted Text,
    // Emphasis, auto-retrieve).
    virtual void SetOptionChecks(bool headers, bool quoted, bool emphasis, bool autoRetrieve) {}
};

// Where a picture attachment's file is: a saved file, or one extracted into
// the temporary folder (to be deleted once loaded); empty when none.
struct PictureSource {
    std::string Path;
    bool Temporary = false;
};

// What printing a message puts on paper.
struct PrintedMessage {
    std::string Date;      // colDate as the list holds it
    std::string From;
    std::string Subject;
    std::vector<std::string> Lines;
};

// The viewer of `TFrmMessages` without its widgets: `DisplayMessage`, the
// navigation items, the viewer options, the keys of the pane, links, the
// picture look-ups, printing and the list toolbar's enabling. GUI thread only.
class MessageViewer : public ListViewer {
public:
    struct Environment {
        std::function<Connection&()> Gui;
        // The private temporary folder for extracted attachments.
        std::function<std::string()> TempFolder;
        // Opens a web or mail address with the desktop's program.
        std::function<void(const std::string& url)> OpenUrl;
        // The largest inline text attachment shown, in bytes.
        std::size_t InlineLimit = 1 << 20;
    };

    MessageViewer(MessageListController& list, Environment env);

    void SetPaneWidgets(ViewerPane* pane) { pane_ = pane ? pane : &defPane_; }
    MessageListController& List() { return list_; }

    // --- ListViewer -----------------------------------------------------------
    void DisplayMessage(std::int64_t row) override;
    void ShowAgain() override;
    void ClearPreviewPane() override;
    std::int64_t ShownRow() const override { return PaneTag; }
    void SetPane(int paneSetting) override { pane_->SetPane(paneSetting); }
    void UpdateButtons() override;

    // --- state ------------------------------------------------------------------
    bool DisplayingMessage = false;
    std::string AwaitedArticleRef;
    // `edtMessagePane.Tag`: the absolute row on show, -1 none.
    std::int64_t PaneTag = -1;
    NavTargets Nav{};
    // The check mark of "Automatically Retrieve Article When Selected".
    bool AutoRetrieve = false;
    bool SettingsLoading = false;

    // --- navigation items (`mnuTopClick` ...) ---------------------------------
    void Navigate(NavItem item);

    // --- options ------------------------------------------------------------------
    // `mnuShowHeadersClick`: inverted and stored, then shown again.
    void ToggleHeaders();
    // The "H" key: inverted for this run only.
    void ToggleHeadersUnstored();
    void ToggleQuotedText();
    void ToggleEmphasis();
    void ToggleAutoRetrieve();

    // --- commands ------------------------------------------------------------------
    // Enter and double click in the viewer: requests the focused message
    // when it is complete, not fetched and not queued.
    void RequestFocusedMessage();
    // `mnuReplyClick`.
    void Reply();
    // `mnuNewClick`: the workgroup of the navigator's node (0 or less: none).
    void NewMessage(std::optional<NavigatorNode> node);
    // `edtMessagePaneURLClick`.
    void LinkClicked(const std::string& link, bool leftButton);
    // `SKReadFromMessage`.
    void SKReadFromMessage();

    // --- look-ups ----------------------------------------------------------------
    std::string GetNewsgroupName(const std::string& messageRef);
    // The file of a picture attachment (`ImageMenuClick` and the preview).
    PictureSource ResolvePicture(const std::string& messageRef, const std::string& fileName, int workgroupID);
    // The focused message as printing shows it; nullopt without a focused row.
    std::optional<PrintedMessage> PrintedFocusedMessage();

private:
    struct Guard;
    // False while the message is shown again: nothing is requested then.
    bool requestOnShow_ = true;
    void Display();
    void ShowState(const std::vector<std::pair<std::string, bool>>& lines);
    void MarkRead(std::size_t row, const std::string& ref, bool ignoreErrors);
    void RenderArticle(std::size_t row, const std::string& ref, int workgroupID, int isNew);
    void GoTo(std::int64_t target, bool scrollOnly);
    void StoreSetting(const char* name, bool value);
    // Inverts a viewer option, stores it and shows the message again.
    void ToggleStored(bool Settings::*member, const char* settingName);
    void ShowOptionChecks();
    // Requests a row at priority 1 and wakes the queue.
    void RequestRow(std::size_t row);
    // The wgattach rows of a message in FileName order.
    std::vector<AttachmentEntry> AttachmentEntries(const std::string& ref);
    std::string RowText(std::size_t row) const;
    Connection& Gui() { return env_.Gui(); }

    MessageListController& list_;
    Environment env_;
    ViewerPane defPane_;
    ViewerPane* pane_ = &defPane_;
};

// The web-search address of a selection: the search page with the query
// key `q`, the selection percent-encoded.
std::string WebSearchUrl(std::string_view selectionUtf8);

// The enlarged preview's rectangle: from the cursor (left, top) to the
// preview's bottom-right corner, fitted to the picture's proportions and
// kept centred.
struct PreviewRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
PreviewRect LargePreviewRect(PreviewRect target, int pictureWidth, int pictureHeight);

// What `SetPane` does with the splitter: nothing, open the pane at half the
// panel, or collapse it.
enum class PaneAction { None, OpenHalf, Collapse };
PaneAction SetPaneAction(int paneSetting, bool minimized, int listHeight, int panelHeight);

}  // namespace cvp
