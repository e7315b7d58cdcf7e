#include "engine/ArticleStore.h"

#include "core/base/BodyFiles.h"
#include "core/text/TextUtils.h"
#include "engine/GroupStats.h"
#include "schema/Schema108.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

void LogAndStop(TThreadManager& tm, const std::string& step, const std::string& description,
                const std::string& errorText) {
    tm.ReportError(step, description, errorText);
    tm.Ctl().TerminateThreads = true;
}

// Marks the part stored.
bool MarkPartStored(TThreadManager& tm, const TJobInfo& j) {
    const std::string table = PartsTableName(j.WorkgroupID);
    try {
        Query q(tm.Conn());
        q.SQL.Add("update " + table + " set ");
        q.SQL.Add("GotPart=1 ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(j.MessageID);
        tm.ExecQuery(q);
        return true;
    } catch (const DatabaseError& e) {
        tm.TableError("Saving article body: " + j.HeaderID,
                      "Unable to update " + table + " - possible corruption detected", table, e.what());
        return false;
    }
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

bool SaveToFile(TThreadManager& tm, TWorkerThread& w, TPartScanCache* scans) {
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
            return false;
        }
    } catch (const std::exception& e) {
        LogAndStop(tm, step, "Unable to create directory: " + folder.string(), e.what());
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        if (!PlaceBody(w, path, error)) {
            LogAndStop(tm, writeStep, "Unable to write: " + path.string(), error);
            return false;
        }
        std::error_code ec;
        if (fs::exists(path, ec)) {
            if (!MarkPartStored(tm, j))
                return false;
            if (scans && w.NamesScanned)
                scans->Put(path, w.ScannedNames);
            return true;
        }
    }
    tm.ReportError(writeStep, "An error occurred while attempting to write a message segment. Retrying...",
                   "Unable to write: " + path.string());
    return false;
}

bool SaveToTable(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    try {
        Query q(tm.Conn());
        q.SQL.Add("insert into wgbodies (PartID,Article,HeaderID) values (:PartID,:Article,:HeaderID)");
        q.ParamByName("PartID").SetString(j.MessageID);
        q.ParamByName("Article").SetBlobRef(w.ArticleText);
        q.ParamByName("HeaderID").SetString(j.HeaderID);
        tm.ExecQuery(q);
        return MarkPartStored(tm, j);
    } catch (const DatabaseError&) {
        // Stored before (a repeated download)? Then the old text stays.
    }
    bool found = false;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select PartID from wgbodies ");
        q.SQL.Add("where PartID=:PartID");
        q.ParamByName("PartID").SetString(j.MessageID);
        tm.OpenQuery(q);
        found = !q.Eof();
    } catch (const DatabaseError& e) {
        tm.TableError("Saving article body: " + j.HeaderID, "Unable to read WGBODIES - possible corruption detected",
                      "WGBODIES", e.what());
        return false;
    }
    if (found)
        return MarkPartStored(tm, j);
    if (tm.EngineKind() == Engine::MySQL)
        LogAndStop(tm, "Saving article body",
                   "You will need to delete some data or increase the MAX_DATA_LENGTH value for the table",
                   "WGBodies table may be full");
    return false;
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

bool SaveArticle(TThreadManager& tm, TWorkerThread& w, TPartScanCache* scans) {
    // The subscription learns from the article's age whatever the store does.
    LengthenExpiry(tm, w.Job.NewsgroupID, w.Job.Expires, w.Job.MsgDate);
    const bool stored = tm.Cfg().BodiesAsFiles ? SaveToFile(tm, w, scans) : SaveToTable(tm, w);
    // A staged file not moved to its name (bodies kept in the database
    // meanwhile, or a failure) goes.
    DiscardStagedBody(w.StagedBody);
    w.StagedBody.clear();
    return stored;
}

bool TArticleResultOps::SaveArticle(TThreadManager& tm, TWorkerThread& w) {
    return cvp::SaveArticle(tm, w, &scans_);
}

TKindStepEnd TArticleStoreSteps::RunArticleJob(TWorkerThread& w) {
    const TKindStepEnd end = TArticleKindSteps::RunArticleJob(w);
    if (w.State != TWorkerState::wsError && !w.StagedBody.empty()) {
        ScanPartNamesBoth(w.ArticleText, w.ScannedNames);
        w.NamesScanned = true;
    }
    return end;
}

void TArticleResultOps::ClearArticleScratch(TThreadManager&) {}

}  // namespace cvp
