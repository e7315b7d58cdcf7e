#include "nntp/ParserContext.h"

#include <thread>

#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "services/DatabaseTrouble.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// An import batch is committed once it holds this many rows or is this old.
// Random Message-IDs dirty nearly every leaf of the key indexes between two
// commits, and each commit writes every dirty page to the journal: fewer,
// larger commits write far less (the rows show up in the lists a few seconds
// later during a long import).
constexpr std::size_t kBatchRows = 500000;
constexpr auto kBatchAge = std::chrono::seconds(8);

}  // namespace

ParserContext::ParserContext(Connection& conn, ThreadControl& control, HeaderParserHooks hooks, std::stop_token stop)
    : conn_(conn), control_(control), hooks_(std::move(hooks)), stop_(std::move(stop)) {}

std::shared_ptr<const Settings> ParserContext::CurrentSettings() const {
    return hooks_.CurrentSettings ? hooks_.CurrentSettings() : cvp::CurrentSettings();
}

bool ParserContext::Stopping() const { return Terminated() || control_.TerminateThreads || control_.ShuttingDown; }

void ParserContext::ReportError(const std::string& source, const std::string& description, const std::string& text) {
    if (hooks_.LogError)
        hooks_.LogError("Parser", source, description, text);
}

void ParserContext::TableFailure(const std::string& source, const std::string& description, const std::string& text,
                                 const std::string& table) {
    // A lost or busy database is no table's fault: every thread waits for it.
    if (ReportDatabaseTrouble(control_, conn_, text))
        return;
    if (conn_.LastFailureDiskFull()) {
        ReportError(source, DiskFullDescription(description), text);
        NoteDatabaseDiskFull(control_, table);
        return;
    }
    ReportError(source, description, text);
    RequestRepair(control_, table);  // also pauses the threads until the repair has run
}

void ParserContext::StoreFailure(const std::string& source, const std::string& description, const std::string& text,
                                 const std::string& table) {
    // A lost or busy database is waited for and the batch, whose files are
    // kept, is read again once it is back: no failure of the run by itself
    // (a run that gives up on its database ends with its own status).
    if (ReportDatabaseTrouble(control_, conn_, text))
        return;
    ++control_.RunFailures;
    if (conn_.LastFailureDiskFull()) {
        ReportError(source, DiskFullDescription(description), text);
        NoteDatabaseDiskFull(control_, table);
        return;
    }
    ReportError(source, description, text);
    RequestRepair(control_, table);
}

void ParserContext::LogEvent(const std::string& event, const std::string& detail) {
    if (hooks_.LogEvent)
        hooks_.LogEvent(event, detail);
}

void ParserContext::UpdateStatusPanel() {
    const std::string text = ProgressKind > 0 ? progressText_ : std::string();
    if (ProgressKind == lastStatusKind_ && text == lastStatusText_)
        return;
    lastStatusKind_ = ProgressKind;
    lastStatusText_ = text;
    if (hooks_.UpdateStatusPanel)
        hooks_.UpdateStatusPanel(ProgressKind, text);
}

void ParserContext::Progress(const std::string& text) {
    progressText_ = text;
    UpdateStatusPanel();
}

void ParserContext::ClearProgress() {
    ProgressKind = ppkNone;
    progressText_.clear();
    UpdateStatusPanel();
}

void ParserContext::WaitForListAndPurge() {
    // The list and the purge set their flag and then take the write lock:
    // the batch lets go of it first.
    if ((control_.MessageListSorting || control_.PurgeInProgress) && batch_ && batch_->Open())
        batch_->Commit();
    const auto pause = std::chrono::milliseconds(hooks_.PollMs);
    while (control_.MessageListSorting && !Stopping())
        std::this_thread::sleep_for(pause);
    while (control_.PurgeInProgress && !Stopping())
        std::this_thread::sleep_for(pause);
}

// ---------------------------------------------------------------------------

void ImportBatch::Begin() {
    Connection& conn = ctx_.Conn();
    if (conn.InTransaction())
        return;
    Lost();
    conn.StartTransaction();
    began_ = conn.Generation();
    start_ = std::chrono::steady_clock::now();
}

bool ImportBatch::Open() const {
    // A session renewed since has no transaction of the batch's.
    Connection& conn = ctx_.Conn();
    return began_ && *began_ == conn.Generation() && conn.InTransaction();
}

bool ImportBatch::Due() const { return rows_ >= kBatchRows || std::chrono::steady_clock::now() - start_ >= kBatchAge; }

bool ImportBatch::Lost() {
    // Rows or files of the batch and no transaction: it ended without our
    // commit (the engine rolled it back, or the session was lost). Its files
    // stay for the next cycle; reading them again adds only what is missing.
    if (ctx_.Conn().InTransaction() || (rows_ == 0 && files_.empty()))
        return false;
    if (!files_.empty())
        ctx_.LogEvent("Storing headers", "The import's transaction ended without its commit; " +
                                             std::to_string(files_.size()) + " header file(s) are read again");
    files_.clear();
    rows_ = 0;
    began_.reset();
    // Ended here, so that the connection opens again at its next statement
    // (a lost session's transaction stays the owner's until it ends it).
    try {
        ctx_.Conn().Rollback();
    } catch (...) {
    }
    return true;
}

bool ImportBatch::Commit() {
    if (Lost())
        return false;
    std::vector<fs::path> files;
    files.swap(files_);
    rows_ = 0;
    began_.reset();
    Connection& conn = ctx_.Conn();
    if (!conn.InTransaction())
        return true;
    try {
        conn.Commit();
    } catch (const std::exception& e) {
        try {
            conn.Rollback();
        } catch (...) {
        }
        ctx_.StoreFailure("Storing headers", "Unable to insert into WGHEADERS - possible corruption detected", e.what(),
                          "WGHEADERS");
        return false;
    }
    ++commits_;
    std::error_code ec;
    for (const auto& f : files)
        fs::remove(f, ec);
    return true;
}

}  // namespace cvp
