/*
 * Turns several selected messages into one, in two ways. Merging moves the part rows, bodies and
 * jobs of the sources to a survivor and recounts its parts; joining discards what was stored and
 * builds one new part row per message in an order the user picks. Both check the selection before
 * touching the database, do their statements in a single CommandBatch, and set the focus and
 * refresh afterwards. Files lie outside the transaction, so moves are recorded for undoing and
 * folders are deleted only after the commit.
 */
#include "messages/commands/MergeJoin.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <variant>

#include "core/base/BodyFiles.h"
#include "core/base/DateTime.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SqlText.h"
#include "core/base/Ascii.h"
#include "schema/PartsTables.h"

namespace fs = std::filesystem;

namespace cvp {

namespace {

using Value = std::variant<std::string, std::int64_t>;
struct Arg {
    const char* name;
    Value value;
};

// The type held in the variant picks the setter, so a caller decides between text and integer
// binding by the type of the value it passes.
void Bind(Query& q, std::initializer_list<Arg> args) {
    for (const Arg& a : args) {
        if (const auto* s = std::get_if<std::string>(&a.value))
            q.ParamByName(a.name).SetString(*s);
        else
            q.ParamByName(a.name).SetInt(std::get<std::int64_t>(a.value));
    }
}

void Exec(Connection& c, const std::string& sql, std::initializer_list<Arg> args) {
    Query q(c);
    q.SQL.Add(sql);
    Bind(q, args);
    q.ExecSQL();
}

// Without a matching row the numbers stay 0 and articleIndex stays empty, whereas a NULL
// ArticleIndex reads as "0". Callers use found to choose a fallback workgroup.
struct HeaderFacts {
    bool found = false;
    std::int64_t workgroup = 0;
    std::int64_t newsgroup = 0;
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    std::int64_t totalParts = 0;
    std::string articleIndex;
};

HeaderFacts ReadHeader(Connection& c, const std::string& ref) {
    Query q(c);
    q.SQL.Add("select WorkgroupID, NewsgroupID, TotalLines, TotalBytes, ArticleIndex, TotalParts from wgheaders");
    q.SQL.Add("where MessageRef=:Ref");
    q.ParamByName("Ref").SetString(ref);
    q.Open();
    HeaderFacts h;
    if (!q.Eof()) {
        h.found = true;
        h.workgroup = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
        h.newsgroup = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
        h.lines = q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger();
        // Parsed from its text to 64 bits; the write side likewise binds TotalBytes as text.
        h.bytes = q.Fields(3).IsNull() ? 0 : TextToInt64(q.Fields(3).AsView());
        h.articleIndex = q.Fields(4).IsNull() ? std::string("0") : q.Fields(4).AsString();
        h.totalParts = q.Fields(5).IsNull() ? 0 : q.Fields(5).AsInteger();
    }
    q.Close();
    return h;
}

std::string Table(std::int64_t workgroup) { return PartsTableName(static_cast<int>(workgroup)); }

// Moves the part rows of `from` to `to`, also across workgroups.
void MovePartRows(Connection& c, std::int64_t fromWG, const std::string& from, std::int64_t toWG,
                  const std::string& to) {
    // Compares table names rather than workgroup numbers, as what matters is whether the rows
    // already lie in the right table. If so, changing HeaderID is enough.
    if (Table(fromWG) == Table(toWG)) {
        Exec(c, "update " + Table(toWG) + " set HeaderID=:To where HeaderID=:From", {{"To", to}, {"From", from}});
        return;
    }
    // Copy first, then delete: the other order would leave nothing to copy. Between the two
    // statements the parts exist twice, so both belong in the caller's transaction.
    Exec(c,
         "insert into " + Table(toWG) +
             " (HeaderID, MessageID, NewsgroupID, MessageRef, ByteCount, LineCount, Part, GotPart)"
             " select :To, MessageID, NewsgroupID, MessageRef, ByteCount, LineCount, Part, GotPart from " +
             Table(fromWG) + " where HeaderID=:From",
         {{"To", to}, {"From", from}});
    Exec(c, "delete from " + Table(fromWG) + " where HeaderID=:From", {{"From", from}});
}

// The message text and attachment rows of a message that no longer stands
// on its own.
void DropTextAndAttachments(Connection& c, const std::string& ref) {
    Exec(c, "delete from wgmessage where HeaderID=:Ref", {{"Ref", ref}});
    Exec(c, "delete from wgattach where HeaderID=:Ref", {{"Ref", ref}});
}

// Every job and request of a message, with the post-processing links of its jobs.
void DropJobs(Connection& c, const std::string& ref) {
    // Goes first, because its subquery finds the links through the queue rows that the next
    // statement deletes.
    Exec(c, "delete from ppsetitems where QueueID in (select QueueID from queue where HeaderID=:Ref)", {{"Ref", ref}});
    Exec(c, "delete from queue where HeaderID=:Ref", {{"Ref", ref}});
    Exec(c, "delete from attachqueue where HeaderID=:Ref", {{"Ref", ref}});
    Exec(c, "delete from queuedata where MessageID=:Ref", {{"Ref", ref}});
}

// The jobs of an absorbed message work on for the survivor.
void RepointJobs(Connection& c, const std::string& from, const std::string& to) {
    // QueueID does not change, so post-processing links that refer to these jobs still match.
    Exec(c, "update queue set HeaderID=:To where HeaderID=:From", {{"To", to}, {"From", from}});
    Exec(c, "update attachqueue set HeaderID=:To where HeaderID=:From", {{"To", to}, {"From", from}});
    // A request is keyed by its message: the survivor keeps its own if it has one.
    Query has(c);
    has.SQL.Add("select count(*) from queuedata where MessageID=:To");
    has.ParamByName("To").SetString(to);
    has.Open();
    // Asked anew for each source. If the survivor has no request and two sources have one each,
    // the first is taken over and the second, finding it there, is deleted.
    const bool survivorHas = !has.Eof() && has.Fields(0).AsInteger() > 0;
    has.Close();
    if (survivorHas)
        Exec(c, "delete from queuedata where MessageID=:From", {{"From", from}});
    else
        Exec(c, "update queuedata set MessageID=:To where MessageID=:From", {{"To", to}, {"From", from}});
}

void Refuse(const std::string& instruction, const std::string& content) {
    Inform("MergeRefused", instruction, content);
}

// One body file moved; undone when the transaction does not commit.
struct Move {
    fs::path from;
    fs::path to;
};

// Returns true once the file stands at its target. A missing file, or a symbolic link, which is
// not followed, gives false before a folder is made.
bool MoveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(from, ec)))
        return false;
    fs::create_directories(to.parent_path(), ec);
    // An error from making the folder is dropped, since the rename reports whether the target can
    // be reached.
    ec.clear();
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    // Another file system: copy, then remove the original.
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    // A partial copy is removed and the original is still in place, so false means that nothing
    // moved.
    if (ec) {
        fs::remove(to, ec);
        return false;
    }
    // A failure to remove the original is ignored, as the target is already complete.
    fs::remove(from, ec);
    return true;
}

// A message that is not in the list leaves the focus where it was.
void Focus(CommandEnv& env, const std::string& ref) {
    const std::int64_t row = FindMessageRow(env.Rows(), ref);
    if (row >= 0)
        env.List.SetFocusedRow(row);
}

}  // namespace

// Needs the parts in ascending order. For parts 1, 1, 3 the first is counted, the second adds
// nothing because 2 is expected, and the missing 2 makes one gap before 3 is counted. The result
// is Gaps = 1 with the lines and bytes of two parts. A number below 1 adds nothing either.
PartTotals CountMergedParts(const std::vector<PartLine>& parts) {
    PartTotals t;
    std::int64_t expected = 0;
    for (const PartLine& p : parts) {
        // Gaps before this part; a part below the next expected adds nothing.
        while (p.Part > expected + 1) {
            ++t.Gaps;
            ++expected;
        }
        if (p.Part == expected + 1) {
            t.Lines += p.Lines;
            t.Bytes += p.Bytes;
            expected = p.Part;
        }
    }
    return t;
}

void MergeMessages(CommandEnv& env) {
    if (!AskYesNo("MergeMessages", "Merge selected messages?",
                  "You have selected several messages to be merged together into a single message."))
        return;
    MessageList& rows = env.Rows();
    std::vector<std::size_t> picked;
    // Walks from the bottom up, so the lowest selected row comes first and becomes the survivor.
    // With rows 2, 5 and 9 selected, row 9 survives and 5 and 2 are its sources.
    for (std::size_t i = rows.size(); i-- > 0;)
        if (env.List.MessageSelectable(i))
            picked.push_back(i);
    for (std::size_t i : picked) {
        // The container test stands before the one that reads Flags, so the flags of a container
        // are not looked at.
        const char* reason = nullptr;
        if (rows.Descendants(i) > 0)
            reason = "one or more messages contain child messages.";
        else if (rows.IsDummy(i))
            reason = "one or more messages are thread or group container messages.";
        else if (rows.Flags(i)[sfComplete] == '1')
            reason = "one or more messages are complete messages. Only incomplete messages can be merged.";
        if (reason) {
            Refuse("Unable to merge messages",
                   std::string("Corvane Pro was not able to merge the selected messages because ") + reason);
            return;
        }
    }
    // Comes after the checks, so a single unsuitable row still gets its refusal, while a single
    // suitable one ends without a message.
    if (picked.size() < 2)
        return;
    const std::string survivor(rows.MessageRef(picked.front()));
    std::vector<std::string> sources;
    for (std::size_t k = 1; k < picked.size(); ++k)
        sources.emplace_back(rows.MessageRef(picked[k]));

    Connection& gui = env.Gui;
    // Read once before the merge, so totalParts is the survivor's own figure from before the
    // sources' rows arrive.
    const HeaderFacts s = ReadHeader(gui, survivor);
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    const bool asFiles = env.Options->BodiesAsFiles;
    const fs::path bodies = env.Options->BodiesPath;
    // Declared outside the batch function so that the failure path below can put the files back.
    std::vector<Move> moved;

    CommandBatch batch(env, false);
    const bool ok = batch.Run("mnuMergeMessagesClick", [&] {
        for (const std::string& source : sources) {
            const HeaderFacts h = ReadHeader(gui, source);
            // A source without a header row is looked for in the survivor's workgroup.
            const std::int64_t wg = h.found ? h.workgroup : s.workgroup;
            // The parts the source has stored, before its rows move.
            std::vector<std::string> stored;
            if (asFiles && !bodies.empty()) {
                Query q(gui);
                q.SQL.Add("select MessageRef from " + Table(wg) + " where HeaderID=:Src and GotPart=1");
                q.ParamByName("Src").SetString(source);
                for (q.Open(); !q.Eof(); q.Next())
                    stored.push_back(q.Fields(0).AsString());
                q.Close();
            }
            // The rows move before the files, because the update for a file that stays behind
            // looks for its part under the survivor in the survivor's table.
            MovePartRows(gui, wg, source, s.workgroup, survivor);
            if (asFiles && !bodies.empty()) {
                // Each body file goes to the name the survivor's reader looks
                // for; a part whose file cannot move is fetched again.
                for (const std::string& part : stored) {
                    const fs::path from = ExistingBodyFilePath(bodies, wg, source, part);
                    const fs::path to = BodyFilePath(bodies, s.workgroup, survivor, part);
                    if (MoveFile(from, to)) {
                        // Noted only after a successful move, so the undo does not touch files
                        // that never left.
                        moved.push_back({from, to});
                        continue;
                    }
                    Exec(gui, "update " + Table(s.workgroup) + " set GotPart=0 where HeaderID=:S and MessageRef=:P",
                         {{"S", survivor}, {"P", part}});
                }
                // Put off until the commit, because a rollback moves the files back into this
                // folder.
                batch.DeleteAfterCommit(BodyFolder(bodies, wg, source));
            } else if (!asFiles) {
                // Bodies kept in the database need only a new HeaderID. When files are used but
                // the path is empty, neither branch runs.
                Exec(gui, "update wgbodies set HeaderID=:S where HeaderID=:Src", {{"S", survivor}, {"Src", source}});
            }
            DropTextAndAttachments(gui, source);
            RepointJobs(gui, source, survivor);
            Exec(gui, "delete from wgheaders where MessageRef=:Src", {{"Src", source}});
        }
        // Read back from the table after the last source, so the totals cover the survivor's own
        // parts as well as the moved ones. The order by Part is what CountMergedParts depends on.
        std::vector<PartLine> parts;
        Query q(gui);
        q.SQL.Add("select Part, LineCount, ByteCount from " + Table(s.workgroup) + " where HeaderID=:S order by Part");
        q.ParamByName("S").SetString(survivor);
        for (q.Open(); !q.Eof(); q.Next())
            parts.push_back({q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger(),
                             q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger(),
                             q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger()});
        q.Close();
        const PartTotals t = CountMergedParts(parts);
        // The column is unsigned on MariaDB: more gaps than parts stop at 0.
        const std::int64_t avail = std::max<std::int64_t>(0, s.totalParts - t.Gaps);
        Exec(gui,
             "update wgheaders set TotalLines=:L, TotalBytes=:B, AvailParts=:A, Complete=1 where MessageRef=:S",
             {{"L", t.Lines}, {"B", std::to_string(t.Bytes)}, {"A", avail}, {"S", survivor}});
    });
    if (!ok) {
        // The rows stayed with their sources: so do the files.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            MoveFile(it->to, it->from);
        return;
    }
    Focus(env, survivor);
    if (env.List.GroupOpen)
        env.List.Refresh();
    env.List.Env().Viewer->UpdateButtons();
}

void JoinParts(CommandEnv& env, MergeSaveDialogs& dialogs) {
    MessageList& rows = env.Rows();
    std::vector<MergeSaveDialogs::OrderEntry> entries;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!env.List.MessageSelectable(i))
            continue;
        // Unlike merging, joining accepts complete messages; only rows with children and
        // containers are refused.
        const char* reason = nullptr;
        if (rows.Descendants(i) > 0)
            reason = "one or more messages contain child messages.";
        else if (rows.IsDummy(i))
            reason = "one or more messages is a group or thread container.";
        if (reason) {
            Refuse("Unable to join selected messages",
                   std::string("Corvane Pro is not able to join the selected messages because ") + reason);
            return;
        }
        entries.push_back({std::string(rows.Subject(i)), std::string(rows.MessageRef(i))});
    }
    if (entries.size() < 2)
        return;
    const auto order = dialogs.MergeOrder(entries);
    // Cancel and an empty order both end here, so front() below has an entry to return.
    if (!order || order->empty())
        return;
    // The first message in the chosen order keeps its header and becomes the joined one. This is a
    // reference into order, which lives until the function returns.
    const std::string& S = order->front();
    Connection& gui = env.Gui;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    const bool asFiles = env.Options->BodiesAsFiles;
    const fs::path bodies = env.Options->BodiesPath;

    CommandBatch batch(env, false);
    const bool ok = batch.Run("mnuJoinPartsClick", [&] {
        const HeaderFacts s = ReadHeader(gui, S);
        const std::string table = Table(s.workgroup);
        // What S had stored no longer matches its parts.
        auto dropStored = [&](const std::string& ref, std::int64_t wg) {
            // Files wait for the commit because a rollback could not bring them back; rows in
            // wgbodies go at once, since the transaction covers them.
            if (asFiles) {
                if (!bodies.empty())
                    batch.DeleteAfterCommit(BodyFolder(bodies, wg, ref));
            } else {
                Exec(gui, "delete from wgbodies where HeaderID=:Ref", {{"Ref", ref}});
            }
            Exec(gui, "delete from " + Table(wg) + " where HeaderID=:Ref", {{"Ref", ref}});
            DropTextAndAttachments(gui, ref);
        };
        // Must come before the inserts: it deletes by HeaderID and would otherwise take the new
        // part rows of S too.
        dropStored(S, s.workgroup);
        // GotPart is 0 in each new row, so the parts count as not yet fetched.
        const std::string insert = "insert into " + table +
                                   " (HeaderID, MessageID, NewsgroupID, MessageRef, ByteCount, LineCount, Part, GotPart)"
                                   " values (:S, :AI, :NG, :Ref, :B, :L, :P, 0)";
        // S becomes part 1 of itself, with its header's former line and byte totals as the size of
        // that part.
        Exec(gui, insert,
             {{"S", S}, {"AI", s.articleIndex}, {"NG", s.newsgroup}, {"Ref", S}, {"B", s.bytes}, {"L", s.lines},
              {"P", std::int64_t{1}}});
        for (std::size_t k = 1; k < order->size(); ++k) {
            const std::string& E = (*order)[k];
            // Read before the header is deleted at the end of this pass, since the new part row
            // takes its size and article index from it.
            const HeaderFacts e = ReadHeader(gui, E);
            dropStored(E, e.found ? e.workgroup : s.workgroup);
            // The jobs of an absorbed message are dropped here, not handed on as in a merge; those
            // of S are left alone.
            DropJobs(gui, E);
            // Part numbers follow the chosen order: the entry at k = 1 becomes part 2. A missing
            // article index is written as "0".
            Exec(gui, insert,
                 {{"S", S}, {"AI", e.articleIndex.empty() ? std::string("0") : e.articleIndex}, {"NG", s.newsgroup},
                  {"Ref", E}, {"B", e.bytes}, {"L", e.lines}, {"P", static_cast<std::int64_t>(k + 1)}});
            Exec(gui, "delete from wgheaders where MessageRef=:E", {{"E", E}});
        }
        // Summed from the rows just inserted, so the header totals match the part table.
        std::int64_t lines = 0, bytes = 0;
        Query q(gui);
        q.SQL.Add("select LineCount, ByteCount from " + table + " where HeaderID=:S order by Part");
        q.ParamByName("S").SetString(S);
        for (q.Open(); !q.Eof(); q.Next()) {
            lines += q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
            bytes += q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
        }
        q.Close();
        // Serves as both TotalParts and AvailParts: three joined messages give 3 and 3.
        const auto n = static_cast<std::int64_t>(order->size());
        // Nothing of the joined message is stored yet.
        Exec(gui,
             "update wgheaders set TotalLines=:L, TotalBytes=:B, TotalParts=:N, AvailParts=:N, Complete=1,"
             " Retrieved=0, HasAttachment=0, FileType=NULL, IsSaved=0 where MessageRef=:S",
             {{"L", lines}, {"B", std::to_string(bytes)}, {"N", n}, {"S", S}});
    });
    if (!ok)
        return;
    Focus(env, S);
    if (env.List.GroupOpen)
        env.List.Refresh();
    env.List.Env().Viewer->UpdateButtons();
}

}  // namespace cvp
