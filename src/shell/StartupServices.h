#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cvp {

// What the shell needs from the data layer and the settings. Each member is
// replaced by the subsystem that provides it; until then the defaults succeed
// without doing anything (no database, an empty queue).
struct StartupServices {
    // Connects to the database (engine from Database.ini, one connection per
    // role). False ends start-up; the service has told the user why.
    std::function<bool()> DataConnect = [] { return true; };
    // The repair offered after an abnormal end ("&Yes" to the question).
    std::function<void()> RepairDatabase = [] {};
    // The readability check of wgheaders and settings: how many of the two
    // reads failed (0: readable).
    std::function<int()> CheckReadable = [] { return 0; };
    // Brings the schema up to date. False ends start-up.
    std::function<bool()> UpdDatabase = [] { return true; };
    // Loads the settings table and the INI values into the settings snapshot.
    std::function<void()> LoadSettings = [] {};
    // "-autostart": releases every held job.
    std::function<void()> ReleaseHeldJobs = [] {};
    // "-getnewheaders": requests new headers for every subscription.
    std::function<void()> AutoGetNewHeaders = [] {};
    // Jobs neither held nor in error; nullopt when the count failed.
    std::function<std::optional<long long>()> CountActiveJobs = [] { return std::optional<long long>(0); };
    // The jobs the quit-when-idle wait waits for (the active ones when some
    // thread runs them).
    std::function<std::optional<long long>()> CountWaitingJobs = [] { return std::optional<long long>(0); };
    // Holds the waiting jobs at exit ("Application Shutdown").
    std::function<void()> HoldQueue = [] {};
    // True when purgedata holds a row (purge on exit has work).
    std::function<bool()> PurgePending = [] { return false; };
    // Runs the bulk purge and returns when it has ended.
    std::function<void()> RunPurge = [] {};
    // Closes the connections of every role; called only once all threads are joined.
    std::function<void()> CloseConnections = [] {};
    // Renews the GUI connection when it is due (before every activity row).
    std::function<void()> RefreshConnection = [] {};
    // One activity row in logfile (only with -logging).
    std::function<void(const std::string&)> LogFile = [](const std::string&) {};
    // Statuses for the quit-when-idle window ("Idle" when idle).
    std::function<std::string()> HeaderParserStatus = [] { return std::string("Idle"); };
    std::function<std::string()> AutoSaveStatus = [] { return std::string("Idle"); };
    std::function<int()> CleanupCycles = [] { return 0; };
};

// INI values of cvp.ini that the shell reads and writes. The default keeps
// nothing and gives the defaults; the settings subsystem plugs in the file.
class IniStore {
public:
    virtual ~IniStore() = default;
    virtual std::string Read(const std::string& section, const std::string& key, const std::string& def) = 0;
    virtual void Write(const std::string& section, const std::string& key, const std::string& value) = 0;
};

class DefaultsIniStore final : public IniStore {
public:
    std::string Read(const std::string&, const std::string&, const std::string& def) override { return def; }
    void Write(const std::string&, const std::string&, const std::string&) override {}
};

// The power actions of the exit options. The default can do none of them.
class PowerActions {
public:
    virtual ~PowerActions() = default;
    virtual bool PowerOff(std::string& error) = 0;
    virtual bool CanSuspend() = 0;
    virtual bool Suspend() = 0;
    virtual bool CanHibernate() = 0;
    virtual bool Hibernate() = 0;
};

class NoPowerActions final : public PowerActions {
public:
    bool PowerOff(std::string& error) override {
        error = "Power off is not available on this system.";
        return false;
    }
    bool CanSuspend() override { return false; }
    bool Suspend() override { return false; }
    bool CanHibernate() override { return false; }
    bool Hibernate() override { return false; }
};

// Starts the program to run at exit, without a shell: only an existing,
// executable regular file; `params` is split at blanks (double quotes group).
// False with a reason when it cannot be started.
bool LaunchExitCommand(const std::string& program, const std::string& params, std::string& error);
std::vector<std::string> SplitParameters(const std::string& params);

}  // namespace cvp
