#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/ThreadManager.h"

namespace cvp {

// An `outbox` row as the compose window stored it (texts UTF-8).
struct OutboxPost {
    std::int64_t MsgID = 0;
    std::string MessageID;  // given when stored; "" for a row stored before
    std::string Identity, Sender, Organization, ReplyTo, Newsgroups, Followup, ReferList, Subject, Body;
    int ProfileID = 0;
    int Codepage = 0;  // 0 or less: plain ASCII posting
    int NoArchive = 0;
};

// The sender profile's extra header lines.
struct PostProfile {
    std::string XFace;
    std::string CustomHeaders;  // one header line per line
};

// "Sun, 3 Jan 2027 14:05:09 +0100", or "GMT" in place of a zero offset.
std::string InternetDateText(const std::tm& local, long offsetSeconds);
// The same for the local time of `t`.
std::string InternetDateText(std::time_t t);

// The lines of a text split at CR LF, CR or LF (a final line end makes no
// empty line).
std::vector<std::string> PostBodyLines(std::string_view body);

// The charset the body and header words are converted to for a code page:
// ISO-2022-JP for the Japanese code pages, else the map's charset; "" when
// the UTF-8 text goes out unchanged (no code page, or UTF-8).
std::string PostBodyCharset(int codePage);

// A structured header folded at blanks: "Name: a b" with continuation
// lines (starting with a blank) so that no line passes `width` octets
// unless one item alone does.
std::vector<std::string> FoldedHeader(std::string_view name, std::string_view value, std::size_t width = 78);

// Builds the article to post: header lines (the row's Message-ID among
// them when it has one), an empty line, the body lines (converted to the
// row's charset, dot-stuffed), and the final ".". False with the reason in
// `error` when a text does not convert to the charset. Header values lose
// their CR and LF; custom header lines without a "Name:" are dropped.
bool BuildPostArticle(const OutboxPost& post, const PostProfile& profile, const std::string& date,
                      const std::string& appCaption, std::vector<std::string>& lines, std::string& error);

// A new Message-ID for an article to post: unique by time and chance, at
// the domain of the sender's address, else of this host. The outbox keeps
// it, so a resend is the same article, which a server refuses to take twice.
std::string NewPostMessageID(std::string_view senderAddress);

// The scheduler's step for a "SENDMESSAGE" job: reads the outbox row (the
// job's ArticleIndex) and its profile, builds the article into the
// worker's ResultLines. False when the row is missing or cannot be posted
// (the job is marked in error and the job's QueueID cleared) or could not
// be read (QueueID kept: the caller reports the table).
bool PreparePost(TThreadManager& tm, TWorkerThread& worker);

inline constexpr const char* kPostNotFound = "Error sending message: Not found!";

// The program's name in "X-Newsreader".
std::string NewsreaderCaption();

}  // namespace cvp
