#include "shell/ShutdownLogic.h"

namespace cvp {

bool ShutdownLogic::Begin() {
    if (stage_ != Stage::Running)
        return false;
    stage_ = Stage::Asking;
    return true;
}

void ShutdownLogic::Abandon() {
    if (stage_ == Stage::Asking)
        stage_ = Stage::Running;
    endDecided_ = false;
}

void ShutdownLogic::PointOfNoReturn() {
    if (stage_ == Stage::Running || stage_ == Stage::Asking)
        stage_ = Stage::ShuttingDown;
}

void ShutdownLogic::BeginUnload() { stage_ = Stage::Unloading; }

bool ShutdownLogic::AskExitOptions(const Request& r, const std::function<std::optional<long long>()>& countActiveJobs) {
    if (r.QuitMode >= 0 || r.SessionEnding || r.AutoQuitWhenIdle)
        return false;
    if (r.ConfirmOnExit)
        return true;
    if (r.PauseAllThreads || !countActiveJobs)
        return false;
    const std::optional<long long> active = countActiveJobs();
    return active && *active > 0;
}

ShutdownLogic::Choice ShutdownLogic::FromExitOptions(int exitOptionIndex, int shutdownIndex, bool execOnExit,
                                                     std::string appPath, std::string params) {
    Choice c;
    c.WaitForIdle = exitOptionIndex > 0;
    switch (shutdownIndex) {
        case 1: c.Power = PowerAction::PowerOff; break;
        case 2: c.Power = PowerAction::Sleep; break;
        case 3: c.Power = PowerAction::Hibernate; break;
        default: break;
    }
    if (execOnExit) {
        c.Command = std::move(appPath);
        c.Params = std::move(params);
    }
    return c;
}

ShutdownLogic::Choice ShutdownLogic::FromQuitMode(int quitMode) {
    Choice c;
    c.WaitForIdle = quitMode == 1;
    return c;
}

ShutdownLogic::Purge ShutdownLogic::PurgeOnExit(bool purgeOnExit, bool sessionEnding, bool purgeAvailable,
                                                const std::function<bool()>& purgePending) {
    if (!purgeOnExit || sessionEnding)
        return Purge::None;
    if (!purgeAvailable || !purgePending)
        return Purge::NotAvailable;
    return purgePending() ? Purge::Run : Purge::None;
}

ShutdownLogic::Final ShutdownLogic::FinalAction(const Choice& c, bool sessionEnding) {
    if (sessionEnding)
        return Final::None;
    switch (c.Power) {
        case PowerAction::PowerOff: return Final::PowerOff;
        case PowerAction::Sleep: return Final::Sleep;
        case PowerAction::Hibernate: return Final::Hibernate;
        case PowerAction::None: break;
    }
    return c.Command.empty() ? Final::None : Final::RunCommand;
}

ShutdownLogic::Signal ShutdownLogic::OnTerminationSignal(bool shutdownDialogOpen) const {
    switch (stage_) {
        case Stage::Running: return Signal::StartShutdown;
        case Stage::Asking: return shutdownDialogOpen ? Signal::EndShutdownWait : Signal::Ignore;
        case Stage::ShuttingDown:
        case Stage::Unloading: break;
    }
    return Signal::Ignore;
}

}  // namespace cvp
