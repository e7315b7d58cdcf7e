#pragma once
#include <functional>
#include <string>

// What the message list, the workgroup navigator and the move dialog share
// about the list on view. GUI thread only.
//
// The message list owns the values: once it exists it binds its own fields
// here, so that there is one copy of each; until then (and in tests) the
// state keeps them itself.

namespace cvp {

class ListViewState {
public:
    ListViewState() { Unbind(); }
    ListViewState(const ListViewState&) = delete;
    ListViewState& operator=(const ListViewState&) = delete;

    // The key of the group loaded in the list; the list reloads only when
    // the key of the requested group differs, so clearing it forces a reload.
    std::string& LoadedGroupKey() { return *loadedGroupKey_; }
    // The list shows the global "My Posts" view.
    bool& MyPostsView() { return *myPostsView_; }
    // The workgroup on view: a folder's own id for a Saved Items folder, 0
    // for Imported Messages or a global view, -1 for none.
    int& CurrentWorkgroupID() { return *currentWorkgroupID_; }
    // The list shows a Saved Items folder.
    bool& FolderViewActive() { return *folderViewActive_; }
    // The default Move To folder of the group on view, 0 for none.
    int& DefaultMoveFolderID() { return *defaultMoveFolderID_; }
    // The name of the group on view, for the workspace title; empty when none.
    std::string& MessageViewName() { return *messageViewName_; }

    struct Fields {
        std::string* LoadedGroupKey = nullptr;
        bool* MyPostsView = nullptr;
        int* CurrentWorkgroupID = nullptr;
        bool* FolderViewActive = nullptr;
        int* DefaultMoveFolderID = nullptr;
        std::string* MessageViewName = nullptr;
    };
    // The list's own fields take the place of the kept values (a null one
    // keeps its kept value). Unbind before the fields go away.
    void Bind(const Fields& fields);
    void Unbind();

    // Opens the node selected in the workgroup view in the message list;
    // unset while no message list exists (the workspace shows its
    // placeholder then).
    std::function<void()> LoadMessages;
    // Once the list's load has ended: selects, focuses and shows the first
    // unread (bold) row of the list as a click on it would; without one the
    // list keeps its own selection.
    std::function<void()> FocusFirstUnread;
    // Rows of the open list may have gone or come back behind it (Delete
    // All, a restore from the Trash, a purge): a list on view reads its
    // group again, one not on view when it is next opened or shown. Unset
    // while no message list exists.
    std::function<void()> ListOutOfDate;

    // Set by the viewer's zoom when it collapsed the navigator or the
    // connections pane; the main window clears them when the user restores
    // that pane.
    bool ViewerZoomNav = false;
    bool ViewerZoomQueue = false;

private:
    std::string ownLoadedGroupKey_;
    bool ownMyPostsView_ = false;
    int ownCurrentWorkgroupID_ = -1;
    bool ownFolderViewActive_ = false;
    int ownDefaultMoveFolderID_ = 0;
    std::string ownMessageViewName_;
    std::string* loadedGroupKey_ = nullptr;
    bool* myPostsView_ = nullptr;
    int* currentWorkgroupID_ = nullptr;
    bool* folderViewActive_ = nullptr;
    int* defaultMoveFolderID_ = nullptr;
    std::string* messageViewName_ = nullptr;
};

// The program's one instance.
ListViewState& ListView();

}  // namespace cvp
