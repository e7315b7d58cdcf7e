#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Paths.h"
#include "core/base/Progress.h"
#include "core/db/Connection.h"

// Stores what the compose window sends: one `outbox` row per article and,
// right behind it, its "SENDMESSAGE" job, all of one Send in one
// transaction. Texts are UTF-8; `Codepage` names the charset on the wire.

namespace cvp {

struct OutboxMessage {
    std::string Sender;        // e-mail address
    std::string Identity;      // display name
    std::string Organization;
    std::string ReplyTo;
    int ServerID = 0;
    std::string Newsgroups;    // comma text
    std::string Subject;       // the subject field
    std::string ReferList;
    std::string FollowUp;
    int NoArchive = 0;
    int ProfileID = 0;
    int Charset = 0;
    int Codepage = 0;
};

struct SendRequest {
    OutboxMessage Message;
    // The text lines to send (wrapped or as typed), without signature.
    std::vector<std::string> TextLines;
    std::vector<std::string> Signature;
    // The file to attach ("" none), double quotes already removed.
    std::string AttachmentPath;
};

// A refusal before anything was written.
struct SendRefusal {
    std::string Instruction;
    std::string Content;
};

struct SendOutcome {
    bool Stored = false;
    SendRefusal Refusal;                // when not stored
    std::vector<std::int64_t> MsgIDs;   // the outbox rows written
    int Codepage = 0;                   // what the text article was stored with
};

inline constexpr std::size_t kSubjectBytes = 255;
inline constexpr std::size_t kFollowUpBytes = 100;

// The code page text is stored with: a text outside ASCII under no charset
// (0) or US-ASCII goes out as UTF-8; an ASCII text keeps its code page.
int StoredCodepage(int codepage, std::string_view text);
// "" when every text converts to the code page's charset, else the
// charset's description.
std::string UnconvertibleCharset(int codepage, const std::vector<std::string_view>& texts);

// Stores the message (the parts of its attachment, or one article). A
// database error rolls everything back and is thrown; the encoded copy of
// the attachment is removed on every path. `progress` shows the encoding
// and the parts.
SendOutcome StoreSend(Connection& gui, const SendRequest& request, TempFiles& temp, ProgressSink& progress);

// One outbox row, with a Message-ID of its own, and its job (inside the
// caller's transaction); the row's MsgID.
std::int64_t StoreOutboxArticle(Connection& gui, const OutboxMessage& message, std::string_view subject,
                                std::string_view body, std::int64_t bytes);

// The job's description: "Send " + subject, at most 255 bytes.
std::string SendJobDescription(std::string_view subject);

}  // namespace cvp
