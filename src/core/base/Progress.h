#pragma once
#include <memory>
#include <string>

namespace cvp {

// The one shared progress window of long work on the GUI thread.
// "*" for a text keeps the current one; a negative percent keeps the bar.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Show(const std::string& header, const std::string& message, bool allowCancel) = 0;
    // False when the user pressed Cancel.
    virtual bool Step(const std::string& header, const std::string& message, int percent) = 0;
    virtual void Close() = 0;
    // The window shows other texts and Cancel state (nested work began or
    // ended); the window itself stays.
    virtual void Reshow(const std::string& header, const std::string& message, bool allowCancel, int percent) {
        (void)allowCancel;
        Step(header, message, percent);
    }
};

// Does nothing (tests, headless runs before the shell exists).
class NullProgress final : public ProgressSink {
public:
    void Show(const std::string&, const std::string&, bool) override {}
    bool Step(const std::string&, const std::string&, int) override { return true; }
    void Close() override {}
};

void SetProgressSink(std::shared_ptr<ProgressSink> sink);

void ShowProgress(const std::string& header, const std::string& message, bool allowCancel);
bool StepProgress(const std::string& header, const std::string& message, int percent);
void CloseProgress();

// Work that begins while another's window processes events (inside one of
// these calls) is nested: its CloseProgress gives the window back to the
// outer work instead of closing it.

// True from ShowProgress until CloseProgress: long work runs on the GUI
// thread and processes events, so nothing that frees what it uses (the
// shutdown) may run now.
bool ProgressWindowOpen();
// A request (the shutdown's) that the work under the progress window end:
// while set, StepProgress reports Cancel.
void RequestProgressCancel(bool on);
bool ProgressCancelRequested();

}  // namespace cvp
