#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// What a reply is written from: the replied article's header row
// (wgheaders) and its stored header and text (wgmessage), by its message
// reference. The texts are the stored bytes; a null reads as "".

namespace cvp {

// The article's subscription and its header lines and text; false when its
// header row or its message row is missing.
bool ReadReplyArticle(Connection& gui, const std::string& messageRef, int& newsgroupID,
                      std::vector<std::string>& headerLines, std::string& messageTxt);

// What the reply window starts from, read in this order: the stored header
// text (for the article's charset), the header row, and the message row
// once the header row is found.
struct ReplySource {
    // The stored header text; none when there is no message row or it is null.
    std::optional<std::string> CharsetHeaderText;
    bool HeaderFound = false;
    int NewsgroupID = 0;
    std::string Subject;
    std::string Reference;
    std::string Sender;
    std::optional<TDateTime> MsgDate;
    bool MessageFound = false;
    std::string HeaderText;
    std::string MessageTxt;
};
ReplySource ReadReplySource(Connection& gui, const std::string& messageRef);

}  // namespace cvp
