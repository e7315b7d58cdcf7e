#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "nntp/WorkerThread.h"

namespace cvp {

// An article job ("GETBODY", "GETBODYA") on a connected worker: the article
// is asked for by number on the job's own server (unless the server wants
// Message-IDs), else by Message-ID; an article outside every workgroup is
// also looked for in each group of Job.GroupList. The article lands in
// worker.ArticleText as one buffer; a failure is recorded with
// TWorkerBase::Fail.
TKindStepEnd RunArticleJob(TWorkerThread& worker);

// A posting job ("SENDMESSAGE"): posts worker.ResultLines (built by the
// scheduler, dot-stuffed, ending in ".") with POST. A refusal counts as sent
// only on proof that the server holds the article's Message-ID: INN's
// "441 435", or a STAT of the Message-ID after any other 441 (a refusal
// that merely says "duplicate" may be a spam filter's, or about a header).
TKindStepEnd RunPostJob(TWorkerThread& worker);

// True for a refused POST that says the article's Message-ID is on the
// server already: INN's "441 435 Duplicate" (the code its IHAVE gives an
// article it has).
bool PostAlreadyOnServer(int code, std::string_view firstLine);

// The Message-ID header of an article's lines (its head ends at the first
// empty line), trimmed; empty when there is none.
std::string PostMessageID(const std::vector<std::string>& lines);

// The lines joined, each followed by CR LF: what POST sends.
std::string PostStream(const std::vector<std::string>& lines);

inline constexpr const char* kWrongArticle = "Server sent wrong article";
inline constexpr const char* kPostingNotAllowed = "Posting not allowed!";

}  // namespace cvp
