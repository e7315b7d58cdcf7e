#pragma once
#include <optional>
#include <string>

#include "core/base/DatabaseEngine.h"
#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "shell/CommandLine.h"

namespace cvp {

// The decisions of the main window's two start-up stages, free of any
// window so that they can be tested on their own.
class StartupLogic {
public:
    StartupLogic(CommandLine switches, bool secondInstance)
        : switches_(std::move(switches)), secondInstance_(secondInstance) {}

    const CommandLine& Switches() const { return switches_; }

    // Stage 1, the crash marker of an earlier run. A second instance neither
    // reads nor writes it.
    bool UsesCrashMarker() const { return !secondInstance_; }
    enum class CrashAnswer {
        AskRepair,  // the repair question
        NoteOnly,   // no repair to offer: the abnormal end goes into the Event Log
    };
    // The server engines' repair is their own tools'; on the others the
    // question is asked only when a repair can actually run.
    static CrashAnswer OnCrashMarker(Engine engine, bool repairAvailable);

    // Stage 2, `[System] Priority`: the level to apply (0 idle ... 5 real
    // time); text that is not an integer gives 2, a number outside 0..5
    // is kept but applies nothing (nullopt).
    static int PriorityLevel(const std::string& iniText);
    static std::optional<int> AppliedPriority(int level);

    // An NZB path from the command line that names no file is dropped, and
    // the user is told.
    enum class NzbPath { None, Present, Missing };
    static NzbPath CheckStartupNzb(const std::string& path);
    // What the user is told about it.
    static TaskDialog MissingNzbDialog(const std::string& path);
    // A later start could not hand its NZB to the running instance (`why`
    // says what that instance did) and does not start itself.
    static TaskDialog UndeliveredNzbDialog(const std::string& path, const std::string& why);
    // An INI file of the data folder too large to be read (`why` names it
    // and its size): the program does not start on it.
    static TaskDialog OversizedIniDialog(const std::string& why);

    // What stage 2 does once the threads run.
    struct FirstView {
        std::string View;        // the form to show
        bool GetNewHeaders = false;
        bool Minimize = false;
        bool OfferUpdateCheck = false;
    };
    FirstView PlanFirstView(const std::string& startupNzbFile, TDateTime lastUpdateCheck, TDateTime now) const;
    // Whether the first view is followed by the servers view and the
    // new-server dialog: a user with no server is led to add one, unless
    // nobody is there (unattended runs), the count failed, or the last view
    // was restored into a minimised window.
    bool NewServerDialogDue(const std::string& startupNzbFile, bool loadLastView,
                            std::optional<long long> servers) const;
    // The update question comes back 14 days after the last check; a value
    // of 0 means never checked.
    static bool UpdateCheckDue(TDateTime lastCheck, TDateTime now);

private:
    CommandLine switches_;
    bool secondInstance_;
};

}  // namespace cvp
