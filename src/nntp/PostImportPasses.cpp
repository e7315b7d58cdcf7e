// The passes around the import: the cross-post check, the partial update,
// the clean-up of headers without parts, the navigator's new-data mark and
// the workgroup pass with grouping and Auto-Queue.
#include <algorithm>

#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"
#include "nntp/HeaderParser.h"

namespace cvp {

namespace {

const char* LimitOne(Engine engine) { return engine == Engine::MSSQL ? "" : " limit 1"; }
const char* TopOne(Engine engine) { return engine == Engine::MSSQL ? "TOP 1 " : ""; }

}  // namespace

int THeaderParser::CrossPostWorkgroup(std::string_view xref) {
    // The host name goes; one group (or none) is the current workgroup.
    const std::size_t host = xref.find(' ');
    if (host == std::string_view::npos)
        return WorkgroupID;
    std::string_view rest = xref.substr(host + 1);
    if (rest.find(' ') == std::string_view::npos)
        return WorkgroupID;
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
    if (CrossPostLimit > 0 && static_cast<std::size_t>(CrossPostLimit) < entries)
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
    if (list == CrossPostGroups)
        return CrossPostTarget;
    const Engine engine = conn_.EngineKind();
    int result = WorkgroupID;
    try {
        read_->SQL.Clear();
        read_->SQL.Add(std::string("select ") + TopOne(engine) + "WorkgroupID from newsgroups ");
        read_->SQL.Add("inner join workgrpdtl on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID ");
        std::string in = "where GroupName in (";
        for (std::size_t k = 0; k < names.size(); ++k)
            in += (k ? ",:G" : ":G") + std::to_string(k);
        read_->SQL.Add(in + ") ");
        read_->SQL.Add(std::string("order by WorkgroupID") + LimitOne(engine));
        for (std::size_t k = 0; k < names.size(); ++k)
            read_->ParamByName("G" + std::to_string(k)).SetString(std::string(names[k]));
        read_->Open();
        result = read_->Eof() ? WorkgroupID : static_cast<int>(read_->Fields(0).AsInteger());
        read_->Close();
    } catch (const std::exception& e) {
        // The post stays in the current workgroup; one report a file is
        // enough, and the import goes on.
        read_->Close();
        CrossPostGroups.clear();
        if (!crossPostFailureReported_) {
            crossPostFailureReported_ = true;
            ErrorSource = "Cross-post checking";
            ErrorDescription = "Unable to read WorkGrpDtl  - possible corruption detected";
            ErrorText = e.what();
            ReportError();
        }
        return WorkgroupID;
    }
    CrossPostGroups = std::move(list);
    CrossPostTarget = result;
    return result;
}

void THeaderParser::MarkRetrievedPartials() {
    // Only a combined header that was already retrieved can be new and
    // retrieved at once here; without one there is nothing to mark.
    if (!CombinedRetrieved)
        return;
    try {
        write_->SQL.Clear();
        write_->SQL.Add("update wgheaders set ");
        write_->SQL.Add("IsNew=2 ");
        write_->SQL.Add("where NewsgroupID=:NewsgroupID ");
        write_->SQL.Add("and IsNew=1 ");
        write_->SQL.Add("and Retrieved=1");
        write_->ParamByName("NewsgroupID").SetInt(NewsgroupID);
        write_->ExecSQL();
    } catch (const std::exception& e) {
        TableFailure("Updating Partials", "Unable to update retrieved incompletes  - possible corruption detected",
                     e.what(), "WGHEADERS");
    }
}

void THeaderParser::DeleteHeadersWithoutParts(bool wholeWorkgroup) {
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
        write_->ParamByName("WorkgroupID").SetInt(WorkgroupID);
        write_->ExecSQL();
    } catch (const std::exception& e) {
        TableFailure("Storing headers", "Unable to cleanup WGHeaders - possible corruption detected", e.what(),
                     "WGHEADERS");
    }
}

void THeaderParser::MarkNewDataInNavigator() {
    const Engine engine = conn_.EngineKind();
    std::string name;
    std::vector<int> ids;
    const char* step = "Unable to read Newsgroups  - possible corruption detected";
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select GroupName from newsgroups ");
        read_->SQL.Add("where NewsgroupID=:NewsgroupID");
        read_->ParamByName("NewsgroupID").SetInt(NewsgroupID);
        read_->Open();
        const bool found = !read_->Eof();
        if (found)
            name = read_->Fields(0).AsString();
        read_->Close();
        if (!found)
            return;
        step = "Unable to read WGHeaders  - possible corruption detected";
        read_->SQL.Clear();
        read_->SQL.Add(std::string("select ") + TopOne(engine) + "MessageRef from wgheaders ");
        read_->SQL.Add("inner join newsgroups on newsgroups.NewsgroupID=wgheaders.NewsgroupID ");
        read_->SQL.Add("where GroupName=:GroupName ");
        read_->SQL.Add(std::string("and wgheaders.IsNew=1 and IsRead=0") + LimitOne(engine));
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
        ErrorSource = "Updating Group Status";
        ErrorDescription = step;
        ErrorText = e.what();
        ReportError();
        control_.TerminateThreads = true;
        return;
    }
    if (hooks_.MarkNewData)
        hooks_.MarkNewData(WorkgroupID, ids);
}

void THeaderParser::RunWorkgroupPasses() {
    const std::vector<std::string> pending = PendingWorkgroups;
    for (const std::string& entry : pending) {
        if (control_.ShuttingDown || control_.TerminateThreads)
            break;
        std::int64_t id = 0;
        if (!TryTextToInt64(entry, id))
            continue;
        SetImporting();
        WorkgroupID = static_cast<int>(id);
        bool autoQueue = false, skipGrouping = false;
        WorkgroupTitle = "Workgroup " + entry;
        try {
            read_->SQL.Clear();
            read_->SQL.Add("select Description,AutoQueue,SkipGrouping from workgroups ");
            read_->SQL.Add("where WorkgroupID=:WorkgroupID");
            read_->ParamByName("WorkgroupID").SetInt(WorkgroupID);
            read_->Open();
            if (!read_->Eof()) {
                WorkgroupTitle = read_->Fields(0).AsString();
                autoQueue = !read_->Fields(1).IsNull() && read_->Fields(1).AsInteger() == 1;
                skipGrouping = !read_->Fields(2).IsNull() && read_->Fields(2).AsInteger() == 1;
            }
            read_->Close();
        } catch (const std::exception&) {
            read_->Close();
            WorkgroupTitle = "Workgroup " + entry;
            autoQueue = skipGrouping = false;
        }
        // Headers left without parts by anything since the last pass.
        // The embedded database's grouping scan finds them on its way.
        const bool withGrouping = !skipGrouping && conn_.EngineKind() == Engine::ADS;
        if (!withGrouping)
            DeleteHeadersWithoutParts(true);
        bool deleted = !withGrouping;
        if (!skipGrouping) {
            try {
                deleted = GroupArticles(withGrouping) || deleted;
            } catch (const std::exception& e) {
                ErrorSource = "Storing headers";
                ErrorDescription = "Unable to perform grouping pass...";
                ErrorText = e.what();
                ReportError();
            }
        }
        if (!deleted)
            DeleteHeadersWithoutParts(true);
        ClearImporting();
        if (autoQueue) {
            ProgressKind = ppkAutoQueue;
            AutoQueueWorkgroup(WorkgroupID);
        }
    }
    PendingWorkgroups.clear();
    if (!control_.ShuttingDown && !control_.TerminateThreads) {
        ProgressKind = ppkNone;
        ProgressText.clear();
        UpdateStatusPanel();
    }
}

}  // namespace cvp
