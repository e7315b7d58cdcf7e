#include "services/ListViewState.h"

namespace cvp {

void ListViewState::Bind(const Fields& f) {
    Unbind();
    if (f.LoadedGroupKey)
        loadedGroupKey_ = f.LoadedGroupKey;
    if (f.MyPostsView)
        myPostsView_ = f.MyPostsView;
    if (f.CurrentWorkgroupID)
        currentWorkgroupID_ = f.CurrentWorkgroupID;
    if (f.FolderViewActive)
        folderViewActive_ = f.FolderViewActive;
    if (f.DefaultMoveFolderID)
        defaultMoveFolderID_ = f.DefaultMoveFolderID;
    if (f.MessageViewName)
        messageViewName_ = f.MessageViewName;
}

void ListViewState::Unbind() {
    loadedGroupKey_ = &ownLoadedGroupKey_;
    myPostsView_ = &ownMyPostsView_;
    currentWorkgroupID_ = &ownCurrentWorkgroupID_;
    folderViewActive_ = &ownFolderViewActive_;
    defaultMoveFolderID_ = &ownDefaultMoveFolderID_;
    messageViewName_ = &ownMessageViewName_;
}

ListViewState& ListView() {
    static ListViewState state;
    return state;
}

}  // namespace cvp
