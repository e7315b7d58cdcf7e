/*
 * Reads an mbox file message by message and stores each accepted one as a wgheaders row plus a
 * wgmessage row. ImportMbox checks a message's header items, optionally asks MBoxGetWGNG for a
 * workgroup and newsgroup, and inserts the header before the text. If the text turns out to be a
 * duplicate, the new header is deleted again, so the two tables stay paired. Inserts are grouped
 * into transactions of options.batch messages. The counters gathered on the way are turned into
 * text by MboxImportSummary.
 */
#include "backup/MboxImport.h"

#include <optional>

#include "backup/Mbox.h"
#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/ScopedPragma.h"
#include "core/text/Rfc822Date.h"
#include "schema/BodyIndexer.h"

namespace cvp {

namespace {

// Cuts the first piece off rest and returns it trimmed. "a, b" gives "a" and leaves " b"; without
// a comma the whole text is returned and rest becomes empty, which ends the caller's loop.
std::string_view NextGroup(std::string_view& rest) {
    std::size_t comma = rest.find(',');
    std::string_view g = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return TrimView(g);
}

// Returns false only for a duplicate key; other database errors go on to the caller and end the
// import.
bool InsertUnlessDuplicate(Query& q) {
    try {
        q.ExecSQL();
        return true;
    } catch (const DatabaseError& e) {
        if (!e.IsDuplicate())
            throw;
        return false;
    }
}

}  // namespace

void MBoxGetWGNG(Connection& conn, std::string_view server, std::string_view groups, std::int64_t& workgroupId,
                 std::int64_t& newsgroupId) {
    workgroupId = 0;
    newsgroupId = 0;
    // Stays 0 when the address is unknown, and the search on that server is then skipped.
    std::int64_t serverId = 0;
    {
        Query q(conn);
        q.SQL.Add("select ServerID from servers where ServerAddr=:Addr");
        q.ParamByName("Addr").SetString(server);
        q.Open();
        if (!q.Eof())
            serverId = q.Fields(0).AsInteger();
        q.Close();
    }
    Query onServer(conn), anywhere(conn);
    onServer.SQL.Add("select newsgroups.NewsgroupID, WorkgroupID from newsgroups");
    onServer.SQL.Add("inner join workgrpdtl on workgrpdtl.NewsgroupID = newsgroups.NewsgroupID");
    // Only the first row is read, so the order decides: a group held in several workgroups
    // resolves to the lowest WorkgroupID.
    onServer.SQL.Add("where ServerID = :ServerID and Groupname = :Groupname order by WorkgroupID");
    anywhere.SQL.Add("select newsgroups.NewsgroupID, WorkgroupID from newsgroups");
    anywhere.SQL.Add("inner join workgrpdtl on workgrpdtl.NewsgroupID = newsgroups.NewsgroupID");
    anywhere.SQL.Add("where Groupname = :Groupname order by WorkgroupID, ServerID");
    std::string_view rest = groups;
    while (!rest.empty()) {
        std::string_view group = NextGroup(rest);
        if (group.empty())
            continue;
        // Runs one of the two queries for the current group and fills the output parameters from
        // its first row. The ServerID of onServer must be set before the call.
        auto first = [&](Query& q) {
            q.ParamByName("Groupname").SetString(group);
            q.Open();
            bool found = !q.Eof();
            if (found) {
                newsgroupId = q.Fields(0).AsInteger();
                workgroupId = q.Fields(1).AsInteger();
            }
            q.Close();
            return found && newsgroupId != 0;
        };
        if (serverId > 0) {
            onServer.ParamByName("ServerID").SetInt(serverId);
            if (first(onServer))
                return;
        }
        if (first(anywhere))
            return;
        // A row with newsgroup 0 counts as no match but has already written to the outputs, so
        // both are cleared before the next group.
        workgroupId = newsgroupId = 0;
    }
}

MboxImportResult ImportMbox(Connection& conn, const std::filesystem::path& file, const MboxImportOptions& options) {
    MboxImportResult result;
    // The body index's indexer stays off the database until the import is done.
    const BodyIndexHold hold;
    MboxReader reader(file);
    // The embedded database's page cache held to a bound while an import
    // runs: the GUI connection's cache is large, and a file of a gigabyte
    // would fill it with pages the import never reads again.
    constexpr std::int64_t kImportCacheKiB = 48 * 1024;
    const std::optional<std::int64_t> cacheSize = ReadPragma(conn, "cache_size");
    // Negative: KiB; positive: pages (of 4 KiB or more).
    const bool boundCache = cacheSize && (*cacheSize < 0 ? -*cacheSize : *cacheSize * 4) > kImportCacheKiB;
    std::optional<ScopedPragma> cache;
    if (boundCache)
        cache.emplace(conn, "cache_size", "-" + std::to_string(kImportCacheKiB));
    // The longest subject CheckMboxMessage is given to check against depends on the database
    // engine.
    const std::size_t subjectCap = conn.EngineKind() == Engine::ADS ? 240 : 254;

    Query addHeader(conn), addMessage(conn), dropHeader(conn);
    dropHeader.SQL.Add("delete from wgheaders where MessageRef=:ID");
    addHeader.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,");
    addHeader.SQL.Add("NewsgroupID,Sender,Subject,MsgDate,Reference,TotalLines,TotalBytes,");
    addHeader.SQL.Add("TotalParts,AvailParts,Complete,IsAvailable,Retrieved,HasAttachment,FileType,");
    addHeader.SQL.Add("IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt) values");
    // The literals follow the column list: the message is unread, consists of one available part,
    // and is complete and retrieved, with no file type and the remaining flags and score at 0.
    addHeader.SQL.Add("(:MessageRef,1,:ThreadSubject,0,:WorkgroupID,:NewsgroupID,:Sender,:Subject,:MsgDate,");
    addHeader.SQL.Add(":Reference,:TotalLines,:TotalBytes,1,1,1,1,1,0,NULL,0,0,0,0,0,0)");
    addMessage.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID,:HeaderText,:MessageTxt)");

    // Declared after the cache setting, so an open transaction is destroyed before that setting's
    // scope ends.
    std::optional<Transaction> tx;
    std::size_t inBatch = 0;
    MboxMessage msg;
    while (reader.Next(msg)) {
        const TDateTime finished = Now();
        MboxHeaderItems items = ReadMboxHeaderItems(msg.headerLines);
        // An oversized message is rejected without looking at its header items, so it is counted
        // under one reason only.
        MboxReject why = msg.tooLarge ? MboxReject::TooLarge : CheckMboxMessage(items, subjectCap);
        switch (why) {
        case MboxReject::None: break;
        case MboxReject::NoMessageId: ++result.noMessageId; break;
        case MboxReject::BadMessageId: ++result.badMessageId; break;
        case MboxReject::BadSender: ++result.badSender; break;
        case MboxReject::TooLarge: ++result.tooLarge; break;
        }
        if (why == MboxReject::None) {
            // Opened by the first accepted message of a batch, so a file holding nothing but
            // rejected messages starts no transaction.
            if (!tx)
                tx.emplace(conn);
            // A Message-ID already stored (as a header or as a text under a
            // header of its own) adds nothing; the keys of both tables tell.
            std::int64_t wg = 0, ng = 0;
            if (options.mapSubscriptions) {
                std::string_view xref = items.xref;
                // The server is the text before the first space of the xref item; without a space
                // the whole item is used.
                MBoxGetWGNG(conn, xref.substr(0, std::min(xref.find(' '), xref.size())), items.newsgroups, wg, ng);
            }
            TDateTime date = items.hasDate ? Rfc822ToLocal(items.dateText) : 0;
            // A missing date, or one that converts to 0, is replaced by the time at which the
            // message was read from the file.
            if (date == 0)
                date = finished;
            addHeader.ParamByName("MessageRef").SetString(items.messageId);
            addHeader.ParamByName("ThreadSubject").SetString(Trim(items.subject));
            addHeader.ParamByName("WorkgroupID").SetInt(wg);
            addHeader.ParamByName("NewsgroupID").SetInt(ng);
            addHeader.ParamByName("Sender").SetString(Trim(items.sender));
            addHeader.ParamByName("Subject").SetString(Trim(items.subject));
            addHeader.ParamByName("MsgDate").SetDateTime(date);
            addHeader.ParamByName("Reference").SetString(Trim(items.references));
            addHeader.ParamByName("TotalLines").SetInt(items.lines);
            addHeader.ParamByName("TotalBytes").SetInt(items.size);
            bool stored = InsertUnlessDuplicate(addHeader);
            if (stored) {
                addMessage.ParamByName("HeaderID").SetString(items.messageId);
                addMessage.ParamByName("HeaderText").SetBlobRef(msg.headerText);
                addMessage.ParamByName("MessageTxt").SetBlobRef(msg.body);
                // The text's key is already taken although the header's was free. The header just
                // inserted is removed in the same transaction, and the message counts as already
                // stored.
                if (!InsertUnlessDuplicate(addMessage)) {
                    dropHeader.ParamByName("ID").SetString(items.messageId);
                    dropHeader.ExecSQL();
                    stored = false;
                }
            }
            ++(stored ? result.stored : result.alreadyStored);
            // Duplicates count towards the batch as well, rejected messages do not. With a batch
            // of 1000 the commit follows the 1000th message that reached the insert.
            if (++inBatch >= options.batch) {
                tx->Commit();
                tx.reset();
                inBatch = 0;
            }
        }
        // Rejected messages move the progress on too. The size test keeps an empty file from
        // causing a division by zero.
        if (options.progress && reader.FileSize() > 0)
            options.progress(static_cast<int>(reader.Position() * 100 / reader.FileSize()));
    }
    // Commits the last, partly filled batch. An exception leaves the function before this point.
    if (tx)
        tx->Commit();
    return result;
}

std::string MboxImportSummary(const MboxImportResult& r) {
    std::string s = std::to_string(r.stored) + " message" + (r.stored == 1 ? "" : "s") + " imported.";
    if (r.alreadyStored)
        s += "\n" + std::to_string(r.alreadyStored) + " already stored.";
    if (r.Skipped()) {
        s += "\n" + std::to_string(r.Skipped()) + " skipped:";
        // Adds a reason only when its count is above 0, so the list under "skipped:" has no empty
        // entries.
        auto line = [&s](std::uint64_t n, const char* why) {
            if (n)
                s += "\n  " + std::to_string(n) + " " + why;
        };
        line(r.noMessageId, "without a Message-ID");
        line(r.badMessageId, "with an unusable Message-ID");
        line(r.badSender, "with a missing or too long sender");
        line(r.tooLarge, "too large (a line over 4 MiB or a message over 64 MiB)");
    }
    return s;
}

}  // namespace cvp
