/*
 * Queues attachment saves for later, and also carries one out at once while the user waits. A
 * queued save consists of a queue row and an attachqueue row that share the message reference in
 * HeaderID, written in one transaction. The immediate save opens a temporary file, feeds the
 * stored parts in turn through a SegmentScanner into a BlockWriter, closes the file and publishes
 * it under its final name. Only after that are wgattach and the description file updated, so a
 * record is not written for a file that failed.
 */
#include "attachments/SaveJobs.h"

#include <unistd.h>

#include <cstring>

#include "attachments/ArticleDecode.h"
#include "attachments/AttachSql.h"
#include "attachments/SaveNames.h"
#include "attachments/StagedSave.h"
#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "engine/AttachmentUtility.h"
#include "services/ShellServices.h"

namespace cvp {

// QueueID is written as 0, so the row carries no job number and is tied to its message by HeaderID
// alone.
void InsertAttachQueueRow(Connection& gui, const std::string& saveDir, const std::string& messageRef, int priority) {
    Query attach(gui);
    attach.SQL.Add("insert into attachqueue (SaveDir, QueueID, HeaderID, Priority)");
    attach.SQL.Add("values (:SaveDir,0,:Ref,:Priority)");
    attach.ParamByName("SaveDir").SetString(saveDir);
    attach.ParamByName("Ref").SetString(messageRef);
    attach.ParamByName("Priority").SetInt(priority);
    attach.ExecSQL();
}

std::int64_t InsertSaveJobRow(Connection& conn, const std::string& MessageRef, const std::string& Subject,
                              const std::string& SaveDir, const std::string& HoldReason) {
    std::string description = "Save: " + Subject;
    // Measured in bytes, with the "Save: " in front counted. A text of 300 bytes is cut to at most
    // 250, and the dots bring it to at most 253; trimming keeps a blank from standing before them.
    if (description.size() > 250)
        description = Trim(CutToBytes(description, 250)) + "...";
    Query job(conn);
    job.SQL.Add("insert into queue (JobType,Description,ServerID,WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,Bytes,");
    job.SQL.Add("JobParams,HeaderID,Priority,Expires,SaveDir,ServerPriority,NextServerID,ServerList,");
    job.SQL.Add("OnHold,HoldReason,InProcess)");
    // Two parameters serve two columns each: :Ref fills JobParams and HeaderID, the latter being
    // what QueueSaveAttachJob searches for an existing job, and :Now fills MsgDate and Expires.
    // Columns and values are matched by position, so a change to one list needs the same change in
    // the other.
    job.SQL.Add("values ('SAVEATTACH',:Description,0,0,0,'0',:Now,0,:Ref,:Ref,0,:Now,:SaveDir,0,0,NULL,");
    job.SQL.Add(":OnHold,:HoldReason,0)");
    job.ParamByName("Description").SetString(description);
    job.ParamByName("Now").SetDateTime(Now());
    job.ParamByName("Ref").SetString(MessageRef);
    job.ParamByName("SaveDir").SetString(SaveDir);
    // The hold flag follows from the reason alone: an empty reason stores 0 and NULL, any other
    // stores 1 and the text.
    job.ParamByName("OnHold").SetInt(HoldReason.empty() ? 0 : 1);
    if (HoldReason.empty())
        job.ParamByName("HoldReason").SetNull();
    else  // the column holds 120 characters on MariaDB and SQL Server
        job.ParamByName("HoldReason").SetString(CutToBytes(HoldReason, 120));
    job.ExecSQL();
    return job.LastInsertId();
}

bool QueueSaveAttachJob(Connection& gui, const std::string& MessageRef, const std::string& Subject,
                        const std::string& SaveDir, int Priority, std::int64_t PPSetID) {
    Query find(gui);
    find.SQL.Add("select HeaderID from queue");
    find.SQL.Add("where HeaderID=:HeaderID and JobType='SAVEATTACH'");
    find.ParamByName("HeaderID").SetString(MessageRef);
    find.Open();
    const bool exists = !find.Eof();
    find.Close();
    if (exists)
        return false;
    // The job row goes first because its new id is needed for the set's link. Commit comes after
    // the last insert, so an exception in between leaves the transaction uncommitted.
    Transaction t(gui);
    const std::int64_t queueID = InsertSaveJobRow(gui, MessageRef, Subject, SaveDir);
    if (PPSetID > 0) {
        Query set(gui);
        set.SQL.Add("insert into ppsetitems (SetID,QueueID) values (:SetID,:QueueID)");
        set.ParamByName("SetID").SetInt(PPSetID);
        set.ParamByName("QueueID").SetInt(queueID);
        set.ExecSQL();
    }
    InsertAttachQueueRow(gui, SaveDir, MessageRef, Priority);
    t.Commit();
    return true;
}

void SaveArticleAttachment(Connection& gui, const Settings& settings, const std::string& FileName,
                           const std::string& FolderIn, const std::string& MessageRef, std::int64_t WorkgroupID,
                           bool SkipRecord, std::string Description, std::string& SavedPath) {
    SavedPath.clear();
    std::string Folder = FolderIn;
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    if (Folder.empty() || !ForceFolder(Folder)) {
        ShowMessage("Could not create directory: \r" + Folder, "", TaskIcon::Warning);
        return;
    }
    // Written under a temporary name and renamed once whole.
    const std::string component = SaveComponent(FileName);
    StagedFile file = OpenStagedFile(Folder, component, SaveJobTag(0, MessageRef));
    if (file.fd < 0)
        return;
    bool keep = false;
    // Removes the temporary file on each way out before publishing, exceptions included. It holds
    // a reference to keep, so the value at scope exit decides. Being declared before the writer,
    // it is destroyed after it.
    struct Cleanup {
        const std::string& path;
        bool& keep;
        ~Cleanup() {
            if (!keep)
                ::unlink(path.c_str());
        }
    } cleanup{file.tempPath, keep};
    ScanBuffers buffers;
    BlockWriter out(file.fd, buffers.block);
    std::vector<PartRow> rows = ReadPartRows(gui, WorkgroupID, MessageRef);
    BodySource src{settings.BodiesAsFiles, settings.BodiesPath, WorkgroupID};
    SegmentScanner scan(ScanMode::OnDemand, FileName, rows.size(), buffers.lines);
    std::string path, error;
    bool missing = false, cancelled = false;
    StepProgress("*", FileName + " 0%", -1);
    std::size_t done = 0;
    std::int64_t lastPart = 0;
    bool first = true;
    for (const PartRow& row : rows) {
        // Counts the part about to be loaded as done: with four parts the display starts at 25%
        // and reaches 100% before the last one is read.
        int percent = rows.empty() ? 100 : static_cast<int>(100 * (done + 1) / rows.size());
        if (!StepProgress("*", FileName + " " + std::to_string(percent) + "%", -1)) {
            cancelled = true;
            break;
        }
        // Of several rows with the same part number the first is used and the rest are skipped,
        // which works only while equal numbers stand next to each other. The flag is needed for a
        // first row numbered 0, which would otherwise equal the starting value of lastPart.
        if (!first && row.Part == lastPart)
            continue;
        first = false;
        lastPart = row.Part;
        BodyLoad load = LoadSegmentBody(gui, src, MessageRef, row, buffers.body, path, error);
        if (load == BodyLoad::Unreadable)
            throw std::runtime_error("Segment read error: " + path + ": " + error);
        // A missing part rules out publishing but does not end the loop, so an unreadable part
        // further on still raises its exception.
        if (load == BodyLoad::Missing) {
            missing = true;
            continue;
        }
        scan.Feed(buffers.body.View(), out);
        ++done;
    }
    // Finish is handed the writer and may still add output, so Close has to follow it, and both
    // must come before the file is published.
    scan.Finish(out);
    out.Close();
    if (cancelled || missing)
        return;
    if (!scan.NameFound())
        throw std::runtime_error("The attachment " + FileName + " is not in the message's stored parts");
    if (!scan.Undecodable().empty())
        throw std::runtime_error("Unable to decode attachment " + FileName + ": " + scan.Undecodable());
    // An extraction for the viewer or for launching is a fresh copy.
    PublishResult published = PublishStagedFile(file.tempPath, Folder, component, false);
    if (!published.ok)
        throw std::runtime_error("Unable to save " + Folder + "/" + component + ": " + std::strerror(published.error));
    keep = true;
    // Saved with the gaps of the parts that never arrived, as the save
    // thread saves such a file, and said so.
    if (scan.Incomplete())
        LogError("Attachments", "Saving attachment: " + FileName, "File: " + FileName,
                 "Saved file attachment is incomplete!");
    if (!SkipRecord) {
        // A configured format replaces the description passed in; without one the caller's text is
        // used.
        if (!settings.IonFormat.empty()) {
            IonValues v;
            ReadIonValues(gui, MessageRef, v);
            Description = ExpandIonFormat(settings.IonFormat, v, Now());
        }
        Query u(gui);
        u.SQL.Add("update wgattach set SavePath=:SavePath, Extension=:Extension, SaveDate=:SaveDate");
        // The row is found by the attachment's own name and not by the published one, which may
        // differ from it.
        u.SQL.Add("where HeaderID=:Ref and " + SameBytes(SqlEngineOf(gui), "FileName", "FileName"));
        u.ParamByName("SavePath").SetString(published.path);
        u.ParamByName("Extension").SetString(CutToBytes(published.ext, 20));
        u.ParamByName("SaveDate").SetDateTime(Now());
        u.ParamByName("Ref").SetString(MessageRef);
        u.ParamByName("FileName").SetString(StoredAttachmentName(FileName));
        u.ExecSQL();
        // Extractions for the viewer and for launching leave no description.
        if (settings.UseIonFile)
            UpdateIonFile(Folder, published.name, Description, settings.GlobalIonPath);
    }
    // Set last, so it stays empty on each early return and also when recording throws after the
    // file was published.
    SavedPath = published.path;
}

}  // namespace cvp
