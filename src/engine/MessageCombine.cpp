#include "engine/MessageCombine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/db/EngineSql.h"
#include "core/text/ArticleText.h"
#include "core/text/LineDecoders.h"
#include "core/text/TextUtils.h"
#include "core/text/YencKeywords.h"
#include "engine/ArticleStore.h"
#include "engine/JobModel.h"
#include "engine/MessageParts.h"
#include "engine/MessageRowMarks.h"
#include "engine/MissingParts.h"
#include "engine/Unavailable.h"
#include "nntp/IdNNTP.h"
#include "schema/Schema108.h"
#include "services/ShellServices.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// How a stored part was read.
enum class TPartRead { Read, Missing, TooLarge };

// A body file as one text, within the largest article a worker stores.
TPartRead ReadPart(const fs::path& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return TPartRead::Missing;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return TPartRead::Missing;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxBodyFileBytes) {
        error = ArticleTooLargeText(kMaxBodyFileBytes);
        ::close(fd);
        return TPartRead::TooLarge;
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return TPartRead::Read;
}

// How often one run fetches a part again whose file could not be read: a
// part that never arrives readable must not be fetched without end.
constexpr int kMaxSegmentRedownloads = 3;

struct PartRow {
    std::string MessageRef;
    int Part = 0;
};

// The most readable text one message keeps.
constexpr std::size_t kMaxMessageText = std::size_t(64) << 20;

bool Halted(TThreadManager& tm) { return tm.Ctl().TerminateThreads || tm.Ctl().PauseAllThreads; }

void Progress(TThreadManager& tm, int progress, const std::string& text) {
    tm.JobProgress = progress;
    tm.JobProgressText = text;
    tm.QueueViewProgress();
}

// Header row, list row and viewer after combining; false when the header's
// row was not marked (a lost session: the job comes again).
bool MarkHeaderRetrieved(TThreadManager& tm, TWorkerThread& w, bool hasAttachment, const std::string& fileType) {
    const TJobInfo& j = w.Job;
    const std::string parts = PartsTableName(j.WorkgroupID);
    const std::string step = "Retrieving bodies: " + j.HeaderID;
    // The list's rows are not marked while it loads or changes them; the
    // row is read and marked after that wait, in one transaction.
    const ThreadControl& c = tm.Ctl();
    if (!tm.WaitOutsideWalk([&c] { return c.MessageListSorting || c.MessageListUpdating; }))
        return false;
    bool complete = false;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select Complete,TotalParts,AvailParts from wgheaders" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(j.HeaderID);
        tm.OpenQuery(q);
        std::int64_t c = 0, total = 0, avail = 0;
        if (!q.Eof()) {
            c = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
            total = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
            avail = q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger();
        }
        q.Close();
        if (c != 0) {
            complete = true;
        } else if (total == avail) {
            try {
                Query p(tm.Conn());
                p.SQL.Add("select HeaderID from " + parts + " ");
                p.SQL.Add("where HeaderID=:HeaderID ");
                p.SQL.Add("and GotPart <> 1");
                p.ParamByName("HeaderID").SetString(j.HeaderID);
                tm.OpenQuery(p);
                complete = p.Eof();
            } catch (const DatabaseError& e) {
                tm.TableError(step, "Unable to read " + parts + " - possible corruption detected", parts, e.what());
                return true;
            }
        }
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read WGHeaders - possible corruption detected", "WGHEADERS", e.what());
        return true;
    }
    // A text whose article no server had stays incomplete, as a file does:
    // saving it is refused alike.
    bool lostText = false;
    if (!hasAttachment && !complete) {
        try {
            lostText = AnyPart(tm, parts, j.HeaderID, 2);
        } catch (const DatabaseError& e) {
            tm.TableError(step, "Unable to read " + parts + " - possible corruption detected", parts, e.what());
            return true;
        }
    }
    try {
        Query q(tm.Conn());
        q.SQL.Add("update wgheaders set ");
        q.SQL.Add("IsAvailable=1,");
        if (hasAttachment) {
            q.SQL.Add("HasAttachment=1,");
            q.SQL.Add("FileType=:FileType,");
            q.SQL.Add(complete ? "Complete=1," : "Complete=0,");
            q.ParamByName("FileType").SetString(fileType);
        } else {
            q.SQL.Add("HasAttachment=0,");
            q.SQL.Add("FileType=NULL,");
            q.SQL.Add(lostText ? "Complete=0," : "Complete=1,");
            q.SQL.Add("TotalParts=AvailParts,");
        }
        q.SQL.Add("Retrieved=1,");
        q.SQL.Add("IsQueued=0 ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(j.HeaderID);
        // Fixed values: sent again after a session lost while it ran.
        q.SetIdempotent();
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        // Judged by the error: the reads above may have opened a new session.
        return !tm.TableError(step, "Unable to update WGHEADERS - possible corruption detected", "WGHEADERS", e);
    }
    LogJobLine(tm, "Job " + std::to_string(j.QueueID) + ": Refreshing message view");
    // The viewer shows the message again when the user waits for it.
    if (!tm.WaitOutsideWalk([&c] { return c.MessageListUpdating.load(); }))
        return false;
    // After the commit: the viewer reads the stored text on the GUI's own
    // connection, which sees nothing of the walk before then.
    const std::string mark = hasAttachment ? fileType : std::string(kMarkRetrieved);
    const bool rowComplete = hasAttachment ? complete : !lostText;
    tm.RunAfterCommit([wg = j.WorkgroupID, ng = j.NewsgroupID, id = j.HeaderID, mark, rowComplete] {
        UpdateMessageRow(wg, ng, id, mark, rowComplete, true);
    });
    return true;
}

void DeleteTextOnlyBodies(TThreadManager& tm, int workgroupId, const std::string& headerId) {
    const Settings& s = tm.Cfg();
    if (!s.AutoDeleteTextBody)
        return;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select Complete from wgheaders ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(headerId);
        tm.OpenQuery(q);
        if (q.Eof() || q.Fields(0).IsNull() || q.Fields(0).AsInteger() != 1)
            return;
    } catch (const DatabaseError& e) {
        tm.TableError("Retrieving bodies: " + headerId, "Unable to read WGHeaders - possible corruption detected",
                      "WGHEADERS", e.what());
        return;
    }
    if (s.BodiesAsFiles) {
        // Only inside the bodies folder; the parts keep GotPart 1.
        ShellDeleteFile(BodyFolder(s.BodiesPath, workgroupId, headerId).string(), s.BodiesPath);
        return;
    }
    try {
        Query q(tm.Conn());
        q.SQL.Add("delete from wgbodies ");
        q.SQL.Add("where HeaderID=:HeaderID");
        q.ParamByName("HeaderID").SetString(headerId);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError("Deleting text-only bodies", "Unable to delete record from WGBODIES - possible corruption detected",
                      "WGBODIES", e.what());
        return;
    }
    const std::string parts = PartsTableName(workgroupId);
    try {
        Query q(tm.Conn());
        q.SQL.Add("update " + parts + " set GotPart=0 ");
        q.SQL.Add("where HeaderID=:HeaderID");
        q.ParamByName("HeaderID").SetString(headerId);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError("Deleting text-only bodies", "Unable to update " + parts + " - possible corruption detected",
                      parts, e.what());
    }
}

// The message row: header block and text. False when it could not be
// stored (reported).
bool StoreMessageRow(TThreadManager& tm, const std::string& headerId, const std::string& headerText,
                     const std::string& messageText) {
    const std::string step = "Retrieving bodies: " + headerId;
    auto insert = [&](std::string_view text) {
        Query q(tm.Conn());
        q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID,:HeaderText,:MessageTxt)");
        q.ParamByName("HeaderID").SetString(headerId);
        q.ParamByName("HeaderText").SetBlobRef(headerText);
        q.ParamByName("MessageTxt").SetBlobRef(text);
        tm.ExecQuery(q);
    };
    try {
        insert(messageText);
        return true;
    } catch (const DatabaseError& e) {
        // A text the server's row cannot hold: the headers alone.
        if (tm.EngineKind() == Engine::MySQL && !e.IsDuplicate()) {
            try {
                insert({});
                return true;
            } catch (const DatabaseError&) {
            }
        }
    }
    try {
        Query q(tm.Conn());
        q.SQL.Add("select HeaderID from wgmessage ");
        q.SQL.Add("where HeaderID=:HeaderID");
        q.ParamByName("HeaderID").SetString(headerId);
        tm.OpenQuery(q);
        if (!q.Eof())
            return true;  // combined before: the stored text stays
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read WGMESSAGE - possible corruption detected", "WGMESSAGE", e.what());
        return false;
    }
    tm.TableError(step, "Unable to update WGMESSAGE - possible corruption detected", "WGMESSAGE", "n/a");
    return false;
}

// Why an incomplete message goes unsaved (MissingPartsText); empty when its
// parts cannot be read.
std::string MissingPartsOf(TThreadManager& tm, const TJobInfo& j) {
    try {
        return MissingPartsText(tm.Conn(), j.WorkgroupID, j.HeaderID, [&](Query& q) { tm.OpenQuery(q); });
    } catch (const DatabaseError&) {
        return {};
    }
}

// A message that is not complete and that its post-processing set does not
// save with gaps: named in the Error Log once, and a failure of the run.
void ReportUnsaved(TThreadManager& tm, const TJobInfo& j) {
    tm.JobEndedInError(j, UnsavedIncompleteText(MissingPartsOf(tm, j)));
}

// The text of a part kept in `wgbodies`; nothing when it has no row there.
// Throws DatabaseError.
std::optional<std::string> BodyRowText(TThreadManager& tm, const std::string& partId) {
    Query q(tm.Conn());
    q.SQL.Add("select Article from wgbodies ");
    q.SQL.Add("where PartID=:PartID");
    q.ParamByName("PartID").SetString(partId);
    tm.OpenQuery(q);
    if (q.Eof())
        return std::nullopt;
    return q.Fields(0).AsString();
}

// A part stored under other settings than the present ones: its text from
// the other store (its wgbodies row while bodies are kept as files, its
// body file while they are kept in wgbodies). False when it is not there
// either, or cannot be read.
bool OtherStoreText(TThreadManager& tm, const TJobInfo& j, const PartRow& row, std::string& text) {
    const Settings& s = tm.Cfg();
    if (!s.BodiesAsFiles) {
        std::string error;
        return BodiesPathUsable(s.BodiesPath) &&
               ReadPart(ExistingBodyFilePath(s.BodiesPath, j.WorkgroupID, j.HeaderID, row.MessageRef), text, error) ==
                   TPartRead::Read;
    }
    try {
        std::optional<std::string> stored = BodyRowText(tm, row.MessageRef);
        if (!stored)
            return false;
        text = std::move(*stored);
        return true;
    } catch (const DatabaseError&) {
        return false;  // taken for missing: the part is fetched again
    }
}

// The yEnc keyword lines of a stored part; none (Begin.Kind Unknown) when
// the part cannot be read.
TYencHead StoredPartHead(TThreadManager& tm, const TJobInfo& j, const PartRow& row) {
    const Settings& s = tm.Cfg();
    std::string text;
    if (s.BodiesAsFiles) {
        std::string error;
        if (ReadPart(ExistingBodyFilePath(s.BodiesPath, j.WorkgroupID, j.HeaderID, row.MessageRef), text, error) !=
                TPartRead::Read &&
            !OtherStoreText(tm, j, row, text))
            return {};
        return ReadYencHead(text);
    }
    try {
        const std::optional<std::string> stored = BodyRowText(tm, row.MessageRef);
        if (stored)
            return ReadYencHead(*stored);
    } catch (const DatabaseError&) {
        return {};
    }
    return OtherStoreText(tm, j, row, text) ? ReadYencHead(text) : TYencHead{};
}

// What a message's own yEnc data say of its parts (`first`: its first
// part's keyword lines; `rows`: its stored parts), against the count it was
// listed with. More parts (an NZB without its last segments, a subject that
// left its counter out) make it as incomplete as one that lacks a middle
// part, before the save is decided; fewer (a subject counter that numbers
// the files of a post) lower the count to them, never below the parts
// listed. A message the user declared complete with the parts it has keeps
// his count: the completion step stamps its LastAScan. False after a
// table error.
bool NoteDeclaredParts(TThreadManager& tm, const TJobInfo& j, const TYencHead& first,
                       const std::vector<PartRow>& rows) {
    if (first.Begin.Kind != TKeywordKind::Begin || rows.empty())
        return true;
    const std::string step = "Retrieving bodies: " + j.HeaderID;
    const std::string parts = PartsTableName(j.WorkgroupID);
    std::int64_t total = 0;
    try {
        Query h(tm.Conn());
        h.SQL.Add("select TotalParts, LastAScan from wgheaders where MessageRef=:MessageRef");
        h.ParamByName("MessageRef").SetString(j.HeaderID);
        tm.OpenQuery(h);
        if (h.Eof() || !h.Fields(1).IsNull())
            return true;
        total = h.Fields(0).IsNull() ? 0 : h.Fields(0).AsInteger();
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read WGHEADERS - possible corruption detected", "WGHEADERS", e.what());
        return false;
    }
    // The last part is read only when the first leaves the count to it.
    const bool byLast = first.Begin.Total <= 0 && first.Begin.Part >= 0 && rows.size() > 1;
    const TYencHead last = byLast ? StoredPartHead(tm, j, rows.back()) : first;
    const std::int64_t declared = YencDeclaredParts(first, last, rows.back().Part, kMaxDeclaredParts);
    if (declared <= 0 || total <= 0 || declared == total)
        return true;
    std::int64_t count = declared;
    if (declared < total) {
        try {
            Query p(tm.Conn());
            p.SQL.Add("select max(Part) from " + parts + " where HeaderID=:HeaderID");
            p.ParamByName("HeaderID").SetString(j.HeaderID);
            tm.OpenQuery(p);
            const std::int64_t listed = p.Eof() || p.Fields(0).IsNull() ? 0 : p.Fields(0).AsInteger();
            count = std::min(total, std::max(declared, listed));
        } catch (const DatabaseError& e) {
            tm.TableError(step, "Unable to read " + parts + " - possible corruption detected", parts, e.what());
            return false;
        }
        if (count == total)
            return true;
    }
    try {
        // A raised count clears Complete; a lowered one leaves it to the
        // combining's own look at the parts (MarkHeaderRetrieved).
        Query q(tm.Conn());
        q.SQL.Add(count > total ? "update wgheaders set TotalParts=:Count, Complete=0 "
                                : "update wgheaders set TotalParts=:Count ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("Count").SetInt(count);
        q.ParamByName("MessageRef").SetString(j.HeaderID);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to update WGHEADERS - possible corruption detected", "WGHEADERS", e.what());
        return false;
    }
    return true;
}

// Step 13: queue the message for the attachment thread. The result as
// ArticleJobFinished gives it.
TArticleFinish QueueForAttachments(TThreadManager& tm, TWorkerThread& w, bool hasNames) {
    const TJobInfo& j = w.Job;
    const std::string step = "Retrieving bodies: " + j.HeaderID;
    std::int64_t complete = 0;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select Complete from wgheaders ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(j.HeaderID);
        tm.OpenQuery(q);
        if (q.Eof())
            return TArticleFinish::Done;
        complete = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read WGHeaders - possible corruption detected", "WGHEADERS", e.what());
        return TArticleFinish::Interrupted;
    }
    if (complete != 1) {
        std::int64_t setId = 0;
        try {
            Query q(tm.Conn());
            q.SQL.Add("select SetID from ppsetitems ");
            q.SQL.Add("where QueueID = :QueueID");
            q.ParamByName("QueueID").SetInt(j.QueueID);
            tm.OpenQuery(q);
            if (q.Eof() || q.Fields(0).IsNull()) {
                ReportUnsaved(tm, j);
                return TArticleFinish::Done;
            }
            setId = q.Fields(0).AsInteger();
        } catch (const DatabaseError& e) {
            tm.TableError("ArticleJobFinished()", "Unable to read PPSetItems - possible corruption detected",
                          "PPSETITEMS", e.what());
            return TArticleFinish::Interrupted;
        }
        try {
            Query q(tm.Conn());
            q.SQL.Add("select IgnoreDLErrors from ppsets ");
            q.SQL.Add("where SetID = :SetID");
            q.ParamByName("SetID").SetInt(setId);
            tm.OpenQuery(q);
            if (q.Eof() || q.Fields(0).IsNull() || q.Fields(0).AsInteger() != 1) {
                ReportUnsaved(tm, j);
                return TArticleFinish::Done;
            }
        } catch (const DatabaseError& e) {
            tm.TableError("ArticleJobFinished()", "Unable to read PPSets - possible corruption detected", "PPSETS",
                          e.what());
            return TArticleFinish::Interrupted;
        }
    }
    const Settings& s = tm.Cfg();
    if (!s.AutoSave || !(hasNames || j.AutoSave) || (j.PriorityArticle && !s.AutoSavePriority))
        return TArticleFinish::Done;
    // Save Attachments asked for while it downloaded: that save, to the
    // folder the user chose, is the message's save. A save of our own beside
    // it would settle it, and one queued at a priority article's rank would
    // go first, to the download's folder. The save is woken once the message
    // is in.
    try {
        Query q(tm.Conn());
        q.SQL.Add(SelectTop(tm.EngineKind(), 1) + "QueueID from queue" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where HeaderID=:HeaderID ");
        q.SQL.Add("and JobType=:SaveAttach ");
        q.SQL.Add("and Error=0" + LimitTail(tm.EngineKind(), 1));
        q.ParamByName("HeaderID").SetString(j.HeaderID);
        q.ParamByName("SaveAttach").SetString(kJobSaveAttach);
        tm.OpenQuery(q);
        if (!q.Eof()) {
            tm.SetAfterCommit(tm.Ctl().AutoSaveEvent);
            return TArticleFinish::Done;
        }
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read Queue - possible corruption detected", "QUEUE", e.what());
        return TArticleFinish::Interrupted;
    }
    Progress(tm, 999, "Autosave pending...");
    try {
        Query q(tm.Conn());
        q.SQL.Add("insert into attachqueue (");
        q.SQL.Add("HeaderID,QueueID,SaveDir,Priority) values (:HeaderID,0,:SaveDir,:Priority)");
        q.ParamByName("HeaderID").SetString(j.HeaderID);
        q.ParamByName("SaveDir").SetString(CutToBytes(j.SaveDir, 200));
        q.ParamByName("Priority").SetInt(j.PriorityArticle ? 1 : 0);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        // The job stays: once the database is back, its part is fetched and
        // the message combined again, and the save is queued then.
        tm.TableError("Adding attachment to save queue", "Unable to insert into ATTACHQUEUE - possible corruption detected",
                      "ATTACHQUEUE", e.what());
        return TArticleFinish::Interrupted;
    }
    try {
        Query q(tm.Conn());
        q.SQL.Add("update queue set ");
        q.SQL.Add("InProcess=3 ");
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("QueueID").SetInt(j.QueueID);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError("Adding attachment to save queue", "Unable to update QUEUE - possible corruption detected",
                      "QUEUE", e.what());
    }
    tm.Cache().Remove(j.QueueID);
    tm.SetAfterCommit(tm.Ctl().AutoSaveEvent);
    return TArticleFinish::ToAttachments;
}

}  // namespace

namespace {

struct stat StatOf(const fs::path& file, bool& ok) {
    struct stat st {};
    ok = ::stat(file.c_str(), &st) == 0;
    return st;
}

std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool TPartScanCache::Put(const fs::path& file, std::vector<std::string>& names) {
    bool ok = false;
    const struct stat st = StatOf(file, ok);
    if (!ok)
        return false;
    // Parts of messages that never complete would pile up: a full cache
    // starts again (combining then reads those parts).
    constexpr std::size_t kMaxEntries = 100000;
    if (entries_.size() >= kMaxEntries)
        entries_.clear();
    Entry& e = entries_[file.string()];
    e.Bytes = static_cast<std::int64_t>(st.st_size);
    e.ModifiedNs = ModifiedNs(st);
    e.Names = std::move(names);
    return true;
}

const std::vector<std::string>* TPartScanCache::Find(const fs::path& file) const {
    const auto it = entries_.find(file.string());
    if (it == entries_.end())
        return nullptr;
    bool ok = false;
    const struct stat st = StatOf(file, ok);
    if (!ok || static_cast<std::int64_t>(st.st_size) != it->second.Bytes || ModifiedNs(st) != it->second.ModifiedNs)
        return nullptr;
    return &it->second.Names;
}

void TPartScanCache::Forget(const fs::path& file) { entries_.erase(file.string()); }

bool PartsFinished(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    const std::string parts = PartsTableName(j.WorkgroupID);
    const std::string step = "Retrieving bodies: " + j.HeaderID;
    const Engine e = tm.EngineKind();
    try {
        Query q(tm.Conn());
        q.SQL.Add(SelectTop(e, 1) + "HeaderID from " + parts + NoLock(e) + " ");
        q.SQL.Add("where HeaderID=:HeaderID ");
        q.SQL.Add("and GotPart=0" + LimitTail(e, 1));
        q.ParamByName("HeaderID").SetString(j.HeaderID);
        tm.OpenQuery(q);
        if (!q.Eof())
            return false;
    } catch (const DatabaseError& ex) {
        tm.TableError(step, "Unable to read " + parts + " - possible corruption detected", parts, ex.what());
        return false;
    }
    try {
        // Only another download of the message holds it back: a save job
        // (Save Attachments asked before the last part came) waits for the
        // message this step combines.
        Query q(tm.Conn());
        q.SQL.Add(SelectTop(e, 1) + "JobType from queue" + NoLock(e) + " ");
        q.SQL.Add("where HeaderID=:HeaderID ");
        q.SQL.Add("and QueueID <> :QueueID ");
        q.SQL.Add("and JobType in (:GetBody, :GetBodyA) ");
        q.SQL.Add("and Error=0" + LimitTail(e, 1));
        q.ParamByName("HeaderID").SetString(j.HeaderID);
        q.ParamByName("QueueID").SetInt(j.QueueID);
        q.ParamByName("GetBody").SetString(kJobGetBody);
        q.ParamByName("GetBodyA").SetString(kJobGetBodyA);
        tm.OpenQuery(q);
        if (!q.Eof())
            return false;
    } catch (const DatabaseError& ex) {
        // The pause that the report sets stops the combining later.
        tm.TableError(step, "Unable to read Queue - possible corruption detected", "QUEUE", ex.what());
    }
    return true;
}

TArticleFinish ArticleJobFinished(TThreadManager& tm, TWorkerThread& w, TPartScanCache* scans) {
    if (!PartsFinished(tm, w))
        return TArticleFinish::Done;
    const TJobInfo& j = w.Job;
    const Settings& s = tm.Cfg();
    const std::string job = "Job " + std::to_string(j.QueueID);
    const std::string parts = PartsTableName(j.WorkgroupID);
    const std::string step = "Retrieving bodies: " + j.HeaderID;
    LogJobLine(tm, job + ": Combining parts");
    tm.CurrentQueueID = j.QueueID;
    tm.ViewHeaderID = j.HeaderID;
    tm.ViewSize = "0";
    tm.JobProgress = 100;

    std::vector<PartRow> rows;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select MessageRef, Part from " + parts + " ");
        q.SQL.Add("where HeaderID=:HeaderID ");
        q.SQL.Add("and GotPart=1 ");
        q.SQL.Add("order by Part");
        q.ParamByName("HeaderID").SetString(j.HeaderID);
        for (tm.OpenQuery(q); !q.Eof(); q.Next())
            rows.push_back({q.Fields(0).AsString(), static_cast<int>(q.Fields(1).AsInteger())});
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read " + parts + " - possible corruption detected", parts, e.what());
        return TArticleFinish::Interrupted;
    }
    if (rows.empty()) {
        LogJobLine(tm, job + ": No parts to combine!");
        return TArticleFinish::Done;
    }
    Progress(tm, tm.JobProgress, "Combining parts...");

    bool mime = false, base64 = false;
    bool firstRow = true;
    TYencHead firstHead;  // what the message's own yEnc data say of its parts
    std::string headers, text;
    AttachmentLister lister;
    std::string part;
    for (const PartRow& row : rows) {
        LogJobLine(tm, job + ": Scanning part " + std::to_string(row.Part));
        if (s.BodiesAsFiles) {
            const fs::path path = ExistingBodyFilePath(s.BodiesPath, j.WorkgroupID, j.HeaderID, row.MessageRef);
            // A part after the first that a worker scanned: its names are
            // known, the file need not be read.
            if (scans) {
                bool known = false;
                if (!firstRow && row.Part != 1 && lister.LaterPartsStandAlone())
                    if (const std::vector<std::string>* found = scans->Find(path)) {
                        LogJobLine(tm, job + ": Parsing message part");
                        lister.AddBlockNames(*found);
                        known = true;
                    }
                scans->Forget(path);
                if (known)
                    continue;
            }
            std::string error;
            TPartRead read = ReadPart(path, part, error);
            if (read == TPartRead::Missing && OtherStoreText(tm, j, row, part))
                read = TPartRead::Read;
            if (read == TPartRead::TooLarge) {
                // Fetched again, it would be as large: the message ends here.
                tm.ReportError(step, "Segment too large: " + path.string(), error);
                tm.JobEndedInError(j, error);
                Progress(tm, tm.JobProgress, "Segment read error...");
                return TArticleFinish::Done;
            }
            if (read == TPartRead::Missing) {
                tm.ReportError(step, "Expected segment not found: " + path.string(), error);
                if (tm.CountSegmentRedownload(row.MessageRef) <= kMaxSegmentRedownloads)
                    RequeueSegment(tm, j.WorkgroupID, j.HeaderID, row.MessageRef, j.SaveDir, j.PriorityArticle);
                else
                    tm.JobEndedInError(j, "Segment not readable after " + std::to_string(kMaxSegmentRedownloads) +
                                              " downloads: " + error);
                Progress(tm, tm.JobProgress, "Segment read error...");
                return TArticleFinish::Done;
            }
        } else {
            try {
                std::optional<std::string> stored = BodyRowText(tm, row.MessageRef);
                if (stored) {
                    part = std::move(*stored);
                } else if (!OtherStoreText(tm, j, row, part)) {
                    LogJobLine(tm, job + ": Part not found in WGBodies!");
                    continue;
                }
            } catch (const DatabaseError& e) {
                tm.TableError("Retrieving bodies", "Unable to read WGBODIES - possible corruption detected",
                              "WGBODIES", e.what());
                break;
            }
        }
        LogJobLine(tm, job + ": Parsing message part");
        if (row.Part == 1 || firstRow) {
            firstRow = false;
            firstHead = ReadYencHead(part);
            const std::size_t count = ReadHeaderBlock(part, headers, mime, base64);
            TextExtractNotes notes;
            try {
                ExtractMessageText(part, count, mime, kMaxMessageText, text, &notes);
            } catch (const std::exception& e) {
                tm.ReportError("Parsing message",
                               mime ? "Error decoding MIME message (message saved as MSGERR.TXT)"
                                    : "Error decoding message (message saved as MSGERR.TXT)",
                               e.what());
                try {
                    SaveMessageError(DataFolder(), part);
                } catch (const std::exception&) {
                }
                return TArticleFinish::Done;
            }
            if (notes.TooDeep)
                tm.ReportError("Parsing message", NestedTooDeepText(), j.HeaderID);
        }
        lister.Feed(part);
    }
    LogJobLine(tm, job + ": Finished parsing message parts");
    if (Halted(tm))
        return TArticleFinish::Interrupted;

    // Each listed once, as the save finds it again.
    const std::vector<std::string>& names = lister.Names();
    const std::vector<std::string>& formerNames = lister.FormerNames();
    const std::string fileType = MessageFileType(names);
    // A name's look-up and insert go together: an insert whose session
    // ended while it ran may have stored the row (no key keeps a name once),
    // so the look-up runs again on the new session before it is sent again.
    int sessionsLost = 0;
    bool listed = true;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        try {
            const auto rowOf = [&](const std::string& stored) {
                Query q(tm.Conn());
                q.SQL.Add("select HeaderID from wgattach" + NoLock(tm.EngineKind()) + " ");
                q.SQL.Add("where HeaderID=:HeaderID ");
                q.SQL.Add("and " + SameBytes(tm.EngineKind(), "Filename", "Filename"));
                q.ParamByName("HeaderID").SetString(j.HeaderID);
                q.ParamByName("Filename").SetString(stored);
                tm.OpenQuery(q);
                return !q.Eof();
            };
            if (rowOf(name) || (!formerNames[k].empty() && rowOf(formerNames[k])))
                continue;
        } catch (const DatabaseError& e) {
            listed = false;
            tm.TableError(step, "Unable to read WGATTACH - possible corruption detected", "WGATTACH", e);
            break;
        }
        try {
            Query q(tm.Conn());
            q.SQL.Add("insert into wgattach (");
            q.SQL.Add("HeaderID,Filename,Extension) values (:HeaderID,:Filename,:Extension)");
            q.ParamByName("HeaderID").SetString(j.HeaderID);
            q.ParamByName("Filename").SetString(name);
            q.ParamByName("Extension").SetString(CutToBytes(FileExtension(name), 20));
            tm.ExecQuery(q);
        } catch (const DatabaseError& e) {
            if (e.MayHaveRun() && ++sessionsLost <= 2) {
                --k;
                continue;
            }
            listed = false;
            tm.TableError(step, "Unable to insert into WGATTACH - possible corruption detected", "WGATTACH", e);
            break;
        }
    }
    // A list cut short by a lost session is made whole when the job comes again.
    if (Halted(tm) || !listed)
        return TArticleFinish::Interrupted;

    if (mime && base64)
        DecodeBase64Lines(text);
    LogJobLine(tm, job + ": Storing headers and message text");
    if (!StoreMessageRow(tm, j.HeaderID, headers, text))
        return TArticleFinish::Interrupted;

    if (!NoteDeclaredParts(tm, j, firstHead, rows))
        return TArticleFinish::Interrupted;

    // A header left unmarked by a lost session: its message is combined
    // again when the job comes again.
    if (!MarkHeaderRetrieved(tm, w, !names.empty(), fileType))
        return TArticleFinish::Interrupted;
    if (names.empty())
        DeleteTextOnlyBodies(tm, j.WorkgroupID, j.HeaderID);
    return QueueForAttachments(tm, w, !names.empty());
}

TArticleFinish TResultOps::ArticleJobFinished(TThreadManager& tm, TWorkerThread& w) {
    return cvp::ArticleJobFinished(tm, w, scans_.get());
}

}  // namespace cvp
