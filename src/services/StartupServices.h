#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cvp {

// A service that a subsystem plugs into the shell. Until one is plugged in
// the service is not available: Available() says so, and a call throws
// ServiceUnavailable, so that a missing piece is never taken for a success.
// The shell decides at each use what an unavailable service means.
class ServiceUnavailable : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <typename Signature>
class Service;

template <typename R, typename... Args>
class Service<R(Args...)> {
public:
    Service() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Service> &&
                                                      std::is_invocable_r_v<R, F&, Args...>>>
    Service(F f) : fn_(std::move(f)) {}
    bool Available() const { return static_cast<bool>(fn_); }
    R operator()(Args... args) const {
        if (!fn_)
            throw ServiceUnavailable("a start-up service is not available");
        return fn_(std::forward<Args>(args)...);
    }

private:
    std::function<R(Args...)> fn_;
};

// The database: connection, readability, schema and the connections' end.
struct DataServices {
    // Connects to the database (engine from Database.ini, one connection per
    // role). False ends start-up; the service has told the user why.
    Service<bool()> Connect;
    // The repair offered after an abnormal end ("&Yes" to the question).
    Service<void()> Repair;
    // The readability check of wgheaders and settings: how many of the two
    // reads failed (0: readable).
    Service<int()> CheckReadable;
    // Brings the schema up to date. False ends start-up.
    Service<bool()> Upgrade;
    // Closes the connections of every role; called only once all threads are joined.
    Service<void()> CloseConnections;
    // Renews the GUI connection when it is due (before every activity row).
    Service<void()> RefreshConnection;
    // One activity row in logfile (only with -logging).
    Service<void(const std::string&)> LogFile;

    // The three that start-up cannot do without.
    bool Ready() const { return Connect.Available() && CheckReadable.Available() && Upgrade.Available(); }
};

// The settings: the table and the INI values into the settings snapshot.
struct SettingsServices {
    Service<void()> Load;
};

// The download queue's statements on the GUI connection.
struct QueueServices {
    // "-autostart": releases every held job.
    Service<void()> ReleaseHeldJobs;
    // Jobs neither held nor in error; nullopt when the count failed.
    Service<std::optional<long long>()> CountActiveJobs;
    // The jobs the quit-when-idle wait waits for (the active ones when some
    // thread runs them).
    Service<std::optional<long long>()> CountWaitingJobs;
    // Holds the waiting jobs at exit ("Application Shutdown").
    Service<void()> HoldQueue;
};

// Header requests of the subscriptions.
struct HeaderServices {
    // "-getnewheaders": requests new headers for every subscription.
    Service<void()> AutoGetNewHeaders;
};

// The news servers.
struct ServerServices {
    // How many servers are set up; nullopt when the count failed.
    Service<std::optional<long long>()> CountServers;
};

// Purging and clean-up.
struct MaintenanceServices {
    // True when purgedata holds a row (purge on exit has work).
    Service<bool()> PurgePending;
    // Runs the bulk purge and returns when it has ended.
    Service<void()> RunPurge;
    // How many times the clean-up thread has reset jobs in error.
    Service<int()> CleanupCycles;
};

// The status text ("Idle" when idle) of a thread the quit-when-idle wait watches.
struct ThreadStatusService {
    Service<std::string()> Status;
};

// What the shell needs from the other subsystems at start-up and shutdown,
// one group per subsystem; each is filled by the subsystem that provides it.
struct StartupServices {
    DataServices Data;
    SettingsServices Settings;
    QueueServices Queue;
    HeaderServices Headers;
    ServerServices Servers;
    MaintenanceServices Maintenance;
    ThreadStatusService Parser;
    ThreadStatusService Attachments;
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

// The power actions of the exit options. The default can do none of them;
// the exit options offer only those the system can do.
class PowerActions {
public:
    virtual ~PowerActions() = default;
    virtual bool CanPowerOff() = 0;
    virtual bool PowerOff(std::string& error) = 0;
    virtual bool CanSuspend() = 0;
    virtual bool Suspend() = 0;
    virtual bool CanHibernate() = 0;
    virtual bool Hibernate() = 0;
};

class NoPowerActions final : public PowerActions {
public:
    bool CanPowerOff() override { return false; }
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
