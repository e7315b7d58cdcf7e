/*
 * Rebuilds the rows of the queue view and hands them to the window. RefreshQueueView runs on the
 * calling thread with that thread's connection: it takes a copy of the published filter, has
 * BuildQueueRows fill a new store from the table queue, and posts the store to the UI thread,
 * where the sink swaps it in. The old rows stay in place until then. Its result tells the caller
 * whether to rebuild again or to stop. The other calls are passed on to the sink when there is
 * one.
 */
#include "queue/QueueViewBuilder.h"
#include "queue/QueueViewText.h"

#include <algorithm>
#include <unordered_map>

#include "core/base/Ascii.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// On SQL Server the hint lets the long read run without waiting for writers' locks, at the price
// that it may see uncommitted rows.
const char* NoLock(Connection& conn) { return conn.EngineKind() == Engine::MSSQL ? " with (NOLOCK)" : ""; }

std::int64_t IntOf(const Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }

// Columns of the job query, by position.
enum Col : int {
    // These follow the select list in BuildQueueRows; a column added or moved there has to be
    // added or moved here as well.
    cQueueID,
    cJobType,
    cDescription,
    cServerID,
    cBytes,
    cPriority,
    cExpires,
    cError,
    cOnHold,
    cHoldReason,
    cNextServerID,
    cHeaderID,
    cSaveDir,
    cInProcess,
    cServerPriority,
};

}  // namespace

QueueRowSettings CurrentQueueRowSettings() {
    auto s = CurrentSettings();
    QueueRowSettings r;
    r.AutoSave = s->AutoSave;
    r.AutoSavePriority = s->AutoSavePriority;
    r.QDLOrder = s->QDLOrder;
    return r;
}

// The terms are joined with "or": Active and Errors together give "OnHold=0 or Error=1". An empty
// text restricts nothing, and it results from All but also from a filter with no choice made, so
// RefreshQueueView asks ShowQueue before it builds.
std::string QueueViewWhere(const QueueViewFilter& f) {
    if (f.All)
        return {};
    std::string w;
    auto add = [&](const char* term) {
        if (!w.empty())
            w += " or ";
        w += term;
    };
    if (f.Active)
        add("OnHold=0");
    if (f.Errors)
        add("Error=1");
    if (f.Held)
        add("OnHold=1");
    return w;
}

std::string QueueViewOrder(int qdlOrder) {
    // QueueID last: rows of equal keys keep one order from rebuild to rebuild.
    switch (qdlOrder) {
        case 1: return "order by Priority, Expires DESC, QueueID";
        case 2: return "order by Priority, QueueID";
        case 3: return "order by Priority, QueueID DESC";
        default: return "order by Priority, Expires, QueueID";
    }
}

// Priorities up to 4 are saved only if AutoSavePriority is on as well. With AutoSave on and
// AutoSavePriority off, priority 5 and the folder "music" give "<Default Folder>/music", while
// priority 4 gives the text for priority articles.
std::string AutoSaveCellText(const QueueRowSettings& s, int priority, std::string_view saveDir) {
    if ((s.AutoSave && priority >= 5) || (s.AutoSave && s.AutoSavePriority)) {
        const std::string dir = Trim(saveDir);
        if (dir.empty())
            return "<Default folder for Filetype>";
        // An absolute folder shows as it is; a relative one lies below the default folder.
        if (dir.front() == '/')
            return dir;
        return "<Default Folder>/" + dir;
    }
    if (!s.AutoSavePriority && priority <= 4)
        return "<Auto-Save disabled for Priority articles>";
    return "<Auto-Save disabled>";
}

// Returns null when cancelled. A query that cannot be opened throws QueueBuildError, while a
// failure on a single row passes through as it is; RefreshQueueView depends on the difference, as
// only the first may stop the thread.
std::shared_ptr<QueueRowStore> BuildQueueRows(Connection& conn, const QueueViewFilter& filter,
                                              const QueueRowSettings& settings,
                                              const std::function<bool()>& cancelled) {
    ServerNames names;
    try {
        names = ReadServerNames(conn);
    } catch (const std::exception& e) {
        throw QueueBuildError("Unable to read SERVERS - possible corruption detected", e.what());
    }

    auto store = std::make_shared<QueueRowStore>();
    Query q(conn);
    try {
        // At most one row per job: room reserved untouched costs no memory.
        Query count(conn);
        count.SQL.Add(std::string("select count(*) from queue") + NoLock(conn));
        count.Open();
        if (!count.Eof())
            store->Reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, count.Fields(0).AsInteger())));
        count.Close();
    } catch (const std::exception& e) {
        throw QueueBuildError("Unable to read QUEUE - possible corruption detected", e.what());
    }
    q.SQL.Add("select QueueID, JobType, Description, ServerID, Bytes, Priority, Expires, Error, OnHold, HoldReason,");
    q.SQL.Add(std::string("NextServerID, HeaderID, SaveDir, InProcess, ServerPriority from queue") + NoLock(conn));
    const std::string where = QueueViewWhere(filter);
    if (!where.empty())
        q.SQL.Add("where " + where);
    q.SQL.Add(QueueViewOrder(settings.QDLOrder));
    try {
        q.Open();
    } catch (const std::exception& e) {
        throw QueueBuildError("Unable to read QUEUE - possible corruption detected", e.what());
    }
    std::string header;
    for (; !q.Eof(); q.Next()) {
        // Asked at each job, so a long read gives way quickly; the rows gathered so far are
        // dropped.
        if (cancelled && cancelled())
            return nullptr;
        const std::string_view description = q.Fields(cDescription).AsView();
        const bool error = IntOf(q.Fields(cError)) == 1;
        const bool held = IntOf(q.Fields(cOnHold)) == 1;
        const std::int64_t inProcess = IntOf(q.Fields(cInProcess));
        const std::int64_t bytes = IntOf(q.Fields(cBytes));
        // Only part jobs with a Message-ID are folded; any other job gets a row of its own.
        const bool part = StartsWith(description, "Get part");
        header.clear();
        if (part && !q.Fields(cHeaderID).IsNull())
            header.assign(TrimView(q.Fields(cHeaderID).AsView()));  // no allocation per part
        if (part && !header.empty()) {
            if (auto at = store->FindByHeader(header)) {
                // A further part of a message folds into the message's row.
                QueueRow& row = store->At(*at);
                std::int64_t size = 0;
                TryTextToInt64(row.Cells[qcolSize], size);
                row.Cells[qcolSize] = std::to_string(size + bytes);
                if (error) {
                    std::int64_t errors = 0;
                    TryTextToInt64(row.Cells[qcolErrors], errors);
                    row.Cells[qcolErrors] = std::to_string(errors + 1);
                }
                // One running part is enough to show the whole message as active; no other state
                // of a later part changes the status.
                if (inProcess == jpAssigned && !held)
                    row.Cells[qcolStatus] = QueueStatusText(false, kNoProgress, "Active");
                continue;
            }
        }
        QueueRow row;
        row.QueueRowTag = IntOf(q.Fields(cQueueID));
        // A held job shows as held whatever its InProcess says, so both special texts require that
        // it is not.
        if (inProcess == jpAssigned && !held)
            row.Cells[qcolStatus] = QueueStatusText(false, kNoProgress, "Active");
        else if (inProcess == jpSavePending && !held)
            row.Cells[qcolStatus] = QueueStatusText(false, kNoProgress, "Autosave pending...");
        else
            row.Cells[qcolStatus] = QueueStatusText(
                held, kNoProgress, q.Fields(cHoldReason).IsNull() ? std::string_view() : q.Fields(cHoldReason).AsView());
        const std::string_view jobType = q.Fields(cJobType).AsView();
        row.Cells[qcolErrors] = error ? "1" : "0";
        const std::int64_t priority = IntOf(q.Fields(cPriority));
        if (StartsWith(jobType, "GETBODY")) {
            // The part counter before the first colon is dropped: "Get part 1/3:photo.jpg" becomes
            // "Get: photo.jpg". Later colons stay in the text, and without a colon only "Get: "
            // remains.
            const std::size_t colon = description.find(':');
            row.Text = "Get: ";
            if (colon != std::string_view::npos)
                row.Text.append(description.substr(colon + 1));
            row.Cells[qcolAutoSave] = AutoSaveCellText(settings, static_cast<int>(priority),
                                                       q.Fields(cSaveDir).IsNull() ? "" : q.Fields(cSaveDir).AsView());
        } else {
            row.Text = std::string(description);
            row.Cells[qcolAutoSave] = "n/a";
        }
        row.Cells[qcolSize] = bytes == 0 ? "n/a" : std::to_string(bytes);
        row.Cells[qcolPriority] = std::to_string(priority);
        row.Cells[qcolExpires] = QueueExpiresText(q.Fields(cExpires).IsNull() ? 0 : q.Fields(cExpires).AsDateTime());
        row.Cells[qcolServer] = JobServerText(names, IntOf(q.Fields(cServerPriority)), IntOf(q.Fields(cNextServerID)),
                                              IntOf(q.Fields(cServerID)));
        const std::string_view headerID = q.Fields(cHeaderID).IsNull() ? "" : q.Fields(cHeaderID).AsView();
        row.Cells[qcolHeaderID] = IsBlankText(headerID) ? "n/a" : std::string(headerID);
        store->Append(std::move(row));
    }
    q.Close();
    return store;
}

void QueueViewBuilder::PublishFilter(const QueueViewFilter& filter) {
    std::lock_guard lock(mutex_);
    filter_ = filter;
}

// Returns a copy made under the lock, so one rebuild works with one filter even if another is
// published meanwhile.
QueueViewFilter QueueViewBuilder::Filter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

// Without a sink the verb goes to the base class, whereas the two calls below then do nothing.
void QueueViewBuilder::UpdateQueue(const QueueUpdateVerb& verb) {
    if (sink_)
        sink_->UpdateQueue(verb);
    else
        QueueView::UpdateQueue(verb);
}

void QueueViewBuilder::ShowBusyIcon(int image) {
    if (sink_)
        sink_->ShowBusyIcon(image);
}

void QueueViewBuilder::SetStopItemsEnabled(bool enabled) {
    if (sink_)
        sink_->SetStopItemsEnabled(enabled);
}

void QueueViewBuilder::Deliver(std::shared_ptr<QueueRowStore> store) {
    // Posted before the thread lets go of QueueEditInProgress, so that verbs
    // sent after the rebuild reach the window after its rows.
    std::weak_ptr<QueueViewBuilder> self = weak_from_this();
    // The posted call may run after the builder is gone, so it holds only a weak reference and
    // then drops the store. The builder must be owned by a shared_ptr, or the lock fails and no
    // rows arrive. The store is moved along and may not be touched by the caller afterwards.
    Ui().Post([self, store = std::move(store)]() mutable {
        if (auto b = self.lock(); b && b->sink_)
            b->sink_->SwapStore(std::move(store));
    });
}

// Complete=false makes the queue thread rebuild again after a pause; StopThread ends it. A failed
// count of the error jobs sets only StopThread.
ViewRefreshResult QueueViewBuilder::RefreshQueueView(Connection& conn) {
    ThreadControl& c = Control();
    ViewRefreshResult r;
    // The error flag always counts every job, whatever the view shows.
    auto countErrors = [&] {
        if (!CountErrorJobs(conn, c))
            r.StopThread = true;
    };
    // Reading and clearing in one step keeps a request that is raised during the count for the
    // next call. Such a recheck leaves the rows as they are.
    if (c.QueueRecheck.exchange(false)) {
        countErrors();
        return r;
    }
    const QueueViewFilter filter = Filter();
    if (!filter.ShowQueue()) {
        // An empty store replaces the old rows, which would otherwise stay on display.
        Deliver(std::make_shared<QueueRowStore>());
        countErrors();
        return r;
    }
    std::shared_ptr<QueueRowStore> store;
    try {
        // A command that waits for the rows gets them first: the rebuild
        // stops and runs again after it.
        store = BuildQueueRows(conn, filter, CurrentQueueRowSettings(),
                               [&c] { return c.TerminateThreads.load() || QueueEditWanted(); });
    } catch (const QueueBuildError& e) {
        // A database out of reach is waited for, not a reason to stop.
        if (!ReportDatabaseTrouble(c, conn, e.what())) {
            LogError("Queue", "Refreshing Queue", e.Description, e.what());
            r.StopThread = true;
        }
        r.Complete = false;
        return r;
    } catch (const std::exception&) {
        // A row that could not be read: the thread rebuilds again (after a pause).
        r.Complete = false;
        return r;
    }
    // Neither the count nor the delivery takes place for a stopped build, so the window never gets
    // part of the rows.
    if (!store) {
        r.Complete = false;  // stopped part way: rebuilt again later
        return r;
    }
    countErrors();
    Deliver(std::move(store));
    return r;
}

}  // namespace cvp
