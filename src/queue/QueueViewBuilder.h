#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/db/Connection.h"
#include "engine/JobModel.h"
#include "engine/QueueView.h"

// The queue view's rebuild: at the end of every batch the queue thread reads
// the table `queue` on its own connection into a new row store (one row per
// job, one per message for the parts of a message) and hands the whole store
// to the window, which swaps it in. The window publishes its filter boxes
// here; the thread never reads the window.

namespace cvp {

// What the window does with what the builder and the other threads send it;
// every call comes on the GUI thread.
class QueueWindowSink {
public:
    virtual ~QueueWindowSink() = default;
    virtual void UpdateQueue(const QueueUpdateVerb& verb) = 0;
    // A rebuilt store replaces the rows (focus kept by QueueRowTag).
    virtual void SwapStore(std::shared_ptr<QueueRowStore> store) = 0;
    virtual void ShowBusyIcon(int image) = 0;
    virtual void SetStopItemsEnabled(bool enabled) = 0;
};

// The settings a rebuild reads.
struct QueueRowSettings {
    bool AutoSave = true;
    bool AutoSavePriority = true;
    int QDLOrder = 0;
};
QueueRowSettings CurrentQueueRowSettings();

// The filter line of the view's query without "where " ("OnHold=0 or
// Error=1"); empty when the view shows every job.
std::string QueueViewWhere(const QueueViewFilter& filter);
// The order line of the view's query by the setting QDLOrder.
std::string QueueViewOrder(int qdlOrder);

// The Auto-Save Destination cell of an article job.
std::string AutoSaveCellText(const QueueRowSettings& s, int priority, std::string_view saveDir);

// Reads the jobs the filter shows into a new store. Throws DatabaseError
// when the servers or the jobs cannot be read; `cancelled` stops the walk
// (nullptr is returned then).
struct QueueBuildError : std::runtime_error {
    QueueBuildError(std::string description, const std::string& text)
        : std::runtime_error(text), Description(std::move(description)) {}
    std::string Description;
};
std::shared_ptr<QueueRowStore> BuildQueueRows(Connection& conn, const QueueViewFilter& filter,
                                              const QueueRowSettings& settings,
                                              const std::function<bool()>& cancelled = {});

// The QueueView of the program once the window exists.
class QueueViewBuilder final : public QueueView, public std::enable_shared_from_this<QueueViewBuilder> {
public:
    // GUI thread. Null detaches the window.
    void SetSink(QueueWindowSink* sink) { sink_ = sink; }
    QueueWindowSink* Sink() const { return sink_; }
    // GUI thread: the filter boxes (and so "&Show Queue") the next rebuild uses.
    void PublishFilter(const QueueViewFilter& filter);
    QueueViewFilter Filter() const;

    void UpdateQueue(const QueueUpdateVerb& verb) override;
    ViewRefreshResult RefreshQueueView(Connection& conn) override;
    void ShowBusyIcon(int image) override;
    void SetStopItemsEnabled(bool enabled) override;

private:
    void Deliver(std::shared_ptr<QueueRowStore> store);

    QueueWindowSink* sink_ = nullptr;  // GUI thread only
    mutable std::mutex mutex_;
    QueueViewFilter filter_;
};

}  // namespace cvp
