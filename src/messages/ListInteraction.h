#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "core/base/DateTime.h"

namespace cvp {

class MessageList;

// Keys as the list and the viewer see them (the window maps its key events
// onto these, so the tables below are plain code).
enum class Key { Other, Esc, F3, Minus, NumMinus, PlusEquals, NumPlus, Left, Right, Space, Enter, Delete, S, K, M, I };

// What a key or character does in the list (`tvMessagesKeyDown`,
// `tvMessagesKeyPress`).
enum class ListAction {
    None,
    EscapeZoomOrNavigator,
    FindNext,
    CollapseAll,
    ExpandAll,
    ClearKeep,
    PrevThread,
    NextThread,
    SKRead,
    DoubleClick,
    Launch,
    Keep,
    QueuePriority,
    QueueNormal,
    ExpandCurrent,
    CollapseCurrent,
    ToggleHeaders,
};
ListAction ListKeyDownAction(Key key, bool shift, bool ctrl);
// `shift`: the Shift key is held. The capital K that comes with Shift+K
// (which already cleared Keep) does nothing.
ListAction ListCharAction(char c, bool shift);

// What a key or character does in the viewer (`edtMessagePaneKeyDown`,
// `edtMessagePaneKeyPress`); every key is consumed.
enum class ViewerAction {
    None,
    Escape,
    Request,
    DeleteFromPane,
    SaveAttachments,
    CreateKillFilter,
    SaveMessages,
    ThreadInteresting,
    SKRead,
    ToggleHeaders,
    ToggleQuoted,
    Up,
    Down,
    NextUnread,
    NextThread,
    Launch,
};
ViewerAction ViewerKeyDownAction(Key key, bool ctrl);
ViewerAction ViewerCharAction(char c);

// `MsgSelectSize`'s text of a byte count: " Bytes" up to 1024, "K" with one
// decimal up to 1048576, else "M".
std::string MsgSelectSizeText(std::int64_t bytes);

// Find's comparison: `needle` occurs in `text`, both with only the letters
// a to z taken as upper case.
bool FindMatches(std::string_view needle, std::string_view text);

// The criterion of Select Like (`TFrmMessageSelect`).
struct SelectLikeCriteria {
    int Option = 0;  // 0 subject, 1 author, 2 date, 3 lines, 4 status
    std::string Subject;
    std::string Author;  // "[Multiple Authors]": the senders of the rows selected before
    int DateOption = 0;  // on, on or before, on or after, before, after
    TDateTime Date = 0;
    int LineOption = 0;  // <=, >=
    std::int64_t Lines = 0;
    int StatusOption = 0;  // read, unread, with saved, with unsaved attachments, expired
};
inline constexpr const char* kMultipleAuthors = "[Multiple Authors]";

// The enabled state of the list's popup menu items when it opens
// (`mnuMessages1Popup`), by item name. Items not named keep their state.
struct MenuContext {
    bool HasRows = false;
    bool HasFocused = false;
    bool FocusedIsDummy = false;
    bool FocusedIsArticleGroup = false;
    std::string FocusedFlags;  // nine characters, or "DUMMY"
    std::size_t Selected = 0;
    bool FindTextBlank = true;
    bool GlobalView = false;
    int DefaultMoveFolderID = 0;
};
std::map<std::string, bool> ContextMenuEnabling(const MenuContext& c);

}  // namespace cvp
