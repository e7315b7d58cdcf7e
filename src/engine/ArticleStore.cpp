#include "engine/ArticleStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

bool SaveToFile(TThreadManager& tm, TWorkerThread& w) {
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
        if (!WriteBodyFile(path, w.ArticleText, error)) {
            LogAndStop(tm, writeStep, "Unable to write: " + path.string(), error);
            return false;
        }
        std::error_code ec;
        if (fs::exists(path, ec))
            return MarkPartStored(tm, j);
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

bool WriteBodyFile(const fs::path& path, std::string_view text, std::string& error) {
    static std::atomic<unsigned> counter{0};
    const fs::path tmp = path.string() + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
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

bool SaveArticle(TThreadManager& tm, TWorkerThread& w) {
    // The subscription learns from the article's age whatever the store does.
    LengthenExpiry(tm, w.Job.NewsgroupID, w.Job.Expires, w.Job.MsgDate);
    return tm.Cfg().BodiesAsFiles ? SaveToFile(tm, w) : SaveToTable(tm, w);
}

bool TArticleResultOps::SaveArticle(TThreadManager& tm, TWorkerThread& w) { return cvp::SaveArticle(tm, w); }

void TArticleResultOps::ClearArticleScratch(TThreadManager&) {}

}  // namespace cvp
