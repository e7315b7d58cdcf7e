/*
 * Writes and deletes marks in trackmsgs and applies them to whole threads of the message list. The
 * thread commands expand each given row to a range of list indexes, skip containers when they
 * gather Message-IDs, and do their database work inside one Transaction. MarkInteresting and
 * MarkUninteresting then set the row tags in a second pass, after the commit; the two ignore
 * commands leave the tags alone. ThreadRootsOfSelection supplies row indexes in the form that the
 * commands taking roots expect.
 */
#include "filters/TrackMarks.h"

#include <algorithm>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"
#include "core/db/KeyBatch.h"
#include "core/db/Query.h"
#include "filters/Tracking.h"
#include "messages/GetArticle.h"
#include "messages/ListOps.h"
#include "messages/MessageListController.h"
#include "engine/StatusFlags.h"

namespace cvp {

TrackMarks::TrackMarks(Connection& conn, TDateTime now) : conn_(conn), expires_(now + kTrackMarkDays) {}
TrackMarks::~TrackMarks() = default;

// The statement is built on the first call and reused with new parameters after that, so a writer
// that just deletes does not create one.
bool TrackMarks::WriteTrackMark(const std::string& messageRef, int ofInterest) {
    if (!insert_) {
        insert_ = std::make_unique<Query>(conn_);
        insert_->SQL.Add("insert into trackmsgs (");
        insert_->SQL.Add("MessageID,DeleteDate,OfInterest) values (");
        insert_->SQL.Add(":MessageID,:DeleteDate,:OfInterest)");
    }
    insert_->ParamByName("MessageID").SetString(messageRef);
    insert_->ParamByName("DeleteDate").SetDateTime(expires_);
    insert_->ParamByName("OfInterest").SetInt(ofInterest);
    try {
        insert_->ExecSQL();
    } catch (const DatabaseError& e) {
        // The insert itself is the test for an older mark, which saves a lookup. A duplicate
        // leaves the stored row and written_ unchanged.
        if (e.IsDuplicate())
            return false;
        throw;
    }
    ++written_;
    return true;
}

bool TrackMarks::WriteTrackMark(Connection& conn, const std::string& messageRef, int ofInterest, TDateTime now) {
    TrackMarks m(conn, now);
    return m.WriteTrackMark(messageRef, ofInterest);
}

bool TrackMarks::WriteTrackMark(Connection& conn, const std::string& messageRef, int ofInterest) {
    return WriteTrackMark(conn, messageRef, ofInterest, Now());
}

void TrackMarks::DeleteInterest(const std::vector<std::string>& messageRefs) {
    KeyBatch batch(conn_, "delete from trackmsgs where OfInterest=1 and", "MessageID");
    for (const std::string& ref : messageRefs)
        batch.Add(ref);
    batch.Flush();
}

namespace {

// The root of the thread that holds `i`.
std::size_t RootOf(const MessageList& rows, std::size_t i) {
    // Climbs until Parent gives a negative index, which marks a top-level row; a root comes back
    // unchanged.
    for (std::int64_t p = rows.Parent(i); p >= 0; p = rows.Parent(i))
        i = static_cast<std::size_t>(p);
    return i;
}

bool NotRetrieved(const MessageList& rows, std::size_t i) { return rows.Flags(i)[sfRetrieved] == '0'; }

}  // namespace

std::vector<std::size_t> ThreadRootsOfSelection(const MessageListController& list, bool selectableOnly) {
    const MessageList& rows = list.Rows();
    std::vector<std::size_t> roots;
    // Steps from root to root: a root at 0 with 3 descendants is followed by the one at 4. A
    // selected root is taken whatever selectableOnly says; the inner loop stops at the first
    // descendant that counts.
    for (std::size_t i = 0; i < rows.size(); i = i + 1 + rows.Descendants(i)) {
        bool take = rows.Selected(i);
        for (std::size_t d = i + 1; !take && d <= i + rows.Descendants(i); ++d)
            take = rows.Selected(d) && (!selectableOnly || list.MessageSelectable(d));
        if (take)
            roots.push_back(i);
    }
    return roots;
}

std::size_t MarkInteresting(MessageListController& list, const std::vector<std::size_t>& roots,
                            const ThreadMarkOptions& options) {
    MessageList& rows = list.Rows();
    Connection& gui = list.Env().Gui();
    std::vector<std::size_t> toQueue;
    std::size_t written = 0;
    {
        Transaction tx(gui);
        TrackMarks marks(gui, options.Now);
        for (std::size_t r : roots) {
            // A row from anywhere in the thread will do, as the range is widened to the whole
            // thread from its root.
            const std::size_t root = RootOf(rows, r);
            const std::size_t end = root + rows.Descendants(root);
            for (std::size_t i = root; i <= end; ++i) {
                if (rows.IsDummy(i))
                    continue;
                marks.WriteTrackMark(std::string(rows.MessageRef(i)), kMarkInteresting);
                // The result of the write is not consulted, so a message that was marked before is
                // requested as well.
                if (options.AutoQueueInteresting && NotRetrieved(rows, i))
                    toQueue.push_back(i);
            }
        }
        written = marks.Written();
        if (!toQueue.empty()) {
            // The requests go over the same connection before the commit, so a failure among them
            // takes the new marks back too.
            PrecacheWriter writer(gui, *list.Env().Host, "", false);
            GetArticleOptions o;
            o.Priority = 1;
            for (std::size_t i : toQueue)
                writer.Request(rows, i, o);
        }
        tx.Commit();
        // Signalled after the commit, so whoever waits on the event finds the requests already
        // stored.
        if (!toQueue.empty())
            Control().QueueEvent.Set();
    }
    // Tags change only once the marks are stored.
    for (std::size_t r : roots) {
        const std::size_t root = RootOf(rows, r);
        for (std::size_t i = root; i <= root + rows.Descendants(root); ++i)
            rows.SetTag(i, kTagInteresting);
    }
    return written;
}

void MarkUninteresting(MessageListController& list, const std::vector<std::size_t>& roots) {
    MessageList& rows = list.Rows();
    Connection& gui = list.Env().Gui();
    std::vector<std::string> refs;
    for (std::size_t r : roots) {
        const std::size_t root = RootOf(rows, r);
        for (std::size_t i = root; i <= root + rows.Descendants(root); ++i)
            if (!rows.IsDummy(i))
                refs.emplace_back(rows.MessageRef(i));
    }
    {
        Transaction tx(gui);
        // A copy, because the handler below appends to all while the loop goes on reading refs.
        std::vector<std::string> all = refs;
        // The References of each row: the marks of the messages it answers.
        KeyBatch read(gui, "select Reference from wgheaders where", "MessageRef");
        read.SetRowHandler([&](Query& q) {
            for (std::string& id : SplitReferences(q.Fields(0).AsString()))
                all.push_back(std::move(id));
        });
        for (const std::string& ref : refs)
            read.Add(ref);
        read.Flush();
        // Messages of one thread often cite the same ancestors; sorting puts equal Message-IDs
        // side by side so that unique can drop the repeats.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        // The 0 would be the base of an expiry date, which a delete does not use.
        TrackMarks(gui, 0).DeleteInterest(all);
        tx.Commit();
    }
    for (std::size_t r : roots) {
        const std::size_t root = RootOf(rows, r);
        for (std::size_t i = root; i <= root + rows.Descendants(root); ++i)
            rows.SetTag(i, kTagPlain);
    }
}

// Existing marks win: a message already marked as interesting keeps that mark and is not counted
// in the result.
std::size_t IgnoreThreads(MessageListController& list, const std::vector<std::size_t>& roots, TDateTime now) {
    MessageList& rows = list.Rows();
    Connection& gui = list.Env().Gui();
    Transaction tx(gui);
    TrackMarks marks(gui, now);
    for (std::size_t r : roots) {
        const std::size_t root = RootOf(rows, r);
        for (std::size_t i = root; i <= root + rows.Descendants(root); ++i)
            if (!rows.IsDummy(i))
                marks.WriteTrackMark(std::string(rows.MessageRef(i)), kMarkIgnored);
    }
    tx.Commit();
    return marks.Written();
}

std::size_t IgnoreBranch(MessageListController& list, std::size_t index, TDateTime now) {
    MessageList& rows = list.Rows();
    Connection& gui = list.Env().Gui();
    Transaction tx(gui);
    TrackMarks marks(gui, now);
    // Starts at the given row instead of climbing to its root, so the rest of the thread gets no
    // mark.
    for (std::size_t i = index; i <= index + rows.Descendants(index); ++i)
        if (!rows.IsDummy(i))
            marks.WriteTrackMark(std::string(rows.MessageRef(i)), kMarkIgnored);
    tx.Commit();
    return marks.Written();
}

}  // namespace cvp
