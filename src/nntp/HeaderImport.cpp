// The import of one header spool file: records to header and parts rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "core/db/SqlText.h"
#include "core/text/HeaderWords.h"
#include "core/text/Subject.h"
#include "core/text/TextUtils.h"
#include "nntp/HeaderImport.h"
#include "nntp/SpoolFormat.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

// A spool line longer than this is cut: no header field of a real server
// comes near it, and the reader's memory stays bounded.
constexpr std::size_t kMaxSpoolLine = 1 << 20;
constexpr std::size_t kReadBlock = 1 << 20;
// The Reference column holds at most this on MariaDB (TEXT).
constexpr std::size_t kMaxReference = 65535;

std::int32_t SizeValue(std::string_view text) {
    std::int64_t v = 0;
    if (!TryTextToInt64(TrimView(text), v) || v < 0 || v > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(v);
}


void RemoveTabs(std::string& s) { s.erase(std::remove(s.begin(), s.end(), '\t'), s.end()); }

// Replaces every `from` (ASCII case ignored) by `to`.
std::string ReplaceNoCase(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&' && i + from.size() <= text.size() && SameTextAscii(text.substr(i, from.size()), from)) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

SpoolLineReader::SpoolLineReader(const std::filesystem::path& path)
    : file_(std::fopen(path.c_str(), "rb")), buf_(new char[kMaxSpoolLine + kReadBlock]) {}

SpoolLineReader::~SpoolLineReader() {
    if (file_)
        std::fclose(file_);
}

bool SpoolLineReader::Next(std::string_view& line) {
    for (;;) {
        const char* begin = buf_.get() + pos_;
        const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
        if (nl) {
            std::size_t len = static_cast<std::size_t>(nl - begin);
            pos_ += len + 1;
            if (skipping_) {
                // The rest of an over-long line.
                skipping_ = false;
                continue;
            }
            if (len > 0 && begin[len - 1] == '\r')
                --len;
            line = std::string_view(begin, len);
            return true;
        }
        if (eof_) {
            if (pos_ >= end_ || skipping_)
                return false;
            // A last line without its end.
            line = std::string_view(begin, end_ - pos_);
            pos_ = end_;
            return true;
        }
        // Keep the unread rest at the front and fill up behind it.
        const std::size_t rest = end_ - pos_;
        if (rest >= kMaxSpoolLine) {
            // A line past the cap: hand out its head, drop the rest of it.
            line = std::string_view(begin, kMaxSpoolLine);
            pos_ = end_;
            skipping_ = true;
            return true;
        }
        std::memmove(buf_.get(), begin, rest);
        pos_ = 0;
        end_ = rest;
        const std::size_t got = file_ ? std::fread(buf_.get() + end_, 1, kReadBlock, file_) : 0;
        end_ += got;
        if (got == 0)
            eof_ = true;
    }
}

// ---------------------------------------------------------------------------

HeaderImporter::HeaderImporter(ParserContext& ctx, ImportBatch& batch)
    : ctx_(ctx),
      batch_(batch),
      read_(std::make_unique<Query>(ctx.Conn(), "QryParserRead")),
      write_(std::make_unique<Query>(ctx.Conn(), "QryParserWrite")) {}

HeaderImporter::~HeaderImporter() = default;

void HeaderImporter::StartCycle() {
    senderIdentities_.clear();
    incompleteSubjects_.clear();
    longSubjects_.clear();
    multipartSeen_ = false;
    headersStored_ = false;
    multiparts_.clear();
}

void HeaderImporter::StartRun() {
    crossPostTarget_ = 0;
    crossPostGroups_.clear();
}

std::string HeaderImporter::SubjectHash(std::string_view wholeSubject) { return SHA256Hex(wholeSubject); }

std::string HeaderImporter::ShortGroupName(std::string_view groupName) {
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

HeaderImporter::FileRead HeaderImporter::ReadFile(const std::filesystem::path& path, int newsgroupID, int firstNumber,
                                                  int totalNumber, const std::filesystem::path& next, bool& complete) {
    crossPostFailureReported_ = false;
    file_.NewsgroupID = newsgroupID;
    file_.FirstNumber = firstNumber;
    file_.TotalNumber = totalNumber;
    ThreadControl& control = ctx_.Control();
    const std::string& counter = ctx_.FileCounterText;

    control.ParserBusy = true;
    ctx_.ProgressKind = ppkImporting;
    ctx_.Progress(counter + "Loading profiles");
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select Identity,NetAddress from profiles");
        for (read_->Open(); !read_->Eof(); read_->Next())
            senderIdentities_.push_back(MakeSenderIdentity(read_->Fields(0).AsString(), read_->Fields(1).AsString()));
        read_->Close();
    } catch (const std::exception& e) {
        read_->Close();
        ctx_.TableFailure("Storing headers", "Unable to read PROFILES - possible corruption detected", e.what(),
                          "PROFILES");
        return FileRead::EndCycle;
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
            ctx_.TableFailure("Storing headers",
                              std::string("Unable to read ") + table + " - possible corruption detected", e.what(),
                              table);
            return false;
        }
    };

    ctx_.Progress(counter + "Newsgroup lookup...");
    file_.GroupName.clear();
    if (!lookup("NEWSGROUPS", {"select GroupName from newsgroups ", "where NewsgroupID=:NewsgroupID"}, "NewsgroupID",
                file_.NewsgroupID, [&](Query& q) { file_.GroupName = q.Fields(0).AsString(); }))
        return FileRead::Failed;
    file_.GroupAbbrev = ShortGroupName(file_.GroupName);

    ctx_.Progress(counter + "Workgroup lookup...");
    file_.WorkgroupID = 0;
    if (!lookup("WORKGRPDTL", {"select WorkgroupID from workgrpdtl ", "where NewsgroupID=:NewsgroupID"}, "NewsgroupID",
                file_.NewsgroupID, [&](Query& q) { file_.WorkgroupID = static_cast<int>(q.Fields(0).AsInteger()); }))
        return FileRead::Failed;

    int records = 0;
    complete = true;
    if (file_.WorkgroupID != 0) {
        ctx_.Progress(counter + file_.GroupAbbrev + ": Read cross-post filter settings...");
        crossPostLimit_ = 0;
        if (!lookup("WORKGROUPS", {"select CrossPostLimit from workgroups ", "where WorkgroupID=:WorkgroupID"},
                    "WorkgroupID", file_.WorkgroupID,
                    [&](Query& q) { crossPostLimit_ = static_cast<int>(q.Fields(0).AsInteger()); }))
            return FileRead::Failed;
        ctx_.Progress(counter + file_.GroupAbbrev + ": Loading incomplete headers");
        ctx_.WaitForListAndPurge();
        if (!LoadIncompleteSubjects())
            return FileRead::Failed;
        ctx_.Progress(counter + file_.GroupAbbrev + ": Opening header file");
        records = ImportSpoolFile(path, next, complete);
        if (records < 0) {
            control.ParserBusy = false;
            return FileRead::Failed;
        }
    }
    ctx_.LogEvent("Header Storage", "Processed " + std::to_string(records) + " new headers for " + file_.GroupName);
    return FileRead::Read;
}

std::string HeaderImporter::DecodeEntities(std::string_view text) {
    std::string s(text);
    if (s.find('&') != std::string::npos) {
        s = ReplaceNoCase(s, "&lt;", "<");
        s = ReplaceNoCase(s, "&gt;", ">");
        s = ReplaceNoCase(s, "&quot;", "\"");
    }
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

bool HeaderImporter::IsExecutablePost(std::string_view subjectLower, std::string_view /*senderLower*/) {
    return subjectLower.find(".exe") != std::string_view::npos;
}

bool HeaderImporter::LoadIncompleteSubjects() {
    // What the database holds, and only that: the posts of a file whose
    // rows went back with its batch (a session that ended, a failed
    // insert) are no posts a later file's parts can join.
    incompleteSubjects_.clear();
    longSubjects_.clear();
    ctx_.SetImporting();
    ctx_.WaitForListAndPurge();
    try {
        read_->SQL.Clear();
        read_->SQL.Add(std::string("select Subject,MessageRef,") + kSubjectHashColumn + " from wgheaders ");
        read_->SQL.Add("where WorkgroupID=:WorkgroupID ");
        read_->SQL.Add("and Complete=0");
        read_->ParamByName("WorkgroupID").SetInt(file_.WorkgroupID);
        for (read_->Open(); !read_->Eof(); read_->Next()) {
            // A post with a long subject is matched by its hash alone: its
            // cut subject is no post's whole subject.
            const Field hash = read_->Fields(2);
            if (!hash.IsNull() && !hash.AsView().empty())
                longSubjects_[hash.AsString()] = read_->Fields(1).AsString();
            else
                incompleteSubjects_[read_->Fields(0).AsString()] = read_->Fields(1).AsString();
        }
        read_->Close();
    } catch (const std::exception& e) {
        read_->Close();
        ctx_.ClearImporting();
        ctx_.TableFailure("Storing headers", "Unable to read WGHEADERS - possible corruption detected", e.what(),
                          "WGHEADERS");
        return false;
    }
    ctx_.ClearImporting();
    return true;
}

int HeaderImporter::CrossPostWorkgroup(std::string_view xref) {
    // The host name goes; one group (or none) is the current workgroup.
    const std::size_t host = xref.find(' ');
    if (host == std::string_view::npos)
        return file_.WorkgroupID;
    std::string_view rest = xref.substr(host + 1);
    if (rest.find(' ') == std::string_view::npos)
        return file_.WorkgroupID;
    // Counted before anything else: a post over the limit needs no lookup,
    // however many groups it names.
    std::size_t entries = 0;
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t blank = rest.find(' ', at);
        const std::size_t stop = blank == std::string_view::npos ? rest.size() : blank;
        if (stop > at)
            ++entries;
        at = stop + 1;
    }
    if (crossPostLimit_ > 0 && static_cast<std::size_t>(crossPostLimit_) < entries)
        return 0;
    // The lookup binds one parameter a name: the first few dozen distinct
    // names decide (no real post reaches that many subscribed groups).
    std::vector<std::string_view> names;
    while (!rest.empty() && names.size() < kCrossPostLookupNames) {
        const std::size_t blank = rest.find(' ');
        std::string_view entry = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        if (entry.empty())
            continue;
        const std::size_t colon = entry.find(':');
        const std::string_view name = colon == std::string_view::npos ? std::string_view() : entry.substr(0, colon);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::string list;
    for (const auto& n : names) {
        list += n;
        list += '\n';
    }
    if (list == crossPostGroups_)
        return crossPostTarget_;
    const Engine engine = ctx_.Conn().EngineKind();
    int result = file_.WorkgroupID;
    try {
        read_->SQL.Clear();
        read_->SQL.Add(SelectTop(engine, 1) + "WorkgroupID from newsgroups ");
        read_->SQL.Add("inner join workgrpdtl on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID ");
        std::string in = "where GroupName in (";
        for (std::size_t k = 0; k < names.size(); ++k)
            in += (k ? ",:G" : ":G") + std::to_string(k);
        read_->SQL.Add(in + ") ");
        read_->SQL.Add("order by WorkgroupID" + LimitTail(engine, 1));
        for (std::size_t k = 0; k < names.size(); ++k)
            read_->ParamByName("G" + std::to_string(k)).SetString(std::string(names[k]));
        read_->Open();
        result = read_->Eof() ? file_.WorkgroupID : static_cast<int>(read_->Fields(0).AsInteger());
        read_->Close();
    } catch (const std::exception& e) {
        // The post stays in the current workgroup; one report a file is
        // enough, and the import goes on.
        read_->Close();
        crossPostGroups_.clear();
        if (!crossPostFailureReported_) {
            crossPostFailureReported_ = true;
            ctx_.ReportError("Cross-post checking", "Unable to read WorkGrpDtl  - possible corruption detected",
                             e.what());
        }
        return file_.WorkgroupID;
    }
    crossPostGroups_ = std::move(list);
    crossPostTarget_ = result;
    return result;
}

bool HeaderImporter::TrackOwnPost(const std::string& messageID, const std::string& fileName) {
    std::string insertError;
    try {
        write_->SQL.Clear();
        write_->SQL.Add("insert into trackmsgs (");
        write_->SQL.Add("MessageID,DeleteDate,OfInterest) values (");
        write_->SQL.Add(":MessageID,:DeleteDate,0)");
        write_->ParamByName("MessageID").SetString(messageID);
        write_->ParamByName("DeleteDate").SetDateTime(Now() + 60);
        write_->ExecSQL();
        return true;
    } catch (const DatabaseError& e) {
        if (e.IsDuplicate())
            return true;
        insertError = e.what();
    } catch (const std::exception& e) {
        insertError = e.what();
    }
    // Not a duplicate key: the post may be tracked all the same.
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select MessageID from trackmsgs ");
        read_->SQL.Add("where MessageID=:MessageID");
        read_->ParamByName("MessageID").SetString(messageID);
        read_->Open();
        const bool found = !read_->Eof();
        read_->Close();
        if (found)
            return true;
        ctx_.ReportError("Storing headers: " + fileName,
                         "Unable to insert into TRACKMSGS - possible corruption detected", insertError);
        ctx_.StopRequested = true;
    } catch (const std::exception& e) {
        read_->Close();
        ctx_.TableFailure("Storing headers: " + fileName, "Unable to read TRACKMSGS - possible corruption detected",
                          e.what(), "TRACKMSGS");
    }
    return false;
}

void HeaderImporter::AddMultipart(int workgroupID, int totalParts, const std::string& ref) {
    std::string text = std::to_string(totalParts) + ":" + ref;
    std::string key = UpperCaseAscii(text) + '\x01' + std::to_string(workgroupID);
    multiparts_.try_emplace(std::move(key), MultipartEntry{workgroupID, totalParts, ref});
}

// Encoded words, then the characters that have no place in a row (most texts
// hold none of them: no copy then).
void HeaderImporter::CleanHeaderText(std::string& text) {
    if (text.find("=?") != std::string::npos)
        text = DecodeHeaderWordsToUtf8(text);
    RemoveTabs(text);
    if (text.find_first_of("&\n") != std::string::npos)
        text = HeaderImporter::DecodeEntities(text);
}

namespace {

// A subject cut to what its column keeps. A file's records are held until
// it is stored, and a subject is spooled as sent up to 64 KB: a cut one
// gives back the memory of the text it was cut from.
void CutSubject(std::string& subject, std::size_t maxBytes) {
    const std::size_t keep = CutToBytes(subject, maxBytes).size();
    if (keep == subject.size())
        return;
    subject.resize(keep);
    subject.shrink_to_fit();
}

// The drop rules that need no database, in their order; the record's texts
// made ready for its rows. False: the record is dropped.
bool FinishRecord(SpoolRecord& r, std::string& subject, std::string& subjectLower, std::size_t subjectMax) {
    const std::string_view idTrim = TrimView(r.MessageID);
    if ((r.HasDate && r.MsgDate == 0) || idTrim.empty() || idTrim.front() != '<' ||
        idTrim.find('@') == std::string_view::npos || r.ArticleIndex == "0" || idTrim.size() > 120)
        return false;
    const std::size_t idStart = static_cast<std::size_t>(idTrim.data() - r.MessageID.data());
    const std::size_t idSize = idTrim.size();

    HeaderImporter::CleanHeaderText(subject);
    HeaderImporter::CleanHeaderText(r.Sender);
    subjectLower.assign(subject);
    for (char& c : subjectLower)
        c = LowerAscii(c);

    ParseSubject(subject, r.BaseSubject, r.NormSubject, r.TotalParts, r.PartNumber);
    if (r.TotalParts > HeaderImporter::kMaxTotalParts) {
        // No server carries a post of that many parts: the counter is no
        // counter, and the article is a post of its own.
        r.TotalParts = 1;
        r.PartNumber = 1;
    }
    if (r.BaseSubject.empty())
        r.BaseSubject = "(no subject)";
    if (r.NormSubject.empty())
        r.NormSubject = "(no subject)";
    CutSubject(r.BaseSubject, 254);
    // The parts of a post whose row keeps its subject cut are matched by the
    // whole subject's hash.
    if (r.NormSubject.size() > subjectMax && r.TotalParts > 1)
        r.SubjectHash = HeaderImporter::SubjectHash(r.NormSubject);
    CutSubject(r.NormSubject, subjectMax);

    if (r.Sender.size() >= 140 || TrimView(r.Sender).empty())
        return false;
    r.MessageID.erase(idStart + idSize);
    r.MessageID.erase(0, idStart);
    if (!IsPrintableToken(r.MessageID) || HeaderImporter::IsExecutablePost(subjectLower, LowerCaseAscii(r.Sender)))
        return false;
    r.Reference.resize(CutToBytes(r.Reference, kMaxReference).size());
    return true;
}

SpoolPrefetch::Identity FileIdentity(const std::filesystem::path& path, bool& ok) {
    struct stat st {};
    SpoolPrefetch::Identity id;
    ok = ::stat(path.c_str(), &st) == 0;
    if (!ok)
        return id;
    id.Device = static_cast<std::uint64_t>(st.st_dev);
    id.Inode = static_cast<std::uint64_t>(st.st_ino);
    id.Size = static_cast<std::uint64_t>(st.st_size);
    id.ChangeSec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    id.ChangeNsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return id;
}

}  // namespace

ParsedSpool ParseSpoolRecords(const std::filesystem::path& path, std::size_t subjectMax) {
    ParsedSpool out;
    SpoolLineReader reader(path);
    if (!reader.Ok())
        return out;
    out.Opened = true;
    SpoolRecord r;
    std::string subject, subjectLower;
    std::string_view line;
    while (reader.Next(line)) {
        if (line != kSpoolRecordEnd) {
            SpoolField field;
            std::string_view value;
            if (!SpoolLineField(line, field, value))
                continue;
            switch (field) {
                case SpoolField::ArticleIndex: r.ArticleIndex.assign(TrimView(value)); break;
                case SpoolField::From: r.Sender.assign(value); break;
                case SpoolField::Subject: subject.assign(value); break;
                case SpoolField::Date:
                    r.MsgDate = StrToFloatSafe(value);
                    r.HasDate = true;
                    break;
                case SpoolField::MessageID: r.MessageID.assign(value); break;
                case SpoolField::Reference: r.Reference.assign(value); break;
                case SpoolField::Size: r.Size = SizeValue(value); break;
                case SpoolField::Lines: r.Lines = SizeValue(value); break;
                // Only the count of entries and a few names are read: the
                // entries that fit whole in a few KiB keep both.
                case SpoolField::XRef: r.XRef.assign(CutSpoolXref(value)); break;
            }
            continue;
        }
        // One record ends.
        r.Keep = FinishRecord(r, subject, subjectLower, subjectMax);
        out.Records.push_back(r.Keep ? std::move(r) : SpoolRecord{});
        r = SpoolRecord{};
        subject.clear();
    }
    return out;
}

SpoolPrefetch::~SpoolPrefetch() { Drop(); }

void SpoolPrefetch::Drop() {
    if (result_.valid()) {
        try {
            result_.get();
        } catch (...) {
        }
    }
    path_.clear();
}

void SpoolPrefetch::Start(const std::filesystem::path& path, std::size_t subjectMax) {
    Drop();
    bool ok = false;
    identity_ = FileIdentity(path, ok);
    if (!ok)
        return;
    path_ = path;
    subjectMax_ = subjectMax;
    try {
        // The thread takes the nice value of the parser thread that starts it.
        result_ = std::async(std::launch::async, [path, subjectMax, done = std::move(done_)]() mutable {
            done.reset();
            return ParseSpoolRecords(path, subjectMax);
        });
    } catch (const std::system_error&) {
        // No thread: the file is parsed when its turn comes.
        path_.clear();
    }
}

ParsedSpool SpoolPrefetch::Take(const std::filesystem::path& path, std::size_t subjectMax) {
    if (result_.valid() && path == path_ && subjectMax == subjectMax_) {
        path_.clear();
        ParsedSpool parsed;
        bool done = false;
        try {
            parsed = result_.get();
            done = true;
        } catch (...) {
        }
        bool ok = false;
        // A file changed or replaced since its parse began is read again.
        if (done && parsed.Opened && FileIdentity(path, ok) == identity_ && ok)
            return parsed;
    }
    Drop();
    return ParseSpoolRecords(path, subjectMax);
}

// ---------------------------------------------------------------------------

int HeaderImporter::ImportSpoolFile(const std::filesystem::path& path, const std::filesystem::path& next,
                                    bool& complete) {
    complete = false;
    const std::string fileName = path.filename().string();
    const bool embedded = ctx_.Conn().EngineKind() == Engine::ADS;
    const std::size_t subjectMax = embedded ? 240 : 254;
    // The file's records and rows, freed on the parsing thread.
    struct FileRows {
        ParsedSpool parsed;
        std::vector<ImportHeaderRow> headers;
        std::vector<ImportPartRow> parts;
    };
    struct ReleaseRows {
        SpoolPrefetch& prefetch;
        std::shared_ptr<FileRows> rows;
        ~ReleaseRows() { prefetch.Release(std::move(rows)); }
    } release{prefetch_, std::make_shared<FileRows>()};
    ParsedSpool& parsed = release.rows->parsed;
    std::vector<ImportHeaderRow>& headers = release.rows->headers;
    std::vector<ImportPartRow>& parts = release.rows->parts;
    parsed = prefetch_.Take(path, subjectMax);
    if (!parsed.Opened)
        return -1;
    // The next file is read and parsed while this one is stored.
    if (!next.empty())
        prefetch_.Start(next, subjectMax);

    // The runs of parts of each post, for the combining pass.
    struct PartRun {
        int Post;
        int TotalParts;
        std::string HeaderRef;
    };
    std::vector<PartRun> newMultiparts;
    // Posts begun in this file, and their subjects.
    std::vector<NewPost> posts;
    std::unordered_map<std::string, int> postOfSubject, postOfHash;
    headers.reserve(parsed.Records.size());
    parts.reserve(parsed.Records.size());

    const ThreadControl& control = ctx_.Control();
    const int fileSpan = file_.TotalNumber - file_.FirstNumber;
    int recordNumber = file_.FirstNumber;
    int nextProgress = file_.FirstNumber;
    int recordsRead = 0;
    bool stopped = false;
    for (SpoolRecord& r : parsed.Records) {
        if (control.TerminateThreads || control.PauseAllThreads || ctx_.StopRequested || ctx_.Terminated()) {
            stopped = true;
            break;
        }
        ++recordsRead;
        if (recordNumber >= nextProgress) {
            ctx_.Progress(ctx_.FileCounterText + file_.GroupAbbrev + ": Storing " + std::to_string(recordNumber) + "/" +
                          std::to_string(file_.TotalNumber) + " headers");
            if (nextProgress <= 9)
                nextProgress += 1;
            else
                nextProgress += (fileSpan < 101 || embedded) ? 10 : 100;
        }
        ++recordNumber;
        if (!r.Keep)
            continue;

        if (!senderIdentities_.empty()) {
            if (IsOwnPost(r.Sender, senderIdentities_) && !TrackOwnPost(r.MessageID, fileName)) {
                stopped = true;
                break;
            }
        }

        if (CrossPostWorkgroup(r.XRef) != file_.WorkgroupID) {
            if (control.TerminateThreads) {
                stopped = true;
                break;
            }
            continue;
        }

        const int totalParts = r.TotalParts;
        std::string key;
        bool storeHeader = true;
        int complete01 = 1;
        int post = -1;
        if (totalParts == 1) {
            key = r.MessageID;
        } else {
            multipartSeen_ = true;
            // A subject longer than its row keeps is matched by its whole
            // subject's hash, never by its cut text: posts that differ only
            // past the cut stay apart, and a post stored without its hash
            // (before the column came) is joined by no long record: a new
            // post starts instead (a split the user can merge, where a mix
            // could not be undone).
            const bool cut = !r.SubjectHash.empty();
            const std::string& subject = cut ? r.SubjectHash : r.NormSubject;
            auto& openPosts = cut ? longSubjects_ : incompleteSubjects_;
            auto& ownPosts = cut ? postOfHash : postOfSubject;
            auto it = openPosts.find(subject);
            if (it != openPosts.end()) {
                key = it->second;
                storeHeader = false;
                if (auto own = ownPosts.find(subject); own != ownPosts.end()) {
                    post = own->second;
                    // Parts that disagree on the count: the combining pass
                    // settles the post, as for one of an earlier file.
                    if (posts[static_cast<std::size_t>(post)].TotalParts != totalParts)
                        posts[static_cast<std::size_t>(post)].Combine = true;
                }
            } else {
                openPosts[subject] = r.MessageID;
                key = r.MessageID;
                complete01 = 0;
                post = static_cast<int>(posts.size());
                NewPost np;
                np.Header = static_cast<int>(headers.size());
                np.TotalParts = totalParts;
                posts.push_back(np);
                ownPosts.emplace(subject, post);
            }
            // The parts of a post mostly follow one another: one entry for
            // the run (the list keeps one per post anyway).
            if (newMultiparts.empty() || newMultiparts.back().TotalParts != totalParts ||
                newMultiparts.back().HeaderRef != key)
                newMultiparts.push_back({post, totalParts, key});
        }
        if (storeHeader) {
            ImportHeaderRow h;
            h.MessageRef = r.MessageID;
            h.ArticleIndex = r.ArticleIndex;
            h.ThreadSubject = std::move(r.BaseSubject);
            h.Sender = std::move(r.Sender);
            h.Subject = std::move(r.NormSubject);
            h.SubjectHash = std::move(r.SubjectHash);
            h.MsgDate = r.HasDate ? r.MsgDate : Now();
            h.Reference = std::move(r.Reference);
            h.TotalLines = r.Lines;
            h.TotalBytes = std::to_string(r.Size);
            h.TotalParts = totalParts;
            h.Complete = complete01;
            h.Post = post;
            headers.push_back(std::move(h));
        }
        ImportPartRow p;
        p.HeaderID = std::move(key);
        p.MessageID = std::move(r.ArticleIndex);
        p.MessageRef = std::move(r.MessageID);
        p.ByteCount = r.Size;
        p.LineCount = r.Lines;
        p.Part = r.PartNumber;
        p.Post = post;
        parts.push_back(std::move(p));
    }

    if (stopped || ctx_.Terminated())
        return recordsRead;
    if (!parts.empty()) {
        if (!StoreRows(headers, parts, posts, fileName))
            return recordsRead;
        // Posts counted before their insert need no combining.
        for (const auto& m : newMultiparts)
            if (m.Post < 0 || posts[static_cast<std::size_t>(m.Post)].Combine)
                AddMultipart(file_.WorkgroupID, m.TotalParts, m.HeaderRef);
        // Parts of a post begun in an earlier file count too: the combining
        // pass must see them even when this file holds no new header.
        headersStored_ = true;
    }
    complete = true;
    return recordsRead;
}

// ---------------------------------------------------------------------------
// Storing: one transaction per file; rows in key order, in multi-row
// statements of falling sizes, prepared once per size and connection.

namespace {

constexpr std::size_t kBatchSizes[] = {64, 16, 4, 1};
// MariaDB: each statement is a round trip and a parse-and-plan on the
// server, so its batches are larger; a batch also stays under a byte budget
// well below the smallest default max_allowed_packet (a Reference can be
// long).
constexpr std::size_t kMariaBatchSizes[] = {512, 64, 8, 1};
constexpr std::size_t kMariaBatchBytes = 1 << 20;

const char* kHeaderColumns =
    " (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,Reference,"
    "TotalLines,TotalBytes,TotalParts,AvailParts,Complete,IsAvailable,Retrieved,HasAttachment,FileType,IsSaved,"
    "IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt) values ";
constexpr int kHeaderParams = 14;
constexpr int kPartParams = 7;

std::string Placeholder(bool numbered, int& n) {
    ++n;
    return numbered ? "?" + std::to_string(n) : std::string("?");
}

// SQLite: "or ignore", not "on conflict do nothing". A statement that writes
// several rows and may stop half way with an error keeps a statement journal,
// a copy of every page it changes, so that it can undo its own rows; with
// "or ignore" no constraint can stop it, so it keeps none (half the cache
// misses of the import). The two differ only for a NULL in a NOT NULL
// column, which these statements never bind.
const char* InsertIgnore(bool embedded) { return embedded ? "insert or ignore into " : "insert ignore into "; }

// `withHash`: the rows also give SubjectHash (the last value).
std::string HeaderInsertSql(bool embedded, std::size_t rows, bool withHash) {
    std::string sql = std::string(InsertIgnore(embedded)) + "wgheaders";
    sql += kHeaderColumns;
    if (withHash) {
        sql.erase(sql.rfind(')'));
        sql += std::string(",") + kSubjectHashColumn + ") values ";
    }
    int n = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r)
            sql += ',';
        sql += '(';
        for (int k = 0; k < kHeaderParams; ++k) {
            if (k == 3)
                sql += "0,";  // IsRead
            sql += Placeholder(embedded, n);
            sql += ',';
        }
        sql += "1,0,0,NULL,0,0,0,1,0,0";
        if (withHash) {
            sql += ',';
            sql += Placeholder(embedded, n);
        }
        sql += ')';
    }
    return sql;
}

std::string PartsInsertSql(bool embedded, const std::string& table, std::size_t rows) {
    std::string sql = InsertIgnore(embedded) + table +
                      " (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) values ";
    int n = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r)
            sql += ',';
        sql += '(';
        for (int k = 0; k < kPartParams; ++k) {
            if (k)
                sql += ',';
            sql += Placeholder(embedded, n);
        }
        sql += ')';
    }
    return sql;
}

// A row's values go into slots that serve every batch.
void SetText(ParamValue& v, std::string_view s) {
    v.type = ParamType::Text;
    v.byRef = true;
    v.ref = s;
}

void SetInt(ParamValue& v, std::int64_t i) {
    v.type = ParamType::Int64;
    v.i = i;
}

// Runs `rows` through multi-row statements: each batch the largest of
// `sizes` (descending, ending in 1) that the rows left fill and that stays
// under `maxBytes` of values; each size prepared once per call. `bind`
// sets one row's `perRow` values from its first slot on; `shortRun(first,
// count)` hears of a statement that stored fewer rows than it was given (a
// key already there).
template <typename Row, typename Bind, typename MakeSql, typename ShortRun>
void RunBatches(Connection& conn, const std::vector<const Row*>& rows, int perRow, MakeSql makeSql, Bind bind,
                ShortRun shortRun) {
    const bool server = conn.EngineKind() == Engine::MySQL;
    const std::size_t* sizes = server ? std::begin(kMariaBatchSizes) : std::begin(kBatchSizes);
    const std::size_t* sizesEnd = server ? std::end(kMariaBatchSizes) : std::end(kBatchSizes);
    const std::size_t maxBytes = server ? kMariaBatchBytes : SIZE_MAX;
    const std::size_t width = static_cast<std::size_t>(perRow);
    auto sizeFor = [&](std::size_t n) {
        for (const std::size_t* s = sizes; s != sizesEnd; ++s)
            if (*s <= n)
                return *s;
        return std::size_t{1};
    };
    std::vector<std::pair<std::size_t, std::shared_ptr<Statement>>> statements;
    auto release = [&] {
        for (auto& [n, st] : statements)
            st->SetBusy(false);
    };
    // Slots for the largest batch (the first size), set anew for each.
    std::vector<ParamValue> values(sizeFor(rows.size()) * width);
    std::vector<const ParamValue*> ptrs(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        ptrs[k] = &values[k];
    std::size_t i = 0;
    try {
        while (i < rows.size()) {
            std::size_t size = sizeFor(rows.size() - i);
            std::size_t bytes = 0;
            for (std::size_t r = 0; r < size; ++r) {
                ParamValue* row = values.data() + r * width;
                bind(*rows[i + r], row);
                if (maxBytes == SIZE_MAX)
                    continue;
                for (std::size_t k = 0; k < width; ++k)
                    bytes += row[k].type == ParamType::Text || row[k].type == ParamType::Blob ? row[k].Bytes().size()
                                                                                              : 8;
                if (bytes > maxBytes && r > 0) {
                    size = sizeFor(r);
                    break;
                }
            }
            // The statement text and its lookup once per size, not per batch.
            auto found = std::find_if(statements.begin(), statements.end(),
                                      [&](const auto& e) { return e.first == size; });
            if (found == statements.end()) {
                statements.emplace_back(size, conn.Acquire(makeSql(size)));
                statements.back().second->SetBusy(true);
                found = std::prev(statements.end());
            }
            found->second->Execute(ptrs.data(), size * width);
            const std::int64_t stored = found->second->RowsAffected();
            found->second->Finish();
            if (stored < static_cast<std::int64_t>(size))
                shortRun(i, size);
            i += size;
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

}  // namespace

namespace {

// Sorts rows by their MessageRef, equal keys in their order. The first eight
// bytes of each key, taken as one number, settle nearly every comparison
// without reaching the rows' strings scattered over the heap.
template <typename Row>
void SortByMessageRef(std::vector<const Row*>& rows) {
    struct Entry {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Entry> entries(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& key = rows[i]->MessageRef;
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 8; ++k)
            v = (v << 8) | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0u);
        entries[i] = {v, static_cast<std::uint32_t>(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c = rows[a.index]->MessageRef.compare(rows[b.index]->MessageRef);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    std::vector<const Row*> sorted;
    sorted.reserve(rows.size());
    for (const Entry& e : entries)
        sorted.push_back(rows[e.index]);
    rows.swap(sorted);
}

// Marks the posts of rows[first, first + count) for the combining pass.
template <typename Row>
void MarkForCombining(const std::vector<const Row*>& rows, std::size_t first, std::size_t count,
                      std::vector<NewPost>& posts) {
    for (std::size_t r = first; r < first + count; ++r)
        if (rows[r]->Post >= 0)
            posts[static_cast<std::size_t>(rows[r]->Post)].Combine = true;
}

}  // namespace

void HeaderImporter::InsertHeaders(Connection& conn, const std::vector<const ImportHeaderRow*>& rows,
                                   std::vector<NewPost>& posts) {
    // The rows of long subjects give their hash too, in statements of their
    // own: the others' keep the shape they had. Rows of one key (adjacent,
    // in the order whose first is stored) stay in one statement.
    const auto hashed = [](const ImportHeaderRow* h) { return !h->SubjectHash.empty(); };
    if (std::none_of(rows.begin(), rows.end(), hashed)) {
        InsertHeaderRows(conn, rows, false, posts);
        return;
    }
    std::vector<const ImportHeaderRow*> plain, withHash;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end]->MessageRef == rows[i]->MessageRef)
            ++end;
        auto& to = std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(i),
                               rows.begin() + static_cast<std::ptrdiff_t>(end), hashed)
                       ? withHash
                       : plain;
        to.insert(to.end(), rows.begin() + static_cast<std::ptrdiff_t>(i),
                  rows.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    InsertHeaderRows(conn, plain, false, posts);
    InsertHeaderRows(conn, withHash, true, posts);
}

void HeaderImporter::InsertHeaderRows(Connection& conn, const std::vector<const ImportHeaderRow*>& rows, bool withHash,
                                      std::vector<NewPost>& posts) {
    if (rows.empty())
        return;
    const bool embedded = conn.EngineKind() == Engine::ADS;
    const int wg = file_.WorkgroupID, ng = file_.NewsgroupID;
    RunBatches(
        conn, rows, kHeaderParams + (withHash ? 1 : 0),
        [&](std::size_t n) { return HeaderInsertSql(embedded, n, withHash); },
        [&](const ImportHeaderRow& h, ParamValue* v) {
            SetText(v[0], h.MessageRef);
            SetText(v[1], h.ArticleIndex);
            SetText(v[2], h.ThreadSubject);
            SetInt(v[3], wg);
            SetInt(v[4], ng);
            SetText(v[5], h.Sender);
            SetText(v[6], h.Subject);
            v[7].type = ParamType::DateTime;
            v[7].d = h.MsgDate;
            SetText(v[8], h.Reference);
            SetInt(v[9], h.TotalLines);
            SetText(v[10], h.TotalBytes);
            SetInt(v[11], h.TotalParts);
            SetInt(v[12], h.AvailParts);
            SetInt(v[13], h.Complete);
            if (withHash) {
                // A row of another subject that shares the key of a long one.
                if (h.SubjectHash.empty())
                    v[14].type = ParamType::Null;
                else
                    SetText(v[14], h.SubjectHash);
            }
        },
        [&](std::size_t first, std::size_t count) { MarkForCombining(rows, first, count, posts); });
}

void HeaderImporter::InsertParts(Connection& conn, const std::string& table,
                                 const std::vector<const ImportPartRow*>& rows, std::vector<NewPost>& posts) {
    const bool embedded = conn.EngineKind() == Engine::ADS;
    const int ng = file_.NewsgroupID;
    RunBatches(
        conn, rows, kPartParams, [&](std::size_t n) { return PartsInsertSql(embedded, table, n); },
        [&](const ImportPartRow& p, ParamValue* v) {
            SetText(v[0], p.HeaderID);
            SetText(v[1], p.MessageID);
            SetText(v[2], p.MessageRef);
            SetInt(v[3], ng);
            SetInt(v[4], p.ByteCount);
            SetInt(v[5], p.LineCount);
            SetInt(v[6], p.Part);
        },
        [&](std::size_t first, std::size_t count) { MarkForCombining(rows, first, count, posts); });
}

std::vector<const ImportHeaderRow*> HeaderImporter::FinalHeaders(std::vector<ImportHeaderRow>& headers,
                                                                 const std::vector<NewPost>& posts) {
    for (const NewPost& np : posts) {
        if (np.Combine)
            continue;
        ImportHeaderRow& row = headers[static_cast<std::size_t>(np.Header)];
        row.TotalLines = static_cast<std::int32_t>(std::min<std::int64_t>(np.LineSum, INT32_MAX));
        row.TotalBytes = std::to_string(np.ByteSum);
        row.AvailParts = np.PartCount;
        row.Complete = np.PartCount == np.TotalParts ? 1 : 0;
    }
    std::vector<const ImportHeaderRow*> h;
    h.reserve(headers.size());
    for (const auto& r : headers)
        h.push_back(&r);
    SortByMessageRef(h);
    return h;
}

bool HeaderImporter::StoreRows(std::vector<ImportHeaderRow>& headers, const std::vector<ImportPartRow>& parts,
                               std::vector<NewPost>& posts, const std::string& fileName) {
    // Key order keeps the unique indexes' pages hot; the first of equal keys
    // stays first, so it is the one stored.
    std::vector<const ImportPartRow*> p;
    p.reserve(parts.size());
    for (const auto& r : parts)
        p.push_back(&r);
    SortByMessageRef(p);

    // The posts begun in this file are counted here, as the combining pass
    // would count them from the parts table (whose rows it reads in the order
    // they were written): the first row of each part number counts; a number
    // above the post's count or a repeat is surplus, which the pass would
    // delete, so it is never written; a number below 1 is written and not
    // counted.
    std::vector<const ImportPartRow*> write;
    write.reserve(p.size());
    std::unordered_set<std::uint64_t> counted;
    for (const ImportPartRow* r : p) {
        if (r->Post < 0 || r->Part < 1 || posts[static_cast<std::size_t>(r->Post)].Combine) {
            write.push_back(r);
            continue;
        }
        NewPost& np = posts[static_cast<std::size_t>(r->Post)];
        const std::uint64_t id = (static_cast<std::uint64_t>(r->Post) << 32) | static_cast<std::uint32_t>(r->Part);
        if (r->Part > np.TotalParts || !counted.insert(id).second)
            continue;
        ++np.PartCount;
        np.LineSum += r->LineCount;
        np.ByteSum += r->ByteCount;
        write.push_back(r);
    }

    const std::string table = PartsTableName(file_.WorkgroupID);
    Connection& conn = ctx_.Conn();
    bool parallelFailed = false;
    if (conn.EngineKind() == Engine::MySQL && StoreRowsParallel(headers, write, posts, fileName, table, parallelFailed))
        return !parallelFailed;
    ctx_.WaitForListAndPurge();
    ctx_.SetImporting();
    bool partsDone = false;
    try {
        batch_.Begin();
        // Parts first: a post with a part not stored keeps the header row a
        // post of an earlier file would get, and goes to the combining pass.
        InsertParts(conn, table, write, posts);
        partsDone = true;
        InsertHeaders(conn, FinalHeaders(headers, posts), posts);
    } catch (const std::exception& e) {
        // The whole batch goes: its files were not deleted and are read again.
        try {
            conn.Rollback();
        } catch (...) {
        }
        batch_.Drop();
        ctx_.ClearImporting();
        if (partsDone)
            ctx_.StoreFailure("Storing headers: " + fileName,
                              "Unable to insert into WGHEADERS - possible corruption detected", e.what(), "WGHEADERS");
        else
            ctx_.StoreFailure("Storing headers: " + fileName,
                              "Unable to insert into " + table + " - possible corruption detected", e.what(), table);
        return false;
    }
    batch_.AddRows(headers.size() + write.size());
    ctx_.ClearImporting();
    return true;
}

}  // namespace cvp
