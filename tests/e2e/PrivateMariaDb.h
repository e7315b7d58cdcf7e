// A MariaDB server of the test's own (tests/support/mariadb-test-server.sh
// in a folder of the test), which the test stops and starts again on the
// same port: a database that goes away and comes back.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "core/db/MariaDbConnection.h"
#include "support/InnServer.h"
#include "support/TempDir.h"

namespace cvp::test {

class PrivateMariaDb {
public:
    explicit PrivateMariaDb(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // "start" or "stop"; a failure is the test's.
    bool Run(const std::string& action) const {
        std::string out, err;
        const int rc = RunProgram({"/bin/bash", std::string(CVP_TEST_SOURCE_DIR) + "/../support/mariadb-test-server.sh",
                                   action, folder_.string()},
                                  {}, out, err);
        EXPECT_EQ(rc, 0) << action << ": " << out << err;
        return rc == 0;
    }
    MariaDbParams Params(const std::string& catalog) const {
        MariaDbParams p;
        p.host = "127.0.0.1";
        p.port = static_cast<unsigned>(std::stoul(ReadFile(folder_ / "port")));
        p.user = "cvp";
        p.password = "cvp-test";
        p.catalog = catalog;
        return p;
    }
    std::uint16_t Port() const { return static_cast<std::uint16_t>(Params("").port); }

private:
    std::filesystem::path folder_;
};

}  // namespace cvp::test
