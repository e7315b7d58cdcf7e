#include "core/base/Progress.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace cvp {

namespace {
std::shared_ptr<ProgressSink>& Slot() {
    static std::shared_ptr<ProgressSink> s = std::make_shared<NullProgress>();
    return s;
}
std::shared_ptr<ProgressSink> Current() { return std::atomic_load(&Slot()); }
std::atomic<bool> g_open{false};
std::atomic<bool> g_cancel{false};

// One piece of work under the window. Work that starts while another's
// window processes events (a window opened from a timer inside its step)
// runs nested: its texts show until it closes, then the outer's come back.
struct Frame {
    int Depth = 0;  // how many progress calls were under way when it began
    std::string Header, Message;
    bool AllowCancel = false;
    int Percent = -1;
};
std::mutex g_mutex;
std::vector<Frame> g_frames;
// The progress calls of this thread that are under way: the sink processes
// events inside them, so whatever starts then is nested in the work.
thread_local int t_callDepth = 0;

struct InCall {
    InCall() { ++t_callDepth; }
    ~InCall() { --t_callDepth; }
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;
};

void Reshow(const Frame& f) {
    InCall in;
    Current()->Reshow(f.Header, f.Message, f.AllowCancel, f.Percent);
}
}  // namespace

bool ProgressWindowOpen() { return g_open.load(); }
void RequestProgressCancel(bool on) { g_cancel = on; }
bool ProgressCancelRequested() { return g_cancel.load(); }

void SetProgressSink(std::shared_ptr<ProgressSink> sink) {
    std::atomic_store(&Slot(), sink ? std::move(sink) : std::make_shared<NullProgress>());
}

void ShowProgress(const std::string& header, const std::string& message, bool allowCancel) {
    Frame f{t_callDepth, header, message, allowCancel, -1};
    bool nested = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        nested = !g_frames.empty() && g_frames.back().Depth < f.Depth;
        // A second Show of the same work takes the place of the first.
        if (nested || g_frames.empty())
            g_frames.push_back(f);
        else
            g_frames.back() = f;
        g_open = true;
    }
    if (nested) {
        Reshow(f);
        return;
    }
    InCall in;
    Current()->Show(header, message, allowCancel);
}

bool StepProgress(const std::string& header, const std::string& message, int percent) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_frames.empty()) {
            Frame& top = g_frames.back();
            if (header != "*")
                top.Header = header;
            if (message != "*")
                top.Message = message;
            if (percent >= 0)
                top.Percent = percent;
        }
    }
    bool goOn = true;
    {
        InCall in;
        goOn = Current()->Step(header, message, percent);
    }
    return goOn && !g_cancel.load();
}

void CloseProgress() {
    const int depth = t_callDepth;
    Frame outer;
    bool keep = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Nested work that never closed ends with the work around it.
        while (g_frames.size() > 1 && g_frames.back().Depth > depth)
            g_frames.pop_back();
        if (g_frames.size() > 1 && g_frames.back().Depth == depth && g_frames[g_frames.size() - 2].Depth < depth) {
            g_frames.pop_back();
            outer = g_frames.back();
            keep = true;
        } else {
            g_frames.clear();
            g_open = false;
        }
    }
    if (keep) {
        Reshow(outer);
        return;
    }
    InCall in;
    Current()->Close();
}

}  // namespace cvp
