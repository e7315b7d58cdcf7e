#include "nntp/HeaderParser.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/db/SqliteConnection.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

bool IsSpoolFile(const fs::directory_entry& e) {
    std::error_code ec;
    if (!e.is_regular_file(ec))
        return false;
    return SameTextAscii(e.path().extension().string(), ".hdr");
}

int NumberOrZero(std::string_view text) {
    std::int64_t v = 0;
    if (!TryTextToInt64(TrimView(text), v) || v < INT32_MIN || v > INT32_MAX)
        return 0;
    return static_cast<int>(v);
}

// How long the import, having committed for waiting writers, waits for
// them to be done before it takes the write lock again: their retries on a
// busy database sleep up to 100 ms each.
constexpr auto kWritersTurn = std::chrono::seconds(1);

// Writers on the embedded database that want the import's write lock: those
// that announced themselves (the scheduler, also between its statements) and
// every connection's statement that waits for the lock right now. The import's
// own connection does not count its waits.
bool WritersWantTheLock(const ThreadControl& control) {
    return control.WritersWaiting.load() > 0 || SqliteLockWaiters() > 0;
}

}  // namespace

THeaderParser::THeaderParser(Connection& conn, ThreadControl& control, HeaderParserConfig config,
                             HeaderParserHooks hooks)
    : Thread("THeaderParser"),
      config_(std::move(config)),
      ctx_(conn, control, std::move(hooks), StopToken()),
      batch_(ctx_),
      importer_(ctx_, batch_),
      passes_(ctx_) {
    ctx_.SetBatch(&batch_);
    LastConnect = Now();
}

THeaderParser::~THeaderParser() = default;

void THeaderParser::OnTerminateRequested() { ctx_.Control().HeaderParserEvent.Set(); }

// ---------------------------------------------------------------------------
// Spool folder and names.

void THeaderParser::ParseSpoolFileName(std::string_view name, int& newsgroupID, int& total, int& first) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t dash = name.find('-', start);
        fields.push_back(name.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    newsgroupID = fields[0].size() > 2 ? NumberOrZero(fields[0].substr(2)) : 0;
    first = total = 0;
    if (fields.size() == 3) {
        first = NumberOrZero(fields[1]);
        total = NumberOrZero(fields[2]);
    } else if (fields.size() == 4) {
        first = NumberOrZero(fields[2]);
        total = NumberOrZero(fields[3]);
    }
}

void THeaderParser::ScanSpoolFolder() {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(config_.HeaderPath, ec), end; !ec && it != end; it.increment(ec))
        if (IsSpoolFile(*it)) {
            std::string name = it->path().filename().string();
            names.push_back(name.substr(0, name.find('.')));
        }
    std::sort(names.begin(), names.end());
    spoolFiles_.insert(spoolFiles_.end(), names.begin(), names.end());
}

void THeaderParser::CountSpoolFiles() {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(config_.HeaderPath, ec), end; !ec && it != end; it.increment(ec))
        if (IsSpoolFile(*it))
            ++n;
    // Files read into the open batch wait there only for their deletion.
    spoolFilesFound_ = n - static_cast<int>(batch_.FileCount());
}

void THeaderParser::LoadPendingWorkgroups() {
    const fs::path file = config_.DataFolder / "WGInProcess.dat";
    std::error_code ec;
    if (config_.DataFolder.empty() || !fs::exists(file, ec))
        return;
    std::ifstream in(file);
    std::string line;
    int lines = 0;
    while (lines++ < 100000 && std::getline(in, line)) {
        std::string_view v = TrimView(line);
        std::string_view digits = v;
        if (!digits.empty() && digits.front() == '-')
            digits.remove_prefix(1);
        std::int64_t id = 0;
        if (!IsDigitText(digits) || !TryTextToInt64(v, id))
            continue;
        const std::string text = std::to_string(id);
        std::vector<std::string>& pending = passes_.Pending;
        if (std::find(pending.begin(), pending.end(), text) == pending.end())
            pending.push_back(text);
    }
    in.close();
    fs::remove(file, ec);
}

void THeaderParser::SavePendingWorkgroups() {
    if (passes_.Pending.empty() || config_.DataFolder.empty())
        return;
    std::string text;
    for (const auto& id : passes_.Pending)
        text += id + "\r\n";
    WriteWholeFile(config_.DataFolder / "WGInProcess.dat", text, nullptr, {.replaceReadOnly = true});
}

// ---------------------------------------------------------------------------
// The loop.

bool THeaderParser::Reconnect() {
    Connection& conn = ctx_.Conn();
    try {
        conn.Disconnect();
        conn.Connect();
        LastConnect = Now();
        return true;
    } catch (const std::exception& e) {
        ctx_.ReportError(conn.EngineKind() == Engine::MSSQL ? "Connecting to MS-SQL server"
                                                            : "Connecting to MySQL server",
                         "Unable to establish a connection...", e.what());
        return false;
    }
}

void THeaderParser::Execute() {
    Status.Set("Active");
    LowerCurrentPriority();
    SetStepTrace("Startup");
    ctx_.StopRequested = config_.ParserDisabled;
    Enabled = true;
    LastConnect = Now();
    FilesExpected = FilesDone = 0;
    importer_.StartRun();
    LoadPendingWorkgroups();
    while (RunCycle(true)) {
    }
    batch_.Commit();
    SavePendingWorkgroups();
    ctx_.Control().HeaderParserRunning = false;
}

void THeaderParser::TuneConnection() {
    Connection& conn = ctx_.Conn();
    if (tuned_ || conn.EngineKind() != Engine::ADS)
        return;
    try {
        conn.Connect();
        tuned_ = true;
        // The import touches the pages of seven header and four parts
        // indexes at random Message-IDs: keep them in memory (256 MiB). A
        // multi-row insert keeps a statement journal: in memory, not in a
        // temporary file.
        conn.ExecRaw("PRAGMA cache_size=-262144");
        conn.ExecRaw("PRAGMA temp_store=MEMORY");
        // The system's library zeroes every byte a b-tree page frees (a build
        // default), which the page splits of random-key inserts do all the
        // time: the import's own rows need no such wiping.
        conn.ExecRaw("PRAGMA secure_delete=OFF");
        // A connection that hands its checkpoints to the file's checkpoint
        // thread keeps that hook (the pragma would replace it): the import
        // then never copies the log into the file inside its own commit.
        // Otherwise a checkpoint copies each page once however often it
        // changed since the last one: let the log hold many commits (1 GiB;
        // a large import rewrites the same index pages over and over), and
        // cut the file back once a checkpoint has emptied it.
        auto* sqlite = dynamic_cast<SqliteConnection*>(&conn);
        if (!sqlite || !sqlite->Options().backgroundCheckpoint) {
            conn.ExecRaw("PRAGMA wal_autocheckpoint=262144");
            conn.ExecRaw("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimit));
        }
    } catch (const std::exception&) {
        // Only speed depends on it.
    }
}

bool THeaderParser::RunCycle(bool wait) {
    ThreadControl& control = ctx_.Control();
    SetStepTrace("Top");
    TuneConnection();
    control.HeaderParserEvent.Reset();
    control.HeaderParserRunning = true;
    control.HeaderParserStatus.Set(kStatusRunning);
    ctx_.ClearImporting();
    importer_.StartCycle();
    control.ParserBusy = false;
    ctx_.ClearProgress();
    control.DeleteEvent.Set();

    if (ctx_.Stopping()) {
        Status.Set("Idle");
        control.HeaderParserStatus.Set(kStatusStopped);
        return false;
    }
    if (control.PauseAllThreads) {
        Status.Set("Idle");
        control.HeaderParserStatus.Set(kStatusPaused);
        if (wait)
            WaitOn(control.HeaderParserEvent, -1);
        return true;
    }
    const Engine engine = ctx_.Conn().EngineKind();
    // A session lost with its server is opened again at once.
    if ((engine == Engine::MySQL && Now() > LastConnect + 3.0 / 24) ||
        (engine == Engine::MSSQL && Now() > LastConnect + 1.0 / 24) ||
        (engine != Engine::ADS && !ctx_.Conn().Connected())) {
        // A failed reconnection waits before the next try.
        if (!Reconnect() && wait)
            WaitOn(control.HeaderParserEvent, ctx_.Hooks().ReconnectWaitMs);
        return true;
    }
    if (Enabled || IncludePassesWhileDisabled) {
        if (ctx_.StopRequested) {
            Status.Set("Idle");
            control.HeaderParserStatus.Set(kStatusStopped);
            return false;
        }
        spoolFiles_.clear();
        if (Enabled)
            ScanSpoolFolder();
        if (!spoolFiles_.empty()) {
            Status.Set("Active");
            for (std::size_t i = 0; i < spoolFiles_.size(); ++i) {
                const std::string& name = spoolFiles_[i];
                if (ctx_.Stopping()) {
                    batch_.Commit();
                    control.HeaderParserStatus.Set(kStatusStopped);
                    return true;
                }
                if (control.PauseAllThreads) {
                    batch_.Commit();
                    control.HeaderParserStatus.Set(kStatusPaused);
                    if (wait)
                        WaitOn(control.HeaderParserEvent, -1);
                    continue;
                }
                if (!Enabled)
                    break;
                CountSpoolFiles();
                if (FilesExpected - FilesDone < spoolFilesFound_)
                    FilesExpected = FilesDone + spoolFilesFound_;
                ++FilesDone;
                ctx_.FileCounterText = "(" + std::to_string(FilesDone) + "/" + std::to_string(FilesExpected) + ") ";
                SetStepTrace("File " + name);
                const fs::path next =
                    i + 1 < spoolFiles_.size() ? config_.HeaderPath / (spoolFiles_[i + 1] + ".hdr") : fs::path();
                ProcessSpoolFile(name, next);
                if (endCycle_) {
                    endCycle_ = false;
                    break;
                }
            }
            batch_.Commit();
            return true;
        }
        FilesDone = FilesExpected = 0;
        SetStepTrace("Workgroup passes");
        passes_.RunWorkgroupPasses();
        Status.Set("Idle");
        control.HeaderParserStatus.Set(kStatusPaused);
        if (wait)
            WaitOn(control.HeaderParserEvent, ctx_.Hooks().IdleWaitMs);
        control.HeaderParserStatus.Set(kStatusRunning);
        if (!Enabled)
            IncludePassesWhileDisabled = false;
        return true;
    }
    Status.Set("Idle");
    control.HeaderParserStatus.Set(kStatusDisabled);
    if (wait)
        WaitOn(control.HeaderParserEvent, -1);
    return true;
}

void THeaderParser::ProcessSpoolFile(const std::string& name, const fs::path& next) {
    int newsgroupID = 0, total = 0, first = 0;
    ParseSpoolFileName(name, newsgroupID, total, first);
    const fs::path path = config_.HeaderPath / (name + ".hdr");
    std::error_code ec;
    if (!fs::exists(path, ec))
        return;
    bool complete = false;
    switch (importer_.ReadFile(path, newsgroupID, first, total, next, complete)) {
        case HeaderImporter::FileRead::Read: break;
        case HeaderImporter::FileRead::Failed: return;
        case HeaderImporter::FileRead::EndCycle: endCycle_ = true; return;
    }

    ThreadControl& control = ctx_.Control();
    if (control.TerminateThreads || control.PauseAllThreads || !complete)
        return;
    const bool inBatch = ctx_.Conn().InTransaction();
    const std::uint64_t commits = batch_.Commits();
    importer_.FileDone();

    const SpoolFileInfo& file = importer_.File();
    if (importer_.HeadersStored() && file.WorkgroupID != 0)
        passes_.RunFilePasses(file.WorkgroupID, file.NewsgroupID, file.GroupAbbrev, importer_.Multiparts(),
                              importer_.MultipartSeen());
    // The file goes with its passes: a pass that waits for the list commits
    // the batch, and the file then stays to be read again should the
    // program end before the pass is stored. A batch that ended without
    // its commit meanwhile keeps the file too.
    if (ctx_.Conn().InTransaction())
        batch_.AddFile(path);
    else if (inBatch ? batch_.Commits() > commits : !batch_.Lost())
        fs::remove(path, ec);
    ctx_.ProgressKind = ppkSubscription;
    ctx_.Progress(ctx_.FileCounterText + file.GroupAbbrev + ": Updating subscription");
    if (ctx_.Hooks().RefreshSubscription)
        ctx_.Hooks().RefreshSubscription(file.WorkgroupID, file.NewsgroupID);
    const bool writersWaiting = WritersWantTheLock(control);
    if (writersWaiting || batch_.Due())
        batch_.Commit();
    if (writersWaiting)
        LetWritersIn();
}

void THeaderParser::LetWritersIn() {
    const auto until = std::chrono::steady_clock::now() + kWritersTurn;
    while (WritersWantTheLock(ctx_.Control()) && !ctx_.Stopping() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace cvp
