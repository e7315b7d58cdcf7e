#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nntp/OwnPosts.h"
#include "core/base/DateTime.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "core/db/Query.h"
#include "nntp/HeaderImport.h"
#include "settings/Settings.h"

namespace cvp {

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

struct HeaderParserConfig {
    std::filesystem::path HeaderPath;  // the spool folder
    std::filesystem::path DataFolder;  // WGInProcess.dat
    bool ParserDisabled = false;       // "-noparse"
};

// One entry of the combining list: a multi-part post that received parts,
// with the workgroup whose parts table holds them.
struct MultipartEntry {
    int WorkgroupID = 0;
    int TotalParts = 0;
    std::string HeaderRef;
};

// A header row and a parts row as the import writes them. `Post` is the
// index of the row's multi-part post among the posts begun in the file
// (NewPost), -1 for a single post or a post begun in an earlier file.
struct ImportHeaderRow {
    std::string MessageRef, ArticleIndex, ThreadSubject, Sender, Subject, Reference, TotalBytes;
    TDateTime MsgDate = 0;
    std::int32_t TotalLines = 0;
    std::int32_t TotalParts = 1;
    std::int32_t AvailParts = 1;
    int Complete = 1;
    int Post = -1;
};
struct ImportPartRow {
    std::string HeaderID, MessageID, MessageRef;
    std::int32_t ByteCount = 0, LineCount = 0, Part = 1;
    int Post = -1;
};
// A multi-part post whose header row the file itself creates: its totals are
// counted before the insert, so that it needs no combining afterwards, unless
// one of its rows was not stored (a key already there), when the combining
// pass counts it from the tables as for a post of an earlier file.
struct NewPost {
    int Header = -1;  // index of its header row
    int TotalParts = 0;
    int PartCount = 0;
    std::int64_t LineSum = 0, ByteSum = 0;
    bool Combine = false;
};

// A transaction of its own for a pass, unless the import batch holds one
// open (then the pass's rows go with the batch).
class PassTransaction {
public:
    explicit PassTransaction(Connection& conn) : conn_(conn), own_(!conn.InTransaction()) {
        if (own_)
            conn_.StartTransaction();
    }
    ~PassTransaction() {
        if (own_ && !done_)
            try {
                conn_.Rollback();
            } catch (...) {
            }
    }
    PassTransaction(const PassTransaction&) = delete;
    PassTransaction& operator=(const PassTransaction&) = delete;
    void Commit() {
        if (own_ && !done_)
            conn_.Commit();
        done_ = true;
    }
    void Rollback() {
        if (own_ && !done_)
            conn_.Rollback();
        done_ = true;
    }

private:
    Connection& conn_;
    bool own_;
    bool done_ = false;
};

// MariaDB: the combining pass's reads for a run of posts in two statements
// instead of two round trips a post (HeaderImportMaria.cpp). Keys compare
// as the server's case-blind collation compares them; a key outside
// printable ASCII is left to the reads of one post.
class CombineReads {
public:
    explicit CombineReads(Connection& conn) : conn_(conn) {}
    struct PartRow {
        std::string MessageRef;
        std::int64_t Part = 0, LineCount = 0, ByteCount = 0;
    };
    // Reads the posts from `from` on (a run of them) unless read already.
    void Load(std::map<std::string, MultipartEntry>::const_iterator from,
              std::map<std::string, MultipartEntry>::const_iterator end);
    // Whether the post's rows were read; then the header's state (false:
    // no header row) and its parts.
    bool Has(const MultipartEntry& entry) const;
    bool Header(const std::string& ref, bool& complete, bool& retrieved) const;
    const std::vector<PartRow>& Parts(int workgroupID, const std::string& ref) const;
    // The pass wrote the header's Complete.
    void SetComplete(const std::string& ref, bool complete);

private:
    Connection& conn_;
    std::size_t left_ = 0;
    std::unordered_map<std::string, std::pair<bool, bool>> headers_;
    std::unordered_map<std::string, std::vector<PartRow>> parts_;
    std::unordered_set<std::string> loaded_;
};

// The header parser thread: imports the header spool files into wgheaders
// and the workgroups' parts tables, combines multi-part posts, and runs the
// post-import passes, grouping and Auto-Queue. Its own connection only.
class THeaderParser : public Thread {
public:
    THeaderParser(Connection& conn, ThreadControl& control, HeaderParserConfig config, HeaderParserHooks hooks = {});
    ~THeaderParser() override;

    // --- fields (public for the passes' tests) ---
    int ProgressKind = ppkNone;
    std::atomic<bool> Enabled{true};
    std::atomic<bool> IncludePassesWhileDisabled{false};
    std::string ErrorSource, ErrorDescription, ErrorText;
    std::string ProgressText;
    std::string FileCounterText;
    std::string RepairTable;
    int WorkgroupID = 0;
    int NewsgroupID = 0;
    bool StopRequested = false;
    int TotalNumber = 0, FirstNumber = 0, FileSpan = 0;
    bool HeadersStored = false;
    TDateTime LastConnect = 0;
    // Sorted by the text "n:ref" without regard to case; one entry per text
    // and workgroup.
    std::map<std::string, MultipartEntry> MultipartList;
    std::string WorkgroupTitle;
    std::string GroupName, GroupAbbrev;
    std::vector<std::string> PendingWorkgroups;
    std::vector<std::string> SpoolFiles;
    int SpoolFilesFound = 0;
    int FilesExpected = 0, FilesDone = 0;
    bool LastQueryOK = true;
    std::string CrossPostGroups;
    int CrossPostTarget = 0;
    int CrossPostLimit = 0;
    // Distinct group names of one Xref that the cross-post lookup binds.
    static constexpr std::size_t kCrossPostLookupNames = 48;
    // The most parts a subject's counter may announce. A binary post of
    // 100,000 parts of the usual few hundred KiB is tens of GiB; no server
    // keeps more, and a larger "total" only makes every reader of the post
    // (parts lists, combining, missing parts) walk numbers that never come.
    static constexpr int kMaxTotalParts = 100000;
    // "Active" or "Idle" (the quit-when-idle wait reads it).
    SyncString Status{"Idle"};

    // Working data of the import.
    std::vector<SenderIdentity> SenderIdentities;
    std::unordered_map<std::string, std::string> IncompleteSubjects;
    bool MultipartSeen = false;
    std::string FirstFailedHeader, FirstFailedPart;
    int RecordNumber = 0, NextProgress = 0, StoredCount = 0;
    // Set by the combining pass: it updated a header already retrieved.
    bool CombinedRetrieved = false;

    // --- the thread ---
    void Execute() override;
    // One cycle of the loop; false when the loop ends. `wait` false never
    // waits (tests drive the cycles themselves).
    bool RunCycle(bool wait);
    void LoadPendingWorkgroups();
    void SavePendingWorkgroups();
    static void ParseSpoolFileName(std::string_view name, int& newsgroupID, int& total, int& first);
    // The first letter of the group name and of each part after a dot
    // ("alt.binaries.test" gives "a.b.t"), the prefix of the progress texts.
    static std::string ShortGroupName(std::string_view groupName);
    void ScanSpoolFolder();
    void CountSpoolFiles();
    // The steps for one spool file (name without extension).
    void ProcessSpoolFile(const std::string& name);

    // --- import (one spool file) ---
    // Loads IncompleteSubjects for WorkgroupID; false after a failed read
    // (reported).
    bool LoadIncompleteSubjects();
    // Reads and stores the records of `path`. Result: the number of records
    // read; `complete` tells whether the file was read to its end and stored.
    int ImportSpoolFile(const std::filesystem::path& path, bool& complete);
    static std::string DecodeEntities(std::string_view text);
    // A subject or sender made ready for its row: encoded words decoded,
    // tabs removed, entities and line breaks decoded. Other importers of
    // headers (mbox) store theirs the same way.
    static void CleanHeaderText(std::string& text);
    static bool IsExecutablePost(std::string_view subjectLower, std::string_view senderLower);

    // --- passes ---
    void CombineMultipart();
    void MarkRetrievedPartials();
    void DeleteHeadersWithoutParts(bool wholeWorkgroup);
    void MarkNewDataInNavigator();
    void RunWorkgroupPasses();
    int CrossPostWorkgroup(std::string_view xref);
    // The grouping pass. With `deleteHeadersWithoutParts` the embedded
    // database's scan also deletes the workgroup's headers without parts:
    // true when that was done (or reported).
    bool GroupArticles(bool deleteHeadersWithoutParts = false);
    void AutoQueueWorkgroup(int workgroupID);
    void LogParserEvent(const std::string& event, const std::string& detail);

    // Commits the import batch: the rows of the spool files read since the
    // last commit, which are deleted afterwards. False when the commit failed
    // (reported; the files stay).
    bool CommitImportBatch();
    // True (and the batch forgotten, its files kept) when the batch's
    // transaction ended without a commit.
    bool BatchLost();
    // After a commit for waiting writers (ThreadControl::WritersWaiting and
    // SqliteLockWaiters): waits a little until they are through.
    void LetWritersIn();

    // Reports ErrorSource / ErrorDescription / ErrorText.
    void ReportError();
    // Asks the maintenance thread to repair RepairTable.
    void RequestRepair();
    // The table error report: report, repair request, PauseAllThreads.
    void TableFailure(const std::string& source, const std::string& description, const std::string& text,
                      const std::string& table);
    void UpdateStatusPanel();
    void Progress(const std::string& text);
    void SetImporting();
    void ClearImporting();
    void WaitForListAndPurge();

    Connection& Conn() { return conn_; }
    ThreadControl& Control() { return control_; }
    std::shared_ptr<const Settings> CurrentSettings() const;

protected:
    void OnTerminateRequested() override;

private:
    struct InsertPlan;
    bool StoreRows(std::vector<ImportHeaderRow>& headers, const std::vector<ImportPartRow>& parts,
                   std::vector<NewPost>& posts, const std::string& fileName);
    // The inserts; each marks the posts of a statement that stored fewer rows
    // than it was given (NewPost::Combine).
    void InsertHeaders(Connection& conn, const std::vector<const ImportHeaderRow*>& rows, std::vector<NewPost>& posts);
    void InsertParts(Connection& conn, const std::string& table, const std::vector<const ImportPartRow*>& rows,
                     std::vector<NewPost>& posts);
    // Gives the headers of the posts counted whole in this file their final
    // totals; the headers in key order, ready to insert.
    static std::vector<const ImportHeaderRow*> FinalHeaders(std::vector<ImportHeaderRow>& headers,
                                                            const std::vector<NewPost>& posts);
    // MariaDB: stores a file's rows over several sessions at once (see
    // HeaderImportMaria.cpp). False when it did not (too few rows, no
    // sessions, a lock conflict between them): the caller stores them alone.
    // `failed` tells that it did and failed (reported).
    bool StoreRowsParallel(std::vector<ImportHeaderRow>& headers, const std::vector<const ImportPartRow*>& parts,
                           std::vector<NewPost>& posts, const std::string& fileName, const std::string& table,
                           bool& failed);
    bool TrackOwnPost(const std::string& messageID, const std::string& fileName);
    // Starts the parse of the spool file after `current` in SpoolFiles.
    void PrefetchAfter(const std::filesystem::path& current, std::size_t subjectMax);
    void AddMultipart(int workgroupID, int totalParts, const std::string& ref);
    bool Reconnect();
    bool Stopping() const;
    void TuneConnection();

    Connection& conn_;
    ThreadControl& control_;
    HeaderParserConfig config_;
    HeaderParserHooks hooks_;
    std::unique_ptr<Query> read_, write_;
    std::string lastStatusText_;
    int lastStatusKind_ = -1;
    bool endCycle_ = false;
    bool tuned_ = false;
    // The import batch: one transaction over consecutive spool files, up to
    // a row count or an age, so that the random-key index pages each file
    // touches are written once per batch instead of once per file.
    std::vector<std::filesystem::path> batchFiles_;
    bool crossPostFailureReported_ = false;
    std::size_t batchRows_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
    // MariaDB: the sessions of StoreRowsParallel, opened on first use.
    std::vector<std::unique_ptr<Connection>> insertConns_;
    bool insertConnsFailed_ = false;
    // The next spool file, parsed while the current one is stored.
    SpoolPrefetch prefetch_;
};

}  // namespace cvp
