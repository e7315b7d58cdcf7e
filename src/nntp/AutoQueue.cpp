// Auto-Queue: complete, unretrieved headers of a workgroup become download
// requests (queuedata), PAR2 volumes as Par2VolOption says.
#include <map>

#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/text/TextUtils.h"
#include "nntp/ArticleGrouping.h"
#include "nntp/HeaderPasses.h"

namespace cvp {

// Runs in two phases: it first reads the workgroup's matching headers through read_ into a sorted
// map in memory, then walks that map and inserts one queuedata row at a time through write_. A
// read failure or an empty map ends the method before anything is written. Insert failures other
// than duplicates stop the loop, but the closing signal and log entry still follow.
void HeaderPasses::AutoQueueWorkgroup(int workgroupID, const std::string& title) {
    ctx_.LogEvent("Auto-Queue", "Queuing unretrieved messages for " + title);
    ctx_.Progress(title + ": Auto-Queue 0%");

    // Sorted by Message-ID and subject without regard to case, each once.
    std::map<std::string, std::pair<std::string, std::string>> list;
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select MessageRef,Subject from wgheaders ");
        read_->SQL.Add("where WorkgroupID=:WorkgroupID ");
        read_->SQL.Add("and Retrieved=0 and Complete=1 and IsDeleted=0 ");
        read_->SQL.Add("and IsAvailable=1 and IsQueued=0");
        read_->ParamByName("WorkgroupID").SetInt(workgroupID);
        for (read_->Open(); !read_->Eof(); read_->Next()) {
            std::string id = read_->Fields(0).AsString();
            std::string subject = read_->Fields(1).AsString();
            // std::move is only a cast here, so the key is built from intact strings whatever the
            // argument order. On an equal key try_emplace leaves the map as it is, and the first
            // row read stays.
            list.try_emplace(UpperCaseAscii(id + subject), std::move(id), std::move(subject));
        }
        read_->Close();
    } catch (const std::exception& e) {
        read_->Close();
        ctx_.TableFailure("Auto-Queuing new messages", "Unable to read WGHEADERS - possible corruption detected",
                          e.what(), "WGHEADERS");
        return;
    }
    if (list.empty()) {
        ctx_.LogEvent("Auto-Queue", "No new messages to queue in " + title);
        return;
    }

    const ParserPattern volume(R"((\.vol\d+\+\d+\.par2))");
    const int option = ctx_.CurrentSettings()->Par2VolOption;
    const std::size_t count = list.size();
    int lastPercent = 0;
    std::size_t i = 0;
    write_->SQL.Clear();
    write_->SQL.Add("insert into queuedata (");
    write_->SQL.Add("MessageID,Priority,Subject,SaveDir,OnHold,PPSetID) values (");
    write_->SQL.Add(":MessageID,5,:Subject,NULL,:OnHold,0)");
    for (const auto& [text, row] : list) {
        // The early return on an empty list keeps count above zero. With 250 rows the fourth has i
        // = 3, and 300 / 250 gives the first step, 1%; the last row gives 99%.
        const int percent = static_cast<int>(i * 100 / count);
        ++i;
        if (percent != lastPercent) {
            ctx_.Progress(title + ": Auto-Queue " + std::to_string(percent) + "%");
            lastPercent = percent;
        }
        const auto& [messageID, subject] = row;
        int onHold = 0;
        // With option 0 a subject holding ".vol03+04.par2" is queued like the rest, with 1 it is
        // queued on hold, and with another value it is skipped.
        if (option != 0 && volume.Matches(subject)) {
            if (option != 1)
                continue;
            onHold = 1;
        }
        try {
            write_->ParamByName("MessageID").SetString(messageID);
            write_->ParamByName("Subject").SetString(CutToBytes(subject, 255));
            write_->ParamByName("OnHold").SetInt(onHold);
            write_->ExecSQL();
        } catch (const DatabaseError& e) {
            // Nothing in this method sets IsQueued, so a later run can select the same header
            // again; the duplicate key then costs only this row.
            if (e.IsDuplicate())
                continue;  // already requested
            ctx_.TableFailure("Auto-Queuing new messages",
                              "Unable to insert into QUEUEDATA - possible corruption detected", e.what(), "QUEUEDATA");
            break;
        } catch (const std::exception& e) {
            ctx_.TableFailure("Auto-Queuing new messages",
                              "Unable to insert into QUEUEDATA - possible corruption detected", e.what(), "QUEUEDATA");
            break;
        }
    }
    // Also reached after a break, so requests inserted before the failure are signalled too.
    ctx_.Control().QueueEvent.Set();
    ctx_.LogEvent("Auto-Queue", std::to_string(count) + " messages queued for " + title);
}

}  // namespace cvp
