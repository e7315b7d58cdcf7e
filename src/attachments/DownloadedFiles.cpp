#include "attachments/DownloadedFiles.h"

#include "attachments/AttachSql.h"
#include "attachments/SaveJobs.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"

namespace cvp {

std::int64_t CountDownloadedFiles(Connection& gui) {
    Query count(gui);
    count.SQL.Add("select count(*) as RecCount from wgattach");
    count.Open();
    const std::int64_t total = count.Fields(0).AsInteger();
    count.Close();
    return total;
}

void ReadDownloadedFiles(Connection& gui, DownloadedFilesSort sort, bool descending,
                         const std::function<void(const DownloadedFile&)>& each) {
    static const char* const kOrder[4][2] = {{"order by Filename", "order by Filename DESC"},
                                             {"order by Extension,Filename", "order by Extension DESC, Filename DESC"},
                                             {"order by SavePath", "order by SavePath DESC"},
                                             {"order by SaveDate", "order by SaveDate DESC"}};
    const int column = static_cast<int>(sort);
    Query q(gui);
    q.SQL.Add("select FileName, Extension, SavePath, SaveDate, HeaderID " + ReadFrom(SqlEngineOf(gui), "wgattach"));
    q.SQL.Add(kOrder[column >= 0 && column < 4 ? column : 0][descending ? 1 : 0]);
    auto text = [&](int c) { return q.Fields(c).IsNull() ? std::string() : q.Fields(c).AsString(); };
    DownloadedFile row;
    for (q.Open(); !q.Eof(); q.Next()) {
        row.FileName = text(0);
        row.Extension = text(1);
        row.SavePath = text(2);
        row.SaveDate = q.Fields(3).IsNull() ? std::nullopt : std::optional<TDateTime>(q.Fields(3).AsDateTime());
        row.HeaderID = text(4);
        each(row);
    }
    q.Close();
}

void QueueAttachmentsAgain(Connection& gui, const std::string& folder, const std::vector<std::string>& headerIDs,
                           int priority) {
    {
        Transaction t(gui);
        for (const std::string& ref : headerIDs)
            InsertAttachQueueRow(gui, folder, ref, priority);
        t.Commit();
    }
    Control().AutoSaveEvent.Set();
}

}  // namespace cvp
