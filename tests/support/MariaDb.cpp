#include "support/MariaDb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "support/TestServices.h"

namespace cvp::test {

bool TestMariaDb(MariaDbServer& out) {
    const char* host = std::getenv("CVP_TEST_MYSQL_HOST");
    const char* port = std::getenv("CVP_TEST_MYSQL_PORT");
    const char* user = std::getenv("CVP_TEST_MYSQL_USER");
    const char* pass = std::getenv("CVP_TEST_MYSQL_PASSWORD");
    if (!host || !port || !user) {
        ServiceMissing("The MariaDB test server (CVP_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD)",
                       "scripts/test.sh runs every test with its servers; to run one test program's "
                       "MariaDB cases, start a private server with `bash tests/support/mariadb-test-server.sh "
                       "start /tmp/cvp-mariadb` and `source /tmp/cvp-mariadb/env.sh` first");
        return false;
    }
    out.host = host;
    out.port = static_cast<unsigned>(std::strtoul(port, nullptr, 10));
    out.user = user;
    out.password = pass ? pass : "";
    return true;
}

std::string UniqueCatalogName(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::string name = "cvpt_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + tag;
    return name.substr(0, 64);
}

}  // namespace cvp::test
