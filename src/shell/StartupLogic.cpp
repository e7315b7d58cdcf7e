#include "shell/StartupLogic.h"

#include <filesystem>
#include <limits>

namespace cvp {

StartupLogic::CrashAnswer StartupLogic::OnCrashMarker(Engine engine, bool repairAvailable) {
    return engine != Engine::MSSQL && repairAvailable ? CrashAnswer::AskRepair : CrashAnswer::NoteOnly;
}

int StartupLogic::PriorityLevel(const std::string& iniText) {
    auto v = ParseInteger(iniText);
    return v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max() ? static_cast<int>(*v)
                                                                                                : 2;
}

std::optional<int> StartupLogic::AppliedPriority(int level) {
    if (level < 0 || level > 5)
        return std::nullopt;
    return level;
}

StartupLogic::NzbPath StartupLogic::CheckStartupNzb(const std::string& path) {
    if (path.empty())
        return NzbPath::None;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? NzbPath::Present : NzbPath::Missing;
}

TaskDialog StartupLogic::MissingNzbDialog(const std::string& path) {
    TaskDialog d;
    d.id = "Startup.NzbNotFound";
    d.instruction = "NZB file not found";
    d.content = "The NZB file given on the command line does not exist:\r\r" + path;
    d.icon = TaskIcon::Warning;
    return d;
}

TaskDialog StartupLogic::UndeliveredNzbDialog(const std::string& path, const std::string& why) {
    TaskDialog d;
    d.id = "Startup.NzbNotHandedOver";
    d.instruction = "The NZB file was not handed over";
    d.content = "Corvane Pro is already running, but " + why + ":\r\r" + path;
    d.icon = TaskIcon::Warning;
    return d;
}

TaskDialog StartupLogic::OversizedIniDialog(const std::string& why) {
    TaskDialog d;
    d.id = "Startup.IniTooLarge";
    d.instruction = "A settings file is too large";
    d.content = why + ".\r\rMove it out of the data folder or shorten it, then start Corvane Pro again.";
    d.icon = TaskIcon::Error;
    return d;
}

bool StartupLogic::UpdateCheckDue(TDateTime lastCheck, TDateTime now) { return lastCheck == 0 || now - 14 > lastCheck; }

StartupLogic::FirstView StartupLogic::PlanFirstView(const std::string& startupNzbFile, TDateTime lastUpdateCheck,
                                                    TDateTime now) const {
    FirstView f;
    f.GetNewHeaders = switches_.GetNewHeadersAtStart;
    if (switches_.AutoQuitWhenIdle) {
        // Nobody is there to answer the update question.
        f.View = "FrmQueue";
        f.Minimize = switches_.StartMinimized;
        return f;
    }
    f.View = startupNzbFile.empty() ? "FrmServers" : "FrmQueue";
    f.Minimize = switches_.StartMinimized && startupNzbFile.empty();
    f.OfferUpdateCheck = UpdateCheckDue(lastUpdateCheck, now);
    return f;
}

bool StartupLogic::NewServerDialogDue(const std::string& startupNzbFile, bool loadLastView,
                                      std::optional<long long> servers) const {
    if (switches_.AutoQuitWhenIdle || !servers || *servers > 0)
        return false;
    if (startupNzbFile.empty() && loadLastView && switches_.StartMinimized)
        return false;
    return true;
}

}  // namespace cvp
