#include "nntp/HeaderParser.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/base/Ascii.h"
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

// An import batch is committed once it holds this many rows or is this old.
// Random Message-IDs dirty nearly every leaf of the key indexes between two
// commits, and each commit writes every dirty page to the journal: fewer,
// larger commits write far less (the rows show up in the lists a few seconds
// later during a long import).
constexpr std::size_t kBatchRows = 500000;
constexpr auto kBatchAge = std::chrono::seconds(8);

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
      conn_(conn),
      control_(control),
      config_(std::move(config)),
      hooks_(std::move(hooks)),
      read_(std::make_unique<Query>(conn, "QryParserRead")),
      write_(std::make_unique<Query>(conn, "QryParserWrite")) {
    LastConnect = Now();
}

THeaderParser::~THeaderParser() = default;

std::shared_ptr<const Settings> THeaderParser::CurrentSettings() const {
    return hooks_.CurrentSettings ? hooks_.CurrentSettings() : cvp::CurrentSettings();
}

void THeaderParser::OnTerminateRequested() { control_.HeaderParserEvent.Set(); }

bool THeaderParser::Stopping() const {
    return Terminated() || control_.TerminateThreads || control_.ShuttingDown;
}

// ---------------------------------------------------------------------------
// Reports and status.

void THeaderParser::ReportError() {
    if (hooks_.LogError)
        hooks_.LogError("Parser", ErrorSource, ErrorDescription, ErrorText);
}

void THeaderParser::RequestRepair() { cvp::RequestRepair(control_, RepairTable); }

void THeaderParser::TableFailure(const std::string& source, const std::string& description, const std::string& text,
                                 const std::string& table) {
    ErrorSource = source;
    ErrorDescription = description;
    ErrorText = text;
    ReportError();
    RepairTable = table;
    RequestRepair();  // also pauses the threads until the repair has run
}

void THeaderParser::UpdateStatusPanel() {
    const std::string text = ProgressKind > 0 ? ProgressText : std::string();
    if (ProgressKind == lastStatusKind_ && text == lastStatusText_)
        return;
    lastStatusKind_ = ProgressKind;
    lastStatusText_ = text;
    if (hooks_.UpdateStatusPanel)
        hooks_.UpdateStatusPanel(ProgressKind, text);
}

void THeaderParser::Progress(const std::string& text) {
    ProgressText = text;
    UpdateStatusPanel();
}

void THeaderParser::SetImporting() { control_.ParserImporting = true; }
void THeaderParser::ClearImporting() { control_.ParserImporting = false; }

void THeaderParser::WaitForListAndPurge() {
    const auto pause = std::chrono::milliseconds(hooks_.PollMs);
    while (control_.MessageListSorting && !Stopping())
        std::this_thread::sleep_for(pause);
    while (control_.PurgeInProgress && !Stopping())
        std::this_thread::sleep_for(pause);
}

void THeaderParser::LogParserEvent(const std::string& event, const std::string& detail) {
    if (hooks_.LogEvent)
        hooks_.LogEvent(event, detail);
}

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

std::string THeaderParser::ShortGroupName(std::string_view groupName) {
    std::string out;
    if (groupName.empty())
        return out;
    out += groupName[0];
    for (std::size_t i = 1; i < groupName.size(); ++i)
        if (groupName[i] == '.') {
            out += '.';
            if (i + 1 < groupName.size())
                out += groupName[i + 1];
        }
    return out;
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
    SpoolFiles.insert(SpoolFiles.end(), names.begin(), names.end());
}

void THeaderParser::CountSpoolFiles() {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(config_.HeaderPath, ec), end; !ec && it != end; it.increment(ec))
        if (IsSpoolFile(*it))
            ++n;
    // Files read into the open batch wait there only for their deletion.
    SpoolFilesFound = n - static_cast<int>(batchFiles_.size());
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
        if (std::find(PendingWorkgroups.begin(), PendingWorkgroups.end(), text) == PendingWorkgroups.end())
            PendingWorkgroups.push_back(text);
    }
    in.close();
    fs::remove(file, ec);
}

void THeaderParser::SavePendingWorkgroups() {
    if (PendingWorkgroups.empty() || config_.DataFolder.empty())
        return;
    const fs::path file = config_.DataFolder / "WGInProcess.dat";
    const fs::path temp = config_.DataFolder / "WGInProcess.dat.tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& id : PendingWorkgroups)
            out << id << "\r\n";
        if (!out.good())
            return;
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
}

// ---------------------------------------------------------------------------
// The loop.

bool THeaderParser::Reconnect() {
    try {
        conn_.Disconnect();
        conn_.Connect();
        LastConnect = Now();
        return true;
    } catch (const std::exception& e) {
        ErrorText = e.what();
        ErrorSource = conn_.EngineKind() == Engine::MSSQL ? "Connecting to MS-SQL server" : "Connecting to MySQL server";
        ErrorDescription = "Unable to establish a connection...";
        ReportError();
        return false;
    }
}

void THeaderParser::Execute() {
    Status.Set("Active");
    LowerCurrentPriority();
    SetStepTrace("Startup");
    StopRequested = config_.ParserDisabled;
    Enabled = true;
    LastConnect = Now();
    FilesExpected = FilesDone = 0;
    CrossPostTarget = 0;
    CrossPostGroups.clear();
    LoadPendingWorkgroups();
    while (RunCycle(true)) {
    }
    CommitImportBatch();
    SavePendingWorkgroups();
    control_.HeaderParserRunning = false;
}

void THeaderParser::TuneConnection() {
    if (tuned_ || conn_.EngineKind() != Engine::ADS)
        return;
    try {
        conn_.Connect();
        tuned_ = true;
        // The import touches the pages of seven header and four parts
        // indexes at random Message-IDs: keep them in memory (256 MiB). A
        // multi-row insert keeps a statement journal: in memory, not in a
        // temporary file.
        conn_.ExecRaw("PRAGMA cache_size=-262144");
        conn_.ExecRaw("PRAGMA temp_store=MEMORY");
        // The system's library zeroes every byte a b-tree page frees (a build
        // default), which the page splits of random-key inserts do all the
        // time: the import's own rows need no such wiping.
        conn_.ExecRaw("PRAGMA secure_delete=OFF");
        // A connection that hands its checkpoints to the file's checkpoint
        // thread keeps that hook (the pragma would replace it): the import
        // then never copies the log into the file inside its own commit.
        // Otherwise a checkpoint copies each page once however often it
        // changed since the last one: let the log hold many commits (1 GiB;
        // a large import rewrites the same index pages over and over), and
        // cut the file back once a checkpoint has emptied it.
        auto* sqlite = dynamic_cast<SqliteConnection*>(&conn_);
        if (!sqlite || !sqlite->Options().backgroundCheckpoint) {
            conn_.ExecRaw("PRAGMA wal_autocheckpoint=262144");
            conn_.ExecRaw("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimit));
        }
    } catch (const std::exception&) {
        // Only speed depends on it.
    }
}

bool THeaderParser::RunCycle(bool wait) {
    SetStepTrace("Top");
    TuneConnection();
    ErrorSource = "Top";
    ErrorDescription = "Unknown Error";
    ErrorText.clear();
    control_.HeaderParserEvent.Reset();
    control_.HeaderParserRunning = true;
    control_.HeaderParserStatus.Set(kStatusRunning);
    ClearImporting();
    SenderIdentities.clear();
    IncompleteSubjects.clear();
    MultipartSeen = false;
    control_.ParserBusy = false;
    ProgressKind = ppkNone;
    ProgressText.clear();
    UpdateStatusPanel();
    control_.DeleteEvent.Set();
    HeadersStored = false;
    FirstFailedHeader.clear();
    FirstFailedPart.clear();
    MultipartList.clear();
    RecordNumber = 0;

    if (Stopping()) {
        Status.Set("Idle");
        control_.HeaderParserStatus.Set(kStatusStopped);
        return false;
    }
    if (control_.PauseAllThreads) {
        Status.Set("Idle");
        control_.HeaderParserStatus.Set(kStatusPaused);
        if (wait)
            WaitOn(control_.HeaderParserEvent, -1);
        return true;
    }
    const Engine engine = conn_.EngineKind();
    if ((engine == Engine::MySQL && Now() > LastConnect + 3.0 / 24) ||
        (engine == Engine::MSSQL && Now() > LastConnect + 1.0 / 24)) {
        // A failed reconnection waits before the next try.
        if (!Reconnect() && wait)
            WaitOn(control_.HeaderParserEvent, hooks_.ReconnectWaitMs);
        return true;
    }
    if (Enabled || IncludePassesWhileDisabled) {
        if (StopRequested) {
            Status.Set("Idle");
            control_.HeaderParserStatus.Set(kStatusStopped);
            return false;
        }
        SpoolFiles.clear();
        if (Enabled)
            ScanSpoolFolder();
        if (!SpoolFiles.empty()) {
            Status.Set("Active");
            for (const std::string& name : SpoolFiles) {
                if (Stopping()) {
                    CommitImportBatch();
                    control_.HeaderParserStatus.Set(kStatusStopped);
                    return true;
                }
                if (control_.PauseAllThreads) {
                    CommitImportBatch();
                    control_.HeaderParserStatus.Set(kStatusPaused);
                    if (wait)
                        WaitOn(control_.HeaderParserEvent, -1);
                    continue;
                }
                if (!Enabled)
                    break;
                CountSpoolFiles();
                if (FilesExpected - FilesDone < SpoolFilesFound)
                    FilesExpected = FilesDone + SpoolFilesFound;
                ++FilesDone;
                FileCounterText = "(" + std::to_string(FilesDone) + "/" + std::to_string(FilesExpected) + ") ";
                SetStepTrace("File " + name);
                ProcessSpoolFile(name);
                if (endCycle_) {
                    endCycle_ = false;
                    break;
                }
            }
            CommitImportBatch();
            return true;
        }
        FilesDone = FilesExpected = 0;
        SetStepTrace("Workgroup passes");
        RunWorkgroupPasses();
        Status.Set("Idle");
        control_.HeaderParserStatus.Set(kStatusPaused);
        if (wait)
            WaitOn(control_.HeaderParserEvent, hooks_.IdleWaitMs);
        control_.HeaderParserStatus.Set(kStatusRunning);
        if (!Enabled)
            IncludePassesWhileDisabled = false;
        return true;
    }
    Status.Set("Idle");
    control_.HeaderParserStatus.Set(kStatusDisabled);
    if (wait)
        WaitOn(control_.HeaderParserEvent, -1);
    return true;
}

void THeaderParser::ProcessSpoolFile(const std::string& name) {
    crossPostFailureReported_ = false;
    FirstFailedHeader.clear();
    FirstFailedPart.clear();
    ParseSpoolFileName(name, NewsgroupID, TotalNumber, FirstNumber);
    FileSpan = TotalNumber - FirstNumber;
    const fs::path path = config_.HeaderPath / (name + ".hdr");
    std::error_code ec;
    if (!fs::exists(path, ec))
        return;

    control_.ParserBusy = true;
    ProgressKind = ppkImporting;
    Progress(FileCounterText + "Loading profiles");
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select Identity,NetAddress from profiles");
        for (read_->Open(); !read_->Eof(); read_->Next())
            SenderIdentities.push_back(MakeSenderIdentity(read_->Fields(0).AsString(), read_->Fields(1).AsString()));
        read_->Close();
    } catch (const std::exception& e) {
        read_->Close();
        TableFailure("Storing headers", "Unable to read PROFILES - possible corruption detected", e.what(), "PROFILES");
        endCycle_ = true;
        return;
    }

    auto lookup = [&](const char* table, std::initializer_list<const char*> lines, const char* param, int value,
                      auto&& take) {
        try {
            read_->SQL.Clear();
            for (const char* l : lines)
                read_->SQL.Add(l);
            read_->ParamByName(param).SetInt(value);
            read_->Open();
            if (!read_->Eof())
                take(*read_);
            read_->Close();
            return true;
        } catch (const std::exception& e) {
            read_->Close();
            TableFailure("Storing headers", std::string("Unable to read ") + table + " - possible corruption detected",
                         e.what(), table);
            return false;
        }
    };

    Progress(FileCounterText + "Newsgroup lookup...");
    GroupName.clear();
    if (!lookup("NEWSGROUPS", {"select GroupName from newsgroups ", "where NewsgroupID=:NewsgroupID"}, "NewsgroupID",
                NewsgroupID, [&](Query& q) { GroupName = q.Fields(0).AsString(); }))
        return;
    GroupAbbrev = ShortGroupName(GroupName);

    Progress(FileCounterText + "Workgroup lookup...");
    WorkgroupID = 0;
    if (!lookup("WORKGRPDTL", {"select WorkgroupID from workgrpdtl ", "where NewsgroupID=:NewsgroupID"},
                "NewsgroupID", NewsgroupID, [&](Query& q) { WorkgroupID = static_cast<int>(q.Fields(0).AsInteger()); }))
        return;

    int records = 0;
    bool complete = true;
    if (WorkgroupID != 0) {
        Progress(FileCounterText + GroupAbbrev + ": Read cross-post filter settings...");
        CrossPostLimit = 0;
        if (!lookup("WORKGROUPS", {"select CrossPostLimit from workgroups ", "where WorkgroupID=:WorkgroupID"},
                    "WorkgroupID", WorkgroupID,
                    [&](Query& q) { CrossPostLimit = static_cast<int>(q.Fields(0).AsInteger()); }))
            return;
        Progress(FileCounterText + GroupAbbrev + ": Loading incomplete headers");
        WaitForListAndPurge();
        if (!LoadIncompleteSubjects())
            return;
        Progress(FileCounterText + GroupAbbrev + ": Opening header file");
        records = ImportSpoolFile(path, complete);
        if (records < 0) {
            control_.ParserBusy = false;
            return;
        }
    }
    LogParserEvent("Header Storage", "Processed " + std::to_string(records) + " new headers for " + GroupName);

    if (control_.TerminateThreads || control_.PauseAllThreads || !complete)
        return;
    if (conn_.InTransaction())
        batchFiles_.push_back(path);
    else if (!BatchLost())
        fs::remove(path, ec);
    IncompleteSubjects.clear();

    if (HeadersStored && WorkgroupID != 0) {
        SetImporting();
        if (MultipartSeen) {
            ProgressKind = ppkCombining;
            Progress(FileCounterText + GroupAbbrev + ": Multi-part combining");
            try {
                CombineMultipart();
            } catch (const std::exception& e) {
                ErrorSource = "Storing headers";
                ErrorDescription = "Unable to perform multi-part pass...";
                ErrorText = e.what();
                ReportError();
            }
            ProgressKind = ppkImporting;
            Progress(FileCounterText + GroupAbbrev + ": Updating partials with new segments");
            try {
                MarkRetrievedPartials();
            } catch (const std::exception& e) {
                ErrorSource = "Storing headers";
                ErrorDescription = "Unable to update incomplete messages...";
                ErrorText = e.what();
                ReportError();
            }
        }
        MultipartList.clear();
        ProgressKind = ppkImporting;
        Progress(FileCounterText + GroupAbbrev + ": Finalizing...");
        DeleteHeadersWithoutParts(false);
        const std::string id = std::to_string(WorkgroupID);
        if (std::find(PendingWorkgroups.begin(), PendingWorkgroups.end(), id) == PendingWorkgroups.end())
            PendingWorkgroups.push_back(id);
        ClearImporting();
        if (CurrentSettings()->NewSessionData)
            MarkNewDataInNavigator();
    }
    ProgressKind = ppkSubscription;
    Progress(FileCounterText + GroupAbbrev + ": Updating subscription");
    if (hooks_.RefreshSubscription)
        hooks_.RefreshSubscription(WorkgroupID, NewsgroupID);
    const bool writersWaiting = WritersWantTheLock(control_);
    if (writersWaiting || batchRows_ >= kBatchRows || std::chrono::steady_clock::now() - batchStart_ >= kBatchAge)
        CommitImportBatch();
    if (writersWaiting)
        LetWritersIn();
}

void THeaderParser::LetWritersIn() {
    const auto until = std::chrono::steady_clock::now() + kWritersTurn;
    while (WritersWantTheLock(control_) && !Stopping() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool THeaderParser::BatchLost() {
    // Rows or files of the batch and no transaction: it ended without our
    // commit (the engine rolled it back, or the session was lost). Its files
    // stay for the next cycle; reading them again adds only what is missing.
    if (conn_.InTransaction() || (batchRows_ == 0 && batchFiles_.empty()))
        return false;
    batchFiles_.clear();
    batchRows_ = 0;
    return true;
}

bool THeaderParser::CommitImportBatch() {
    if (BatchLost())
        return false;
    std::vector<fs::path> files;
    files.swap(batchFiles_);
    batchRows_ = 0;
    if (!conn_.InTransaction())
        return true;
    try {
        conn_.Commit();
    } catch (const std::exception& e) {
        try {
            conn_.Rollback();
        } catch (...) {
        }
        TableFailure("Storing headers", "Unable to insert into WGHEADERS - possible corruption detected", e.what(),
                     "WGHEADERS");
        return false;
    }
    std::error_code ec;
    for (const auto& f : files)
        fs::remove(f, ec);
    return true;
}

}  // namespace cvp
