#include "messages/GetArticle.h"

#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "messages/ListNeighbours.h"

namespace cvp {

PrecacheWriter::PrecacheWriter(Connection& gui, MessagesHost& host, std::string folderSaveFolder, bool noBold)
    : gui_(gui), host_(host), folderSaveFolder_(Trim(folderSaveFolder)), noBold_(noBold) {}

PrecacheWriter::~PrecacheWriter() = default;

bool PrecacheWriter::Insert(Query& q, const std::string& ref, std::string_view subject, const GetArticleOptions& o,
                            bool withAutoSave, const char* failureLog) {
    std::string saveDir = Trim(o.SaveDir);
    if (saveDir.empty())
        saveDir = folderSaveFolder_;
    const bool inTransaction = gui_.InTransaction();
    try {
        q.ParamByName("MessageID").SetString(ref);
        q.ParamByName("Priority").SetInt(o.Priority);
        q.ParamByName("Subject").SetStringRef(subject);
        q.ParamByName("OnHold").SetInt(o.OnHold ? 1 : 0);
        if (saveDir.empty())
            q.ParamByName("SaveDir").SetNull();
        else
            q.ParamByName("SaveDir").SetString(saveDir);
        q.ParamByName("SourceOnly").SetInt(o.SourceOnly ? 1 : 0);
        if (withAutoSave)
            q.ParamByName("AutoSave").SetInt(o.AutoSave ? 1 : 0);
        q.ParamByName("PPSetID").SetInt(o.PPSetID);
        q.ExecSQL();
    } catch (const DatabaseError& e) {
        // Only a request that is in the table shows queued: a refused
        // duplicate is one, any other failure is not.
        if (!e.IsDuplicate()) {
            host_.LogError("MessageView", "Message Queue Request", "Insert into precache failed", e.what());
            if (failureLog)
                host_.LogFile(failureLog);
            // Inside a command's transaction the failure ends the command:
            // after a deadlock the engine has already rolled it back, and
            // going on would write the rest in autocommit.
            if (inTransaction || e.IsTransactionRolledBack() || e.IsConnectionLost())
                throw;
            return false;
        }
        host_.LogError("MessageView", "Message Queue Request", "Message-ID already queued", ref);
    }
    return true;
}

bool PrecacheWriter::Request(MessageList& rows, std::size_t index, const GetArticleOptions& o) {
    if (index >= rows.size() || rows.IsDummy(index))
        return false;
    MySQLRefresh(gui_.EngineKind(), &gui_, Now());
    const std::string ref(rows.MessageRef(index));
    host_.LogFile("Message queue request: Adding " + ref + " to precache.");
    if (!insert_) {
        insert_ = std::make_unique<Query>(gui_);
        insert_->SQL.Add("insert into queuedata (MessageID,Priority,Subject,OnHold,SaveDir,SourceOnly,AutoSave,PPSetID)");
        insert_->SQL.Add("values (:MessageID,:Priority,:Subject,:OnHold,:SaveDir,:SourceOnly,:AutoSave,:PPSetID)");
    }
    if (!Insert(*insert_, ref, rows.Subject(index), o, true, nullptr))
        return false;
    StatusFlags f = rows.Flags(index);
    if (f[sfRetrieved] == '0' || f[sfAttachment] != '0') {
        f[sfReadKeep] = WithReadBit(f[sfReadKeep], false);
        f[sfQueued] = '1';
        rows.SetFlags(index, f);
        rows.SetBold(index, !noBold_);
    } else {
        f[sfQueued] = '1';
        rows.SetFlags(index, f);
        if (!IsReadChar(f[sfReadKeep]) && !noBold_)
            rows.SetBold(index, true);
    }
    return true;
}

bool PrecacheWriter::RequestByMsgID(MessageList& rows, const std::string& ref, const GetArticleOptions& o) {
    MySQLRefresh(gui_.EngineKind(), &gui_, Now());
    const std::int64_t found = rows.Find(ref, true);
    if (found < 0) {
        host_.LogFile("Queue incomplete request: " + ref + " not found in message list");
        return false;
    }
    const auto index = static_cast<std::size_t>(found);
    host_.LogFile("Queue incomplete request: Adding " + ref + " to precache.");
    if (!insertByID_) {
        insertByID_ = std::make_unique<Query>(gui_);
        insertByID_->SQL.Add("insert into queuedata (MessageID,Priority,Subject,OnHold,SaveDir,SourceOnly,PPSetID)");
        insertByID_->SQL.Add("values (:MessageID,:Priority,:Subject,:OnHold,:SaveDir,:SourceOnly,:PPSetID)");
    }
    if (!Insert(*insertByID_, ref, rows.Subject(index), o, false,
                "Message queue request: Insert into precache failed."))
        return false;
    StatusFlags f = rows.Flags(index);
    f[sfReadKeep] = WithReadBit(f[sfReadKeep], false);
    f[sfQueued] = '1';
    f[sfFileClass] = 'U';
    rows.SetFlags(index, f);
    rows.SetBold(index, !noBold_);
    return true;
}

bool GetArticle(Connection& gui, MessageList& rows, std::size_t index, const GetArticleOptions& o,
                const std::string& folderSaveFolder, bool noBold, MessagesHost& host) {
    PrecacheWriter writer(gui, host, folderSaveFolder, noBold);
    return writer.Request(rows, index, o);
}

}  // namespace cvp
