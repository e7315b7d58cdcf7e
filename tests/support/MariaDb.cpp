#include "support/MariaDb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace cvp::test {

bool TestMariaDb(MariaDbServer& out) {
    const char* host = std::getenv("CVP_TEST_MYSQL_HOST");
    const char* port = std::getenv("CVP_TEST_MYSQL_PORT");
    const char* user = std::getenv("CVP_TEST_MYSQL_USER");
    const char* pass = std::getenv("CVP_TEST_MYSQL_PASSWORD");
    if (!host || !port || !user) {
        ADD_FAILURE() << "The MariaDB test server is not running: start the tests with scripts/test.sh "
                         "(CVP_TEST_MYSQL_HOST/PORT/USER/PASSWORD are not set)";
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
