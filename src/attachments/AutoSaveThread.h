#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "attachments/ArticleDecode.h"
#include "attachments/SaveRecord.h"
#include "attachments/yDecoder.h"
#include "core/base/DateTime.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "core/db/Query.h"
#include "settings/Settings.h"

namespace cvp {

// What the attachment thread needs of other subsystems. Each member has a
// default that does nothing until its owner plugs the real one in; window
// work is posted to the GUI thread (Ui().Post) by the thread itself.
struct AutoSaveHooks {
    // The queue view: "INPROGRESS" and "COMPLETE" of a job's row.
    std::function<void(std::int64_t queueID, const std::string& headerKey, int progress, const std::string& command,
                       const std::string& text)>
        UpdateQueue;
    // Lowers the main window's remaining-job count by one (not below 0).
    std::function<void(bool offline)> DecrementJobCount;
    std::function<bool()> ParserImporting;
    std::function<bool()> DeferAttachProcess;
    std::function<bool()> MessageListSorting;
    // A line for the maintenance thread ("N" notice, "R" repair); the thread
    // sets DBMaintEvent after its three lines.
    std::function<void(const std::string& line)> DBMaintRequest;
    std::function<void(bool busy)> BusyIcon;
    // The downloaded-files view's row of a message that was saved.
    std::function<void(const std::string& headerID, const std::string& savedPath)> UpdateDownloadedRow;
    // The settings snapshot a job uses (default: the published one).
    std::function<std::shared_ptr<const Settings>()> CurrentSettings;
    bool LoggingEnabled = false;
    // An unattended run ("-autoquitwhenidle"): nobody frees disk space and
    // resumes, so a save that finds no room holds its jobs for the next run
    // instead of pausing the threads.
    bool Unattended = false;
    // Poll interval of the waits for the list and the parser.
    int PollMs = 1000;
};

// The attachment-save thread: takes attachqueue jobs, highest priority
// first, saves each message's attachments (or its text) into the folder the
// job, the workgroup or the file type gives, records them and disposes of
// the message as AutoDelete asks. Uses only its own connection.
class TAutoSaveThread : public Thread {
public:
    TAutoSaveThread(Connection& conn, ThreadControl& control, AutoSaveHooks hooks = {});
    ~TAutoSaveThread() override;

    enum class PassResult { Idle, Done, Kept, Paused, Deferred, Stopped };
    // One pass of the loop. `wait` false returns instead of waiting (tests).
    PassResult RunPass(bool wait);

    // Saves one attachment of the current job's message; the result of
    // SaveAttachment for the job's outcome.
    enum class SaveOutcome { Saved, Failed, LowDisk };
    SaveOutcome SaveAttachment(const std::string& FileName, const std::string& Folder, const std::string& HeaderID);

    const std::string& Status() const { return status_; }

    // Job fields (public for the bookkeeping and the tests).
    std::int64_t QueueID = 0;
    std::string HeaderID;
    std::string SaveDir;
    std::int64_t WorkgroupID = 0;
    std::int64_t NewsgroupID = 0;
    std::int64_t FolderID = 0;
    std::string Subject;
    std::int64_t Complete = 0;
    // The parts the message's subject counts (`wgheaders.TotalParts`).
    std::int64_t TotalParts = 0;
    // The user declared the message complete with the parts it had
    // (Force Complete stamps `wgheaders.LastAScan`): some never came.
    bool Accepted = false;
    bool IsCorrupt = false;
    // A save with gaps (skipped segments, an incomplete yEnc file): counts as
    // saved but the message is kept.
    bool Incomplete = false;
    std::string SavedPath;
    std::string DestPathText;
    std::int64_t PPSetID = 0;
    std::string ErrorText, ErrorSource, ErrorDescription;

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    bool StopRequested() const;
    void SetStatus(const char* s);
    void WaitWhileBusy();
    // Runs `f`; lock time-outs are retried with back-off, a lost connection
    // is renewed once. Any other failure is reported, a repair of
    // `repairTable` requested and the threads paused (without a table, only
    // counted as a failure of the run; unattended, once the statement's
    // repairs are spent, GiveUp); false then, and guardFailure_ says which.
    bool Guard(const std::string& source, const std::string& description, const std::string& repairTable,
               const std::function<void()>& f);
    void ReportError();
    // Unattended: `reason` said once, the run ended with the failure status
    // and nothing more tried in it (its saves wait for the next run).
    void GiveUp(const std::string& reason);
    RepairBudget repairs_;  // the repairs asked this run (unattended)
    bool gaveUp_ = false;
    void Report(const std::string& source, const std::string& description, const std::string& text);
    void RequestTableRepair(const std::string& table);
    void LogActivity(const std::string& text);
    void ShowJobProgress(const std::string& text);
    void RemoveQueueJob(std::int64_t queueID);
    // The queue window shows the job done and the job count goes down.
    void PostJobDone(std::int64_t queueID);
    void RemoveAttachJob(const std::string& headerID);
    std::string GroupName();

    PassResult RunJob();
    // The low-disk rule (a full disk or quota counts too): the job stays
    // queued and the threads pause until the user frees space and resumes.
    // Unattended, the message's jobs are held instead (HoldForLowDisk).
    PassResult PauseForLowDisk();
    // The job stays in attachqueue for the next run, its queue rows are held
    // with the reason, and this run passes it over: the run ends, failed.
    PassResult HoldForLowDisk();
    SaveOutcome SaveYEncAttachment(const std::string& FileName, const std::string& Folder,
                                   const std::vector<PartRow>& rows);
    bool SaveAttachmentAlternate(const std::string& FileName, const std::string& Folder,
                                 const std::vector<PartRow>& rows);
    // The segment loop of both savers: the body of each part of `rows` in
    // turn (a part listed twice once) goes into scan_.body for `feed`, which
    // ends the walk by returning false. A missing body, or one that cannot
    // be read (reported through `unreadable`), marks the save incomplete
    // and is passed over (`gaps` says so). The bodies' table failing ends the walk, reported.
    enum class SegmentWalk { Done, Stopped, TableFailed };
    SegmentWalk WalkSegments(const std::vector<PartRow>& rows, const std::string& headerID, bool& gaps,
                             const std::function<void(const std::string& path, const std::string& error)>& unreadable,
                             const std::function<bool()>& feed);
    void DecoderPartDone(const std::string& Filename, std::int64_t PartNo, bool Corrupt);
    void DecoderFileDone(TyDecoder& d, const std::string& Filename, std::int64_t Filesize, bool Corrupt, bool Complete);
    // The file goes into the save's record (CommitSave).
    void RecordFile(const std::string& recordedName, const std::string& path, const std::string& ext,
                    bool withSetItems);
    bool WriteDescription(const std::string& folder, const std::string& fileName);
    // A copy of the earlier file `from` under the next free name (SavedPath).
    bool CopyEarlierFile(const std::string& from, const std::string& folder, const std::string& name);
    // Whether the message has part rows and every one is stored (GotPart 1).
    // Throws DatabaseError.
    bool AllPartsStored(const std::string& headerID);
    // The refusal of an incomplete message (incompleteRefusal_), by the rule
    // the scheduler's automatic save follows: it is saved with the parts it
    // has only when marked complete (Force Complete included), when its
    // post-processing set ignores download errors, or when its download
    // waits for this save (the scheduler decided, or the user finalized
    // it). False after a failed read (reported).
    bool NoteIncompleteRefusal(bool downloadWaiting);
    // Gives a complete temporary its final name; false (the reason noted)
    // when it could not. The temporary is gone either way. A file already
    // there with the same bytes is taken for it (the same save, renamed
    // before its record was cut), except for a message saved again as a new
    // copy; a copy of the earlier file `copyOf` takes only one that no record
    // names and that is not that file itself.
    bool PublishFile(const std::string& tempPath, const std::string& folder, const std::string& component,
                     const std::string& source, const std::string& copyOf = {});
    SaveOutcome Undecodable(const std::string& tempPath, const std::string& name, const std::string& reason);
    // The file is nowhere in the message's parts: nothing is saved.
    SaveOutcome NotFound(const std::string& tempPath, const std::string& name);
    // A write into `path` failed with `e`: the partial file goes; a full disk
    // or quota counts as low disk.
    SaveOutcome WriteFailed(const std::string& path, const std::string& source, int e);
    // Refuses a folder that leaves the file-system root or nothing (noted).
    bool UsableSaveFolder(const std::string& folder, const std::string& source);

    // Records the whole save (WriteSaveRecord): the descriptions, the
    // header's flags, the files' paths and the job's removal.
    bool CommitSave(bool textOnly, bool disposal);
    // The end of a save whose files are written: the record (CommitSave),
    // then the earlier files of `priors`, the list and the disposal. A record
    // that could not be written (a session lost at the commit, say) is noted
    // in cutEnd_ and the job kept.
    // A record refused by the database itself (not a lost session) is
    // written again once, after the repair it asked for (`retried`); then
    // the job is given up for this run (GiveUpRecord).
    PassResult EndSave(bool textOnly, bool disposal, std::vector<std::string> priors, bool retried = false);
    // Finishes the save noted in cutEnd_ from what the thread still holds of
    // it: its files are not saved a second time.
    PassResult FinishCutEnd();
    // A record refused again after its repair: unattended, the message's
    // queue rows are held for the next run and this run passes the job over
    // (the next run finds the file it saved); with a user, the job waits in
    // error for a Retry. The file stays where it was saved.
    PassResult GiveUpRecord();
    // Unattended: the job stays in attachqueue for the next run and this run
    // passes it over; its queue rows are held with `reason` (a failure of
    // that asks for a repair of `repairTable`, if any). False when they
    // could not be held.
    bool HoldForNextRun(const std::string& reason, const std::string& repairTable);
    // Whether a queue row of the job's message meets `condition` (SQL of
    // the queue's own columns); database errors leave as exceptions.
    bool MessageHasRow(const char* condition);
    // A save that failed: its files gone, the job stays in the queue with
    // the reason, out of the save queue until the user retries it.
    void KeepJobInError(const std::string& reason);
    // A save job of a message never downloaded: said in the Error Log and
    // removed, so that nothing of it stands in the way of the message's
    // download. A row that is no save job is kept in error instead.
    PassResult DropUndownloadedSaveJob(const std::string& reason);
    // Tells the queue window (and the job count) what became of the
    // message's other rows (SettleMessageRows).
    void PostSettledRows(const std::vector<std::int64_t>& ids, bool saved, const std::string& errorText);
    void UpdateListRow(bool textOnly, bool disposal);
    void AutoDeleteMessage();
    SaveOutcome SaveTextMessage(const std::string& Name, const std::string& Folder);

    Connection& conn_;
    Engine dialect_ = Engine::ADS;  // the SQL the connection speaks
    ThreadControl& control_;
    AutoSaveHooks hooks_;
    std::shared_ptr<const Settings> settings_;
    TyDecoder Decoder;
    std::string status_;
    TDateTime LastConnect = 0;
    bool queueWasBusy_ = false;
    std::int64_t groupNameID_ = 0;
    std::string groupName_;
    // Names recorded during the current job: never an "earlier copy".
    std::set<std::string> recordedThisJob_;
    // The message was saved before and fetched again (IsSaved 2 with every
    // part stored): its files are new copies, never an identical file
    // already there taken for them.
    bool freshCopy_ = false;
    std::string currentFileName_;
    // Kept for the thread's life: a large post costs no fresh memory per article.
    ScanBuffers scan_;
    std::string lastDecodedPath_;
    // The save in progress: its temporaries' tag, the folders it writes
    // into, and what its commit records.
    std::string jobTag_;
    std::set<std::string> jobFolders_;
    std::vector<RecordedFile> pendingRecords_;
    std::vector<RecordedDescription> pendingIons_;
    // Messages held this run for want of disk space (unattended), or whose
    // record was refused again after its repair: their jobs wait in
    // attachqueue for the next run.
    std::set<std::string> passedOver_;
    // Why the last Guard returned false.
    enum class GuardFailure { None, Database, Table };
    GuardFailure guardFailure_ = GuardFailure::None;
    // A save whose files are written but whose record was cut: finished at
    // the next pass before any job runs, from what the thread still holds of
    // it (a later run finds the files by what the record left, SaveRecord.h).
    // The members of the job stay as the save left them.
    struct CutEnd {
        std::string HeaderID;
        std::int64_t QueueID = 0;
        bool TextOnly = false;
        bool Disposal = false;
        std::vector<std::string> Priors;
        bool Refused = false;  // the database refused it (it asked for a repair)
    };
    std::optional<CutEnd> cutEnd_;
    // Why the message's files are not to be decoded (it is incomplete and
    // nothing accepts that): the line of its failure; "" when they are.
    std::string incompleteRefusal_;
    std::string failure_;     // why the last save failed (for the queue row)
    int writeError_ = 0;      // errno of a failed write or rename in the decoder's callbacks
};

struct ThreadHooks;

// The downloaded-files view sets this while it exists (empty: no view): the
// program's attachment thread shows each saved message's row through it, on
// the GUI thread.
void SetDownloadedRowSink(std::function<void(const std::string& headerID, const std::string& savedPath)> sink);
void ShowDownloadedRow(const std::string& headerID, const std::string& savedPath);

// The attachment thread as the shell's thread set creates it: on the
// AttachSave connection of the data module in use (a placeholder when there
// is none), reporting to the queue view, the job counts and the
// downloaded-files view.
std::unique_ptr<Thread> MakeAutoSaveThread(const ThreadHooks& hooks, bool loggingEnabled);

}  // namespace cvp
