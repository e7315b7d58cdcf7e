#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// The outbox as its window shows and changes it: the rows of servers that
// still exist with the state of their posting job, a resend, a delete.

namespace cvp {

enum class PostJobState {
    None,     // no "SENDMESSAGE" job for the row
    Waiting,  // a job waits or runs
    Failed,   // the job ended in error (the server refused the article)
};

struct OutboxRow {
    std::int64_t MsgID = 0;
    int ServerID = 0;
    std::string ServerName;
    std::string Sender, Identity, Organization, ReplyTo;
    std::string Newsgroups, Subject, Body, ReferList, FollowUp;
    std::optional<TDateTime> DateSent;
    int NoArchive = 0, ProfileID = 0, Charset = 0, Codepage = 0;
    PostJobState Job = PostJobState::None;
    std::string ErrCondition;  // of a failed job
    std::string PostReply;     // the server's first reply line of the last failure, as it came
};

// Every row whose server exists, oldest first.
std::vector<OutboxRow> ReadOutbox(Connection& gui);

// Where the selection lands after a re-read: the row of `msgID`, else the
// first (-1 on an empty list).
int RowAfterRefresh(const std::vector<OutboxRow>& rows, std::int64_t msgID);

enum class ResendOutcome {
    Queued,         // a new job
    AlreadyQueued,  // a job waits: nothing written
    Retried,        // the failed job was reset to run again
};
// "Resend now": a new job, or the failed one reset (Error 0, ErrCondition
// NULL, Retries 0), so the row never has two jobs.
ResendOutcome ResendOutboxRow(Connection& gui, const OutboxRow& row);

// The job's Bytes: the subject, the body as CR LF lines, and 10.
std::int64_t ResendBytes(std::string_view subject, std::string_view body);

enum class DeleteOutcome { Deleted, Queued };
// Refused while a job waits; otherwise the row and a failed job of it go
// in one transaction.
DeleteOutcome DeleteOutboxRow(Connection& gui, std::int64_t msgID);

// "ddd, m/d/yyyy h:nn am/pm" (minutes with two digits).
std::string DateSentText(TDateTime value);
// The Sent cell: the date, "Not Sent", or "Not Sent – " and the server's
// refusal of a failed job.
std::string SentCellText(const OutboxRow& row);

}  // namespace cvp
