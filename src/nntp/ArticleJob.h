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
// scheduler, dot-stuffed, ending in ".") with POST. The server's answer
// that it has the article already counts as sent.
TKindStepEnd RunPostJob(TWorkerThread& worker);

// True for a refused POST that says the article's Message-ID is on the
// server already (INN: "441 435 Duplicate").
bool PostAlreadyOnServer(int code, std::string_view firstLine);

// The lines joined, each followed by CR LF: what POST sends.
std::string PostStream(const std::vector<std::string>& lines);

inline constexpr const char* kWrongArticle = "Server sent wrong article";
inline constexpr const char* kPostingNotAllowed = "Posting not allowed!";

}  // namespace cvp
