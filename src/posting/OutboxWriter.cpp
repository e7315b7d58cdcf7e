/*
 * Turns one send into outbox rows, each paired with a queue job that points back to it by MsgID.
 * StoreSend settles the code page and makes its refusals first, then opens a transaction and calls
 * StoreOutboxArticle once per article. A plain message is one article; an attachment is first
 * encoded into a temporary copy, whose line count decides the number of parts, and SplitParts then
 * hands over each part's body. StoreOutboxArticle does not commit, so its caller must hold the
 * transaction that keeps row and job together.
 */
#include "posting/OutboxWriter.h"

#include <filesystem>

#include "engine/AttachmentUtility.h"
#include "core/base/DateTime.h"
#include "core/db/Query.h"
#include "core/text/CodePages.h"
#include "core/text/TextUtils.h"
#include "engine/PostBuilder.h"
#include "posting/AttachmentSplit.h"
#include "posting/ComposeText.h"

namespace cvp {

namespace {

// The cast matters where char is signed: bytes from 128 up would be negative there and pass as
// ASCII.
bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 128)
            return false;
    return true;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Removes the encoded copy however the send ends.
struct RemoveOnExit {
    // Empty while there is no encoded copy, in which case the destructor removes nothing.
    std::string path;
    ~RemoveOnExit() {
        if (!path.empty()) {
            // The error_code overload reports a failed removal instead of throwing; an exception
            // leaving a destructor would end the program.
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

SendRefusal SubjectTooLong() {
    return {"Subject is too long",
            "The subject of this message, with its part number, is longer than 255 bytes. Please shorten it."};
}

}  // namespace

// Examples: "abc" under 0 stays 0, "é" under 0 becomes 65001 (UTF-8), and "é" under 1252 stays
// 1252. Whether the text really fits 1252 is left to UnconvertibleCharset.
int StoredCodepage(int codepage, std::string_view text) {
    if ((codepage <= 0 || codepage == DefaultAsciiCodePage) && !IsAscii(text))
        return 65001;
    return codepage;
}

// A code page without a charset name leaves nothing to check. ASCII texts are skipped without a
// conversion. On a failure the charset name replaces an empty description, because the caller
// takes an empty result to mean that everything converts.
std::string UnconvertibleCharset(int codepage, const std::vector<std::string_view>& texts) {
    const std::string target = PostBodyCharset(codepage);
    if (target.empty())
        return {};
    for (std::string_view t : texts) {
        if (IsAscii(t))
            continue;
        std::string out;
        if (!ConvertCharset(t, "utf-8", target, out)) {
            const std::string d = CodePageToCharsetDescription(codepage);
            return d.empty() ? target : d;
        }
    }
    return {};
}

// The prefix takes 5 of the 255 bytes, so at most 250 bytes of the subject remain: a 255-byte
// subject is allowed in the article but is cut here.
std::string SendJobDescription(std::string_view subject) {
    return std::string(CutToBytes("Send " + std::string(subject), 255));
}

std::int64_t StoreOutboxArticle(Connection& gui, const OutboxMessage& m, std::string_view subject,
                                std::string_view body, std::int64_t bytes) {
    // IDENTITY is a reserved word in SQL Server, so the column name needs brackets there.
    const bool mssql = gui.EngineKind() == Engine::MSSQL;
    Query row(gui);
    row.SQL.Add(std::string("insert into outbox (Sender,") + (mssql ? "[Identity]" : "Identity") +
                ",Organization,ReplyTo,ServerID,NoArchive,Newsgroups,");
    row.SQL.Add("Subject,ReferList,Body,ProfileID,Charset,Codepage,FollowUp,MessageID) values (");
    row.SQL.Add(":From,:Identity,:Organization,:ReplyTo,:ServerID,:NoArchive,:Newsgroups,");
    row.SQL.Add(":Subject,:References,:Body,:ProfileID,:Charset,:Codepage,:Followup,:MessageID)");
    row.ParamByName("From").SetString(m.Sender);
    row.ParamByName("Identity").SetString(m.Identity);
    row.ParamByName("Organization").SetString(m.Organization);
    row.ParamByName("ReplyTo").SetString(m.ReplyTo);
    row.ParamByName("ServerID").SetInt(m.ServerID);
    row.ParamByName("NoArchive").SetInt(m.NoArchive);
    row.ParamByName("Newsgroups").SetString(m.Newsgroups);
    row.ParamByName("Subject").SetString(subject);
    row.ParamByName("References").SetString(m.ReferList);
    if (gui.EngineKind() == Engine::MySQL)
        row.ParamByName("Body").SetBlobRef(body);
    else
        row.ParamByName("Body").SetStringRef(body);
    row.ParamByName("ProfileID").SetInt(m.ProfileID);
    // Only the low byte is stored, so the value written is between 0 and 255.
    row.ParamByName("Charset").SetInt(m.Charset & 0xFF);
    row.ParamByName("Codepage").SetInt(m.Codepage);
    row.ParamByName("Followup").SetString(Trim(m.FollowUp));
    // Given here and kept: every resend of the row is the same article.
    row.ParamByName("MessageID").SetString(NewPostMessageID(m.Sender));
    row.ExecSQL();
    // Taken right after the row's insert, before the job's insert can produce an id of its own.
    // The job then carries it as text in both ArticleIndex and JobParams.
    const std::int64_t msgID = row.LastInsertId();
    const std::string key = std::to_string(msgID);

    Query job(gui);
    job.SQL.Add("insert into queue (JobType,Description,");
    job.SQL.Add("ServerID,WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,");
    job.SQL.Add("Bytes,JobParams,Priority,Expires,");
    job.SQL.Add("InProcess,OnHold) values (");
    job.SQL.Add("'SENDMESSAGE',:Description,:ServerID,0,0,:ArticleIndex,NULL,:Bytes,:JobParams,1,:Expires,0,0)");
    job.ParamByName("Description").SetString(SendJobDescription(subject));
    job.ParamByName("ServerID").SetInt(m.ServerID);
    job.ParamByName("ArticleIndex").SetString(key);
    job.ParamByName("Bytes").SetInt(bytes);
    job.ParamByName("JobParams").SetString(key);
    job.ParamByName("Expires").SetDateTime(Now());
    job.ExecSQL();
    return msgID;
}

SendOutcome StoreSend(Connection& gui, const SendRequest& r, TempFiles& temp, ProgressSink& progress) {
    SendOutcome outcome;
    OutboxMessage m = r.Message;
    // Measured after trimming because StoreOutboxArticle stores the trimmed text: 100 bytes pass,
    // 101 are refused.
    if (Trim(m.FollowUp).size() > kFollowUpBytes) {
        outcome.Refusal = {"Followup-To is too long",
                           "The Followup-To field may hold at most 100 characters. Please shorten it."};
        return outcome;
    }
    // Collects the texts that decide the code page. The signature is added only without an
    // attachment, since the parts are planned from TextLines alone.
    std::string text = m.Subject + "\n" + m.Identity + "\n";
    for (const auto& l : r.TextLines)
        text += l + "\n";
    const bool attachment = !r.AttachmentPath.empty();
    if (!attachment)
        for (const auto& l : r.Signature)
            text += l + "\n";
    if (attachment) {
        // Parts go out without charset while their text is ASCII.
        m.Codepage = IsAscii(text) ? 0 : StoredCodepage(m.Codepage == DefaultAsciiCodePage ? 0 : m.Codepage, text);
    } else {
        m.Codepage = StoredCodepage(m.Codepage, text);
    }
    // A changed code page needs a matching Charset: the caller's value described the old one. Code
    // page 0 gets Charset 0.
    if (m.Codepage != r.Message.Codepage)
        m.Charset = m.Codepage > 0 ? CodePageToGDICharset(m.Codepage) : 0;
    // Tested with the settled code page, not the requested one, because the settled one is stored
    // with the article.
    if (const std::string bad = UnconvertibleCharset(m.Codepage, {text}); !bad.empty()) {
        outcome.Refusal = {"Message cannot be written in " + bad,
                           "The message holds characters that the character set " + bad +
                               " cannot represent. Please choose another character set, such as Unicode (UTF-8)."};
        return outcome;
    }
    outcome.Codepage = m.Codepage;

    if (!attachment) {
        if (m.Subject.size() > kSubjectBytes) {
            outcome.Refusal = SubjectTooLong();
            return outcome;
        }
        const std::string body = JoinCrLf(WithSignature(r.TextLines, r.Signature));
        Transaction t(gui);
        outcome.MsgIDs.push_back(StoreOutboxArticle(gui, m, m.Subject, body,
                                                    static_cast<std::int64_t>(m.Subject.size() + body.size())));
        t.Commit();
        outcome.Stored = true;
        return outcome;
    }

    // Locals are destroyed in reverse order, so on an early return or an exception the progress
    // display closes first and the encoded copy is removed after it.
    RemoveOnExit encoded;
    struct CloseOnExit {
        ProgressSink& p;
        ~CloseOnExit() { p.Close(); }
    } closer{progress};
    progress.Show("Encoding Attachment...", BaseName(r.AttachmentPath), false);
    UUEncodeFile(r.AttachmentPath, encoded.path, temp);
    progress.Step("Creating new message(s)...", "Determining total line count...", 0);
    const std::size_t lines = CountFileLines(encoded.path);
    const PartPlan plan = PlanParts(r.TextLines, lines);
    // The last part has the highest number and so the most digits; if its subject fits, the others
    // do too. The total is known only after encoding, which is why this check comes so late, but
    // it still precedes the first write.
    if (PartSubject(m.Subject, plan.Total, plan.Total).size() > kSubjectBytes) {
        outcome.Refusal = SubjectTooLong();
        return outcome;
    }
    // Opened only now, so that encoding and counting lines do not run inside a transaction.
    Transaction t(gui);
    // No real percentage is -1, so the first progress call always gets through.
    int lastPercent = -1;
    std::size_t lastPart = 0;
    SplitParts(
        plan, encoded.path,
        [&](std::size_t part, std::string_view body) {
            const std::string subject = PartSubject(m.Subject, part, plan.Total);
            outcome.MsgIDs.push_back(StoreOutboxArticle(
                gui, m, subject, body, static_cast<std::int64_t>(m.Subject.size() + body.size() + 10)));
        },
        [&](std::size_t part, std::size_t read) {
            // With 200 lines, read = 49 gives 50 * 100 / 200 = 25. An empty copy counts as 100 and
            // avoids a division by zero.
            const int percent = lines == 0 ? 100 : static_cast<int>((read + 1) * 100 / lines);
            // Many lines share one percentage; the display is updated only when the percentage or
            // the part changes.
            if (percent == lastPercent && part == lastPart)
                return;
            lastPercent = percent;
            lastPart = part;
            progress.Step("*",
                          "Creating message " + std::to_string(part) + " of " + std::to_string(plan.Total) + "...",
                          percent);
        });
    t.Commit();
    outcome.Stored = true;
    return outcome;
}

}  // namespace cvp
