#pragma once
#include <memory>
#include <string>

#include "messages/MessageList.h"

namespace cvp {

class Connection;
class MessagesHost;
class Query;

struct GetArticleOptions {
    int Priority = 1;
    bool OnHold = false;
    std::string SaveDir;
    bool SourceOnly = false;
    bool AutoSave = false;
    int PPSetID = 0;
};

// Writes download requests (queuedata rows) for list rows and patches the
// rows' flags. One writer keeps its prepared statements, so a batch of
// requests costs one prepare. `folderSaveFolder` is the open Saved Items
// folder's own save folder (empty otherwise): it stands in for a blank save
// folder. The caller sets QueueEvent.
class PrecacheWriter {
public:
    PrecacheWriter(Connection& gui, MessagesHost& host, std::string folderSaveFolder, bool noBold);
    ~PrecacheWriter();
    PrecacheWriter(const PrecacheWriter&) = delete;
    PrecacheWriter& operator=(const PrecacheWriter&) = delete;

    // `GetArticle`: the request of the row at `index`; then the row shows
    // queued (and unread, unless it is a retrieved message without
    // attachment). A second request for the same message is refused by the
    // table's key and logged as "Message-ID already queued"; the row still
    // shows queued. Any other failure is logged and the row is left as it
    // was. True when the row shows queued afterwards.
    bool Request(MessageList& rows, std::size_t index, const GetArticleOptions& options);
    // `GetArticleByMsgID`: the same for the first row of the Message-ID,
    // without the AutoSave column; the row's file class becomes "U". A
    // Message-ID not in the list is only logged.
    bool RequestByMsgID(MessageList& rows, const std::string& messageRef, const GetArticleOptions& options);

private:
    // Inserts the row; true when it is in the table afterwards.
    bool Insert(Query& q, const std::string& ref, std::string_view subject, const GetArticleOptions& o,
                bool withAutoSave, const char* failureLog);
    Connection& gui_;
    MessagesHost& host_;
    std::string folderSaveFolder_;
    bool noBold_;
    std::unique_ptr<Query> insert_, insertByID_;
};

// One request through a writer of its own.
bool GetArticle(Connection& gui, MessageList& rows, std::size_t index, const GetArticleOptions& options,
                const std::string& folderSaveFolder, bool noBold, MessagesHost& host);

}  // namespace cvp
