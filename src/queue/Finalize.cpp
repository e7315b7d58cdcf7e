/*
 * Turns incomplete messages into stored ones, using the parts already retrieved. After one
 * confirmation FinalizeJobs walks the selected rows by tag, and FinalizeOne handles one job: it
 * picks the queue entry, loads the retrieved parts in Part order, takes header and text from the
 * first and attachment names from them all. Names, message, header state and queue changes are
 * then written in one transaction. The message list patch and AutoSaveEvent follow after the
 * commit, so they do not announce work the database does not hold. A job that fails ends alone and
 * the loop goes on.
 */
#include "queue/Finalize.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "engine/AttachmentUtility.h"
#include "engine/MessageParts.h"
#include "engine/QueueView.h"
#include "engine/RowPatches.h"
#include "schema/Schema108.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// A verb applied to the view's rows by the command itself, under the edit flag.
void UpdateRow(QueueCommandContext& ctx, std::int64_t queueID, const std::string& headerKey, int progress,
               const std::string& text) {
    // The edit flag has to be held around Apply and given back after it. The early return releases
    // nothing, because the flag was not obtained.
    ThreadControl& c = CommandControl(ctx);
    // Only the shown text: skipped when the queue thread does not give way.
    if (!AcquireQueueEditWithin(c, 2000))
        return;
    QueueUpdateVerb v;
    v.QueueID = queueID;
    v.HeaderKey = headerKey;
    v.Progress = progress;
    v.Command = kVerbInProgress;
    v.Text = text;
    v.SizeText = "0";
    ctx.Store->Apply(v, ctx.Filter);
    ReleaseQueueEdit(c);
}

void Inform(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Information);
}

// Loads one retrieved part from where the settings keep bodies or, stored
// under other settings, from the other store; the path or key tried last
// in `tried`.
bool LoadPart(Connection& gui, const FinalizeOptions& o, std::int64_t workgroupID, const std::string& headerKey,
              const std::string& partRef, std::string& part, std::string& tried) {
    const auto path = ExistingBodyFilePath(o.BodiesPath, workgroupID, headerKey, partRef);
    auto fromFile = [&] {
        tried = path.string();
        return LoadPartFile(path, o.MaxPartBytes, part);
    };
    // Its wgbodies row; `found`: whether it has one.
    auto fromRow = [&](bool& found) {
        // Set before the read, so that after a failure the caller's message names what was tried
        // last: a path for a file, the part reference for a row.
        tried = partRef;
        Query q(gui);
        q.SQL.Add("select Article from wgbodies");
        q.SQL.Add("where PartID=:PartID");
        q.ParamByName("PartID").SetString(partRef);
        q.Open();
        found = !q.Eof();
        bool ok = found;
        if (ok) {
            // A null Article counts as an empty part and succeeds. The view does not own its
            // bytes, so they are copied before the query is closed; a body of exactly MaxPartBytes
            // is still accepted.
            std::string_view bytes = q.Fields(0).IsNull() ? std::string_view() : q.Fields(0).AsView();
            ok = bytes.size() <= o.MaxPartBytes;
            if (ok)
                part.assign(bytes);
        }
        q.Close();
        return ok;
    };
    std::error_code ec;
    bool found = false;
    if (o.BodiesAsFiles) {
        if (std::filesystem::exists(path, ec))
            return fromFile();
        // A row that is found settles the matter, even when it is too large. With neither file nor
        // row the file is tried anyway, which leaves its path in `tried` for the message to the
        // user.
        const bool ok = fromRow(found);
        if (found)
            return ok;
        return fromFile();
    }
    const bool ok = fromRow(found);
    // Here the row has priority; the file gets its turn when there is no row, the bodies path is
    // usable and the file exists. Otherwise `tried` keeps the part reference.
    if (found || !BodiesPathUsable(o.BodiesPath) || !std::filesystem::exists(path, ec))
        return ok;
    return fromFile();
}

// What the job's retrieved parts give.
struct Combined {
    // HeaderText, Mime and Base64 are set by ReadHeaderBlock and BodyText by ExtractMessageText,
    // both from the first loaded part; Names is filled once the last part has been fed.
    std::string HeaderText, BodyText;
    std::vector<std::string> Names;
    bool Mime = false, Base64 = false;
};

// Each name gets its row, unless it has one: under the name, or under the
// name's former spelling (AttachmentLister::FormerNames).
void StoreNames(Connection& gui, const std::string& headerKey, const std::vector<std::string>& names,
                const std::vector<std::string>& formerNames) {
    // formerNames is read with the index of names, so it needs at least as many entries; an empty
    // entry means there is no former spelling to look for.
    Query find(gui);
    find.SQL.Add("select count(*) from wgattach");
    find.SQL.Add("where HeaderID=:HeaderID");
    find.SQL.Add("and " + SameBytes(gui.EngineKind(), "FileName", "FileName"));
    Query add(gui);
    add.SQL.Add("insert into wgattach (");
    add.SQL.Add("HeaderID,FileName,Extension) values (");
    add.SQL.Add(":HeaderID,:FileName,:Extension)");
    const auto exists = [&](const std::string& stored) {
        find.ParamByName("HeaderID").SetString(headerKey);
        find.ParamByName("FileName").SetString(stored);
        find.Open();
        const bool found = !find.Eof() && find.Fields(0).AsInteger() > 0;
        find.Close();
        return found;
    };
    // A lookup sees the rows inserted before it on this connection, so a name that occurs twice in
    // the list still gets one row.
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        if (exists(name) || (!formerNames[k].empty() && exists(formerNames[k])))
            continue;
        add.ParamByName("HeaderID").SetString(headerKey);
        add.ParamByName("FileName").SetString(name);
        add.ParamByName("Extension").SetString(CutToBytes(FileExtension(name), 20));
        add.ExecSQL();
    }
}

// The message row; one that exists already stays as it is. A text the
// column cannot hold is stored without it, as the scheduler does.
void StoreMessage(Connection& gui, const std::string& headerKey, const std::string& headerText,
                  const std::string& messageText) {
    auto insert = [&](const std::string& text) {
        Query q(gui);
        q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID, :HeaderText, :MessageTxt)");
        q.ParamByName("HeaderID").SetString(headerKey);
        q.ParamByName("HeaderText").SetBlobRef(headerText);
        q.ParamByName("MessageTxt").SetBlobRef(text);
        q.ExecSQL();
    };
    // A duplicate key keeps the existing row; another database error leads to a second insert with
    // an empty text. If that fails too, its exception reaches FinalizeOne before the commit.
    try {
        insert(messageText);
    } catch (const DatabaseError& e) {
        if (e.IsDuplicate())
            return;
        insert(std::string());
    }
}

// What UpdateHeader worked out and PatchListRow shows. Without attachments the message is stored
// and shown as complete, whatever Complete says here.
struct HeaderState {
    std::int64_t WorkgroupID = 0;
    bool Complete = false;
};

HeaderState UpdateHeader(Connection& gui, const std::string& headerKey, std::int64_t jobWorkgroup, bool hasAttachment,
                         const std::string& fileType) {
    HeaderState h;
    // The job's workgroup serves as fallback for a message without a wgheaders row; a row that
    // exists replaces it.
    h.WorkgroupID = jobWorkgroup;
    std::int64_t complete = 0, total = 0, avail = 0;
    {
        Query q(gui);
        q.SQL.Add("select Complete,TotalParts,AvailParts,WorkgroupID,NewsgroupID from wgheaders");
        q.SQL.Add("where MessageRef=:H");
        q.ParamByName("H").SetString(headerKey);
        q.Open();
        if (!q.Eof()) {
            auto num = [&](int col) { return q.Fields(col).IsNull() ? 0 : q.Fields(col).AsInteger(); };
            complete = num(0);
            total = num(1);
            avail = num(2);
            h.WorkgroupID = num(3);
        }
        q.Close();
    }
    // A header already marked complete stays so. Otherwise TotalParts must equal AvailParts and no
    // part may be outstanding: with 10 of 10 available and 8 retrieved the query finds a row and
    // the result is false; with 9 of 10 available the parts are not even looked at.
    if (complete != 0) {
        h.Complete = true;
    } else if (total == avail) {
        Query q(gui);
        q.SQL.Add("select HeaderID from " + PartsTableName(static_cast<int>(h.WorkgroupID)));
        q.SQL.Add("where HeaderID=:H");
        q.SQL.Add("and GotPart <> 1");
        q.SQL.Add("limit 1");
        q.ParamByName("H").SetString(headerKey);
        q.Open();
        h.Complete = q.Eof();
        q.Close();
    }
    Query u(gui);
    u.SQL.Add("update wgheaders set");
    // With attachments the computed state is stored, so an incomplete message stays marked as
    // such. Without them the message is closed: TotalParts is set to AvailParts, so the absent
    // parts no longer count.
    if (hasAttachment) {
        u.SQL.Add("HasAttachment=1,");
        u.SQL.Add("FileType=:FileType,");
        u.SQL.Add(h.Complete ? "Complete=1," : "Complete=0,");
    } else {
        u.SQL.Add("HasAttachment=0,");
        u.SQL.Add("FileType=NULL,");
        u.SQL.Add("Complete=1,");
        u.SQL.Add("TotalParts=AvailParts,");
    }
    u.SQL.Add("Retrieved=1,");
    u.SQL.Add("IsQueued=0");
    u.SQL.Add("where MessageRef=:H");
    // The statement has :FileType in its attachment form alone, so the binding must follow the
    // same condition.
    if (hasAttachment)
        u.ParamByName("FileType").SetString(fileType);
    u.ParamByName("H").SetString(headerKey);
    u.ExecSQL();
    return h;
}

// Hands the message to the attachment thread and gives up its missing parts.
void HandOver(Connection& gui, const std::string& headerKey, std::int64_t queueID, const std::string& saveDir) {
    // A message that already waits in attachqueue gets no second entry; the existing one keeps its
    // SaveDir and Priority.
    Query pending(gui);
    pending.SQL.Add("select count(*) from attachqueue");
    pending.SQL.Add("where HeaderID=:H");
    pending.ParamByName("H").SetString(headerKey);
    pending.Open();
    const bool queued = !pending.Eof() && pending.Fields(0).AsInteger() > 0;
    pending.Close();
    if (!queued) {
        Query a(gui);
        a.SQL.Add("insert into attachqueue (");
        a.SQL.Add("HeaderID,QueueID,SaveDir,Priority) values (");
        a.SQL.Add(":H,0,:SaveDir,1)");
        a.ParamByName("H").SetString(headerKey);
        a.ParamByName("SaveDir").SetString(saveDir);
        a.ExecSQL();
    }
    // The missing parts' jobs go (with their set items), also those a worker
    // is retrying: the scheduler takes them back; the message's own job
    // waits for the attachment thread.
    auto run = [&](std::initializer_list<const char*> lines) {
        Query q(gui);
        for (const char* l : lines)
            q.SQL.Add(l);
        q.ParamByName("H").SetString(headerKey);
        q.ParamByName("Q").SetInt(queueID);
        q.ExecSQL();
    };
    // The order matters: the subquery finds the set items through the queue rows, so deleting
    // those first would leave the items behind.
    run({"delete from ppsetitems", "where QueueID in (select QueueID from queue where HeaderID=:H and QueueID<>:Q)"});
    run({"delete from queue", "where HeaderID=:H and QueueID<>:Q"});
    Query job(gui);
    job.SQL.Add("update queue set");
    job.SQL.Add("InProcess=3");
    job.SQL.Add("where QueueID=:Q");
    job.ParamByName("Q").SetInt(queueID);
    job.ExecSQL();
}

void PatchListRow(const std::string& headerKey, const HeaderState& h, bool hasAttachment, const std::string& fileType) {
    // Repeats in the list what UpdateHeader stored, so the two must change together. Flags[1]
    // follows Complete, including the forced '1' without attachments; Flags[8] is the first letter
    // of the file category, or 'U' when there is none.
    RowPatch p;
    p.MessageRef = headerKey;
    p.WorkgroupID = h.WorkgroupID;
    p.Flags[2] = '1';  // retrieved
    p.Flags[6] = '0';  // not queued
    if (!hasAttachment) {
        p.Flags[1] = '1';
    } else {
        p.Flags[1] = h.Complete ? '1' : '0';
        p.Flags[4] = '1';
        p.Flags[5] = '0';
        std::string category;
        FileTypeCategory("FILE." + fileType, category);
        p.Flags[8] = category.empty() ? 'U' : category[0];
    }
    PostRowPatch(std::move(p));
}

// The job that stands for the message: the row's own when it still waits,
// else another of the message's jobs (the row's first part may have arrived
// and its job ended meanwhile), one that no worker runs when there is one.
struct MessageJob {
    std::int64_t QueueID = 0, WorkgroupID = 0;
    std::string SaveDir;
};

std::optional<MessageJob> FindMessageJob(Connection& gui, std::int64_t tag, const std::string& headerKey) {
    // Ranks the candidates from 0 to 3, lower being better: 2 for a job with InProcess 1, plus 1
    // when it is not the row's own. If the row's job 50 is with a worker (rank 2) and job 51 of
    // the same message waits (rank 1), 51 is chosen. The start value 4 lets the first row win, and
    // the strict comparison keeps the lowest QueueID among equals.
    Query q(gui);
    q.SQL.Add("select QueueID,WorkgroupID,SaveDir,InProcess from queue");
    q.SQL.Add("where QueueID=:Q or HeaderID=:H");
    q.SQL.Add("order by QueueID");
    q.ParamByName("Q").SetInt(tag);
    q.ParamByName("H").SetString(headerKey);
    std::optional<MessageJob> best;
    int bestRank = 4;
    for (q.Open(); !q.Eof(); q.Next()) {
        MessageJob j;
        j.QueueID = q.Fields(0).AsInteger();
        j.WorkgroupID = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
        j.SaveDir = q.Fields(2).IsNull() ? std::string() : q.Fields(2).AsString();
        const bool withWorker = !q.Fields(3).IsNull() && q.Fields(3).AsInteger() == 1;
        const int rank = (withWorker ? 2 : 0) + (j.QueueID == tag ? 0 : 1);
        if (rank < bestRank) {
            bestRank = rank;
            best = std::move(j);
        }
    }
    q.Close();
    return best;
}

// One job: skipped, abandoned (the user is told why) or handed over.
void FinalizeOne(QueueCommandContext& ctx, const FinalizeOptions& o, std::int64_t tag) {
    Connection& gui = *ctx.Gui;
    // Looked up again for each job, because the rows may have changed since the selection was
    // taken; a tag that is gone is skipped silently.
    auto index = ctx.Store->FindByTag(tag);
    if (!index)
        return;
    // `row` refers into the store, so what is needed later is copied here, before UpdateRow
    // applies a change to that store.
    const QueueRow& row = ctx.Store->At(*index);
    const std::string headerKey = row.Cells[qcolHeaderID];
    const std::string jobText = row.Text;
    const std::int64_t queueID = row.QueueRowTag;
    if (!row.IsMessageRow() || queueID == 0)
        return;

    const std::optional<MessageJob> job = FindMessageJob(gui, queueID, headerKey);
    if (!job) {
        Inform("Job not found...",
               "The job is no longer in the download queue:\r" + jobText + "\rFinalizing the job is not possible.");
        return;
    }
    // From here on the chosen job counts; its id can differ from the tag of the selected row.
    const std::int64_t workgroupID = job->WorkgroupID;
    const std::string& saveDir = job->SaveDir;
    std::vector<std::string> parts;
    {
        // Part order matters because the first entry supplies the header and the text. With parts
        // 2, 3 and 5 retrieved, that is part 2.
        Query q(gui);
        q.SQL.Add("select MessageRef from " + PartsTableName(static_cast<int>(workgroupID)));
        q.SQL.Add("where HeaderID=:H");
        q.SQL.Add("and GotPart=1");
        q.SQL.Add("order by Part");
        q.ParamByName("H").SetString(headerKey);
        for (q.Open(); !q.Eof(); q.Next())
            parts.push_back(q.Fields(0).AsString());
        q.Close();
    }
    if (parts.empty()) {
        Inform("No segments are available...",
               "No segments have been retrieved for job:\r" + jobText + "\rFinalizing the job is not possible.");
        return;
    }
    UpdateRow(ctx, job->QueueID, headerKey, 100, "Combining parts...");

    Combined m;
    std::string part;
    AttachmentLister lister;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::string tried;
        if (!LoadPart(gui, o, workgroupID, headerKey, parts[k], part, tried)) {
            Inform("Segment not found...", "Corvane Pro was not able to load the segment: " + tried);
            return;
        }
        // The header block and the text come from the first part retrieved.
        if (k == 0) {
            const std::size_t count = ReadHeaderBlock(part, m.HeaderText, m.Mime, m.Base64);
            TextExtractNotes notes;
            try {
                ExtractMessageText(part, count, m.Mime, o.MaxTextBytes, m.BodyText, &notes);
            } catch (const std::exception& e) {
                // Saving the part can fail as well; the reason then takes the place of the file
                // name, so that the decoding error is still shown.
                std::string saved;
                try {
                    saved = SaveMessageError(o.DataFolder, part);
                } catch (const std::exception& w) {
                    saved = std::string("not saved: ") + w.what();
                }
                Inform("Error decoding text message...",
                       std::string(m.Mime ? "Error decoding MIME message (message saved as "
                                          : "Error decoding message (message saved as ") +
                           saved + "): \r\r" + e.what());
                return;
            }
            if (notes.TooDeep)
                LogError("Finalize", "Combining parts", NestedTooDeepText(), headerKey);
        }
        lister.Feed(part);
    }
    // Each listed once, as the save finds it again.
    m.Names = lister.Names();
    const std::string fileType = MessageFileType(m.Names);
    const bool hasAttachment = !m.Names.empty();
    if (m.Mime && m.Base64)
        DecodeBase64Lines(m.BodyText);

    // Declared outside the block because the list patch after the commit needs it. An exception in
    // one of the four steps skips Commit and returns, so neither the patch nor the event below
    // happens.
    HeaderState h;
    try {
        Transaction t(gui);
        StoreNames(gui, headerKey, m.Names, lister.FormerNames());
        StoreMessage(gui, headerKey, m.HeaderText, m.BodyText);
        h = UpdateHeader(gui, headerKey, workgroupID, hasAttachment, fileType);
        HandOver(gui, headerKey, job->QueueID, saveDir);
        t.Commit();
    } catch (const std::exception& e) {
        ShowMessage("The job could not be finalized", e.what(), TaskIcon::Error);
        return;
    }
    PatchListRow(headerKey, h, hasAttachment, fileType);
    UpdateRow(ctx, job->QueueID, headerKey, kNoProgress, "Autosave pending...");
    // Set after the commit, so that a thread it wakes can find the attachqueue row.
    CommandControl(ctx).AutoSaveEvent.Set();
}

}  // namespace

FinalizeOptions CurrentFinalizeOptions() {
    auto settings = CurrentSettings();
    FinalizeOptions o;
    o.BodiesAsFiles = settings->BodiesAsFiles;
    o.BodiesPath = settings->BodiesPath;
    o.DataFolder = DataFolder();
    return o;
}

void FinalizeJobs(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected, const FinalizeOptions& options) {
    TaskDialog d;
    d.instruction = "Finalize selected jobs?";
    d.content =
        "Segments that have not been downloaded will be discarded and Corvane Pro will attempt to save any "
        "attachments from the segments that have been retrieved.\r\rAre you sure you want to continue?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonOK | kButtonCancel;
    d.defaultButton = kResultOK;
    if (Prompts().Show(d).result != kResultOK)
        return;

    // The selection in row order, taken before anything changes.
    std::vector<std::int64_t> tags;
    // Tags are kept instead of row indexes, since an index may mean another row once a job has
    // changed the view.
    for (std::size_t i : SelectedRows(*ctx.Store, selected))
        tags.push_back(ctx.Store->At(i).QueueRowTag);

    MySQLRefresh(ctx.Gui->EngineKind(), ctx.Gui, Now());
    ShowProgress("Finalizing selected jobs...", "Please wait...", false);
    // The destructor closes the progress window also when an exception leaves the function.
    struct Closer {
        ~Closer() { CloseProgress(); }
    } closer;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Percentage rounded down: three jobs give 33, 66 and 100. Without tags the loop does not
        // run, so there is no division by zero.
        StepProgress("*", "*", static_cast<int>((i + 1) * 100 / tags.size()));
        try {
            FinalizeOne(ctx, options, tags[i]);
        } catch (const std::exception& e) {
            // A read failed: this job is left as it was; the others go on.
            ShowMessage("The job could not be finalized", e.what(), TaskIcon::Error);
        }
    }
    // The scheduler takes the jobs that went from the workers retrying them.
    ThreadControl& c = CommandControl(ctx);
    // The flag is set before the event, so that the thread it wakes finds it. Both are set even
    // when the jobs were skipped or failed.
    c.CacheDirty = true;
    c.ThreadManagerEvent.Set();
}

}  // namespace cvp
