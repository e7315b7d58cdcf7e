#pragma once
// The import of header spool files: a file read and parsed (SpoolLineReader,
// ParseSpoolRecords, SpoolPrefetch), then its records made rows of wgheaders
// and the workgroup's parts table (HeaderImporter).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Query.h"
#include "core/db/SessionState.h"
#include "nntp/OwnPosts.h"
#include "nntp/ParserContext.h"

namespace cvp {

// Reads a header spool file line by line through a 1 MiB buffer; a line ends
// at LF (a CR before it is dropped). A line longer than 1 MiB keeps only its
// first MiB (the line handed out may be that long, the rest is skipped), so
// memory stays bounded whatever the file holds.
class SpoolLineReader {
public:
    explicit SpoolLineReader(const std::filesystem::path& path);
    ~SpoolLineReader();
    SpoolLineReader(const SpoolLineReader&) = delete;
    SpoolLineReader& operator=(const SpoolLineReader&) = delete;

    bool Ok() const { return file_ != nullptr; }
    // The next line (valid until the next call); false at the end.
    bool Next(std::string_view& line);

private:
    std::FILE* file_;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool skipping_ = false;
};

// One record of a spool file after the drop rules that need no database
// (the tracking of own posts and the cross-post filter come later, in
// HeaderImporter). A dropped record keeps only its place.
struct SpoolRecord {
    bool Keep = false;
    bool HasDate = false;  // without a "Date:" line the record takes the time it is stored
    TDateTime MsgDate = 0;
    std::int32_t Size = 0, Lines = 0;
    int TotalParts = 1, PartNumber = 1;
    // MessageID trimmed; subjects decoded, parsed and cut; Reference cut.
    std::string ArticleIndex = "0", Sender, MessageID, Reference, XRef, BaseSubject, NormSubject;
    // A part of a multi-part post whose NormSubject was cut: the SHA-256 of
    // the whole NormSubject (HeaderImporter::SubjectHash); empty otherwise.
    std::string SubjectHash;
};

struct ParsedSpool {
    bool Opened = false;
    std::vector<SpoolRecord> Records;
};

// Reads and parses a whole spool file; `subjectMax` is the byte width of the
// Subject column.
ParsedSpool ParseSpoolRecords(const std::filesystem::path& path, std::size_t subjectMax);

// Parses the next spool file on a thread of its own while the parser stores
// the current one. A parse is handed out only for the same file, unchanged
// since (device, inode, size and time of change); otherwise the file is
// parsed again in the caller's thread.
class SpoolPrefetch {
public:
    SpoolPrefetch() = default;
    ~SpoolPrefetch();
    SpoolPrefetch(const SpoolPrefetch&) = delete;
    SpoolPrefetch& operator=(const SpoolPrefetch&) = delete;

    // Starts parsing `path`, dropping a parse not taken.
    void Start(const std::filesystem::path& path, std::size_t subjectMax);
    // The records of `path`.
    ParsedSpool Take(const std::filesystem::path& path, std::size_t subjectMax);
    // What the caller is done with (a file's records and rows): freed by the
    // next Start's thread, before it parses, where most of it was allocated,
    // instead of in the storing thread.
    void Release(std::shared_ptr<void> done) { done_ = std::move(done); }

    struct Identity {
        std::uint64_t Device = 0, Inode = 0, Size = 0;
        std::int64_t ChangeSec = 0, ChangeNsec = 0;
        bool operator==(const Identity&) const = default;
    };

private:
    void Drop();

    std::filesystem::path path_;
    std::size_t subjectMax_ = 0;
    Identity identity_;
    std::future<ParsedSpool> result_;
    std::shared_ptr<void> done_;
};

// One entry of the combining list: a multi-part post that received parts,
// with the workgroup whose parts table holds them.
struct MultipartEntry {
    int WorkgroupID = 0;
    int TotalParts = 0;
    std::string HeaderRef;
};
// Sorted by the text "n:ref" without regard to case; one entry per text and
// workgroup.
using MultipartList = std::map<std::string, MultipartEntry>;

// A header row and a parts row as the import writes them. `Post` is the
// index of the row's multi-part post among the posts begun in the file
// (NewPost), -1 for a single post or a post begun in an earlier file.
struct ImportHeaderRow {
    std::string MessageRef, ArticleIndex, ThreadSubject, Sender, Subject, Reference, TotalBytes;
    // The post's SubjectHash (empty: the column stays NULL).
    std::string SubjectHash;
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

// The spool file being read: what its name says, and its newsgroup's
// lookups.
struct SpoolFileInfo {
    int NewsgroupID = 0;
    // The article numbers of its first record and of the job's last.
    int FirstNumber = 0, TotalNumber = 0;
    // 0: the newsgroup is in no workgroup (nothing is stored).
    int WorkgroupID = 0;
    std::string GroupName;
    // ShortGroupName of GroupName.
    std::string GroupAbbrev;
};

// A spool file to header and parts rows, on the parser's connection: the
// records of own posts tracked, the cross-post filter applied, the parts of
// multi-part posts keyed to their header, the rows stored in the import
// batch, and the posts that need the combining pass listed.
class HeaderImporter {
public:
    HeaderImporter(ParserContext& ctx, ImportBatch& batch);
    ~HeaderImporter();
    HeaderImporter(const HeaderImporter&) = delete;
    HeaderImporter& operator=(const HeaderImporter&) = delete;

    // What became of a file.
    enum class FileRead {
        Read,      // read (and `complete` tells whether wholly stored)
        Failed,    // a lookup failed, or the file could not be opened: the file stays
        EndCycle,  // the profiles could not be read: the cycle ends, the file stays
    };
    // Reads the spool file `path` of `newsgroupID`; `next` is the file the
    // parser takes after it (empty: none), parsed meanwhile.
    FileRead ReadFile(const std::filesystem::path& path, int newsgroupID, int firstNumber, int totalNumber,
                      const std::filesystem::path& next, bool& complete);
    const SpoolFileInfo& File() const { return file_; }

    // What the files of a cycle leave for the passes: whether rows were
    // stored, whether they held parts of multi-part posts, and the posts to
    // combine (the passes empty the list).
    bool HeadersStored() const { return headersStored_; }
    bool MultipartSeen() const { return multipartSeen_; }
    MultipartList& Multiparts() { return multiparts_; }

    // A new cycle: what the last one read is forgotten.
    void StartCycle();
    // A file is done: the incomplete posts read for it are forgotten.
    void FileDone() {
        incompleteSubjects_.clear();
        longSubjects_.clear();
    }
    // A new run of the thread: the cross-post lookup asks afresh.
    void StartRun();
    // The key of a multi-part subject longer than the Subject column keeps:
    // the SHA-256 of the whole subject, as stored in wgheaders.SubjectHash.
    static std::string SubjectHash(std::string_view wholeSubject);

    // The first letter of the group name and of each part after a dot
    // ("alt.binaries.test" gives "a.b.t"), the prefix of the progress texts.
    static std::string ShortGroupName(std::string_view groupName);
    static std::string DecodeEntities(std::string_view text);
    // A subject or sender made ready for its row: encoded words decoded,
    // tabs removed, entities and line breaks decoded. Other importers of
    // headers (mbox) store theirs the same way.
    static void CleanHeaderText(std::string& text);
    static bool IsExecutablePost(std::string_view subjectLower, std::string_view senderLower);

    // Distinct group names of one Xref that the cross-post lookup binds.
    static constexpr std::size_t kCrossPostLookupNames = 48;
    // The most parts a subject's counter may announce. A binary post of
    // 100,000 parts of the usual few hundred KiB is tens of GiB; no server
    // keeps more, and a larger "total" only makes every reader of the post
    // (parts lists, combining, missing parts) walk numbers that never come.
    static constexpr int kMaxTotalParts = 100000;

private:
    // Loads incompleteSubjects_ for the file's workgroup; false after a
    // failed read (reported).
    bool LoadIncompleteSubjects();
    // Reads and stores the records of `path`. Result: the number of records
    // read, -1 when the file could not be opened; `complete` tells whether
    // the file was read to its end and stored.
    int ImportSpoolFile(const std::filesystem::path& path, const std::filesystem::path& next, bool& complete);
    // The workgroup a post's Xref puts it in: the file's own, another
    // (the lowest that subscribes one of its groups), or 0 (over the
    // workgroup's cross-post limit).
    int CrossPostWorkgroup(std::string_view xref);
    bool TrackOwnPost(const std::string& messageID, const std::string& fileName);
    void AddMultipart(int workgroupID, int totalParts, const std::string& ref);

    bool StoreRows(std::vector<ImportHeaderRow>& headers, const std::vector<ImportPartRow>& parts,
                   std::vector<NewPost>& posts, const std::string& fileName);
    // The inserts; each marks the posts of a statement that stored fewer rows
    // than it was given (NewPost::Combine).
    void InsertHeaders(Connection& conn, const std::vector<const ImportHeaderRow*>& rows, std::vector<NewPost>& posts);
    void InsertHeaderRows(Connection& conn, const std::vector<const ImportHeaderRow*>& rows, bool withHash,
                          std::vector<NewPost>& posts);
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

    ParserContext& ctx_;
    ImportBatch& batch_;
    std::unique_ptr<Query> read_, write_;
    SpoolFileInfo file_;
    int crossPostLimit_ = 0;
    // The last Xref's distinct group names, one a line, and its workgroup.
    std::string crossPostGroups_;
    int crossPostTarget_ = 0;
    bool crossPostFailureReported_ = false;
    std::vector<SenderIdentity> senderIdentities_;
    // Subject to header key of the workgroup's incomplete posts whose
    // subject is whole in its row (or was stored without its hash).
    std::unordered_map<std::string, std::string> incompleteSubjects_;
    // The same for posts whose subject is longer than its row keeps, by
    // SubjectHash: posts that differ only past the cut are two posts, in
    // this run and in every later one.
    std::unordered_map<std::string, std::string> longSubjects_;
    bool multipartSeen_ = false;
    bool headersStored_ = false;
    MultipartList multiparts_;
    // MariaDB: the sessions of StoreRowsParallel, opened on first use.
    std::vector<std::unique_ptr<Connection>> insertConns_;
    // Their lock wait, set on each session they open.
    std::vector<std::unique_ptr<SessionState>> lockWaits_;
    bool insertConnsFailed_ = false;
    // The next spool file, parsed while the current one is stored.
    SpoolPrefetch prefetch_;
};

}  // namespace cvp
