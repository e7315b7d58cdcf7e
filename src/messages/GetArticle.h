#pragma once
#include <string>

#include "messages/MessageList.h"

namespace cvp {

class Connection;
class MessagesHost;

struct GetArticleOptions {
    int Priority = 1;
    bool OnHold = false;
    std::string SaveDir;
    bool SourceOnly = false;
    bool AutoSave = false;
    int PPSetID = 0;
};

// Writes the download request of the list row at `index` (`GetArticle`):
// one queuedata row, then the row shows queued (and unread, unless it is a
// retrieved message without attachment). A second request for the same
// message is refused by the table's key and logged as "Message-ID already
// queued"; the row still shows queued. Any other failure is logged and the
// row is left as it was. The caller sets QueueEvent. `folderSaveFolder` is
// the open Saved Items folder's own save folder (empty otherwise). Returns
// true when the row shows queued afterwards.
bool GetArticle(Connection& gui, MessageList& rows, std::size_t index, const GetArticleOptions& options,
                const std::string& folderSaveFolder, bool noBold, MessagesHost& host);

}  // namespace cvp
