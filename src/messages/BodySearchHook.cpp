#include "messages/BodySearchHook.h"

#include <memory>
#include <mutex>

#include "messages/MessageListController.h"

namespace cvp {

namespace {
std::mutex g_mutex;
BodySearchHook g_hook;
}  // namespace

void SetBodySearchHook(BodySearchHook hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

BodySearchHook GetBodySearchHook() {
    std::lock_guard lock(g_mutex);
    return g_hook;
}

void CancelBodySearchRequest() {
    if (auto h = GetBodySearchHook(); h.Cancel)
        h.Cancel();
}

bool BodySearchRequested() {
    auto h = GetBodySearchHook();
    return h.Active && h.Active();
}

void MessageListController::BeginBodySearch(const std::string& title) {
    // The results arrive a page at a time as top-level rows of an empty
    // list: a load still running, or one waiting for it, must not fill it.
    loadAgain_ = false;
    DropGlobalAgain();
    if (loadRunning_) {
        dropLoad_ = true;
        if (cancel_)
            cancel_->store(true);
    }
    ClearRows();
    MyPostsView = false;
    GroupOpen = false;
    LoadedGroupKey.clear();
    CurrentWorkgroupID = 0;
    CurrentNewsgroupID = 0;
    MessageCount = UnreadCount = 0;
    // The rows come in the order found, under no sort mark.
    SortSection = -1;
    SortDescending = MessageSortReverse = false;
    env_.View->SetSortMark(-1, false);
    // The filter in force (the toolbars as they stand) is the one every
    // page gets; its pass asks nothing of a search that this one replaces.
    BodySearchActive = false;
    ApplyFilter();
    found_.Begin();
    BodySearchActive = true;
    // The captions name the search, also when the view comes back on
    // display, and the viewer shows nothing of the view that went.
    MessageViewName = title;
    ShowCaptions();
    env_.Host->SetStatusText("Searching message bodies\xE2\x80\xA6");
    env_.Viewer->ClearPreviewPane();
    env_.View->RowsReset();
}

}  // namespace cvp
