#pragma once
// Why a worker's job failed: the kinds of failure, the code the scheduler
// stores for each (before the dash of queue.ErrCondition, and as the Error
// Log's "Server return code"), and the server's reply when the failure is
// the server's answer. The retry policies (WorkerBase.cpp) decide by kind.
#include <cstdint>
#include <string>
#include <string_view>

namespace cvp {

// The kinds of failure, each with its stored code. Queues of earlier runs
// keep these codes: they never change.
enum class TWorkerFailure : std::uint8_t {
    None,              // 0: nothing recorded
    Connection,        // 0: the connection failed (refused, lost, TLS, proxy, over its budget) or a step raised
    Aborted,           // 1: a pause or a stop came while the retry policy ran
    HeaderFolder,      // 11: the header folder cannot be made
    SpoolOpen,         // 12: no header spool file could be opened
    SpoolWrite,        // 13: a header could not be spooled
    WrongArticle,      // 20: the server sent another article than the one asked for
    ReadTimeout,       // 281: the server did not answer in time
    Refused,           // the reply's code: another answer than the command needs (0: no valid reply)
    PostRefused,       // the reply's code: the server refused the article of a post
    KindNotAvailable,  // 0: no step runs jobs of this kind
    ArticleTooLarge,   // 21: the article is larger than a stored part may be (no try fetches less)
};

// Whether a failure may go through the worker's retry policies.
enum class TRetry : std::uint8_t {
    ByPolicy,  // the article or header policy decides
    Never,     // final: straight to the scheduler
};

// One failure as the worker hands it to the scheduler.
struct TWorkerError {
    TWorkerFailure Kind = TWorkerFailure::None;
    std::string Text;  // what the queue, the logs and the status show
    // Refused and PostRefused: the server's reply code and the first line of
    // the reply after it, as the server sent them.
    int ReplyCode = 0;
    std::string ReplyText;

    bool FromReply() const { return Kind == TWorkerFailure::Refused || Kind == TWorkerFailure::PostRefused; }

    // The code the scheduler stores and logs.
    int StoredCode() const {
        switch (Kind) {
            case TWorkerFailure::None:
            case TWorkerFailure::Connection:
            case TWorkerFailure::KindNotAvailable: return 0;
            case TWorkerFailure::Aborted: return 1;
            case TWorkerFailure::HeaderFolder: return 11;
            case TWorkerFailure::SpoolOpen: return 12;
            case TWorkerFailure::SpoolWrite: return 13;
            case TWorkerFailure::WrongArticle: return 20;
            case TWorkerFailure::ArticleTooLarge: return 21;
            case TWorkerFailure::ReadTimeout: return 281;
            case TWorkerFailure::Refused:
            case TWorkerFailure::PostRefused: return ReplyCode;
        }
        return 0;
    }

    // What the outbox keeps of a failed post: the refusal as the server
    // sent it, code and all; for any other failure its text.
    std::string OutboxReply() const {
        return Kind == TWorkerFailure::PostRefused ? std::to_string(ReplyCode) + " " + ReplyText : Text;
    }

    // The server refused the login, at whichever command it asked for it.
    bool LoginRefused() const { return FromReply() && (ReplyCode == 481 || ReplyCode == 482); }

    // The server does not have the article (430 by Message-ID, 423 by
    // number) or no group was selected for it (412).
    bool ArticleUnavailable() const {
        return FromReply() && (ReplyCode == 430 || ReplyCode == 423 || ReplyCode == 412);
    }
};

// Server replies worth another try: none at all (0), a success out of turn
// (a reply broken off after its start) and the codes above the standard's.
inline bool ReplyWorthRetry(int code) { return code == 0 || (code >= 201 && code <= 299) || code > 503; }

// Whether a job's stored failure (queue.ErrCondition: the stored code, "-"
// and the reason) says only that its server could not be had: the
// connection failed (refused, lost, timed out), a pause or a stop cut the
// retries short, or the server answered that it is not available now (400)
// or broke off its reply (a code the retry policies try again). Not a part
// missing on every server, a refused login, nor any other refusal. A text
// without a stored code is none of these.
inline bool FailedForWantOfServer(std::string_view stored) {
    std::size_t digits = 0;
    while (digits < stored.size() && digits < 4 && stored[digits] >= '0' && stored[digits] <= '9')
        ++digits;
    if (digits == 0 || digits >= stored.size() || stored[digits] != '-')
        return false;
    int code = 0;
    for (std::size_t i = 0; i < digits; ++i)
        code = code * 10 + (stored[i] - '0');
    // 0 connection, 1 aborted, 281 read time-out; the reply 400: service
    // not available.
    return code == 1 || code == 281 || code == 400 || ReplyWorthRetry(code);
}

}  // namespace cvp
