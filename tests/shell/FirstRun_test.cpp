// What a first start decides: the new-server dialog, whether an update
// check can be offered at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "shell/StartupLogic.h"
#include "shell/VersionCheck.h"

namespace cvp {
namespace {

TEST(FirstRunTest, TheNewServerDialogOpensForAUserWithoutAServer) {
    struct Case {
        std::vector<std::string> args;
        std::string nzb;
        bool loadLastView;
        std::optional<long long> servers;
        bool dialog;
    };
    const Case cases[] = {
        {{}, "", false, 0, true},
        {{}, "", true, 0, true},
        {{}, "", false, 2, false},                      // servers exist
        {{}, "", false, std::nullopt, false},           // the count failed: no guess
        {{"-autoquitwhenidle"}, "", false, 0, false},   // nobody there to answer
        {{"-minimize"}, "", true, 0, false},            // the last view restored into the tray
        {{"-minimize"}, "", false, 0, true},            // minimised or not
        {{"-minimize"}, "a.nzb", true, 0, true},        // an NZB keeps the window up
        {{}, "a.nzb", false, 0, true},
    };
    for (const Case& c : cases) {
        const StartupLogic logic(ParseCommandLine(c.args), false);
        EXPECT_EQ(logic.NewServerDialogDue(c.nzb, c.loadLastView, c.servers), c.dialog)
            << ::testing::PrintToString(c.args) << " nzb=" << c.nzb << " last=" << c.loadLastView
            << " servers=" << (c.servers ? *c.servers : -1);
    }
}

TEST(FirstRunTest, OnlyAnAddressARealServerCanAnswerIsChecked) {
    struct Case {
        const char* url;
        bool usable;
    };
    const Case cases[] = {
        {"https://www.corvane.example/download/version.txt", false},  // the built-in placeholder
        {"https://WWW.Corvane.EXAMPLE./version.txt", false},
        {"https://updates.example.com/v.txt", false},
        {"https://example.org/v.txt", false},
        {"https://host.invalid/v.txt", false},
        {"https://ci.test:8443/v.txt", false},
        {"", false},
        {"https://", false},
        {"http://updates.corvane.net/v.txt", false},  // never in the clear
        {"https://updates.corvane.net/v.txt", true},
        {"https://user@mirror.corvane.net:8443/v.txt", true},
        {"https://127.0.0.1:4443/version.txt", true},
        {"https://localhost:4443/version.txt", true},
        {"https://notexample.com/v.txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateAddressUsable(c.url), c.usable) << c.url;
}

}  // namespace
}  // namespace cvp
