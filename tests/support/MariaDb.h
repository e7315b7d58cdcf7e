#pragma once
#include <string>

namespace cvp::test {

// The MariaDB server that scripts/test.sh starts on loopback. Its address
// comes from the environment (CVP_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD).
// There is no skipping: a test that needs it fails when it is missing.
struct MariaDbServer {
    std::string host;
    unsigned port = 0;
    std::string user;
    std::string password;
};

// Fails the calling test (ADD_FAILURE) and returns false when the server
// address is not in the environment.
bool TestMariaDb(MariaDbServer& out);

// A catalog name unique to this test process and call, so that tests run in
// parallel never share a catalog: "cvpt_<pid>_<n>_<tag>".
std::string UniqueCatalogName(const std::string& tag);

}  // namespace cvp::test
