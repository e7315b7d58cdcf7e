#include "attachments/AutoSaveThread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "attachments/AttachSql.h"
#include "attachments/SaveJobs.h"
#include "attachments/SaveNames.h"
#include "attachments/StagedSave.h"
#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/text/HeaderWords.h"
#include "core/text/TextUtils.h"
#include "engine/AttachmentUtility.h"
#include "engine/EngineViews.h"
#include "engine/MissingParts.h"
#include "engine/QueueView.h"
#include "engine/RowPatches.h"
#include "schema/Schema108.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"

namespace cvp {

namespace {

constexpr const char* kModule = "ThreadAttachSave";
// Why a save job of a message whose text was never fetched saves nothing.
constexpr const char* kNotDownloadedText = "Not saved: the message has not been downloaded";
constexpr int kLockRetries = 5;

std::string Str(const Field& f) { return f.IsNull() ? std::string() : f.AsString(); }

// Whether the two paths lead to one file (a folder named through a link, or
// in other letters on a file system that ignores their case).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Deletes a regular file, never through a link; false when it is something else.
bool RemoveRegularFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

// How many parts a message has, for the bound of its decoded files: what
// its subject counts, or more where its stored parts say so. The header
// import keeps no count above 100000.
std::uint64_t MessagePartCount(std::int64_t totalParts, const std::vector<const PartRow*>& parts) {
    constexpr std::int64_t kMaxParts = 100000;
    std::int64_t n = std::max<std::int64_t>(totalParts, static_cast<std::int64_t>(parts.size()));
    for (const PartRow* row : parts)
        n = std::max(n, row->Part);
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(n, 1, kMaxParts));
}

}  // namespace

TAutoSaveThread::TAutoSaveThread(Connection& conn, ThreadControl& control, AutoSaveHooks hooks)
    : Thread("TAutoSaveThread"), conn_(conn), control_(control), hooks_(std::move(hooks)) {
    if (!hooks_.CurrentSettings)
        hooks_.CurrentSettings = [] { return CurrentSettings(); };
    Decoder.OnDonePart = [this](TyDecoder&, const std::string& name, std::int64_t part, bool corrupt) {
        DecoderPartDone(name, part, corrupt);
    };
    Decoder.OnDoneDecode = [this](TyDecoder& d, const std::string& name, std::int64_t size, bool corrupt,
                                  bool complete) { DecoderFileDone(d, name, size, corrupt, complete); };
    LastConnect = Now();
    settings_ = hooks_.CurrentSettings();
    dialect_ = SqlEngineOf(conn_);
}

TAutoSaveThread::~TAutoSaveThread() { Join(); }

bool TAutoSaveThread::StopRequested() const {
    return Terminated() || control_.TerminateThreads.load() || control_.ShuttingDown.load();
}

void TAutoSaveThread::OnTerminateRequested() { control_.AutoSaveEvent.Set(); }

void TAutoSaveThread::SetStatus(const char* s) {
    status_ = s;
    control_.AutoSaveStatus.Set(s);
}

void TAutoSaveThread::WaitWhileBusy() {
    auto busy = [this] {
        return (hooks_.MessageListSorting && hooks_.MessageListSorting()) ||
               (hooks_.ParserImporting && hooks_.ParserImporting());
    };
    while (busy() && !StopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(hooks_.PollMs));
}

void TAutoSaveThread::Report(const std::string& source, const std::string& description, const std::string& text) {
    ErrorSource = source;
    ErrorDescription = description;
    ErrorText = text;
    ReportError();
}

void TAutoSaveThread::ReportError() { LogError(kModule, ErrorSource, ErrorDescription, ErrorText); }

void TAutoSaveThread::RequestTableRepair(const std::string& table) {
    if (!hooks_.DBMaintRequest) {
        RequestRepair(control_, table);
        return;
    }
    ++control_.RunFailures;
    control_.TakePause(PauseHold::Repair);
    auto request = hooks_.DBMaintRequest;
    ThreadControl* c = &control_;
    Ui().Post([request, table, c] {
        request("NRepairing table " + table + "...");
        request("R" + table);
        request("NRepair of " + table + " table complete...");
        c->DBMaintEvent.Set();
    });
}

bool TAutoSaveThread::Guard(const std::string& source, const std::string& description,
                            const std::string& repairTable, const std::function<void()>& f) {
    bool renewed = false;
    guardFailure_ = GuardFailure::None;
    for (int attempt = 0;; ++attempt) {
        try {
            if (!conn_.Connected())
                conn_.Connect();
            f();
            // Ran: only failures in a row spend its repairs.
            repairs_.Ran(repairTable, description);
            return true;
        } catch (const DatabaseError& e) {
            if (IsLockTimeout(conn_, e) && attempt < kLockRetries && !StopRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
                continue;
            }
            if (e.IsConnectionLost() && !renewed) {
                renewed = true;
                conn_.Disconnect();
                continue;
            }
            // A lost or busy database: every thread waits for it, this one too.
            if (ReportDatabaseTrouble(control_, conn_, e.what())) {
                guardFailure_ = GuardFailure::Database;
                return false;
            }
            guardFailure_ = GuardFailure::Table;
            if (e.DiskFull() && !repairTable.empty()) {
                Report(source, DiskFullDescription(description), e.what());
                // Nothing to repair. Unattended nobody frees room: the save
                // would be tried and refused until the run is ended from
                // outside, so the run ends, as the scheduler's does.
                if (hooks_.Unattended)
                    GiveUp(DiskFullDescription(description));
                else
                    NoteDatabaseDiskFull(control_, repairTable);
                return false;
            }
            Report(source, description, e.what());
        } catch (const std::exception& e) {
            guardFailure_ = GuardFailure::Table;
            Report(source, description, e.what());
        }
        // A repair pauses the threads until it has run. Without a table the
        // caller goes on: a pause that only a user ends would leave an
        // unattended run waiting for ever. Unattended, a repair that has not
        // mended its statement is not asked for again and again: the job
        // would be tried and refused until the run is ended from outside.
        if (repairTable.empty())
            ++control_.RunFailures;
        else if (hooks_.Unattended && !repairs_.Take(repairTable, description))
            GiveUp(RepairBudget::SpentText(description));
        else
            RequestTableRepair(repairTable);
        return false;
    }
}

void TAutoSaveThread::GiveUp(const std::string& reason) {
    if (gaveUp_)
        return;
    gaveUp_ = true;
    ++control_.RunFailures;
    Report("Attachment processing", reason, "The run ends; the saves wait for the next run");
    EndRun(reason);
}

void TAutoSaveThread::LogActivity(const std::string& text) {
    if (!hooks_.LoggingEnabled)
        return;
    try {
        Query q(conn_);
        q.SQL.Add("insert into logfile (EventDate,ThreadID,EventText)");
        q.SQL.Add("values (:EventDate,:ThreadID,:EventText)");
        q.ParamByName("EventDate").SetDateTime(Now());
        q.ParamByName("ThreadID").SetString("AttachProc");
        q.ParamByName("EventText").SetString(text.substr(0, 255));
        q.ExecSQL();
    } catch (const std::exception&) {
        // The activity log is best effort.
    }
}

void TAutoSaveThread::ShowJobProgress(const std::string& text) {
    if (QueueID <= 0 || !hooks_.UpdateQueue)
        return;
    auto update = hooks_.UpdateQueue;
    Ui().Post([update, id = QueueID, key = HeaderID, text] { update(id, key, 0, "INPROGRESS", text); });
}

void TAutoSaveThread::RemoveQueueJob(std::int64_t queueID) {
    Guard("Retrieving headers", "Unable to remove job from QUEUE - possible corruption detected", "QUEUE",
          [&] { DeleteQueueRow(conn_, queueID); });
    PostJobDone(queueID);
}

void TAutoSaveThread::PostJobDone(std::int64_t queueID) {
    auto update = hooks_.UpdateQueue;
    auto decrement = hooks_.DecrementJobCount;
    const bool offline = control_.ActiveConnections.load() <= 0;
    Ui().Post([update, decrement, queueID, key = HeaderID, offline] {
        if (update)
            update(queueID, key, 0, "COMPLETE", "");
        if (decrement)
            decrement(offline);
    });
}

void TAutoSaveThread::RemoveAttachJob(const std::string& headerID) {
    Guard("Attachment processing", "Unable to remove job from ATTACHQUEUE - possible corruption detected",
          "ATTACHQUEUE", [&] { DeleteAttachRows(conn_, headerID); });
}

std::string TAutoSaveThread::GroupName() {
    if (NewsgroupID != groupNameID_) {
        groupName_.clear();
        groupNameID_ = NewsgroupID;
        Guard("Reading newsgroups", "Unable to query NEWSGROUPS - possible corruption detected", "NEWSGROUPS", [&] {
            Query q(conn_);
            q.SQL.Add("select GroupName " + ReadFrom(dialect_, "newsgroups") + " where NewsgroupID=:ID");
            q.ParamByName("ID").SetInt(NewsgroupID);
            q.Open();
            if (!q.Eof())
                groupName_ = Trim(Str(q.Fields(0)));
            q.Close();
        });
    }
    return groupName_;
}

void TAutoSaveThread::Execute() {
    // The lowest thread priority: two steps below normal, where the
    // scheduler's "below normal" is one. The idle level (19) let any other
    // busy program on the machine hold every save back.
    LowerCurrentPriority(2);
    LastConnect = Now();
    queueWasBusy_ = false;
    for (;;) {
        PassResult r = PassResult::Kept;
        try {
            r = RunPass(true);
        } catch (const std::exception& e) {
            // Nothing ends the thread: the job stays queued and the threads
            // pause until the user resumes them. Unattended nobody would: the
            // run ends, and its saves wait for the next.
            Report("Attachment processing", "Unable to save: " + DestPathText, e.what());
            if (hooks_.Unattended)
                GiveUp("Unable to save: " + std::string(e.what()));
            else
                control_.TakePause(PauseHold::UserStop);
        }
        if (r == PassResult::Stopped)
            break;
    }
    SetStatus("Idle");
}

TAutoSaveThread::PassResult TAutoSaveThread::RunPass(bool wait) {
    // A record still to be written again is work in hand: a maintenance run
    // finds the thread paused (the wait for idle counts its attachqueue row).
    SetStatus(cutEnd_ ? kStatusPaused : "Idle");
    if (hooks_.BusyIcon) {
        auto icon = hooks_.BusyIcon;
        Ui().Post([icon] { icon(false); });
    }
    if (StopRequested())
        return PassResult::Stopped;
    // Given up for this run (GiveUp): nothing more is tried until it ends.
    if (gaveUp_) {
        SetStatus("Idle");
        if (wait) {
            WaitOn(control_.AutoSaveEvent, -1);
            control_.AutoSaveEvent.Reset();
        }
        return StopRequested() ? PassResult::Stopped : PassResult::Paused;
    }
    if (control_.PauseAllThreads) {
        if (wait) {
            WaitOn(control_.AutoSaveEvent, -1);
            control_.AutoSaveEvent.Reset();
        }
        return PassResult::Paused;
    }
    // Server connections are renewed now and then (MySQL every 3 hours, SQL
    // Server every hour); the embedded file never.
    const Engine engine = conn_.EngineKind();
    if ((engine == Engine::MySQL || engine == Engine::MSSQL) && Now() > LastConnect + (engine == Engine::MySQL ? 3.0 : 1.0) / 24) {
        conn_.Disconnect();
        try {
            conn_.Connect();
            LastConnect = Now();
        } catch (const std::exception& e) {
            Report(engine == Engine::MySQL ? "Connecting to MySQL server" : "Connecting to MS-SQL server",
                   "Unable to establish a connection...", e.what());
        }
        return PassResult::Idle;
    }
    DestPathText = "Gather data elements";
    if (hooks_.DeferAttachProcess && hooks_.DeferAttachProcess() && control_.ActiveConnections.load() > 0) {
        control_.AutoSaveEvent.Reset();
        if (wait)
            WaitOn(control_.AutoSaveEvent, 60000);
        return PassResult::Deferred;
    }
    WaitWhileBusy();
    if (StopRequested())
        return PassResult::Stopped;
    SetStatus("Active");
    settings_ = hooks_.CurrentSettings();
    if (!settings_)
        settings_ = std::make_shared<Settings>();
    // A save whose record was cut is finished before any job runs (again).
    if (cutEnd_)
        return FinishCutEnd();

    // The top job.
    bool found = false;
    std::string saveDir, headerID;
    std::int64_t queueID = 0;
    if (!Guard("Saving Attachments", "Unable to read ATTACHQUEUE - possible corruption detected", "ATTACHQUEUE", [&] {
            Query q(conn_);
            // Jobs held this run (for want of space, or a record refused)
            // are passed over: the first other row in the same order.
            q.SQL.SetText(passedOver_.empty() ? TopJobSql(dialect_) : JobsInOrderSql(dialect_));
            for (q.Open(); !q.Eof(); q.Next()) {
                headerID = Trim(Str(q.FieldByName("HeaderID")));
                if (passedOver_.count(headerID))
                    continue;
                found = true;
                queueID = q.FieldByName("QueueID").IsNull() ? 0 : q.FieldByName("QueueID").AsInteger();
                saveDir = Trim(Str(q.FieldByName("SaveDir")));
                break;
            }
            q.Close();
        }))
        return PassResult::Kept;
    if (!found) {
        // Buffers grown for a large article are given back while nothing waits.
        scan_.Trim();
        LogEvent("Checking attachment queue", "No attachments to process!");
        if (queueWasBusy_) {
            queueWasBusy_ = false;
            PlayEVSound(settings_->AttachQueueEmptySound);
        }
        SetStatus("Idle");
        if (wait) {
            WaitOn(control_.AutoSaveEvent, -1);
            control_.AutoSaveEvent.Reset();
        }
        return PassResult::Idle;
    }
    queueWasBusy_ = true;
    QueueID = queueID;
    SaveDir = saveDir;
    HeaderID = headerID;
    if (hooks_.BusyIcon) {
        auto icon = hooks_.BusyIcon;
        Ui().Post([icon] { icon(true); });
    }
    return RunJob();
}

TAutoSaveThread::PassResult TAutoSaveThread::RunJob() {
    const Settings& s = *settings_;
    Subject.clear();  // no earlier job's subject names this one
    Complete = 0;
    TotalParts = 0;
    Accepted = false;
    bool downloadWaiting = false;
    // A message can have several rows (a part that failed beside the part
    // whose arrival queued the save): the save's own row is the one waiting
    // for this thread, else a save job, else the first.
    if (QueueID == 0 &&
        !Guard("Saving Attachments", "Unable to read QUEUE - possible corruption detected", "QUEUE", [&] {
            Query q(conn_);
            q.SQL.Add("select QueueID,InProcess,JobType " + ReadFrom(dialect_, "queue"));
            q.SQL.Add("where HeaderID=:HeaderID");
            q.SQL.Add("order by QueueID");
            q.ParamByName("HeaderID").SetString(HeaderID);
            int best = 3;
            for (q.Open(); !q.Eof(); q.Next()) {
                const bool waiting = !q.Fields(1).IsNull() && q.Fields(1).AsInteger() == 3;
                const int rank = waiting ? 0 : Trim(Str(q.Fields(2))) == "SAVEATTACH" ? 1 : 2;
                if (rank < best) {
                    best = rank;
                    QueueID = q.Fields(0).AsInteger();
                }
            }
            q.Close();
            downloadWaiting = best == 0;
        }))
        return PassResult::Kept;

    bool haveHeader = false;
    if (!Guard("Saving Attachments", "Unable to read WGHEADERS - possible corruption detected", "WGHEADERS", [&] {
            Query q(conn_);
            q.SQL.Add("select Subject,WorkgroupID,NewsgroupID,FolderID,Complete,TotalParts,LastAScan " +
                      ReadFrom(dialect_, "wgheaders"));
            q.SQL.Add("where MessageRef=:HeaderID");
            q.ParamByName("HeaderID").SetString(HeaderID);
            q.Open();
            if (!q.Eof()) {
                haveHeader = true;
                Subject = Str(q.FieldByName("Subject"));
                WorkgroupID = q.FieldByName("WorkgroupID").AsInteger();
                NewsgroupID = q.FieldByName("NewsgroupID").AsInteger();
                FolderID = q.FieldByName("FolderID").IsNull() ? 0 : q.FieldByName("FolderID").AsInteger();
                Complete = q.FieldByName("Complete").AsInteger();
                TotalParts = q.FieldByName("TotalParts").IsNull() ? 0 : q.FieldByName("TotalParts").AsInteger();
                Accepted = !q.FieldByName("LastAScan").IsNull();
            }
            q.Close();
        }))
        return PassResult::Kept;
    if (!haveHeader) {
        // The message is gone: so is its job.
        if (QueueID > 0)
            RemoveQueueJob(QueueID);
        RemoveAttachJob(HeaderID);
        std::vector<std::int64_t> settled;
        if (Guard("Retrieving headers", "Unable to remove job from QUEUE - possible corruption detected", "QUEUE", [&] {
                Transaction t(conn_);
                settled = SettleMessageRows(conn_, HeaderID, QueueID, true, "");
                t.Commit();
            }))
            PostSettledRows(settled, true, "");
        return PassResult::Done;
    }
    PPSetID = 0;
    if (QueueID > 0 &&
        !Guard("Saving Attachments", "Unable to read PPSetItems - possible corruption detected", "PPSETITEMS", [&] {
            Query q(conn_);
            q.SQL.Add("select SetID from ppsetitems");
            q.SQL.Add("where QueueID=:QueueID");
            q.ParamByName("QueueID").SetInt(QueueID);
            q.Open();
            if (!q.Eof() && !q.Fields(0).IsNull())
                PPSetID = q.Fields(0).AsInteger();
            q.Close();
        }))
        return PassResult::Kept;
    if (!NoteIncompleteRefusal(downloadWaiting))
        return PassResult::Kept;
    LogActivity("Saving attachments for: " + Subject.substr(0, 225) + "...");
    IsCorrupt = false;
    Incomplete = false;
    recordedThisJob_.clear();
    freshCopy_ = false;
    jobTag_ = SaveJobTag(QueueID, HeaderID);
    jobFolders_.clear();
    pendingRecords_.clear();
    pendingIons_.clear();
    failure_.clear();
    writeError_ = 0;

    struct Attach {
        std::string name, prior;
    };
    std::vector<Attach> names;
    if (!Guard("Saving Attachments", "Unable to read WGATTACH - possible corruption detected", "WGATTACH", [&] {
            Query q(conn_);
            q.SQL.Add("select FileName, SavePath " + ReadFrom(dialect_, "wgattach"));
            q.SQL.Add("where HeaderID=:HeaderID");
            q.ParamByName("HeaderID").SetString(HeaderID);
            for (q.Open(); !q.Eof(); q.Next())
                names.push_back({Str(q.FieldByName("FileName")), Trim(Str(q.FieldByName("SavePath")))});
            q.Close();
        }))
        return PassResult::Kept;

    std::string saveDir = SaveDir;
    std::string upper = UpperCaseAscii(saveDir);
    std::string group = upper.find("%GROUP%") != std::string::npos || s.SaveToNG ? GroupName() : std::string();
    saveDir = ExpandSaveDirMacros(saveDir, Subject, group, Now());

    std::string folder;
    bool jobGaveFolder = false;
    if (!Trim(saveDir).empty()) {
        folder = Trim(saveDir);
        jobGaveFolder = true;
    } else {
        auto readFolder = [&](std::int64_t id) {
            std::string f;
            Guard("Attachment processing", "Unable to read WORKGROUPS - Possible corruption detected", "WORKGROUPS",
                  [&] {
                      Query q(conn_);
                      q.SQL.Add("select SaveFolder " + ReadFrom(dialect_, "workgroups"));
                      q.SQL.Add("where WorkgroupID=:ID");
                      q.ParamByName("ID").SetInt(id);
                      q.Open();
                      if (!q.Eof())
                          f = Trim(Str(q.Fields(0)));
                      q.Close();
                  });
            return f;
        };
        folder = readFolder(FolderID != 0 ? FolderID : WorkgroupID);
        if (folder.empty() && FolderID != 0)
            folder = readFolder(WorkgroupID);
        folder = Trim(folder);
    }
    folder = ToStoredPath(folder);
    if (s.SaveToNG)
        group = GroupName();

    ShowJobProgress(names.empty() ? "Auto-saving message to file..." : "Auto-saving attachment(s)...");
    WaitWhileBusy();

    if (names.empty()) {
        // A text with an article missing is refused as a file would be.
        if (!incompleteRefusal_.empty()) {
            KeepJobInError(incompleteRefusal_);
            return PassResult::Done;
        }
        // The subject's first 25 bytes, never half a letter of it.
        std::string name = CleanFileName(CutToBytes(Subject, 25));
        if (name.empty())
            name = "message";
        std::string target =
            ChooseTargetFolder(folder, jobGaveFolder, s.GenFolder, s.SaveToNG, WorkgroupID, group);
        SaveOutcome r = SaveTextMessage(name, target);
        for (const std::string& f : jobFolders_)
            RemoveJobTemporaries(f, jobTag_);
        if (StopRequested())
            return PassResult::Stopped;
        if (r == SaveOutcome::LowDisk)
            return PauseForLowDisk();
        if (r != SaveOutcome::Saved) {
            if (failure_ == kNotDownloadedText)
                return DropUndownloadedSaveJob(failure_);
            KeepJobInError(failure_.empty() ? "Unable to save: " + DestPathText : failure_);
            return PassResult::Done;
        }
        return EndSave(true, false, {});
    }

    bool excluded = false;
    bool allSaved = true;
    bool lowDisk = false;
    std::vector<std::string> priors;
    std::string lowerExclusions = LowerCaseAscii(s.AutoDeleteExclusions);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (StopRequested())
            break;
        const std::string& name = names[i].name;
        if (i > 0 && name == names[i - 1].name)
            continue;
        std::string ext = ExtractFileExt(name);
        // A plain substring test: ".r" also excludes ".rar", as users know it.
        if (!ext.empty() && lowerExclusions.find(LowerCaseAscii(ext)) != std::string::npos)
            excluded = true;
        std::string category;
        FileTypeCategory(name, category);
        const std::string& C = category == "P"   ? s.PicFolder
                               : category == "M" ? s.AudFolder
                               : category == "V" ? s.VidFolder
                                                 : s.GenFolder;
        std::string target = ChooseTargetFolder(folder, jobGaveFolder, C, s.SaveToNG, WorkgroupID, group);
        SaveOutcome r;
        try {
            r = SaveAttachment(name, target, HeaderID);
        } catch (const std::exception& e) {
            Report("Saving attachment: " + name, "Unable to save: " + DestPathText, e.what());
            r = SaveOutcome::Failed;
        }
        if (r == SaveOutcome::LowDisk) {
            lowDisk = true;
            break;
        }
        if (r != SaveOutcome::Saved) {
            allSaved = false;
            continue;
        }
        // The earlier file goes only once its new copy is recorded; never the
        // file the record names, whatever way its path names it.
        const std::string& prior = names[i].prior;
        if (s.MoveOnResave && !prior.empty() && prior != SavedPath && !SameFile(prior, SavedPath))
            priors.push_back(prior);
    }
    // Whatever the outcome, no temporary of this job stays behind.
    for (const std::string& f : jobFolders_)
        RemoveJobTemporaries(f, jobTag_);
    if (StopRequested())
        return PassResult::Stopped;
    if (lowDisk)
        return PauseForLowDisk();
    if (!allSaved) {
        // A refused save is no failure to write: its own line says why.
        if (failure_.empty() || failure_ != incompleteRefusal_)
            Report("Saving Attachments for " + MessageAsListed(Subject, HeaderID), "Unable to save: " + DestPathText,
                   "Attachment processing error");
        // What this run renamed stays (a retry recognises it); nothing is recorded.
        KeepJobInError(failure_.empty() ? "Unable to save: " + DestPathText : failure_);
        return PassResult::Done;
    }
    WaitWhileBusy();
    const bool disposal = s.AutoDelete > 0 && Complete == 1 && !excluded && !Incomplete;
    return EndSave(false, disposal, std::move(priors));
}

TAutoSaveThread::PassResult TAutoSaveThread::EndSave(bool textOnly, bool disposal, std::vector<std::string> priors,
                                                     bool retried) {
    SaveTestHold("renamed");
    if (!CommitSave(textOnly, disposal)) {
        const bool refused = guardFailure_ == GuardFailure::Table;
        // A lost session is waited for and the record written again as
        // often as it takes; a refusal once, after its repair.
        if (refused && retried)
            return GiveUpRecord();
        cutEnd_ = CutEnd{HeaderID, QueueID, textOnly, disposal, std::move(priors), refused};
        return PassResult::Kept;
    }
    SaveTestHold("committed");
    if (textOnly) {
        UpdateListRow(true, false);
        return PassResult::Done;
    }
    // Saved with gaps or unchecked: an unattended run says so at its end.
    if (Incomplete)
        ++control_.RunFailures;
    for (const std::string& prior : priors)
        RemoveRegularFile(prior);
    UpdateListRow(false, disposal);
    if (hooks_.UpdateDownloadedRow) {
        auto update = hooks_.UpdateDownloadedRow;
        Ui().Post([update, h = HeaderID, p = SavedPath] { update(h, p); });
    }
    if (disposal)
        AutoDeleteMessage();
    return PassResult::Done;
}

TAutoSaveThread::PassResult TAutoSaveThread::FinishCutEnd() {
    CutEnd end = std::move(*cutEnd_);
    cutEnd_.reset();
    LogEvent("Saving attachments", "The record of the save of " + end.HeaderID + " is written again");
    HeaderID = end.HeaderID;
    QueueID = end.QueueID;
    return EndSave(end.TextOnly, end.Disposal, std::move(end.Priors), end.Refused);
}

TAutoSaveThread::PassResult TAutoSaveThread::GiveUpRecord() {
    const std::string reason = "The saved files could not be recorded";
    if (!hooks_.Unattended) {
        // The job waits in error; a Retry saves it again and finds its file.
        // A message left with no row to wait in (its record cut after its
        // row went, on a table without transactions; a save queued without
        // one) gets a save job of its own for it.
        Guard("Saving Attachments", "Unable to update QUEUE - possible corruption detected", "", [&] {
            if (!MessageHasRow("InProcess=3 or JobType='SAVEATTACH'"))
                QueueID = InsertSaveJobRow(conn_, HeaderID, Subject, SaveDir);
        });
        KeepJobInError(reason);
        if (guardFailure_ != GuardFailure::None)
            passedOver_.insert(HeaderID);  // its row could not be changed either
        return PassResult::Done;
    }
    Report("Saving Attachments for " + MessageAsListed(Subject, HeaderID),
           reason + ": it is tried again in the next run", ErrorText);
    // Its rows wait, held, for the next run's -autostart; the file stays.
    // Rows that could not be held (their table refuses as well) would keep
    // the run waiting for them.
    if (!HoldForNextRun(reason, ""))
        EndRun(reason);
    return PassResult::Kept;
}

bool TAutoSaveThread::HoldForNextRun(const std::string& reason, const std::string& repairTable) {
    passedOver_.insert(HeaderID);
    // The queue's HoldReason holds 120 characters on MariaDB and SQL Server
    // (a longer text fails the update there).
    const bool held =
        Guard("Saving Attachments", "Unable to update QUEUE - possible corruption detected", repairTable, [&] {
            Transaction t(conn_);
            Query q(conn_);
            q.SQL.Add("update queue set OnHold=1, HoldReason=:HoldReason");
            q.SQL.Add("where HeaderID=:HeaderID and OnHold=0 and Error=0");
            q.ParamByName("HoldReason").SetString(std::string(CutToBytes(reason, 120)));
            q.ParamByName("HeaderID").SetString(HeaderID);
            q.ExecSQL();
            // A message with no row left to hold (a record cut after its
            // row went, on a table without transactions) gets a save job of
            // its own, held: the hold shows in the queue, the wait for idle
            // passes it over and the next run's release gives it back.
            if (!MessageHasRow("OnHold=1"))
                InsertSaveJobRow(conn_, HeaderID, Subject, SaveDir, reason);
            t.Commit();
        });
    control_.CacheDirty = true;  // the held jobs leave the scheduler's cache
    control_.QueueEvent.Set();
    return held;
}

bool TAutoSaveThread::MessageHasRow(const char* condition) {
    Query q(conn_);
    q.SQL.Add("select count(*) from queue");
    q.SQL.Add(std::string("where HeaderID=:HeaderID and (") + condition + ")");
    q.ParamByName("HeaderID").SetString(HeaderID);
    q.Open();
    const bool any = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return any;
}

TAutoSaveThread::PassResult TAutoSaveThread::PauseForLowDisk() {
    if (hooks_.Unattended)
        return HoldForLowDisk();
    // Not enough room: the job waits for the user, who frees space and resumes.
    Report("Saving Attachments for " + MessageAsListed(Subject, HeaderID),
           "Not enough free disk space: " + DestPathText, "Attachment processing paused");
    control_.TakePause(PauseHold::UserStop);
    return PassResult::Kept;
}

TAutoSaveThread::PassResult TAutoSaveThread::HoldForLowDisk() {
    // The file and the room its folder has, for the Error Log.
    constexpr std::string_view kDest = "Dest path: ";
    const std::string path =
        DestPathText.rfind(kDest, 0) == 0 ? DestPathText.substr(kDest.size()) : std::string(DestPathText);
    std::string room = "unknown";
    if (const auto free = FreeBytes(fs::path(path).parent_path().string()))
        room = std::to_string(*free / 1048576u) + " MB";
    std::string room_text = room + " free";
    if (writeError_ != 0)
        room_text += " (" + std::string(std::strerror(writeError_)) + ")";
    else
        room_text += ", more than " + std::to_string(settings_->LowDisk) + " MB needed";
    const std::string reason = "Not enough disk space to save " + path + ": " + room_text;
    Report("Saving Attachments for " + MessageAsListed(Subject, HeaderID), reason, "The job is held for the next run");
    // The hold reason is cut to its column: the file's name, not its path.
    const std::string held = "Not enough disk space to save " + fs::path(path).filename().string() + ": " + room_text;
    ++control_.RunFailures;
    // Its rows wait, held, for the next run's -autostart; the saved parts stay.
    HoldForNextRun(held, "QUEUE");
    return PassResult::Kept;
}

// ---------------------------------------------------------------------------

TAutoSaveThread::SaveOutcome TAutoSaveThread::SaveAttachment(const std::string& FileName,
                                                            const std::string& FolderIn,
                                                            const std::string& HeaderIDIn) {
    const Settings& s = *settings_;
    std::string Folder = FolderIn;
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    DestPathText = "Dest path: " + Folder + "/" + FileName;
    // Several files of one yEnc message are all saved by the first call.
    if (recordedThisJob_.count(FileName))
        return SaveOutcome::Saved;
    writeError_ = 0;
    if (!UsableSaveFolder(Folder, "Saving attachment: " + FileName))
        return SaveOutcome::Failed;
    if (!ForceFolder(Folder)) {
        failure_ = "Unable to create folder: " + Folder;
        return SaveOutcome::Failed;
    }
    // Unattended, "stop all activity" would leave the run waiting for ever:
    // the held jobs end it instead.
    if (!FolderHasFreeSpace(Folder, s.LowDisk, s.DiskFullAutoStop && !hooks_.Unattended))
        return SaveOutcome::LowDisk;
    jobFolders_.insert(Folder);

    EarlierFile earlier;
    if (!Guard("Saving Attachments", "Unable to read WGATTACH - possible corruption detected", "WGATTACH",
               [&] { earlier = ReadEarlierFile(conn_, HeaderIDIn, FileName); }))
        return SaveOutcome::Failed;
    if (earlier.Cut) {
        // This save's own file, named before a kill or a refusal cut its
        // record: taken as it is, as corrupt as that save found it.
        if (earlier.Corrupt)
            IsCorrupt = Incomplete = true;
        SavedPath = earlier.Path;
        RecordFile(FileName, SavedPath, ExtractFileExt(SaveComponent(FileName)), true);
        // Its line goes where it lies (the folder settings may have changed since).
        const fs::path saved(SavedPath);
        WriteDescription(saved.parent_path().string(), saved.filename().string());
        return SaveOutcome::Saved;
    }
    if (!earlier.Path.empty()) {
        if (!CopyEarlierFile(earlier.Path, Folder, FileName))
            return writeError_ != 0 && IsDiskFullError(writeError_) ? SaveOutcome::LowDisk : SaveOutcome::Failed;
        RecordFile(FileName, SavedPath, ExtractFileExt(SaveComponent(FileName)), true);
        WriteDescription(Folder, fs::path(SavedPath).filename().string());
        return SaveOutcome::Saved;
    }

    bool haveRow = false;
    std::int64_t isSaved = 0;
    if (!Guard("Saving Attachments", "Unable to read WGHEADERS - possible corruption detected", "WGHEADERS", [&] {
            Query q(conn_);
            q.SQL.Add("select IsSaved from wgheaders");
            q.SQL.Add("where MessageRef=:HeaderID");
            q.ParamByName("HeaderID").SetString(HeaderIDIn);
            q.Open();
            if (!q.Eof()) {
                haveRow = true;
                isSaved = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
            }
            q.Close();
        }))
        return SaveOutcome::Failed;
    if (!haveRow) {
        Report("Saving Attachments", "Header " + HeaderIDIn + " could not be found in the database...", "n/a");
        return SaveOutcome::Failed;
    }
    if (isSaved == 2) {
        // Saved before: its bodies were dropped, unless every part has been
        // fetched again since (Download Again, or a request after a purge).
        bool fetchedAgain = false;
        const std::string partsTable = PartsTableName(static_cast<int>(WorkgroupID));
        if (!Guard("Saving Attachments", "Unable to read " + partsTable + " - possible corruption detected", partsTable,
                   [&] { fetchedAgain = AllPartsStored(HeaderIDIn); }))
            return SaveOutcome::Failed;
        if (!fetchedAgain) {
            Report("Saving Attachments",
                   "Segments (bodies) for " + MessageAsListed(Subject, HeaderIDIn) + " have been deleted...",
                   "Unable to save attachment");
            return SaveOutcome::Failed;
        }
        freshCopy_ = true;
    }

    // Gaps are not saved as a file unless something accepts them (as the
    // automatic save would not save the message).
    if (!incompleteRefusal_.empty()) {
        failure_ = incompleteRefusal_;
        return SaveOutcome::Failed;
    }

    const std::string component = SaveComponent(FileName);
    StagedFile file = OpenStagedFile(Folder, component, jobTag_);
    if (file.fd < 0) {
        const int e = errno;
        writeError_ = e;
        failure_ = "Unable to create " + Folder + "/" + component + ": " + std::strerror(e);
        Report("Saving attachment: " + FileName, "Unable to save: " + DestPathText, std::strerror(e));
        return IsDiskFullError(e) ? SaveOutcome::LowDisk : SaveOutcome::Failed;
    }
    SavedPath.clear();
    BlockWriter out(file.fd, scan_.block);

    const std::string partsTable = PartsTableName(static_cast<int>(WorkgroupID));
    std::vector<PartRow> rows;
    if (!Guard("Saving attachment", "Unable to read " + partsTable + " - possible corruption detected", partsTable,
               [&] { rows = ReadPartRows(conn_, WorkgroupID, HeaderIDIn); })) {
        out.Close();
        RemoveRegularFile(file.tempPath);
        failure_ = "Unable to read " + partsTable;
        return SaveOutcome::Failed;
    }

    SegmentScanner scan(ScanMode::Thread, FileName, rows.size(), scan_.lines);
    bool gaps = false;  // a segment of this file was missing
    try {
        const SegmentWalk walk = WalkSegments(
            rows, HeaderIDIn, gaps,
            [&](const std::string& path, const std::string& error) {
                Report("Saving attachment: " + FileName, "Segment read error: " + path + "...", error);
            },
            [&] {
                if (!scan.Feed(scan_.body.View(), out))
                    return false;
                SaveTestHold("decode");
                return true;
            });
        if (walk != SegmentWalk::Done) {
            out.Close();
            RemoveRegularFile(file.tempPath);
            // Stopped: a yEnc part; the decoder takes over with its own output file.
            return walk == SegmentWalk::TableFailed ? SaveOutcome::Failed : SaveYEncAttachment(FileName, Folder, rows);
        }
        scan.Finish(out);
        out.Close();
    } catch (const std::system_error& e) {
        return WriteFailed(file.tempPath, "Saving attachment: " + FileName, e.code().value());
    }
    if (!scan.NameFound())
        return NotFound(file.tempPath, FileName);
    if (!scan.Undecodable().empty())
        return Undecodable(file.tempPath, FileName, scan.Undecodable());
    // Lines without offsets cannot show where the parts the user went
    // without belonged: the file may be short, its tail displaced.
    if (Accepted)
        Incomplete = gaps = true;
    if (Incomplete)
        IsCorrupt = true;
    if (!PublishFile(file.tempPath, Folder, component, "Saving attachment: " + FileName))
        return IsDiskFullError(writeError_) ? SaveOutcome::LowDisk : SaveOutcome::Failed;
    DestPathText = "Dest path: " + SavedPath;
    if (gaps)
        Report("Saving attachment: " + FileName, "File: " + FileName, "Saved file attachment is incomplete!");
    RecordFile(FileName, SavedPath, ExtractFileExt(component), true);
    WriteDescription(Folder, fs::path(SavedPath).filename().string());
    return SaveOutcome::Saved;
}

bool TAutoSaveThread::NoteIncompleteRefusal(bool downloadWaiting) {
    incompleteRefusal_.clear();
    if (Complete == 1 || downloadWaiting)
        return true;
    bool ignoreErrors = false;
    if (PPSetID > 0 &&
        !Guard("Saving Attachments", "Unable to read PPSets - possible corruption detected", "PPSETS", [&] {
            Query q(conn_);
            q.SQL.Add("select IgnoreDLErrors from ppsets");
            q.SQL.Add("where SetID=:SetID");
            q.ParamByName("SetID").SetInt(PPSetID);
            q.Open();
            ignoreErrors = !q.Eof() && !q.Fields(0).IsNull() && q.Fields(0).AsInteger() == 1;
            q.Close();
        }))
        return false;
    if (ignoreErrors)
        return true;
    std::string missing;
    const std::string partsTable = PartsTableName(static_cast<int>(WorkgroupID));
    if (!Guard("Saving Attachments", "Unable to read " + partsTable + " - possible corruption detected", partsTable,
               [&] { missing = MissingPartsText(conn_, WorkgroupID, HeaderID, [](Query& q) { q.Open(); }); }))
        return false;
    incompleteRefusal_ = UnsavedIncompleteText(missing);
    return true;
}

bool TAutoSaveThread::AllPartsStored(const std::string& headerID) {
    // The table name is made from an integer, never from outside text.
    Query q(conn_);
    q.SQL.Add("select count(*), sum(case when GotPart=1 then 1 else 0 end) " +
              ReadFrom(dialect_, PartsTableName(static_cast<int>(WorkgroupID))));
    q.SQL.Add("where HeaderID=:HeaderID");
    q.ParamByName("HeaderID").SetString(headerID);
    q.Open();
    const std::int64_t parts = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    const std::int64_t stored = q.Eof() || q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
    q.Close();
    return parts > 0 && stored == parts;
}

bool TAutoSaveThread::PublishFile(const std::string& tempPath, const std::string& folder, const std::string& component,
                                  const std::string& source, const std::string& copyOf) {
    // A copy is wanted even where the earlier file lies under the name (the
    // folder named as it was, or another way: through a link): only a file
    // no record names is this save's own, renamed before its record was cut.
    // (A look-up that fails takes none: a copy too many at worst.)
    const bool copy = !copyOf.empty();
    std::function<bool(const std::string&)> unrecorded;
    if (copy)
        unrecorded = [this, &copyOf](const std::string& path) {
            if (SameFile(path, copyOf))
                return false;
            try {
                return !SavedFileRecorded(conn_, path);
            } catch (const DatabaseError&) {
                return false;
            }
        };
    PublishResult p = PublishStagedFile(tempPath, folder, component, copy || !freshCopy_, unrecorded);
    if (!p.ok) {
        writeError_ = p.error;
        failure_ = "Unable to save " + folder + "/" + component + ": " + std::strerror(p.error);
        Report(source, "Unable to save: " + folder + "/" + component, std::strerror(p.error));
        RemoveRegularFile(tempPath);
        return false;
    }
    SavedPath = p.path;
    return true;
}

TAutoSaveThread::SaveOutcome TAutoSaveThread::Undecodable(const std::string& tempPath, const std::string& name,
                                                          const std::string& reason) {
    // Data that are not what their MIME part says give no file: nothing of
    // them is saved or recorded as saved.
    RemoveRegularFile(tempPath);
    failure_ = "The attachment " + name + " cannot be decoded: " + reason;
    Report("Saving attachment: " + name, "Unable to decode attachment: " + name, reason);
    return SaveOutcome::Failed;
}

TAutoSaveThread::SaveOutcome TAutoSaveThread::NotFound(const std::string& tempPath, const std::string& name) {
    // An empty file under the name would read as saved.
    RemoveRegularFile(tempPath);
    failure_ = "The attachment " + name + " is not in the message's stored parts";
    Report("Saving attachment: " + name, "Attachment not found: " + name, failure_);
    return SaveOutcome::Failed;
}

TAutoSaveThread::SaveOutcome TAutoSaveThread::WriteFailed(const std::string& path, const std::string& source, int e) {
    RemoveRegularFile(path);
    writeError_ = e;
    failure_ = "Unable to write " + path + ": " + std::strerror(e);
    Report(source, "Unable to save: " + DestPathText, std::strerror(e));
    return IsDiskFullError(e) ? SaveOutcome::LowDisk : SaveOutcome::Failed;
}

bool TAutoSaveThread::UsableSaveFolder(const std::string& folder, const std::string& source) {
    // An empty folder setting must never turn into a save at the root.
    if (!Trim(folder).empty() && fs::path(folder).lexically_normal() != fs::path("/"))
        return true;
    failure_ = "No save folder is set for this file (the download folders in the options are empty)";
    Report(source, "Unable to save: " + DestPathText, failure_);
    return false;
}

bool TAutoSaveThread::CopyEarlierFile(const std::string& from, const std::string& folder, const std::string& name) {
    const std::string component = SaveComponent(name);
    EarlierCopy c = StageEarlierCopy(from, folder, component, jobTag_);
    if (!c.ok) {
        writeError_ = c.error;
        failure_ = c.failure;
        return false;
    }
    return PublishFile(c.tempPath, folder, component, "Saving attachment: " + name, from);
}

void TAutoSaveThread::RecordFile(const std::string& recordedName, const std::string& path, const std::string& ext,
                                 bool withSetItems) {
    // The row is written with the rest of the save (CommitSave); whether it
    // exists is known now, for the other files of the same message.
    try {
        Query q(conn_);
        q.SQL.Add("select HeaderID from wgattach");
        q.SQL.Add("where HeaderID=:HeaderID");
        q.SQL.Add("and " + SameBytes(dialect_, "FileName", "FileName"));
        q.ParamByName("HeaderID").SetString(HeaderID);
        q.ParamByName("FileName").SetString(StoredAttachmentName(recordedName));
        q.Open();
        if (!q.Eof())
            recordedThisJob_.insert(recordedName);
        q.Close();
    } catch (const DatabaseError& e) {
        // A lost or busy database is no failure of the table: it is
        // reported once for every thread, and the save goes on as after any
        // look-up that found nothing.
        if (ReportDatabaseTrouble(control_, conn_, e))
            LogEvent("Saving attachment",
                     "The look-up of " + recordedName + " was cut by the database (" + std::string(e.what()) + ")");
        else
            Report("update wgattach", "Unable to update WGATTACH", e.what());
    }
    pendingRecords_.push_back({recordedName, path, ext, withSetItems});
}

bool TAutoSaveThread::WriteDescription(const std::string& folder, const std::string& fileName) {
    const Settings& s = *settings_;
    std::string description = Subject;
    if (!s.IonFormat.empty()) {
        IonValues v;
        TDateTime savedAt = Now();
        if (!Guard("Reading WGHeaders", "Unable to query WGHeaders - possible corruption detected", "WGHEADERS",
                   [&] { ReadIonValues(conn_, HeaderID, v); }))
            return false;  // the file stays saved and recorded
        description = ExpandIonFormat(s.IonFormat, v, savedAt);
    }
    if (!s.UseIonFile)
        return true;
    // Written with the save's record, by this thread: a kill cannot lose it.
    pendingIons_.push_back({folder, fileName, description, s.GlobalIonPath});
    return true;
}

bool TAutoSaveThread::CommitSave(bool textOnly, bool disposal) {
    SaveRecord record;
    record.HeaderID = HeaderID;
    record.QueueID = QueueID;
    record.TextOnly = textOnly;
    record.Disposal = disposal;
    record.IsCorrupt = IsCorrupt;
    record.MarkRead = settings_->MarkSavedRead;
    record.Files = pendingRecords_;
    record.Descriptions = pendingIons_;
    std::vector<std::int64_t> settled;
    const bool ok =
        Guard("Saving Attachments for " + HeaderID, "Unable to record the saved files - possible corruption detected",
              "WGHEADERS", [&] { settled = WriteSaveRecord(conn_, record); });
    if (!ok)
        return false;
    PostSettledRows(settled, true, "");
    PostJobDone(QueueID);
    return true;
}

void TAutoSaveThread::KeepJobInError(const std::string& reason) {
    Report("Saving Attachments for " + MessageAsListed(Subject, HeaderID), "Attachment processing error", reason);
    ++control_.RunFailures;
    // The queue row keeps what its narrowest column holds (ErrCondition is
    // 120 characters on MariaDB and SQL Server): a longer refusal would
    // fail the update there. The Error Log has the whole line.
    const std::string text(CutToBytes(reason, 120));
    std::vector<std::int64_t> settled;
    const bool ok = Guard("Saving Attachments", "Unable to update QUEUE - possible corruption detected", "QUEUE", [&] {
        Transaction t(conn_);
        settled = SettleMessageRows(conn_, HeaderID, QueueID, false, text);
        if (QueueID > 0)
            MarkQueueRowInError(conn_, QueueID, text);
        // Out of the save queue: the user retries it from the queue window.
        DeleteAttachRows(conn_, HeaderID);
        t.Commit();
    });
    if (ok)
        PostSettledRows(settled, false, text);
    if (QueueID > 0 && hooks_.UpdateQueue) {
        auto update = hooks_.UpdateQueue;
        Ui().Post([update, id = QueueID, key = HeaderID, text] { update(id, key, 0, "ERRORTEXT", text); });
    }
}

TAutoSaveThread::PassResult TAutoSaveThread::DropUndownloadedSaveJob(const std::string& reason) {
    bool removed = QueueID <= 0;
    const bool ok = Guard("Saving Attachments", "Unable to update QUEUE - possible corruption detected", "QUEUE", [&] {
        Transaction t(conn_);
        if (QueueID > 0) {
            // Only a save job: the message's download jobs stay as they are.
            Query q(conn_);
            q.SQL.Add("delete from queue");
            q.SQL.Add("where QueueID=:QueueID and JobType='SAVEATTACH'");
            q.ParamByName("QueueID").SetInt(QueueID);
            q.ExecSQL();
            removed = q.RowsAffected() > 0;
            if (removed) {
                Query items(conn_);
                items.SQL.Add("delete from ppsetitems");
                items.SQL.Add("where QueueID=:QueueID");
                items.ParamByName("QueueID").SetInt(QueueID);
                items.ExecSQL();
            }
        }
        if (removed)
            DeleteAttachRows(conn_, HeaderID);
        t.Commit();
    });
    if (!ok)
        return PassResult::Kept;
    if (!removed) {
        KeepJobInError(reason);
        return PassResult::Done;
    }
    Report("Saving Attachments for " + MessageAsListed(Subject, HeaderID), "Attachment processing error", reason);
    ++control_.RunFailures;
    if (QueueID > 0)
        PostJobDone(QueueID);
    return PassResult::Done;
}

void TAutoSaveThread::PostSettledRows(const std::vector<std::int64_t>& ids, bool saved, const std::string& errorText) {
    if (ids.empty())
        return;
    auto update = hooks_.UpdateQueue;
    auto decrement = hooks_.DecrementJobCount;
    const bool offline = control_.ActiveConnections.load() <= 0;
    Ui().Post([update, decrement, ids, key = HeaderID, offline, saved, errorText] {
        for (std::int64_t id : ids) {
            if (update)
                update(id, key, 0, saved ? "COMPLETE" : "ERRORTEXT", saved ? "" : errorText);
            if (decrement && saved)
                decrement(offline);
        }
    });
}

// ---------------------------------------------------------------------------
// yEnc

TAutoSaveThread::SaveOutcome TAutoSaveThread::SaveYEncAttachment(const std::string& FileName,
                                                                const std::string& Folder,
                                                                const std::vector<PartRow>& rows) {
    const Settings& s = *settings_;
    BodySource src{s.BodiesAsFiles, s.BodiesPath, WorkgroupID};
    Decoder.InputFileList().clear();
    Decoder.InputBufferList().clear();
    // The parts in order, a repeated part number once.
    std::vector<const PartRow*> parts;
    for (const PartRow& row : rows)
        if (parts.empty() || row.Part != parts.back()->Part)
            parts.push_back(&row);
    // What the inputs hold bounds every file the decoder may write: each
    // part decodes to fewer bytes than its article, and a missing part is
    // no larger than the largest present one.
    std::uint64_t inputBytes = 0, largestInput = 0;
    std::vector<std::int64_t> inputParts;
    bool readFailed = false;
    // A part without its body file whose body is a wgbodies row (stored
    // under other settings): the parts are loaded one at a time, each from
    // where it is.
    bool byRow = !src.asFiles;
    if (src.asFiles) {
        // Body files go to the decoder as they are.
        for (const PartRow* row : parts) {
            std::string path = ExistingBodyFilePath(src.bodiesPath, WorkgroupID, HeaderID, row->MessageRef).string();
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                const int err = errno;
                if (err == ENOENT &&
                    !Guard("Saving attachment", "Unable to read WGBODIES - possible corruption detected", "WGBODIES",
                           [&] { byRow = BodyRowExists(conn_, row->MessageRef); })) {
                    // Nothing is decoded (the loader below gives no part).
                    readFailed = byRow = true;
                    break;
                }
                if (byRow)
                    break;
                Incomplete = true;
                if (err != ENOENT)
                    Report("Saving attachment: " + FileName, "Segment read error: " + path + "...",
                           std::strerror(err));
                continue;
            }
            inputBytes += static_cast<std::uint64_t>(st.st_size);
            largestInput = std::max(largestInput, static_cast<std::uint64_t>(st.st_size));
            Decoder.InputFileList().push_back(path);
            inputParts.push_back(row->Part);
        }
        if (byRow) {
            Decoder.InputFileList().clear();
            inputBytes = largestInput = 0;
            inputParts.clear();
        }
    }
    if (byRow) {
        // Database rows are read one at a time while the decoder runs, so
        // their sizes are known only from the parts table: twice those (a
        // server may count differently), each at most a whole stored article.
        for (const PartRow* row : parts) {
            inputParts.push_back(row->Part);
            const std::uint64_t bytes =
                row->ByteCount > 0
                    ? std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(row->ByteCount), kMaxArticleBytes)
                    : kMaxArticleBytes;
            inputBytes += bytes;
            largestInput = std::max(largestInput, bytes);
        }
        Decoder.SetInputProvider(parts.size(), [&](std::size_t i) -> std::optional<std::string_view> {
            if (readFailed)
                return std::nullopt;
            std::string path, error;
            BodyLoad load = BodyLoad::Missing;
            if (!Guard("Saving attachment", "Unable to read WGBODIES - possible corruption detected", "WGBODIES",
                       [&] { load = LoadSegmentBody(conn_, src, HeaderID, *parts[i], scan_.body, path, error); })) {
                readFailed = true;
                return std::nullopt;
            }
            if (load != BodyLoad::Loaded) {
                Incomplete = true;
                return std::nullopt;
            }
            return scan_.body.View();
        });
    }
    ShowJobProgress("Decoding yEnc file(s)...");
    Decoder.SetTemporaryNamer([this](const std::string& finalName) { return TemporarySaveName(finalName, jobTag_); });
    Decoder.SetOutputPath(Folder);
    Decoder.SetMaxPathBytes(kMaxSavePathBytes);
    Decoder.SetExpectedSize(static_cast<std::int64_t>(
        std::max<std::uint64_t>(std::max(inputBytes, MessagePartCount(TotalParts, parts) * largestInput), 1)));
    // A message the user accepted with a part missing counts fewer parts
    // than its file was posted in: the file's own lines then say how far
    // its parts reach, each no larger than the largest input. Any other
    // message keeps the bound of its own count, whatever its lines claim.
    Decoder.SetLargestPart(Accepted ? static_cast<std::int64_t>(largestInput) : 0);
    Decoder.SetRefDecodeFailed(false);
    currentFileName_ = FileName;
    lastDecodedPath_.clear();
    int writeFailure = 0;
    try {
        Decoder.SetActive(true);
    } catch (const std::system_error& e) {
        writeFailure = e.code().value() ? e.code().value() : EIO;
    } catch (const std::exception& e) {
        Report("YDecoder", "Invalid yEnc encoding", FileName + ": segment encoding is not yEnc compatible");
        Decoder.SetRefDecodeFailed(true);
    }
    Decoder.InputFileList().clear();
    Decoder.SetInputProvider(0, {});
    if (writeFailure == 0 && writeError_ != 0)
        writeFailure = writeError_;  // a file could not be given its name
    if (writeFailure != 0) {
        // The partial files go with the job's other temporaries.
        RemoveJobTemporaries(Folder, jobTag_);
        return WriteFailed(Decoder.OutputFileName(), "Saving attachment: " + FileName, writeFailure);
    }
    if (readFailed) {
        failure_ = "Unable to read WGBODIES";
        return SaveOutcome::Failed;
    }
    // A part without its end line is decoded all the same, and named.
    for (std::size_t input : Decoder.InputsWithoutEnd())
        if (input < inputParts.size())
            Report("YDecoder", "Possible Corruption: " + FileName,
                   "Part " + std::to_string(inputParts[input]) + " missing CRC data!");
    if (Decoder.RefDecodeFailed()) {
        Report("YDecoder", "Invalid yEnc encoding detected",
               FileName + ": segment encoding is not reference yEnc compatible...decoding using alternate method");
        RemoveJobTemporaries(Folder, jobTag_);
        if (SaveAttachmentAlternate(FileName, Folder, rows))
            return SaveOutcome::Saved;
        return IsDiskFullError(writeError_) ? SaveOutcome::LowDisk : SaveOutcome::Failed;
    }
    // A refusal in this run (none was made before it, or it would not have
    // run) may have been of this very file while another file was saved.
    if (!recordedThisJob_.count(FileName) && (lastDecodedPath_.empty() || !incompleteRefusal_.empty())) {
        if (!incompleteRefusal_.empty() && failure_ == incompleteRefusal_)
            return SaveOutcome::Failed;  // refused, and said why
        // The decoder made no file for this name.
        Incomplete = true;
        failure_ = "No yEnc data for " + FileName;
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

void TAutoSaveThread::DecoderPartDone(const std::string& Filename, std::int64_t PartNo, bool Corrupt) {
    if (Corrupt)
        Report("YDecoder", "File: " + Filename, "Part " + std::to_string(PartNo) + " is corrupt!");
    SaveTestHold("decode");
}

void TAutoSaveThread::DecoderFileDone(TyDecoder& d, const std::string& Filename, std::int64_t Filesize, bool Corrupt,
                                      bool Complete) {
    // A file that no byte reached is no saved file, whether the user
    // accepted its message incomplete or not: none of the parts that arrived
    // could be placed in it (a part that lies beyond the file it claims).
    // Only a whole, sound file that declares no bytes is empty.
    struct stat st {};
    if (!(Complete && !Corrupt && Filesize == 0) && !d.OutputFileName().empty() &&
        ::lstat(d.OutputFileName().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        RemoveRegularFile(d.OutputFileName());
        incompleteRefusal_ = failure_ = UnsavedIncompleteText("no part that arrived could be placed in " + Filename);
        IsCorrupt = true;
        Incomplete = true;
        return;
    }
    if (!Complete) {
        Report("YDecoder", "File: " + Filename, "Saved file attachment is incomplete!");
        IsCorrupt = true;
        Incomplete = true;
    } else if (Corrupt) {
        IsCorrupt = true;
        Incomplete = true;
        Report("YDecoder", "File: " + Filename, "Saved file attachment is corrupt!");
    }
    // The file is complete and checked: it takes its final name now. (No
    // file at all when the name could not be one.)
    if (d.OutputFileName().empty())
        return;
    if (writeError_ != 0 ||
        !PublishFile(d.OutputFileName(), d.OutputPath(), d.OutputComponent(), "Saving attachment: " + Filename))
        return;
    lastDecodedPath_ = SavedPath;
    // The attachment rows hold the name as the =ybegin line wrote it, read
    // as the message's list of files reads it.
    std::string recorded = StoredName(CleanRecordedName(d.DoneRawName()));
    std::size_t count = recordedThisJob_.size();
    RecordFile(recorded, SavedPath, ExtractFileExt(Filename), true);
    // A column too narrow for a long name holds its start only.
    if (recordedThisJob_.size() == count && !currentFileName_.empty() &&
        (SaveComponent(recorded) == SaveComponent(currentFileName_) || recorded.rfind(currentFileName_, 0) == 0))
        RecordFile(currentFileName_, SavedPath, ExtractFileExt(Filename), true);
    WriteDescription(d.OutputPath(), fs::path(SavedPath).filename().string());
}

bool TAutoSaveThread::SaveAttachmentAlternate(const std::string& FileName, const std::string& Folder,
                                              const std::vector<PartRow>& rows) {
    if (!ForceFolder(Folder))
        return false;
    // The partial files of the failed run were temporaries: they are gone.
    const std::string component = SaveComponent(FileName);
    StagedFile file = OpenStagedFile(Folder, component, jobTag_);
    if (file.fd < 0) {
        writeError_ = errno;
        failure_ = "Unable to create " + Folder + "/" + component + ": " + std::strerror(writeError_);
        return false;
    }
    BlockWriter out(file.fd, scan_.block);
    SegmentScanner scan(ScanMode::Alternate, FileName, rows.size(), scan_.lines);
    bool gaps = false;
    try {
        const SegmentWalk walk = WalkSegments(
            rows, HeaderID, gaps,
            [&](const std::string& path, const std::string& error) {
                Report("Saving attachment", "Expected segment not found: " + path + "...", error);
            },
            [&] {
                scan.Feed(scan_.body.View(), out);
                return true;
            });
        if (walk == SegmentWalk::TableFailed) {
            out.Close();
            RemoveRegularFile(file.tempPath);
            return false;
        }
        scan.Finish(out);
        out.Close();
    } catch (const std::system_error& e) {
        WriteFailed(file.tempPath, "Saving attachment: " + FileName, e.code().value());
        return false;
    }
    if (!scan.NameFound()) {
        NotFound(file.tempPath, FileName);
        return false;
    }
    if (!scan.Undecodable().empty()) {
        Undecodable(file.tempPath, FileName, scan.Undecodable());
        return false;
    }
    if (!PublishFile(file.tempPath, Folder, component, "Saving attachment: " + FileName))
        return false;
    IsCorrupt = true;  // nothing checked what these lines decoded to
    Incomplete = true;
    if (gaps)
        Report("Saving attachment: " + FileName, "File: " + FileName, "Saved file attachment is incomplete!");
    RecordFile(FileName, SavedPath, ExtractFileExt(component), false);
    return true;
}

TAutoSaveThread::SegmentWalk TAutoSaveThread::WalkSegments(
    const std::vector<PartRow>& rows, const std::string& headerID, bool& gaps,
    const std::function<void(const std::string& path, const std::string& error)>& unreadable,
    const std::function<bool()>& feed) {
    const Settings& s = *settings_;
    BodySource src{s.BodiesAsFiles, s.BodiesPath, WorkgroupID};
    std::int64_t lastPart = 0;
    bool first = true;
    for (const PartRow& row : rows) {
        if (!first && row.Part == lastPart)
            continue;
        first = false;
        lastPart = row.Part;
        std::string path, error;
        BodyLoad load = BodyLoad::Missing;
        if (!Guard("Saving attachment", "Unable to read WGBODIES - possible corruption detected", "WGBODIES",
                   [&] { load = LoadSegmentBody(conn_, src, headerID, row, scan_.body, path, error); })) {
            failure_ = "Unable to read WGBODIES";
            return SegmentWalk::TableFailed;
        }
        if (load != BodyLoad::Loaded) {
            if (load == BodyLoad::Unreadable)
                unreadable(path, error);
            Incomplete = gaps = true;
            continue;
        }
        if (!feed())
            return SegmentWalk::Stopped;
    }
    return SegmentWalk::Done;
}

// ---------------------------------------------------------------------------
// Bookkeeping

void TAutoSaveThread::UpdateListRow(bool textOnly, bool disposal) {
    PostRowPatch(SavedRowPatch(HeaderID, WorkgroupID, textOnly, settings_->MarkSavedRead, IsCorrupt, disposal));
}

void TAutoSaveThread::AutoDeleteMessage() {
    const Settings& s = *settings_;
    const std::string P = PartsTableName(static_cast<int>(WorkgroupID));
    auto exec = [&](std::initializer_list<const char*> lines, const std::string& table) {
        Query q(conn_);
        for (const char* l : lines)
            q.SQL.Add(std::string(l) == "PT" ? table : std::string(l));
        if (q.FindParam("HeaderID"))
            q.ParamByName("HeaderID").SetString(HeaderID);
        q.ExecSQL();
    };
    const bool committed = Guard("Auto-delete " + HeaderID, "Unable to delete the saved message's data", "", [&] {
        Transaction t(conn_);
        if (!s.BodiesAsFiles)
            exec({"delete from wgbodies", "where HeaderID=:HeaderID"}, P);
        switch (s.AutoDelete) {
        case 1:
            exec({"update", "PT", "set GotPart=0", "where HeaderID=:HeaderID"}, P);
            break;
        case 2: {
            Query del(conn_);
            del.SQL.Add("delete from purgedata where JobParams=:HeaderID");
            del.ParamByName("HeaderID").SetString(HeaderID);
            del.ExecSQL();
            Query q(conn_);
            q.SQL.Add("insert into purgedata (JobType,JobParams,PurgeOK) values");
            q.SQL.Add("(:JobType,:HeaderID,0)");
            q.ParamByName("JobType").SetString("PURGEARTICLE");
            q.ParamByName("HeaderID").SetString(HeaderID);
            q.ExecSQL();
            exec({"update wgheaders set", "IsDeleted=1,", "HowDeleted='D',", "IsQueued=0",
                  "where MessageRef=:HeaderID"},
                 P);
            break;
        }
        case 3:
            exec({"delete from", "PT", "where HeaderID=:HeaderID"}, P);
            exec({"delete from wgattach", "where HeaderID=:HeaderID"}, P);
            exec({"delete from wgmessage", "where HeaderID=:HeaderID"}, P);
            exec({"delete from wgheaders", "where MessageRef=:HeaderID"}, P);
            break;
        default:
            break;
        }
        t.Commit();
    });
    // The body files go only once the rows that point at them are gone or
    // changed: a rollback leaves the message whole.
    if (committed && s.BodiesAsFiles) {
        fs::path folder = BodyFolder(s.BodiesPath, WorkgroupID, HeaderID);
        ShellDeleteFile(folder.string(), s.BodiesPath);
    }
}

TAutoSaveThread::SaveOutcome TAutoSaveThread::SaveTextMessage(const std::string& Name, const std::string& FolderIn) {
    std::string Folder = FolderIn;
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    const std::string source = "Saving text message: " + HeaderID;
    DestPathText = "Dest path: " + Folder + "/" + Name + ".txt";
    if (!UsableSaveFolder(Folder, source))
        return SaveOutcome::Failed;
    if (!ForceFolder(Folder)) {
        failure_ = "Unable to create folder: " + Folder;
        Report(source, failure_, "n/a");
        return SaveOutcome::Failed;
    }
    jobFolders_.insert(Folder);
    std::string headerText, messageText;
    bool downloaded = false;
    if (!Guard(source, "Unable to read WGMessage - possible corruption detected", "WGMESSAGE", [&] {
            Query q(conn_);
            q.SQL.Add("select HeaderText, MessageTxt from wgmessage");
            q.SQL.Add("where HeaderID=:HeaderID");
            q.ParamByName("HeaderID").SetString(HeaderID);
            q.Open();
            if (!q.Eof()) {
                downloaded = true;
                headerText = Str(q.FieldByName("HeaderText"));
                messageText = Str(q.FieldByName("MessageTxt"));
            }
            q.Close();
        })) {
        failure_ = "Unable to read WGMessage";
        return SaveOutcome::Failed;
    }
    // Without its text there is nothing to save: an empty file would read
    // as the message saved.
    if (!downloaded) {
        failure_ = kNotDownloadedText;
        return SaveOutcome::Failed;
    }
    const std::string component = Name + ".txt";
    StagedFile file = OpenStagedFile(Folder, component, jobTag_);
    if (file.fd < 0) {
        const int e = errno;
        writeError_ = e;
        failure_ = "Unable to write to: " + Folder + "/" + component;
        Report(source, failure_, std::strerror(e));
        return IsDiskFullError(e) ? SaveOutcome::LowDisk : SaveOutcome::Failed;
    }
    try {
        BlockWriter out(file.fd, scan_.block);
        auto put = [&](const std::string& text) {
            // Line by line as the text is read: no index of every line.
            ForEachArticleLine(text, [&](std::string_view l) {
                out.Append(l);
                out.Append("\r\n");
                out.MaybeFlush();
            });
        };
        put(headerText);
        out.Append("\r\n");
        put(messageText);
        out.Close();
    } catch (const std::system_error& e) {
        return WriteFailed(file.tempPath, source, e.code().value());
    }
    if (!PublishFile(file.tempPath, Folder, component, source))
        return IsDiskFullError(writeError_) ? SaveOutcome::LowDisk : SaveOutcome::Failed;
    DestPathText = "Dest path: " + SavedPath;
    return SaveOutcome::Saved;
}

namespace {

std::mutex downloadedRowMutex;
std::function<void(const std::string&, const std::string&)>& DownloadedRowSink() {
    static std::function<void(const std::string&, const std::string&)> sink;
    return sink;
}

}  // namespace

void SetDownloadedRowSink(std::function<void(const std::string& headerID, const std::string& savedPath)> sink) {
    std::lock_guard lock(downloadedRowMutex);
    DownloadedRowSink() = std::move(sink);
}

void ShowDownloadedRow(const std::string& headerID, const std::string& savedPath) {
    std::function<void(const std::string&, const std::string&)> sink;
    {
        std::lock_guard lock(downloadedRowMutex);
        sink = DownloadedRowSink();
    }
    if (sink)
        sink(headerID, savedPath);
}

std::unique_ptr<Thread> MakeAutoSaveThread(const ThreadHooks& h, bool loggingEnabled) {
    DataModule* dm = ActiveDataModule();
    if (!dm || !dm->HasRole(Role::AttachSave))
        return std::make_unique<PlaceholderThread>(ThreadKind::AutoSave, h);
    AutoSaveHooks hooks;
    hooks.LoggingEnabled = loggingEnabled;
    hooks.Unattended = h.AutoQuitWhenIdle;
    hooks.DeferAttachProcess = [] { return Control().DeferAttachProcess.load(); };
    // A saved job leaves the queue window ("COMPLETE"), as the workers' jobs do.
    hooks.UpdateQueue = [](std::int64_t queueID, const std::string& headerKey, int progress, const std::string& command,
                           const std::string& text) {
        QueueUpdateVerb verb;
        verb.QueueID = queueID;
        verb.HeaderKey = headerKey;
        verb.Progress = progress;
        verb.Command = command;
        verb.Text = text;
        CurrentQueueView()->UpdateQueue(verb);
    };
    // A saved job leaves the queue: the status bar's count follows at
    // once, and the scheduler's next pass reads the totals again.
    hooks.DecrementJobCount = [](bool offline) {
        LowerJobCount(TheEngineCounters(), offline);
        Control().RecountRemaining = true;
        Control().ThreadManagerEvent.Set();
    };
    hooks.UpdateDownloadedRow = ShowDownloadedRow;
    return std::make_unique<TAutoSaveThread>(dm->Conn(Role::AttachSave), *h.control, hooks);
}

}  // namespace cvp
