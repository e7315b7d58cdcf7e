#include "services/ShellThreads.h"

namespace cvp {

PlaceholderThread::PlaceholderThread(ThreadKind kind, ThreadHooks hooks)
    : Thread(InfoOf(kind).className), kind_(kind), hooks_(std::move(hooks)) {}

Event& PlaceholderThread::Wake() {
    const ThreadInfo& info = InfoOf(kind_);
    return info.wake ? hooks_.control->*info.wake : ownWake_;
}

bool PlaceholderThread::StopRequested() const {
    return Terminated() || hooks_.control->TerminateThreads.load() || hooks_.control->ShuttingDown.load();
}

void PlaceholderThread::OnTerminateRequested() { Wake().Set(); }

void PlaceholderThread::Execute() {
    LowerCurrentPriority();
    const ThreadInfo& info = InfoOf(kind_);
    ThreadControl& c = *hooks_.control;
    auto setStatus = [&](const char* s) {
        if (info.status)
            (c.*info.status).Set(s);
    };
    const bool reportsReady =
        hooks_.AutoQuitWhenIdle && hooks_.QuitReady && (kind_ == ThreadKind::ThreadManager || kind_ == ThreadKind::Queue);
    SetStepTrace("Startup");
    if (kind_ == ThreadKind::ThreadManager && hooks_.OfflineMode) {
        setStatus(kStatusStopped);
        return;
    }
    SetStepTrace("Waiting");
    const char* active = kind_ == ThreadKind::HeaderParser && hooks_.ParserDisabled ? kStatusDisabled : kStatusRunning;
    setStatus(active);
    bool reported = false;
    while (!StopRequested()) {
        // Nothing to hold: a pause request is answered at once.
        if (kind_ != ThreadKind::ThreadManager && kind_ != ThreadKind::BWUpdate)
            setStatus(c.PauseAllThreads.load() ? kStatusPaused : active);
        if (reportsReady && !reported) {
            hooks_.QuitReady(kind_);
            reported = true;
        }
        if (WaitOn(Wake(), 1000) && !StopRequested())
            Wake().Reset();
    }
    setStatus(kStatusStopped);
}

ThreadSet::~ThreadSet() {
    TerminateAll();
    for (auto& [kind, t] : threads_)
        if (t)
            t->Join();
}

void ThreadSet::Start(ThreadKind kind, const ThreadHooks& hooks, ThreadEndHandler onEnd) {
    if (auto old = threads_.find(kind); old != threads_.end()) {
        // A thread of that kind runs already; one that has ended (a
        // PowerPurge of earlier) makes room for the new one.
        if (old->second && old->second->Running())
            return;
        if (old->second)
            old->second->Join();
        threads_.erase(old);
    }
    const ThreadInfo& info = InfoOf(kind);
    auto it = factories_.find(kind);
    std::unique_ptr<Thread> t = it != factories_.end() && it->second ? it->second(hooks)
                                                                      : std::make_unique<PlaceholderThread>(kind, hooks);
    if (info.running)
        (control_.*info.running).store(true);
    t->OnTerminate = [kind, onEnd = std::move(onEnd)](Thread& thread, const std::string& error) {
        if (onEnd)
            onEnd(ThreadEnd{kind, error, thread.StepTrace()});
    };
    Thread* raw = t.get();
    threads_[kind] = std::move(t);
    raw->Start();
}

Thread* ThreadSet::Get(ThreadKind kind) const {
    auto it = threads_.find(kind);
    return it == threads_.end() ? nullptr : it->second.get();
}

void ThreadSet::TerminateAll() {
    for (auto& [kind, t] : threads_)
        if (t)
            t->Terminate();
}

bool ThreadSet::JoinEnded() {
    bool all = true;
    for (auto& [kind, t] : threads_) {
        if (!t)
            continue;
        if (t->Running())
            all = false;
        else
            t->Join();
    }
    return all;
}

bool ThreadSet::HasFactory(ThreadKind kind) const {
    auto it = factories_.find(kind);
    return it != factories_.end() && it->second;
}

bool ThreadSet::AllEnded() const {
    for (const auto& [kind, t] : threads_)
        if (t && t->Running())
            return false;
    return true;
}

std::string ThreadSet::StillRunning() const {
    std::string names;
    for (const auto& [kind, t] : threads_)
        if (t && t->Running())
            names += (names.empty() ? "" : ", ") + t->Name();
    return names;
}

void ThreadSet::Abandon() {
    for (auto& [kind, t] : threads_)
        if (t && t->Running())
            (void)t.release();
}

}  // namespace cvp
