// One program version, the project's (CMake), everywhere the program shows
// or sends one: the application object and the update check
// (ProgramVersion), the main window's caption and About box (ShellOptions),
// and the X-Newsreader header of a post.
#include <gtest/gtest.h>

#include "app/ProgramOptions.h"
#include "engine/PostBuilder.h"

namespace cvp {
namespace {

TEST(ProgramVersion, TheProjectVersionEverywhere) {
    const std::string version = CVP_TEST_PROJECT_VERSION;
    const std::string caption = "Corvane Pro " + version.substr(0, version.rfind('.'));
    EXPECT_EQ(ProgramVersion(), version);
    EXPECT_EQ(ProgramCaption(), caption);
    const ShellOptions options;
    EXPECT_EQ(options.AppVersion, version);  // the About box's build
    EXPECT_EQ(options.AppCaption, caption);
    EXPECT_EQ(NewsreaderCaption(), caption);
    OutboxPost p;
    p.Identity = "A";
    p.Sender = "a@example.invalid";
    p.Newsgroups = "g";
    p.Subject = "s";
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(BuildPostArticle(p, {}, "D", NewsreaderCaption(), lines, error)) << error;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "X-Newsreader: " + caption), lines.end());
}

}  // namespace
}  // namespace cvp
