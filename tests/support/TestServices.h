#pragma once
// What a test does when a server it needs is not running (the MariaDB and
// INN test servers that scripts/test.sh starts).
//
// A test program run by hand skips such cases, with a message that says how
// to run them. scripts/test.sh sets CVP_TEST_SERVICES_REQUIRED=1: there a
// missing server fails the case, since CI must run them all.
#include <string>

namespace cvp::test {

// The variable scripts/test.sh sets to make a missing server a failure.
inline constexpr const char* kServicesRequiredVariable = "CVP_TEST_SERVICES_REQUIRED";

// True when CVP_TEST_SERVICES_REQUIRED is set to anything but "" or "0".
bool ServicesRequired();

// Reports that `what` is not running and how to start it: a failure when
// services are required, else a skip. Inside a running test it then ends the
// test (throwing the exception GoogleTest takes for an assertion already
// reported), so that no fixture goes on without its server; elsewhere (a
// benchmark) it returns and the caller carries on.
void ServiceMissing(const std::string& what, const std::string& howToRun);

}  // namespace cvp::test
