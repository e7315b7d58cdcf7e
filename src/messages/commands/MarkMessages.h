#pragma once
#include "messages/commands/CommandEnv.h"

namespace cvp {

// The marking commands of the message window: one UPDATE of wgheaders per
// message that changes state (rows already in the target state cost
// nothing), all of a command in one transaction, each row patched in place.
// Progress is shown but Cancel does not stop them.
enum class MarkKind { Read, Unread, New, Old };

// Mark Read, Mark Unread, Mark New, Mark Old on the selected rows; a
// selected collapsed row brings its descendants in view of the filter.
void MarkSelectedMessages(CommandEnv& env, MarkKind kind);
// `mAllRead1Click` (asks unless [MessageList] MarkAllReadPrompt is "0") and
// `mAllUnread1Click` (always asks): every row of the list in view of the
// filter, rows inside collapsed threads included.
void MarkAllMessages(CommandEnv& env, bool read);
// `MarkKeep` and `UnmarkKeep` on the selected rows and everything inside a
// selected collapsed row.
void MarkKeepMessages(CommandEnv& env, bool keep);

}  // namespace cvp
