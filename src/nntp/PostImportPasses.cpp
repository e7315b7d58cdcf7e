// The passes after a spool file (the partial update, the clean-up of headers
// without parts, the navigator's new-data mark) and the workgroup pass with
// grouping and Auto-Queue.
#include <algorithm>

#include "core/base/Ascii.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "core/text/TextUtils.h"
#include "nntp/HeaderPasses.h"
#include "services/DatabaseTrouble.h"

namespace cvp {

HeaderPasses::HeaderPasses(ParserContext& ctx)
    : ctx_(ctx),
      read_(std::make_unique<Query>(ctx.Conn(), "QryParserRead")),
      write_(std::make_unique<Query>(ctx.Conn(), "QryParserWrite")) {}

HeaderPasses::~HeaderPasses() = default;

void HeaderPasses::RunFilePasses(int workgroupID, int newsgroupID, const std::string& groupAbbrev,
                                 MultipartList& multiparts, bool combine) {
    const std::string label = ctx_.FileCounterText + groupAbbrev;
    ctx_.SetImporting();
    if (combine) {
        ctx_.ProgressKind = ppkCombining;
        ctx_.Progress(label + ": Multi-part combining");
        try {
            CombineMultipart(multiparts, groupAbbrev);
        } catch (const std::exception& e) {
            ctx_.ReportError("Storing headers", "Unable to perform multi-part pass...", e.what());
        }
        ctx_.ProgressKind = ppkImporting;
        ctx_.Progress(label + ": Updating partials with new segments");
        try {
            MarkRetrievedPartials(newsgroupID);
        } catch (const std::exception& e) {
            ctx_.ReportError("Storing headers", "Unable to update incomplete messages...", e.what());
        }
    }
    multiparts.clear();
    ctx_.ProgressKind = ppkImporting;
    ctx_.Progress(label + ": Finalizing...");
    DeleteHeadersWithoutParts(workgroupID, false);
    const std::string id = std::to_string(workgroupID);
    if (std::find(Pending.begin(), Pending.end(), id) == Pending.end())
        Pending.push_back(id);
    ctx_.ClearImporting();
    if (ctx_.CurrentSettings()->NewSessionData)
        MarkNewDataInNavigator(workgroupID, newsgroupID);
}

void HeaderPasses::MarkRetrievedPartials(int newsgroupID) {
    // Only a combined header that was already retrieved can be new and
    // retrieved at once here; without one there is nothing to mark.
    if (!combinedRetrieved_)
        return;
    try {
        write_->SQL.Clear();
        write_->SQL.Add("update wgheaders set ");
        write_->SQL.Add("IsNew=2 ");
        write_->SQL.Add("where NewsgroupID=:NewsgroupID ");
        write_->SQL.Add("and IsNew=1 ");
        write_->SQL.Add("and Retrieved=1");
        write_->ParamByName("NewsgroupID").SetInt(newsgroupID);
        write_->ExecSQL();
    } catch (const std::exception& e) {
        ctx_.TableFailure("Updating Partials", "Unable to update retrieved incompletes  - possible corruption detected",
                          e.what(), "WGHEADERS");
    }
}

void HeaderPasses::DeleteHeadersWithoutParts(int workgroupID, bool wholeWorkgroup) {
    try {
        write_->SQL.Clear();
        write_->SQL.Add("delete from wgheaders ");
        write_->SQL.Add("where WorkgroupID=:WorkgroupID ");
        // After a file only the combining pass can have emptied a header, and
        // it leaves it incomplete: the (WorkgroupID, Complete) index finds
        // those without reading the whole workgroup.
        if (!wholeWorkgroup)
            write_->SQL.Add("and Complete=0 ");
        write_->SQL.Add("and AvailParts=0");
        write_->ParamByName("WorkgroupID").SetInt(workgroupID);
        write_->ExecSQL();
    } catch (const std::exception& e) {
        ctx_.TableFailure("Storing headers", "Unable to cleanup WGHeaders - possible corruption detected", e.what(),
                          "WGHEADERS");
    }
}

void HeaderPasses::MarkNewDataInNavigator(int workgroupID, int newsgroupID) {
    const Engine engine = ctx_.Conn().EngineKind();
    std::string name;
    std::vector<int> ids;
    const char* step = "Unable to read Newsgroups  - possible corruption detected";
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select GroupName from newsgroups ");
        read_->SQL.Add("where NewsgroupID=:NewsgroupID");
        read_->ParamByName("NewsgroupID").SetInt(newsgroupID);
        read_->Open();
        const bool found = !read_->Eof();
        if (found)
            name = read_->Fields(0).AsString();
        read_->Close();
        if (!found)
            return;
        step = "Unable to read WGHeaders  - possible corruption detected";
        read_->SQL.Clear();
        read_->SQL.Add(SelectTop(engine, 1) + "MessageRef from wgheaders ");
        read_->SQL.Add("inner join newsgroups on newsgroups.NewsgroupID=wgheaders.NewsgroupID ");
        read_->SQL.Add("where GroupName=:GroupName ");
        read_->SQL.Add("and wgheaders.IsNew=1 and IsRead=0" + LimitTail(engine, 1));
        read_->ParamByName("GroupName").SetString(name);
        read_->Open();
        const bool hasNew = !read_->Eof();
        read_->Close();
        if (!hasNew)
            return;
        step = "Unable to read Newsgroups  - possible corruption detected";
        read_->SQL.Clear();
        read_->SQL.Add("select NewsgroupID from newsgroups ");
        read_->SQL.Add("where GroupName=:GroupName");
        read_->ParamByName("GroupName").SetString(name);
        for (read_->Open(); !read_->Eof(); read_->Next())
            ids.push_back(static_cast<int>(read_->Fields(0).AsInteger()));
        read_->Close();
    } catch (const std::exception& e) {
        read_->Close();
        // A lost or busy database is no damage, as for the parser's other
        // steps: every thread waits for it, or the session is opened again
        // at once. The file's rows went with a lost session's batch: the
        // file is read again, and marked then.
        const auto* failure = dynamic_cast<const DatabaseError*>(&e);
        if (failure && ReportDatabaseTrouble(ctx_.Control(), ctx_.Conn(), *failure))
            return;
        ctx_.ReportError("Updating Group Status", step, e.what());
        StopThreadsForFailure(ctx_.Control());
        return;
    }
    if (ctx_.Hooks().MarkNewData)
        ctx_.Hooks().MarkNewData(workgroupID, ids);
}

void HeaderPasses::RunWorkgroupPasses() {
    ThreadControl& control = ctx_.Control();
    const std::vector<std::string> pending = Pending;
    for (const std::string& entry : pending) {
        if (control.ShuttingDown || control.TerminateThreads)
            break;
        std::int64_t id = 0;
        if (!TryTextToInt64(entry, id))
            continue;
        ctx_.SetImporting();
        const int workgroupID = static_cast<int>(id);
        bool autoQueue = false, skipGrouping = false;
        std::string title = "Workgroup " + entry;
        try {
            read_->SQL.Clear();
            read_->SQL.Add("select Description,AutoQueue,SkipGrouping from workgroups ");
            read_->SQL.Add("where WorkgroupID=:WorkgroupID");
            read_->ParamByName("WorkgroupID").SetInt(workgroupID);
            read_->Open();
            if (!read_->Eof()) {
                title = read_->Fields(0).AsString();
                autoQueue = !read_->Fields(1).IsNull() && read_->Fields(1).AsInteger() == 1;
                skipGrouping = !read_->Fields(2).IsNull() && read_->Fields(2).AsInteger() == 1;
            }
            read_->Close();
        } catch (const std::exception&) {
            read_->Close();
            title = "Workgroup " + entry;
            autoQueue = skipGrouping = false;
        }
        // Headers left without parts by anything since the last pass.
        // The embedded database's grouping scan finds them on its way.
        const bool withGrouping = !skipGrouping && ctx_.Conn().EngineKind() == Engine::ADS;
        if (!withGrouping)
            DeleteHeadersWithoutParts(workgroupID, true);
        bool deleted = !withGrouping;
        if (!skipGrouping) {
            try {
                deleted = GroupArticles(workgroupID, title, withGrouping) || deleted;
            } catch (const std::exception& e) {
                ctx_.ReportError("Storing headers", "Unable to perform grouping pass...", e.what());
            }
        }
        if (!deleted)
            DeleteHeadersWithoutParts(workgroupID, true);
        ctx_.ClearImporting();
        if (autoQueue) {
            ctx_.ProgressKind = ppkAutoQueue;
            AutoQueueWorkgroup(workgroupID, title);
        }
    }
    Pending.clear();
    if (!control.ShuttingDown && !control.TerminateThreads)
        ctx_.ClearProgress();
}

}  // namespace cvp
