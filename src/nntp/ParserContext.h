#pragma once
// What the header parser thread, its importer and its passes share: the
// parser's connection and hooks, the status-bar panel, the error reports,
// the waits for the message list and the purge, and the import batch.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "settings/Settings.h"

namespace cvp {

class ImportBatch;

// Pictures of the parser's status-bar panel.
enum ParserProgressKind : int {
    ppkNone = 0,
    ppkImporting = 1,
    ppkCombining = 2,
    ppkAutoQueue = 3,
    ppkGrouping = 4,
    ppkSubscription = 5,
};

// What the parser shows and reports through windows it does not know. Each
// member may be empty (nothing happens); the program posts them to the GUI.
struct HeaderParserHooks {
    std::function<void(int progressKind, const std::string& text)> UpdateStatusPanel;
    std::function<void(const std::string& module, const std::string& source, const std::string& description,
                       const std::string& errorText)>
        LogError;
    std::function<void(const std::string& event, const std::string& detail)> LogEvent;
    // The navigator's subscription node after a file (workgroup 0: none).
    std::function<void(int workgroupID, int newsgroupID)> RefreshSubscription;
    // Marks the first subscription node of `workgroupID` whose newsgroup is
    // one of `newsgroupIDs`, and its workgroup node, as holding new data.
    std::function<void(int workgroupID, const std::vector<int>& newsgroupIDs)> MarkNewData;
    // The settings snapshot (default: the published one).
    std::function<std::shared_ptr<const Settings>()> CurrentSettings;
    int PollMs = 500;
    long long IdleWaitMs = 350000;
    long long ReconnectWaitMs = 30000;
    // Up to this many headers the embedded database's grouping pass sorts a
    // workgroup in memory (about 200 bytes each); beyond, the database
    // sorts them in temporary files.
    std::size_t GroupInMemoryRows = 2000000;
};

class ParserContext {
public:
    // `stop` is the parser thread's: asked to end, it ends the waits and the
    // import's loop.
    ParserContext(Connection& conn, ThreadControl& control, HeaderParserHooks hooks, std::stop_token stop);

    Connection& Conn() { return conn_; }
    ThreadControl& Control() { return control_; }
    const HeaderParserHooks& Hooks() const { return hooks_; }
    std::shared_ptr<const Settings> CurrentSettings() const;

    // The parser thread was asked to end.
    bool Terminated() const { return stop_.stop_requested(); }
    // That, or the program ends its threads.
    bool Stopping() const;
    // The parser ends at the end of its cycle ("-noparse", a post of the
    // user's that could not be tracked).
    bool StopRequested = false;

    void ReportError(const std::string& source, const std::string& description, const std::string& text);
    // The table error report: the report, a repair of `table` asked of the
    // maintenance thread, which also pauses the threads until it has run.
    void TableFailure(const std::string& source, const std::string& description, const std::string& text,
                      const std::string& table);
    // A table failure that leaves headers of this run unstored (their spool
    // files wait for the next run): it also counts for the run's outcome.
    void StoreFailure(const std::string& source, const std::string& description, const std::string& text,
                      const std::string& table);
    void LogEvent(const std::string& event, const std::string& detail);

    // The status-bar panel: its picture, and "(n/m) " of the file being read,
    // which the texts of a file's steps start with.
    int ProgressKind = ppkNone;
    std::string FileCounterText;
    void Progress(const std::string& text);
    // No picture and no text.
    void ClearProgress();

    // ThreadControl::ParserImporting, which the other threads' writers read.
    void SetImporting() { control_.ParserImporting = true; }
    void ClearImporting() { control_.ParserImporting = false; }
    // Waits while the message list sorts or a purge runs; the import batch
    // (SetBatch) is committed first, so that no lock of this connection
    // holds up the list or the purge meanwhile.
    void WaitForListAndPurge();
    void SetBatch(ImportBatch* batch) { batch_ = batch; }

private:
    void UpdateStatusPanel();

    Connection& conn_;
    ThreadControl& control_;
    HeaderParserHooks hooks_;
    std::stop_token stop_;
    std::string progressText_;
    std::string lastStatusText_;
    int lastStatusKind_ = -1;
    ImportBatch* batch_ = nullptr;
};

// The import batch: one transaction over consecutive spool files, up to a
// row count or an age, so that the random-key index pages each file touches
// are written once per batch instead of once per file. The importer stores
// a file's rows in it; the thread commits it, and deletes its files then.
class ImportBatch {
public:
    explicit ImportBatch(ParserContext& ctx) : ctx_(ctx) {}

    // Opens the batch's transaction unless it is open (a batch that ended
    // without a commit meanwhile is forgotten first).
    void Begin();
    // Rows stored in the open transaction.
    void AddRows(std::size_t rows) { rows_ += rows; }
    // A file whose rows are all in the open transaction.
    void AddFile(const std::filesystem::path& file) { files_.push_back(file); }
    // The transaction was rolled back: its files stay, to be read again.
    void Drop() {
        files_.clear();
        rows_ = 0;
        began_.reset();
    }
    std::size_t FileCount() const { return files_.size(); }
    // It holds enough rows, or is old enough, to be committed.
    bool Due() const;
    // True (and the batch forgotten, its files kept) when its transaction
    // ended without a commit.
    bool Lost();
    // Commits the batch and deletes its files. False when the commit failed
    // (reported; the files stay).
    bool Commit();
    // The connection's open transaction is the batch's (not one of a pass).
    bool Open() const;
    // How many of its commits have succeeded.
    std::uint64_t Commits() const { return commits_; }

private:
    ParserContext& ctx_;
    std::vector<std::filesystem::path> files_;
    std::size_t rows_ = 0;
    std::chrono::steady_clock::time_point start_;
    // The session on which the open transaction was begun here.
    std::optional<std::uint64_t> began_;
    std::uint64_t commits_ = 0;
};

}  // namespace cvp
