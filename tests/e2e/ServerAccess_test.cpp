// Reaching a news server with TLS and with a login, through the program
// itself (the group list job of the server dialog's "Yes"), on the embedded
// database and on MariaDB: TLS works when the server's authority is trusted
// and is refused with a certificate error when it is not; a login with the
// right password works, a wrong one leaves the server's refusal in the Error
// Log once and its job held for the next run (the run ends, and its exit
// status says that work was left).
#include <gtest/gtest.h>

#include "RoadHarness.h"
#include "core/base/ThreadControl.h"

namespace cvp {
namespace {

using test::RoadHarness;

class ServerAccess : public RoadHarness {
protected:
    std::string GroupCount(int serverID) {
        return One("select count(*) from newsgroups where ServerID=" + std::to_string(serverID));
    }
};

TEST_P(ServerAccess, TlsFromTheTestAuthorityAndLogins) {
    const std::string group = inn.NewGroup("access");
    const std::uint16_t tlsPort = inn.TlsPort(), authPort = inn.AuthPort();
    const std::string ca = inn.CaFile();
    ASSERT_TRUE(tlsPort && authPort && !ca.empty());
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());

    TServerRecord tls = InnServerRow("TLS", tlsPort);
    tls.UseSSL = true;
    TServerRecord login = InnServerRow("Login", authPort);
    login.Authenticate = true;
    login.UserID = inn.User();
    login.Password = inn.Password();
    TServerRecord wrong = login;
    wrong.ServerName = "Wrong password";
    wrong.Password = inn.Password() + "x";
    TServerRecord anonymous = InnServerRow("No login", authPort);
    const int tlsID = AddServer(tls), loginID = AddServer(login), wrongID = AddServer(wrong),
              anonymousID = AddServer(anonymous);

    // The test authority trusted as OpenSSL's default store.
    ASSERT_EQ(Run("trusted", {"-autostart", "-autoquitwhenidle"}, 60, {"SSL_CERT_FILE=" + ca}), kExitRunFailures)
        << Log("trusted");
    EXPECT_NE(GroupCount(tlsID), "0") << ErrorLog();
    EXPECT_EQ(One("select count(*) from newsgroups where ServerID=" + std::to_string(tlsID) + " and GroupName='" +
                  group + "'"),
              "1");
    EXPECT_NE(GroupCount(loginID), "0") << ErrorLog();
    EXPECT_EQ(GroupCount(wrongID), "0");
    EXPECT_EQ(GroupCount(anonymousID), "0");
    const std::string errors = ErrorLog();
    // The server's own refusal of the password in the Error Log, once; its
    // job waits, held for the next run. The job without a login ends in
    // error with the server's reply for the queue window.
    const auto at = errors.find("Server return code: 481");
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.rfind("Server return code: 481"), at) << errors;
    const auto column = [&](const std::string& column, const std::string& where, const std::string& server) {
        return One("select " + column + " from queue where " + where + " and Description='Get all newsgroups for " +
                   server + "'");
    };
    const std::string held = column("HoldReason", "OnHold=1 and Error=0", "Wrong password");
    EXPECT_EQ(held.rfind("Login refused by Wrong password: ", 0), 0u) << held;
    EXPECT_EQ(column("ErrCondition", "Error=1", "No login").rfind("480", 0), 0u)
        << column("ErrCondition", "Error=1", "No login");
    EXPECT_EQ(errors.find("certificate"), std::string::npos) << errors;
    // The password is never written to the log.
    EXPECT_EQ(errors.find(inn.Password()), std::string::npos) << errors;

    // The same server without its authority: refused, never read.
    TServerRecord untrusted = tls;
    untrusted.ServerName = "TLS untrusted";
    const int untrustedID = AddServer(untrusted);
    fs::remove(data / "ErrorLog.log");
    ASSERT_EQ(Run("untrusted", {"-autostart", "-autoquitwhenidle"}, 60, {"SSL_CERT_FILE=/nonexistent"}),
              kExitRunFailures)
        << Log("untrusted");
    EXPECT_EQ(GroupCount(untrustedID), "0");
    EXPECT_NE(ErrorLog().find("TLS certificate of " + inn.Host() + " refused"), std::string::npos) << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerAccess, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
