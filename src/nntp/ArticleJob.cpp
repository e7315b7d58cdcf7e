#include "nntp/ArticleJob.h"

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/text/HeaderWords.h"
#include "nntp/TcpConnection.h"

namespace cvp {

namespace {

void LogLastReply(TWorkerThread& w, const std::string& prefix) {
    w.AddCommLog(prefix + std::to_string(w.NNTP.LastCmdResult.NumericCode) + "-" + w.NNTP.LastCmdResult.FirstLine());
}

void ShowRequest(TWorkerThread& w, const char* text) {
    w.StatusText = text;
    w.ShowStatus();
}

constexpr const char* kByMessageID = "Requesting article (by Message-ID) from server...";

bool ByMessageID(TWorkerThread& w, const std::string& id) {
    return w.NNTP.GetArticleByMessageID(id, w.ArticleText, w.Job.Bytes);
}

// A lost connection is no answer about the article: the search of its
// groups ends and the failure goes to the retry policy as it is.
bool ConnectionLost(const std::exception& e) {
    const auto* net = dynamic_cast<const NetError*>(&e);
    return net && net->kind() != NetError::Kind::Timeout;
}

// What went wrong while the article was asked for or read. An article over
// the cap is refused whole on every try: its job ends at once. A connection
// that closes is said as such, naming the server and the part, whether it
// closed before the reply or in the middle of the article.
void FailArticle(TWorkerThread& w, const std::exception& e) {
    const auto* net = dynamic_cast<const NetError*>(&e);
    if (net && net->kind() == NetError::Kind::TooLarge) {
        w.Fail(TWorkerFailure::ArticleTooLarge, net->what(), TRetry::Never);
        return;
    }
    if (net && (net->kind() == NetError::Kind::Closed || net->kind() == NetError::Kind::Io)) {
        w.Fail(TWorkerFailure::Connection,
               "Connection to " + w.Server.ServerName + " closed during the article " + Trim(w.Job.MessageID) + " (" +
                   net->what() + ")",
               TRetry::ByPolicy);
        return;
    }
    w.Fail(e, TRetry::ByPolicy);
}

// An article outside every workgroup: by Message-ID, then once more after
// selecting each group of its list. A time-out counts as not found.
bool SearchGroups(TWorkerThread& w, const std::string& id) {
    TJobInfo& j = w.Job;
    ShowRequest(w, kByMessageID);
    j.ArticleIndex = 0;
    w.GroupsToTry = j.GroupList;
    w.AddCommLog("GA-10 Corvane: Requesting article by Message-ID: " + id);
    bool ok = false;
    try {
        ok = ByMessageID(w, id);
        LogLastReply(w, "GA-11 Server: ");
    } catch (const std::exception& e) {
        if (ConnectionLost(e))
            throw;
        w.AddCommLog("GA-11 Server: Read Timeout");
    }
    while (!ok && !w.GroupsToTry.empty()) {
        std::string group;
        const auto comma = w.GroupsToTry.find(',');
        if (comma == std::string::npos) {
            group = std::move(w.GroupsToTry);
            w.GroupsToTry.clear();
        } else {
            group = w.GroupsToTry.substr(0, comma);
            w.GroupsToTry.erase(0, comma + 1);
        }
        group = Trim(group);
        if (!group.empty()) {
            try {
                w.AddCommLog("GA-12 Corvane: Selecting group - " + group);
                w.NNTP.SelectGroup(group);
                LogLastReply(w, "GA-13 Server: ");
                w.CurrentGroup = group;
            } catch (const std::exception& e) {
                LogLastReply(w, "GA-14 Server: ");
                if (ConnectionLost(e))
                    throw;
            }
        }
        ShowRequest(w, kByMessageID);
        w.AddCommLog("GA-15 Corvane: Requesting article " + id);
        try {
            ok = ByMessageID(w, id);
            LogLastReply(w, "GA-16 Server: ");
        } catch (const std::exception& e) {
            if (ConnectionLost(e))
                throw;
            w.AddCommLog("GA-16 Server: Read Timeout");
            ok = false;
        }
    }
    return ok;
}

}  // namespace

TKindStepEnd RunArticleJob(TWorkerThread& w) {
    TJobInfo& j = w.Job;
    w.AddJobLog("Starting GETBODY job: " + std::to_string(j.QueueID));
    w.WatchdogStart = Now();
    w.ArticleText.clear();
    w.WorkCount = 0;

    if (w.CurrentGroup != j.GroupName && j.WorkgroupID != 0) {
        try {
            w.AddCommLog("GA-01 Corvane: Selecting group - " + j.GroupName);
            w.NNTP.SelectGroup(j.GroupName);
            LogLastReply(w, "GA-02 Server: ");
            w.CurrentGroup = j.GroupName;
        } catch (const std::exception& e) {
            LogLastReply(w, "GA-03 Server: ");
            w.Fail(e, TRetry::Never);  // straight to the scheduler, no retry here
            w.CurrentGroup.clear();
            w.ResetTransferCounters();
            j.EndTime = Now();
            return TKindStepEnd::JobEnd;
        }
    }

    // The Message-ID as sent: without its angle brackets.
    const std::string id = j.MessageID.size() >= 2 ? j.MessageID.substr(1, j.MessageID.size() - 2) : j.MessageID;
    bool ok = false;
    bool raised = false;
    try {
        w.Progress = 999;
        if (j.WorkgroupID != 0 && w.Server.ServerID == j.ServerID) {
            if (j.ArticleIndex == 0 || w.Server.UseMsgID) {
                ShowRequest(w, kByMessageID);
                w.AddCommLog("GA-06 Corvane: Requesting article by Message-ID: " + id);
                ok = ByMessageID(w, id);
                LogLastReply(w, "GA-07 Server: ");
            } else {
                ShowRequest(w, "Requesting article (by article index) from server...");
                w.AddCommLog("GA-04 Corvane: Requesting article by article index: " + std::to_string(j.ArticleIndex));
                ok = w.NNTP.GetArticleByNumber(w.ArticleText, j.ArticleIndex, j.Bytes);
                LogLastReply(w, "GA-05 Server: ");
            }
        } else if (j.WorkgroupID != 0) {
            ShowRequest(w, kByMessageID);
            j.ArticleIndex = 0;
            w.AddCommLog("GA-08 Corvane: Requesting article by Message-ID: " + id);
            ok = ByMessageID(w, id);
            LogLastReply(w, "GA-09 Server: ");
        } else {
            ok = SearchGroups(w, id);
        }
        w.ResetTransferCounters();
    } catch (const std::exception& e) {
        raised = true;
        ok = false;
        LogLastReply(w, "GA-17 Server: ");
        FailArticle(w, e);
        w.ResetTransferCounters();
    }
    // What came of the article: the article as received, or what arrived of
    // it before the transfer broke off; a refusal brings nothing.
    j.BytesRead += ok ? static_cast<std::int64_t>(w.ArticleText.size()) : w.WorkCount;
    w.AddJobLog("Finished GETBODY job: " + std::to_string(j.QueueID));

    if (ok) {
        const std::string found = CheckArticleMessageID(j.MessageID, w.ArticleText);
        if (found != "OK") {
            w.Fail(TWorkerFailure::WrongArticle, kWrongArticle, TRetry::ByPolicy);
            w.AddCommLog("GA-18 Corvane: Requested " + Trim(j.MessageID) + ", got " + found);
            w.AddJobLog("Job " + std::to_string(j.QueueID) + ": Server sent wrong article!");
            w.ArticleText.clear();
        } else if (!j.BodyStageFolder.empty()) {
            // The body file is written here, beside the other connections,
            // not in the scheduler's turn. A failure leaves no file: the
            // scheduler then writes the part itself and reports what fails.
            std::string error;
            w.StagedBody = StageBodyFile(j.BodyStageFolder, w.ArticleText, error).string();
        }
    } else {
        w.ArticleText.clear();
        if (!raised) {
            w.AddCommLog("GA-18 Corvane: Article download failed - " + std::to_string(w.NNTP.LastCmdResult.NumericCode));
            w.Fail(TWorkerFailure::Refused, w.NNTP.LastCmdResult.FirstLine(), TRetry::ByPolicy);
        } else {
            w.AddCommLog("GA-18 Corvane: Article download failed - " + std::to_string(w.Error.StoredCode()));
        }
    }
    return TKindStepEnd::JobEnd;
}

std::string PostStream(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& l : lines)
        size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

bool PostAlreadyOnServer(int code, std::string_view firstLine) {
    if (code != 441)
        return false;
    std::string_view text = firstLine;
    if (text.substr(0, 3) == "441")
        text.remove_prefix(3);
    text = TrimView(text);
    return text.size() >= 3 && text.substr(0, 3) == "435" && (text.size() == 3 || text[3] == ' ');
}

std::string PostMessageID(const std::vector<std::string>& lines) {
    constexpr std::string_view kName = "Message-ID:";
    for (const std::string& line : lines) {
        if (line.empty())
            break;
        if (line.size() >= kName.size() && SameTextAscii(std::string_view(line).substr(0, kName.size()), kName))
            return std::string(TrimView(std::string_view(line).substr(kName.size())));
    }
    return {};
}

TKindStepEnd RunPostJob(TWorkerThread& w) {
    TJobInfo& j = w.Job;
    const std::string job = "Job " + std::to_string(j.QueueID);
    w.AddJobLog(job + ": Posting outgoing message");
    const std::string stream = PostStream(w.ResultLines);
    j.Bytes = static_cast<int>(stream.size());
    w.Posting = true;
    w.StatusText = "Posting...";
    w.Progress = 0;
    w.ShowStatus();
    w.ConnState = TConnState::csConnected;
    // A post is never sent again by the worker: the scheduler records the
    // failure and the user decides.
    auto failed = [&](const std::string& prefix) {
        w.Posting = false;
        LogLastReply(w, prefix);
        if (w.NNTP.LastCmdResult.NumericCode == 440) {
            w.AddJobLog(job + ": " + kPostingNotAllowed);
            w.Fail(TWorkerFailure::PostRefused, kPostingNotAllowed, TRetry::Never);
        } else {
            w.AddJobLog(job + ": Posting failed!");
            w.Fail(TWorkerFailure::PostRefused, w.NNTP.LastCmdResult.FirstLine(), TRetry::Never);
        }
    };
    auto completed = [&](const std::string& prefix, const char* how) {
        LogLastReply(w, prefix);
        w.Posting = false;
        w.AddJobLog(job + ": " + how);
        w.StatusText = "Posting Complete!...";
        w.Progress = 0;
        w.ShowStatus();
    };
    try {
        w.AddCommLog("GA-19 Corvane: Posting Message");
        const int code = w.NNTP.PostArticle(stream);
        if (code != 240) {
            failed("GA-20 Server: ");
            return TKindStepEnd::JobEnd;
        }
        completed("GA-20 Server: ", "Post completed");
    } catch (const EIdProtocolReplyError&) {
        // A resend after a connection lost before the server's answer: the
        // article (by its Message-ID) is there already, so it was sent. Only
        // the server's word on the Message-ID proves that.
        const TIdRFCReply refusal = w.NNTP.LastCmdResult;
        bool held = PostAlreadyOnServer(refusal.NumericCode, refusal.FirstLine());
        if (!held && refusal.NumericCode == 441) {
            const std::string id = PostMessageID(w.ResultLines);
            if (!id.empty()) {
                try {
                    w.AddCommLog("GA-22 Corvane: Asking whether the server has " + id);
                    held = w.NNTP.HasArticle(id);
                    LogLastReply(w, "GA-23 Server: ");
                } catch (const std::exception&) {
                    LogLastReply(w, "GA-23 Server: ");
                    held = false;
                }
            }
            // The refusal is what the outbox and the logs show.
            w.NNTP.LastCmdResult = refusal;
        }
        if (held)
            completed("GA-21 Server: ", "Post completed (the server already has this article)");
        else
            failed("GA-21 Server: ");
    } catch (const std::exception& e) {
        w.Posting = false;
        LogLastReply(w, "GA-21 Server: ");
        w.AddJobLog(job + ": Posting failed!");
        w.Fail(e, TRetry::Never);
    }
    return TKindStepEnd::JobEnd;
}

}  // namespace cvp
