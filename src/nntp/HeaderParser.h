#pragma once
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "nntp/HeaderImport.h"
#include "nntp/HeaderPasses.h"
#include "nntp/ParserContext.h"

namespace cvp {

struct HeaderParserConfig {
    std::filesystem::path HeaderPath;  // the spool folder
    std::filesystem::path DataFolder;  // WGInProcess.dat
    bool ParserDisabled = false;       // "-noparse"
};

// The header parser thread: its cycles take the spool files the header jobs
// completed, oldest name first, through the importer (HeaderImporter) and
// the passes after each file, commit the import batch, and once no file
// waits run the workgroup passes (HeaderPasses). Its own connection only.
class THeaderParser : public Thread {
public:
    THeaderParser(Connection& conn, ThreadControl& control, HeaderParserConfig config, HeaderParserHooks hooks = {});
    ~THeaderParser() override;

    // The status bar's switch: off, the cycle ends after the current file;
    // the workgroup passes then run once more when IncludePassesWhileDisabled.
    std::atomic<bool> Enabled{true};
    std::atomic<bool> IncludePassesWhileDisabled{false};
    // "Active" or "Idle" (the quit-when-idle wait reads it).
    SyncString Status{"Idle"};
    // When the connection was last opened: a server engine's is renewed
    // after some hours.
    TDateTime LastConnect = 0;
    // The "(done/expected) " of the status texts, over the cycles that find
    // files; an idle cycle starts them afresh.
    int FilesExpected = 0, FilesDone = 0;

    void Execute() override;
    // One cycle of the loop; false when the loop ends. `wait` false never
    // waits (tests drive the cycles themselves).
    bool RunCycle(bool wait);
    static void ParseSpoolFileName(std::string_view name, int& newsgroupID, int& total, int& first);

    HeaderImporter& Importer() { return importer_; }
    HeaderPasses& Passes() { return passes_; }

protected:
    void OnTerminateRequested() override;

private:
    void LoadPendingWorkgroups();
    void SavePendingWorkgroups();
    void ScanSpoolFolder();
    void CountSpoolFiles();
    // The steps for one spool file (name without extension); `next` is the
    // file after it in this cycle (empty: none).
    void ProcessSpoolFile(const std::string& name, const std::filesystem::path& next);
    // After a commit for waiting writers (ThreadControl::WritersWaiting and
    // SqliteLockWaiters): waits a little until they are through.
    void LetWritersIn();
    bool Reconnect();
    void TuneConnection();

    HeaderParserConfig config_;
    ParserContext ctx_;
    ImportBatch batch_;
    HeaderImporter importer_;
    HeaderPasses passes_;
    // The spool files this cycle found, and how many wait besides the batch's.
    std::vector<std::string> spoolFiles_;
    int spoolFilesFound_ = 0;
    bool endCycle_ = false;
    bool tuned_ = false;
};

}  // namespace cvp
