#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace cvp::test {

bool ServicesRequired() {
    const char* v = std::getenv(kServicesRequiredVariable);
    return v && *v && std::strcmp(v, "0") != 0;
}

void ServiceMissing(const std::string& what, const std::string& howToRun) {
    const bool required = ServicesRequired();
    std::string text = what + " is not running";
    if (required)
        text += std::string(" (") + kServicesRequiredVariable + " is set, so this is a failure)";
    else
        text += ": skipped";
    text += ". " + howToRun;

    auto* unit = ::testing::UnitTest::GetInstance();
    if (!unit->current_test_info()) {
        // Not inside a test: a benchmark, which reports the missing server itself.
        return;
    }
    const auto kind = required ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
    // Recorded the way GTEST_SKIP and FAIL record theirs, then the test ends here:
    // GoogleTest drops an AssertionException as already reported.
    ::testing::internal::AssertHelper(kind, __FILE__, __LINE__, text.c_str()) = ::testing::Message();
    throw ::testing::AssertionException(::testing::TestPartResult(kind, __FILE__, __LINE__, text.c_str()));
}

}  // namespace cvp::test
