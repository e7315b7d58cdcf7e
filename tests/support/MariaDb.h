#pragma once
#include <string>

namespace cvp::test {

// The MariaDB server that scripts/test.sh (or, for a test program run by
// hand, tests/support/mariadb-test-server.sh) starts on loopback. Its address
// comes from the environment (CVP_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD).
// Without it a test skips, or fails under scripts/test.sh (TestServices.h).
struct MariaDbServer {
    std::string host;
    unsigned port = 0;
    std::string user;
    std::string password;
};

// The server's address. When it is not in the environment, ends the calling
// test as a skip or a failure (ServiceMissing); outside a test, returns false.
bool TestMariaDb(MariaDbServer& out);

// A catalog name unique to this test process and call, so that tests run in
// parallel never share a catalog: "cvpt_<pid>_<n>_<tag>".
std::string UniqueCatalogName(const std::string& tag);

}  // namespace cvp::test
