#include "engine/ArticleStore.h"

#include <optional>

#include "core/base/BodyFiles.h"
#include "core/base/ThreadControl.h"
#include "core/text/TextUtils.h"
#include "engine/GroupStats.h"
#include "engine/MessageParts.h"
#include "schema/Schema108.h"
#include "services/DatabaseTrouble.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

void LogAndStop(TThreadManager& tm, const std::string& step, const std::string& description,
                const std::string& errorText) {
    tm.ReportError(step, description, errorText);
    StopThreadsForFailure(tm.Ctl());
}

// Whether the job's row still waits in the workgroup the worker stored
// for: false once it was removed (with its message or subscription) or its
// subscription moved to another workgroup while the worker ran it.
bool JobStillHere(TThreadManager& tm, const TJobInfo& j) {
    if (j.QueueID <= 0)
        return true;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select coalesce(WorkgroupID, 0) from queue where QueueID=:QueueID");
        q.ParamByName("QueueID").SetInt(j.QueueID);
        tm.OpenQuery(q);
        const bool here = !q.Eof() && q.Fields(0).AsInteger() == j.WorkgroupID;
        q.Close();
        return here;
    } catch (const DatabaseError&) {
        return true;  // not known to be gone: the failure is reported as such
    }
}

// Marks the part stored.
TStoreResult MarkPartStored(TThreadManager& tm, const TJobInfo& j) {
    const std::string table = PartsTableName(j.WorkgroupID);
    std::int64_t rows = 0;
    try {
        Query q(tm.Conn());
        q.SQL.Add("update " + table + " set ");
        q.SQL.Add("GotPart=1 ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(j.MessageID);
        // A fixed value: sent again after a session lost while it ran.
        q.SetIdempotent();
        tm.ExecQuery(q);
        rows = q.RowsAffected();
    } catch (const DatabaseError& e) {
        // A removed workgroup has no parts table any more.
        if (!JobStillHere(tm, j))
            return TStoreResult::Gone;
        // Judged by the error: the look-up above may have opened a new session.
        if (tm.TableError("Saving article body: " + j.HeaderID,
                          "Unable to update " + table + " - possible corruption detected", table, e))
            return TStoreResult::Lost;
        return TStoreResult::Failed;
    }
    // No row changed: a part marked before (MariaDB counts changed rows
    // only), or one whose rows are gone or elsewhere with its job.
    if (rows == 0 && !JobStillHere(tm, j))
        return TStoreResult::Gone;
    return TStoreResult::Stored;
}

// Puts the part's text under its final name: the worker's staged file is
// moved there; without one (or when it cannot be moved, as across file
// systems) the text is written here. False with the reason in `error`.
bool PlaceBody(TWorkerThread& w, const fs::path& path, std::string& error) {
    if (!w.StagedBody.empty()) {
        const fs::path staged = std::move(w.StagedBody);
        w.StagedBody.clear();
        if (PlaceStagedBody(staged, path, error))
            return true;
        DiscardStagedBody(staged);
    }
    return WriteBodyFile(path, w.ArticleText, error);
}

TStoreResult SaveToFile(TThreadManager& tm, TWorkerThread& w, TPartScanCache* scans) {
    const TJobInfo& j = w.Job;
    const fs::path path = GetBodyPath(tm.Cfg().BodiesPath, j.WorkgroupID, j.HeaderID, j.MessageID);
    const fs::path folder = path.parent_path();
    const std::string step = "Saving article body: " + j.HeaderID;
    const std::string writeStep = tm.EngineKind() == Engine::MSSQL ? step : "Saving article body";
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder)) {
            LogAndStop(tm, step, "Unable to create: " + folder.string() + "...", "Directory Creation Error");
            return TStoreResult::Failed;
        }
    } catch (const std::exception& e) {
        LogAndStop(tm, step, "Unable to create directory: " + folder.string(), e.what());
        return TStoreResult::Failed;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        if (!PlaceBody(w, path, error)) {
            LogAndStop(tm, writeStep, "Unable to write: " + path.string(), error);
            return TStoreResult::Failed;
        }
        std::error_code ec;
        if (fs::exists(path, ec)) {
            const TStoreResult marked = MarkPartStored(tm, j);
            if (marked == TStoreResult::Gone) {
                // Written where no message of the job is any more.
                fs::remove(path, ec);
                fs::remove(folder, ec);  // only when it holds nothing else
                return marked;
            }
            if (marked != TStoreResult::Stored)
                return marked;
            if (scans && w.NamesScanned)
                scans->Put(path, w.ScannedNames);
            return marked;
        }
    }
    tm.ReportError(writeStep, "An error occurred while attempting to write a message segment. Retrying...",
                   "Unable to write: " + path.string());
    return TStoreResult::Failed;
}

TStoreResult SaveToTable(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    const std::string step = "Saving article body: " + j.HeaderID;
    // A session lost while the insert ran may have stored the row or not:
    // the look-up tells, and a row not there is sent once more.
    for (int attempt = 0;; ++attempt) {
        std::optional<DatabaseError> failure;
        try {
            Query q(tm.Conn());
            q.SQL.Add("insert into wgbodies (PartID,Article,HeaderID) values (:PartID,:Article,:HeaderID)");
            q.ParamByName("PartID").SetString(j.MessageID);
            q.ParamByName("Article").SetBlobRef(w.ArticleText);
            q.ParamByName("HeaderID").SetString(j.HeaderID);
            tm.ExecQuery(q);
        } catch (const DatabaseError& e) {
            failure = e;
        }
        if (!failure) {
            const TStoreResult marked = MarkPartStored(tm, j);
            if (marked == TStoreResult::Gone) {
                // The row of a part whose job is gone: a moved one is fetched again.
                try {
                    Query q(tm.Conn());
                    q.SQL.Add("delete from wgbodies where PartID=:PartID and HeaderID=:HeaderID");
                    q.ParamByName("PartID").SetString(j.MessageID);
                    q.ParamByName("HeaderID").SetString(j.HeaderID);
                    tm.ExecQuery(q);
                } catch (const DatabaseError&) {
                    // Left to the orphan clean-up of the optimize step.
                }
            }
            return marked;
        }
        // Judged by the insert's own error: a lost or busy database is no
        // full table. A session opened again at once goes on here; else the
        // job waits again and its part is fetched once the database is back.
        const bool lost = TroubleOf(tm.Conn(), *failure) != DbTrouble::None;
        if (lost) {
            ReportDatabaseTrouble(tm.Ctl(), tm.Conn(), *failure);
            if (tm.Ctl().DatabaseOutage || attempt > 0)
                return TStoreResult::Lost;
        } else if (failure->Kind() == DbErrorKind::PacketTooLarge) {
            // Nothing was stored, and whatever server sends the article, it
            // is as large: the caller ends the job, saying why.
            return TStoreResult::TooLarge;
        } else if (failure->DiskFull()) {
            // Only the engine's own word stops the threads.
            LogAndStop(tm, "Saving article body",
                       "You will need to delete some data or increase the MAX_DATA_LENGTH value for the table",
                       "WGBodies table may be full");
            return TStoreResult::Failed;
        }
        // Stored before (a repeated download, or the lost session's insert)?
        // Then the old text stays.
        bool found = false;
        try {
            Query q(tm.Conn());
            q.SQL.Add("select PartID from wgbodies ");
            q.SQL.Add("where PartID=:PartID");
            q.ParamByName("PartID").SetString(j.MessageID);
            tm.OpenQuery(q);
            found = !q.Eof();
        } catch (const DatabaseError& e) {
            if (tm.TableError(step, "Unable to read WGBODIES - possible corruption detected", "WGBODIES", e))
                return TStoreResult::Lost;
            return TStoreResult::Failed;
        }
        if (found)
            return MarkPartStored(tm, j);
        if (lost)
            continue;
        // Neither written nor there: the caller tries another server.
        if (tm.EngineKind() == Engine::MySQL)
            tm.ReportError(step, "Unable to insert into WGBODIES", failure->what());
        return TStoreResult::Failed;
    }
}

}  // namespace

fs::path GetBodyPath(const fs::path& bodiesPath, int workgroupId, std::string_view headerRef,
                     std::string_view partMessageID) {
    return BodyFilePath(bodiesPath, workgroupId, headerRef, partMessageID);
}

void LogJobLine(TThreadManager& tm, const std::string& text) {
    if (!tm.LoggingEnabled())
        return;
    try {
        Query q(tm.Conn());
        q.SQL.Add("insert into logfile (EventDate, ThreadID, EventText) values");
        q.SQL.Add("(:EventDate,:ThreadID,:EventText)");
        q.ParamByName("EventDate").SetDateTime(tm.Clock());
        q.ParamByName("ThreadID").SetString("ThreadMgr");
        q.ParamByName("EventText").SetString(CutToBytes(text, 255));
        tm.ExecQuery(q);
    } catch (const std::exception&) {
    }
}

TStoreResult SaveArticle(TThreadManager& tm, TWorkerThread& w, TPartScanCache* scans) {
    // The subscription learns from the article's age whatever the store does.
    LengthenExpiry(tm, w.Job.NewsgroupID, w.Job.Expires, w.Job.MsgDate);
    const TStoreResult stored = tm.Cfg().BodiesAsFiles ? SaveToFile(tm, w, scans) : SaveToTable(tm, w);
    // A staged file not moved to its name (bodies kept in the database
    // meanwhile, or a failure) goes.
    DiscardStagedBody(w.StagedBody);
    w.StagedBody.clear();
    return stored;
}

TResultOps::TResultOps() : scans_(std::make_unique<TPartScanCache>()) {}

TResultOps::~TResultOps() = default;

TStoreResult TResultOps::SaveArticle(TThreadManager& tm, TWorkerThread& w) {
    return cvp::SaveArticle(tm, w, scans_.get());
}

std::shared_ptr<TWorkerKindSteps> MakeWorkerSteps() {
    auto steps = std::make_shared<TWorkerKindSteps>();
    steps->AfterArticle = [](TWorkerThread& w) {
        if (w.StagedBody.empty())
            return;
        BlockNames(w.ArticleText, w.ScannedNames);
        w.NamesScanned = true;
    };
    return steps;
}

}  // namespace cvp
