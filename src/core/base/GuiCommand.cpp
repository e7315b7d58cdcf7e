/*
 * Runs the work behind a user command and turns whatever it throws into a report. RunGuiCommand
 * takes the error text inside the handler, then either hands it to the report's own answer or
 * closes the progress window, logs and prompts, and reloads last. The functions returning a
 * GuiCommandReport only preset the switches that it reads. The shared log sink sits behind a mutex
 * and may be replaced between commands.
 */
#include "core/base/GuiCommand.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"

namespace cvp {

namespace {

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

GuiCommandLog& LogSlot() {
    static GuiCommandLog log;
    return log;
}

void WriteLog(const GuiCommandReport& r, const std::string& source, const std::string& error) {
    if (r.log) {
        r.log(r.module, source, r.description, error);
        return;
    }
    // The sink is copied under the lock and called after its release, so a sink that itself calls
    // SetGuiCommandLog does not deadlock.
    GuiCommandLog log;
    {
        std::lock_guard<std::mutex> lock(LogMutex());
        log = LogSlot();
    }
    if (log)
        log(r.module, source, r.description, error);
    else
        std::fprintf(stderr, "[%s] %s: %s: %s\n", r.module.c_str(), source.c_str(), r.description.c_str(),
                     error.c_str());
}

// Swallows everything: a report must never throw out of the wrapper.
template <typename F>
void Quietly(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

// Rethrows the current exception to sort it by type; with none in flight, the bare throw ends the
// process through std::terminate.
std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        const char* w = e.what();
        return w && *w ? std::string(w) : std::string("An unknown error occurred");
    } catch (...) {
        return "An unknown error occurred";
    }
}

// An empty function brings the stderr output back.
void SetGuiCommandLog(GuiCommandLog log) {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogSlot() = std::move(log);
}

GuiCommandReport WindowCommandReport(std::string module, std::string instruction) {
    GuiCommandReport r;
    r.module = std::move(module);
    // Copied before the next line moves the parameter away.
    r.description = instruction;
    r.instruction = std::move(instruction);
    r.contentPrefix.clear();
    r.icon = TaskIcon::Error;
    return r;
}

GuiCommandReport PromptReport(std::string instruction, TaskIcon icon, std::string contentPrefix, std::string dialogId) {
    GuiCommandReport r;
    r.dialogId = std::move(dialogId);
    r.instruction = std::move(instruction);
    r.contentPrefix = std::move(contentPrefix);
    r.icon = icon;
    r.writeLog = false;
    r.closeProgress = false;
    return r;
}

GuiCommandReport LogReport(std::string module, std::string description, GuiCommandLog log) {
    GuiCommandReport r;
    r.module = std::move(module);
    r.description = std::move(description);
    r.log = std::move(log);
    r.tellUser = false;
    r.closeProgress = false;
    return r;
}

GuiCommandReport QuietReport() {
    GuiCommandReport r;
    r.tellUser = false;
    r.writeLog = false;
    r.closeProgress = false;
    return r;
}

// The log and prompt switches stay on but are not read while onError is set; an empty onError
// falls back to both.
GuiCommandReport OwnReport(std::function<void(const std::string& error)> onError) {
    GuiCommandReport r;
    r.onError = std::move(onError);
    r.closeProgress = false;
    return r;
}

// A nested call that fails returns false without throwing, so the outer call returns true unless
// its `fn` checks that result.
bool RunGuiCommand(const std::string& name, const std::function<void()>& fn, const std::function<void()>& reload,
                   const GuiCommandReport& report) {
    std::string error;
    try {
        fn();
        return true;
    } catch (...) {
        error = CurrentExceptionText();
        if (report.onError) {
            if (report.closeProgress)
                Quietly([] { CloseProgress(); });
            // Not wrapped in Quietly: if the answer throws, the reload below is skipped.
            report.onError(error);
        }
    }
    if (!report.onError) {
        if (report.closeProgress)
            Quietly([] { CloseProgress(); });
        // Each step is guarded separately, so a sink that throws does not suppress the prompt.
        if (report.writeLog)
            Quietly([&] { WriteLog(report, name, error); });
        if (report.tellUser)
            Quietly([&] {
                TaskDialog d;
                d.id = report.dialogId;
                d.instruction = report.instruction;
                d.content = report.contentPrefix + error;
                d.icon = report.icon;
                d.commonButtons = kButtonOK;
                Prompts().Show(d);
            });
    }
    if (reload) {
        try {
            reload();
        } catch (...) {
            const std::string again = CurrentExceptionText();
            // The copy keeps the report's module and sink for the second row.
            GuiCommandReport quiet = report;
            quiet.description = "The window could not be reloaded";
            Quietly([&] { WriteLog(quiet, name, again); });
        }
    }
    return false;
}

}  // namespace cvp
