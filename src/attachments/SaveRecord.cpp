#include "attachments/SaveRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "attachments/AttachSql.h"
#include "attachments/SaveNames.h"
#include "attachments/StagedSave.h"
#include "core/base/DateTime.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "engine/AttachmentUtility.h"

namespace cvp {

namespace {

// Copies the bytes of the file `in` into `out`; 0, or the errno.
int CopyBytes(int in, int out) {
    std::string buf(1 << 20, '\0');
    for (;;) {
        ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return errno;
        if (r == 0)
            return 0;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(r)) {
            ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(r) - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : EIO;
            done += static_cast<std::size_t>(w);
        }
    }
}

}  // namespace

std::vector<std::int64_t> WriteSaveRecord(Connection& conn, const SaveRecord& r) {
    // 0. The descriptions, outside the database: each rewrites its file's line.
    for (const RecordedDescription& d : r.Descriptions)
        UpdateIonFile(d.Folder, d.FileName, d.Description, d.GlobalPath);
    const Engine dialect = SqlEngineOf(conn);
    Transaction t(conn);
    // 1. The header's marks, before any file's path: a later run that takes
    // a file by its row (step 2) finds this save's corrupt mark here.
    if (!r.TextOnly) {
        Query q(conn);
        q.SQL.Add("update wgheaders set");
        q.SQL.Add(r.IsCorrupt ? "IsCorrupt=1," : "IsCorrupt=0,");
        if (r.MarkRead)
            q.SQL.Add("IsRead=1,");
        // Not 2 yet: a header so marked before the files are recorded would
        // read as saved with its bodies dropped, and the job's next run would
        // save its own file again as a second copy.
        q.SQL.Add("IsSaved=case when IsSaved=2 then 2 else 1 end");
        q.SQL.Add("where MessageRef=:HeaderID");
        q.ParamByName("HeaderID").SetString(r.HeaderID);
        q.ExecSQL();
    } else if (r.MarkRead) {
        Query q(conn);
        q.SQL.Add("update wgheaders set");
        q.SQL.Add("IsRead=1");
        q.SQL.Add("where MessageRef=:HeaderID");
        q.ParamByName("HeaderID").SetString(r.HeaderID);
        q.ExecSQL();
    }
    // 2. The files: their paths, without a date until the record is complete.
    for (const RecordedFile& f : r.Files) {
        Query q(conn);
        q.SQL.Add("update wgattach set");
        q.SQL.Add("SavePath=:SavePath,");
        q.SQL.Add("Extension=:Extension,");
        q.SQL.Add("SaveDate=NULL");
        q.SQL.Add("where HeaderID=:HeaderID");
        q.SQL.Add("and " + SameBytes(dialect, "FileName", "FileName"));
        q.ParamByName("SavePath").SetString(f.Path);
        q.ParamByName("Extension").SetString(CutToBytes(f.Ext, 20));
        q.ParamByName("HeaderID").SetString(r.HeaderID);
        q.ParamByName("FileName").SetString(StoredAttachmentName(f.Name));
        q.ExecSQL();
        if (!f.SetItems)
            continue;
        Query p(conn);
        p.SQL.Add("update ppsetitems set");
        p.SQL.Add("MessageID=:MessageID,");
        p.SQL.Add("Attachment=:SavePath");
        p.SQL.Add("where QueueID=:QueueID");
        p.ParamByName("MessageID").SetString(r.HeaderID);
        p.ParamByName("SavePath").SetString(f.Path);
        p.ParamByName("QueueID").SetInt(r.QueueID);
        p.ExecSQL();
    }
    // 3. The message's queue rows.
    if (r.QueueID > 0)
        DeleteQueueRow(conn, r.QueueID);
    std::vector<std::int64_t> settled = SettleMessageRows(conn, r.HeaderID, r.QueueID, true, "");
    // 4. The job's end.
    DeleteAttachRows(conn, r.HeaderID);
    // 5. The record complete: the saved mark as the save leaves the message,
    // and the files' date.
    if (!r.TextOnly) {
        Query q(conn);
        q.SQL.Add("update wgheaders set");
        q.SQL.Add(r.Disposal ? "IsSaved=2" : "IsSaved=1");
        q.SQL.Add("where MessageRef=:HeaderID");
        q.ParamByName("HeaderID").SetString(r.HeaderID);
        q.ExecSQL();
    }
    if (!r.Files.empty()) {
        Query q(conn);
        q.SQL.Add("update wgattach set");
        q.SQL.Add("SaveDate=:SaveDate");
        q.SQL.Add("where HeaderID=:HeaderID and SaveDate is null and SavePath<>''");
        q.ParamByName("SaveDate").SetDateTime(Now());
        q.ParamByName("HeaderID").SetString(r.HeaderID);
        q.ExecSQL();
    }
    t.Commit();
    return settled;
}

EarlierFile ReadEarlierFile(Connection& conn, const std::string& headerID, const std::string& fileName) {
    EarlierFile earlier;
    bool dated = false;
    {
        Query q(conn);
        q.SQL.Add("select SavePath, SaveDate from wgattach");
        q.SQL.Add("where HeaderID=:HeaderID");
        q.SQL.Add("and " + SameBytes(SqlEngineOf(conn), "FileName", "FileName"));
        q.ParamByName("HeaderID").SetString(headerID);
        q.ParamByName("FileName").SetString(StoredAttachmentName(fileName));
        q.Open();
        if (!q.Eof() && !q.Fields(0).IsNull()) {
            earlier.Path = Trim(q.Fields(0).AsString());
            dated = !q.Fields(1).IsNull();
        }
        q.Close();
    }
    // A path whose file is gone counts as none.
    struct stat st {};
    if (!earlier.Path.empty() && (::stat(earlier.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        earlier.Path.clear();
    earlier.Cut = !earlier.Path.empty() && !dated;
    if (earlier.Cut) {
        Query q(conn);
        q.SQL.Add("select IsCorrupt from wgheaders");
        q.SQL.Add("where MessageRef=:HeaderID");
        q.ParamByName("HeaderID").SetString(headerID);
        q.Open();
        earlier.Corrupt = !q.Eof() && !q.Fields(0).IsNull() && q.Fields(0).AsInteger() == 1;
        q.Close();
    }
    return earlier;
}

bool SavedFileRecorded(Connection& conn, const std::string& path) {
    Query q(conn);
    q.SQL.Add("select count(*) from wgattach");
    q.SQL.Add("where " + SameBytes(SqlEngineOf(conn), "SavePath", "SavePath"));
    q.ParamByName("SavePath").SetString(path);
    q.Open();
    const bool recorded = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return recorded;
}

EarlierCopy StageEarlierCopy(const std::string& from, const std::string& folder, const std::string& component,
                             std::string_view tag) {
    EarlierCopy c;
    StagedFile target = OpenStagedFile(folder, component, tag);
    if (target.fd < 0) {
        c.error = errno;
        c.failure = "Unable to create " + folder + "/" + component + ": " + std::strerror(c.error);
        return c;
    }
    c.tempPath = target.tempPath;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int err = in < 0 ? errno : CopyBytes(in, target.fd);
    if (in >= 0)
        ::close(in);
    if (::close(target.fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        struct stat st {};
        if (::lstat(c.tempPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(c.tempPath.c_str());
        c.error = err;
        c.failure = "Unable to copy " + from + ": " + std::strerror(err);
        return c;
    }
    c.ok = true;
    return c;
}

std::vector<std::int64_t> SettleMessageRows(Connection& conn, const std::string& headerID, std::int64_t queueID,
                                            bool saved, const std::string& errorText) {
    std::vector<std::int64_t> ids;
    {
        Query q(conn);
        q.SQL.Add("select QueueID from queue");
        q.SQL.Add("where HeaderID=:HeaderID and QueueID<>:QueueID");
        if (saved)
            q.SQL.Add("and (InProcess=3 or Error=1 or JobType='SAVEATTACH')");
        else
            q.SQL.Add("and (InProcess=3 or JobType='SAVEATTACH') and (Error=0 or Error is null)");
        q.ParamByName("HeaderID").SetString(headerID);
        q.ParamByName("QueueID").SetInt(queueID);
        for (q.Open(); !q.Eof(); q.Next())
            ids.push_back(q.Fields(0).AsInteger());
        q.Close();
    }
    for (std::int64_t id : ids) {
        if (!saved) {
            MarkQueueRowInError(conn, id, errorText);
            continue;
        }
        Query items(conn);
        items.SQL.Add("delete from ppsetitems");
        items.SQL.Add("where QueueID=:QueueID");
        items.ParamByName("QueueID").SetInt(id);
        items.ExecSQL();
        DeleteQueueRow(conn, id);
    }
    return ids;
}

void DeleteQueueRow(Connection& conn, std::int64_t queueID) {
    Query q(conn);
    q.SQL.Add("delete from queue");
    q.SQL.Add("where QueueID=:QueueID");
    q.ParamByName("QueueID").SetInt(queueID);
    q.ExecSQL();
}

void MarkQueueRowInError(Connection& conn, std::int64_t queueID, const std::string& text) {
    Query q(conn);
    q.SQL.Add("update queue set");
    q.SQL.Add("Error=1,");
    q.SQL.Add("InProcess=0,");
    q.SQL.Add("ErrCondition=:ErrCondition");
    q.SQL.Add("where QueueID=:QueueID");
    q.ParamByName("ErrCondition").SetString(text);
    q.ParamByName("QueueID").SetInt(queueID);
    q.ExecSQL();
}

void DeleteAttachRows(Connection& conn, const std::string& headerID) {
    Query q(conn);
    q.SQL.Add("delete from attachqueue");
    q.SQL.Add("where HeaderID=:HeaderID");
    q.ParamByName("HeaderID").SetString(headerID);
    q.ExecSQL();
}

}  // namespace cvp
