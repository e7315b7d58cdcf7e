#include "core/base/ThreadControl.h"

#include <utility>

namespace cvp {

ThreadControl& Control() {
    // Never destroyed, for the reason of its events: a thread still waiting
    // on one when the process exits without joining (the display lost) would
    // block the exit for ever in the event's destructor.
    static ThreadControl& control = *new ThreadControl;
    return control;
}

void ThreadControl::RequestTakeBack(const std::vector<int>& queueIDs) {
    std::lock_guard lock(takeBackMutex_);
    takeBack_.insert(takeBack_.end(), queueIDs.begin(), queueIDs.end());
}

std::vector<int> ThreadControl::TakeBackRequests() {
    std::lock_guard lock(takeBackMutex_);
    return std::exchange(takeBack_, {});
}

void ThreadControl::PublishPause() {
    bool paused = false;
    for (const int n : pauseHolds_)
        paused = paused || n > 0;
    if (!PauseAllThreads.exchange(paused) && paused)
        ++PausesBegun;
}

void ThreadControl::TakePause(PauseHold kind) {
    std::lock_guard lock(pauseMutex_);
    ++pauseHolds_[static_cast<int>(kind)];
    PublishPause();
}

bool ThreadControl::GivePause(PauseHold kind) {
    std::lock_guard lock(pauseMutex_);
    int& n = pauseHolds_[static_cast<int>(kind)];
    if (n > 0)
        --n;
    PublishPause();
    return !PauseAllThreads.load();
}

bool ThreadControl::ClearPause(PauseHold kind) {
    std::lock_guard lock(pauseMutex_);
    pauseHolds_[static_cast<int>(kind)] = 0;
    PublishPause();
    return !PauseAllThreads.load();
}

bool ThreadControl::BeginOutage(const std::string& endText) {
    std::lock_guard lock(pauseMutex_);
    if (DatabaseOutage.load())
        return false;
    DatabaseOutageText.Set(endText);
    ++pauseHolds_[static_cast<int>(PauseHold::Database)];
    OutageAfterIdle.store(IdleConfirmed.load());
    DatabaseOutage.store(true);
    PublishPause();
    return true;
}

ThreadControl::OutageEnd ThreadControl::EndOutage() {
    std::lock_guard lock(pauseMutex_);
    OutageEnd end;
    if (!DatabaseOutage.load())
        return end;
    DatabaseOutage.store(false);
    pauseHolds_[static_cast<int>(PauseHold::Database)] = 0;
    PublishPause();
    end.Ended = true;
    end.Resumed = !PauseAllThreads.load();
    end.Text = DatabaseOutageText.Get();
    return end;
}

void ThreadControl::ClearAllPauses() {
    std::lock_guard lock(pauseMutex_);
    for (int& n : pauseHolds_)
        n = 0;
    PublishPause();
}

int ThreadControl::PauseHolds(PauseHold kind) const {
    std::lock_guard lock(pauseMutex_);
    return pauseHolds_[static_cast<int>(kind)];
}

void ThreadControl::WakeResumed() {
    if (ShuttingDown.load())
        return;
    for (Event* e : {&ResumeEvent, &DeleteEvent, &HeaderParserEvent, &QueueEvent, &CleanupEvent, &AutoSaveEvent})
        e->Set();
}

void RequestRepair(ThreadControl& control, const std::string& table) {
    // The hold is taken before the lines can be read: a maintenance run that
    // carries them out and ends at once then always clears it.
    control.TakePause(PauseHold::Repair);
    {
        TThreadStringList::Locked lines(control.DBMaintRequests);
        lines.Lines().push_back("NRepairing table " + table + "...");
        lines.Lines().push_back("R" + table);
        lines.Lines().push_back("NRepair of " + table + " table complete...");
    }
    ++control.RunFailures;
    control.DBMaintEvent.Set();
}

bool RepairBudget::Take(const std::string& key) {
    int& asked = asked_[key];
    if (asked >= kPerStatement)
        return false;
    ++asked;
    return true;
}

std::string RepairBudget::StatementKey(std::string_view sql) {
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The length of a numbered parameter (":Q12") at `at`, else 0.
    auto numbered = [&](std::size_t at) -> std::size_t {
        if (at >= sql.size() || sql[at] != ':')
            return 0;
        std::size_t end = at + 1;
        while (end < sql.size() && isLetter(sql[end]))
            ++end;
        if (end == at + 1 || end >= sql.size() || !isDigit(sql[end]))
            return 0;
        while (end < sql.size() && isDigit(sql[end]))
            ++end;
        return end - at;
    };
    std::string key;
    key.reserve(sql.size());
    for (std::size_t at = 0; at < sql.size();) {
        std::size_t n = numbered(at);
        if (n == 0) {
            key += sql[at++];
            continue;
        }
        // The whole list: parameters separated by commas (and blanks).
        at += n;
        for (;;) {
            std::size_t next = at;
            while (next < sql.size() && (sql[next] == ' ' || sql[next] == ','))
                ++next;
            if (next == at || (n = numbered(next)) == 0)
                break;
            at = next + n;
        }
        key += ":list";
    }
    return key;
}

std::string RepairBudget::SpentText(const std::string& description) {
    return description + ": it still fails after " + std::to_string(kPerStatement) + " repairs";
}

void NoteDatabaseDiskFull(ThreadControl& control, const std::string& table) {
    control.TakePause(PauseHold::Repair);  // before the line, as in RequestRepair
    {
        TThreadStringList::Locked lines(control.DBMaintRequests);
        lines.Lines().push_back("NThe database's disk is full: " + table + " is not damaged and is not repaired...");
    }
    ++control.RunFailures;
    control.DBMaintEvent.Set();
}

void StopThreadsForFailure(ThreadControl& control) {
    ++control.RunFailures;
    control.TerminateThreads = true;
}

}  // namespace cvp
