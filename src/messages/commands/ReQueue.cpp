/*
 * Carries out the queue commands on listed messages: asking for one again, dropping and refetching
 * one, taking the selected ones out of the queue, and finding one in the queue window. The two
 * request functions bring the part rows and stored bodies in line first and then hand the row to
 * the PrecacheWriter, which receives the request. ReQueue keeps what is already stored and may end
 * without any request, while ReGetArticle discards it all. After database changes the flags of the
 * list rows are updated as well, since the dequeue and view commands decide by those flags and not
 * by the queue table.
 */
#include "messages/commands/ReQueue.h"

#include <algorithm>
#include <filesystem>

#include "core/base/BodyFiles.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "engine/JobModel.h"
#include "engine/MessageParts.h"
#include "messages/commands/ReParse.h"
#include "schema/PartsTables.h"
#include "services/JobServices.h"

namespace cvp {

namespace {

// Whether `q`, bound, returns a row.
bool AnyRow(Query& q) {
    q.Open();
    const bool any = !q.Eof();
    q.Close();
    return any;
}

// The statement must have exactly the one parameter :V. Table names are joined into the text by
// the callers, because SQL parameters can stand for values only.
bool Exists(Connection& gui, const std::string& sql, const std::string& value) {
    Query q(gui);
    q.SQL.Add(sql);
    q.ParamByName("V").SetString(value);
    return AnyRow(q);
}

// Only a part's download job is a job of the part: a save job carries the
// message's Message-ID, which is also its first part's.
bool DownloadJobExists(Connection& gui, const std::string& part) {
    Query q(gui);
    q.SQL.Add("select QueueID from queue where JobParams=:V and (JobType=:GetBody or JobType=:GetBodyA)");
    q.ParamByName("V").SetString(part);
    q.ParamByName("GetBody").SetString(kJobGetBody);
    q.ParamByName("GetBodyA").SetString(kJobGetBodyA);
    return AnyRow(q);
}

// Every job of the message counts, a waiting save job too, except a save
// left in error: it blocks no new request for the message.
bool MessageJobExists(Connection& gui, const std::string& ref) {
    Query q(gui);
    // A NULL Error compares as unknown with 0, so it needs its own test or a save job with no
    // error set would be missed. A save job with Error=1 is passed over, but a download job with
    // Error=1 still counts.
    q.SQL.Add("select QueueID from queue where HeaderID=:V and (JobType<>:Save or Error=0 or Error IS NULL)");
    q.ParamByName("V").SetString(ref);
    q.ParamByName("Save").SetString(kJobSaveAttach);
    return AnyRow(q);
}

void ExecWith(Connection& gui, const std::string& sql, const std::string& value) {
    Query q(gui);
    q.SQL.Add(sql);
    q.ParamByName("V").SetString(value);
    q.ExecSQL();
}

// This tests presence only and does not open the body. With files, either name is enough, and an
// error while looking counts as not there.
bool BodyStored(Connection& gui, const Settings& o, std::int64_t wg, const std::string& ref,
                const std::string& part) {
    if (o.BodiesAsFiles) {
        std::error_code ec;
        return std::filesystem::exists(BodyFilePath(o.BodiesPath, wg, ref, part), ec) ||
               std::filesystem::exists(OldBodyFilePath(o.BodiesPath, wg, ref, part), ec);
    }
    return Exists(gui, "select PartID from wgbodies where PartID=:V", part);
}

}  // namespace

// The first match ends the work: existing jobs get the new priority, a missing part leads to a new
// request, and otherwise the header is settled from what is stored. saveDir and ppSetID matter
// only for a new request; existing jobs keep theirs.
void ReQueue(CommandEnv& env, PrecacheWriter& writer, std::size_t row, const std::string& ref, int priority,
             const std::string& saveDir, int ppSetID) {
    Connection& gui = env.Gui;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    if (MessageJobExists(gui, ref)) {
        // Its jobs (downloads and a save alike) take the new priority.
        Query q(gui);
        q.SQL.Add("update queue set Priority=:P where HeaderID=:V");
        q.ParamByName("P").SetInt(priority);
        q.ParamByName("V").SetString(ref);
        q.ExecSQL();
        Control().QueueEvent.Set();
        return;
    }
    const std::int64_t wg = MessageWorkgroup(gui, ref).value_or(-1);
    if (wg < 0)
        return;
    const std::string table = PartsTableName(static_cast<int>(wg));
    std::vector<std::pair<std::string, std::int64_t>> parts;  // part Message-ID, GotPart
    {
        Query q(gui);
        q.SQL.Add("select MessageRef, GotPart from " + table + " where HeaderID=:V");
        q.ParamByName("V").SetString(ref);
        for (q.Open(); !q.Eof(); q.Next())
            parts.emplace_back(q.Fields(0).AsString(), q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger());
        q.Close();
    }
    // Without part rows nothing is stored: request it rather than call it fetched.
    bool missing = parts.empty();
    const std::string reset = "update " + table + " set GotPart=0 where MessageRef=:V";
    // GotPart 1 is believed only if the body is really there, and 2 is always reset to 0. Any
    // other value, NULL included, counts as missing unless a download job names the part. For
    // example, values 1, 1, 0 with both bodies stored and no job for the third part make the
    // message missing.
    for (const auto& [part, got] : parts) {
        if (got == 1) {
            if (!BodyStored(gui, *env.Options, wg, ref, part)) {
                ExecWith(gui, reset, part);
                missing = true;
            }
        } else if (got == 2) {
            ExecWith(gui, reset, part);
            missing = true;
        } else if (!DownloadJobExists(gui, part)) {
            // A leftover body row is removed before the part is asked for again.
            ExecWith(gui, "delete from wgbodies where PartID=:V", part);
            missing = true;
        }
    }
    // One missing part is enough to request the message. The loop has run to its end by now, so
    // the request finds all the part rows already corrected.
    if (missing) {
        GetArticleOptions o;
        o.Priority = priority;
        o.SaveDir = saveDir;
        o.PPSetID = ppSetID;
        writer.Request(env.Rows(), row, o);
        return;
    }

    // ReParse adds a wgmessage row with a plain insert, so it is called only when the message has
    // none.
    if (!Exists(gui, "select HeaderID from wgmessage where HeaderID=:V", ref))
        ReParse(env, ref);
    std::vector<std::string> names;
    {
        // The names are read back from the table because ReParse may not have run, and then they
        // come from an earlier save.
        Query q(gui);
        q.SQL.Add("select Filename from wgattach where HeaderID=:V");
        q.ParamByName("V").SetString(ref);
        for (q.Open(); !q.Eof(); q.Next())
            names.push_back(q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString());
        q.Close();
    }
    {
        Query q(gui);
        if (!names.empty()) {
            // Attachments with no recognised type get "unk", so FileType is never empty while
            // HasAttachment is 1.
            std::string type = MessageFileType(names);
            if (type.empty())
                type = "unk";
            q.SQL.Add("update wgheaders set Retrieved=1, IsQueued=0, HasAttachment=1, FileType=:T where MessageRef=:V");
            q.ParamByName("T").SetString(type);
        } else {
            q.SQL.Add("update wgheaders set Retrieved=1, IsQueued=0, HasAttachment=0, FileType=NULL where MessageRef=:V");
        }
        q.ParamByName("V").SetString(ref);
        q.ExecSQL();
    }
    Query q(gui);
    q.SQL.Add("select IsAvailable,Complete,Retrieved,IsRead,Keep,HasAttachment,FileType,IsSaved,IsQueued,IsNew,IsCorrupt");
    q.SQL.Add("from wgheaders where MessageRef=:V");
    q.ParamByName("V").SetString(ref);
    q.Open();
    // The database is already up to date here. A row number that is out of range or belongs to a
    // dummy row just means there are no flags to refresh.
    if (!q.Eof() && row < env.Rows().size() && !env.Rows().IsDummy(row))
        env.Rows().SetFlags(row, MessageFlags(q));
    q.Close();
}

// The deletes and resets come before the request, so the writer meets a message with no stored
// parts. Dummy rows and messages without a workgroup are left untouched.
void ReGetArticle(CommandEnv& env, CommandBatch& batch, PrecacheWriter& writer, std::size_t row,
                  const GetArticleOptions& options, const SubfolderRule& rule) {
    MessageList& rows = env.Rows();
    if (row >= rows.size() || rows.IsDummy(row))
        return;
    Connection& gui = env.Gui;
    const std::string ref(rows.MessageRef(row));
    const std::int64_t wg = MessageWorkgroup(gui, ref).value_or(-1);
    if (wg < 0)
        return;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    // A deleted folder cannot be rolled back as table rows can, so it is handed to the batch to
    // remove after the commit.
    if (env.Options->BodiesAsFiles)
        batch.DeleteAfterCommit(BodyFolder(env.Options->BodiesPath, wg, ref));
    else
        ExecWith(gui, "delete from wgbodies where HeaderID=:V", ref);
    ExecWith(gui, "delete from wgattach where HeaderID=:V", ref);
    ExecWith(gui, "update " + PartsTableName(static_cast<int>(wg)) + " set GotPart=0 where HeaderID=:V", ref);
    ExecWith(gui, "delete from wgmessage where HeaderID=:V", ref);
    ExecWith(gui, "update wgheaders set IsSaved=2 where MessageRef=:V", ref);
    // Works on a copy, so the caller can reuse the same options for the next message. SourceOnly
    // and AutoSave are switched off whatever was passed in.
    GetArticleOptions o = options;
    o.SourceOnly = false;
    o.AutoSave = false;
    // When the rule yields no folder for this subject, the SaveDir from the options stays in
    // force.
    if (rule.Search) {
        if (auto folder = SubfolderSaveDir(*rule.Search, rule.Format, options.SaveDir, rows.Subject(row)))
            o.SaveDir = *folder;
    }
    writer.Request(rows, row, o);
}

void DequeueSelected(CommandEnv& env) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    MessagesHost& host = env.Host();
    host.LogFile("Message dequeue request start.");
    if (list.FocusedRow() < 0) {
        host.LogFile("Message dequeue request: no message selected.");
        return;
    }
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    // Counted before the focused row may be selected below, so it can be 0. It is used as a
    // divisor only when many is true, which means at least 2.
    const std::size_t selected = rows.SelectedCount();
    const bool many = selected > 1;
    if (!many) {
        host.LogFile("Message dequeue request: Single message selected");
        SelectFocusedWhenNone(list);
    } else {
        host.LogFile("Message dequeue request: Multiple messages selected");
        ShowProgress("Dequeuing messages...", "", true);
    }
    const bool hideFiltered = list.FilteredVisibility();
    // The viewer said the message it shows is in the queue.
    const std::int64_t shown = list.Env().Viewer ? list.Env().Viewer->ShownRow() : -1;
    bool shownDequeued = false;
    // The jobs are deleted before the flag is cleared, so a row whose delete throws still shows as
    // queued.
    auto dequeue = [&](std::size_t i, const char* logText) {
        const std::string ref(rows.MessageRef(i));
        host.LogFile(logText + ref);
        DeleteJob(env.Gui, ref, false, true);
        StatusFlags f = rows.Flags(i);
        f[sfQueued] = '0';
        rows.SetFlags(i, f);
        shownDequeued = shownDequeued || static_cast<std::int64_t>(i) == shown;
    };
    // Subtrees nest: a row inside a subtree already walked needs no walk of
    // its own (a deep chain would be walked once a level otherwise).
    std::size_t walkedEnd = 0;
    // The descendants of a row lie directly after it. Row 10 with 5 descendants covers rows 11 to
    // 15 and sets walkedEnd to 16, so a later call for row 12 returns at once. This relies on the
    // main loop going upwards.
    auto descendants = [&](std::size_t i, const char* logText) {
        if (i < walkedEnd)
            return;
        const std::size_t last = i + rows.Descendants(i);
        for (std::size_t j = i + 1; j <= last; ++j)
            if (!rows.IsDummy(j) && !(hideFiltered && rows.Hidden(j)) && rows.Flags(j)[sfQueued] == '1')
                dequeue(j, logText);
        walkedEnd = std::max(walkedEnd, last + 1);
    };
    try {
        std::size_t counter = 1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (many) {
                // Stepped on unselected rows too, so Cancel is noticed during a long stretch
                // without a selected one. Counter is the number of the selected row being sought:
                // the first of 4 shows 25 percent. Cancelling keeps what has been dequeued so far.
                if (!StepProgress("*", "*", static_cast<int>(counter * 100 / selected))) {
                    host.LogFile("Message dequeue request: Dequeueing cancelled by operator.");
                    break;
                }
                if (counter > selected) {
                    host.LogFile("Message dequeue request: All requests processed.");
                    break;
                }
            }
            if (!list.MessageSelectable(i))
                continue;
            ++counter;
            // Children of an expanded thread are visible rows of their own and are dequeued only
            // if selected. A collapsed thread stands for its children, so they go with it even
            // when the parent itself is not queued.
            const bool collapsedWithChildren = rows.Descendants(i) > 0 && !rows.Expanded(i);
            if (!rows.IsDummy(i)) {
                if (rows.Flags(i)[sfQueued] == '1')
                    dequeue(i, "Message dequeue request: Dequeuing ");
                // A dummy row has no job of its own, so below only its descendants are handled. An
                // article group takes them along even when expanded.
                if (collapsedWithChildren)
                    descendants(i, "Message Dequeue request: Dequeuing ");
            } else if (collapsedWithChildren || (rows.IsArticleGroup(i) && rows.Descendants(i) > 0)) {
                descendants(i, "Message dequeue request: Dequeuing ");
            }
        }
    } catch (const std::exception& e) {
        // Each message's jobs went in a transaction of their own: what was
        // dequeued stays; the list is reloaded to show the database.
        host.LogError("MessageView", "Dequeue", "Dequeue failed", e.what());
        Inform("MessageCommandFailed", "The command could not be completed", e.what());
        list.RefreshAfterFailure();
    }
    if (many)
        CloseProgress();
    Control().QueueEvent.Set();
    env.Repaint();
    // Without a viewer the shown row is -1, which matches no row index, so the viewer is known to
    // exist here.
    if (shownDequeued)
        list.Env().Viewer->ShowAgain();
}

void ViewInQueue(CommandEnv& env) {
    MessageList& rows = env.Rows();
    const std::int64_t f = env.List.FocusedRow();
    if (f < 0 || static_cast<std::size_t>(f) >= rows.size())
        return;
    const auto i = static_cast<std::size_t>(f);
    std::string ref(rows.MessageRef(i));
    if (rows.IsDummy(i)) {
        // A dummy row that is not a group stands for no stored message, so there is nothing to
        // look up. For a group, dropping two characters and putting "<" back turns "<~p1@x>" into
        // "<p1@x>", the Message-ID to search for.
        if (!rows.IsArticleGroup(i)) {
            Inform("NotQueued", "The selected message has not been queued for download", "");
            return;
        }
        // The group's key names its first member after "<~".
        ref = "<" + ref.substr(2);
    } else if (rows.Flags(i)[sfQueued] != '1') {
        Inform("NotQueued",
               rows.Flags(i)[sfRetrieved] == '0' ? "The selected message has not been queued for download"
                                                 : "The selected message has already been downloaded",
               "");
        return;
    }
    // The queue window is brought up only after the job was found. The row's flag can be out of
    // date, so a row marked as queued may still end in the message below.
    if (env.Dialogs.FocusInQueue(ref)) {
        env.Host().ShowForm("FrmQueue");
        return;
    }
    Inform("NotInQueue", "Message not found in Queue", "");
}

}  // namespace cvp
