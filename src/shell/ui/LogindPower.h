#pragma once
#include <QString>

#include "services/StartupServices.h"

namespace cvp {

// The exit options' power actions through systemd-logind on the system
// D-Bus (org.freedesktop.login1). An action is offered when logind answers
// "yes" or "challenge" (the system asks for the user's password); without
// logind, or when it answers anything else, none is. The actions never ask
// for more rights than the user has: logind and its policy decide.
class LogindPowerActions final : public PowerActions {
public:
    // The system bus; a test passes the address of a bus of its own.
    explicit LogindPowerActions(QString busAddress = {});
    ~LogindPowerActions() override;

    bool CanPowerOff() override { return Can("CanPowerOff"); }
    bool PowerOff(std::string& error) override { return Do("PowerOff", error); }
    bool CanSuspend() override { return Can("CanSuspend"); }
    bool Suspend() override {
        std::string error;
        return Do("Suspend", error);
    }
    bool CanHibernate() override { return Can("CanHibernate"); }
    bool Hibernate() override {
        std::string error;
        return Do("Hibernate", error);
    }

private:
    bool Can(const char* method);
    bool Do(const char* method, std::string& error);
    QString connectionName_;
};

}  // namespace cvp
