// The step library and the profiles on every engine: what is stored, the
// checks, the list columns and the slot rule.
#include "AttachSaveFixture.h"
#include "attachments/PostProcessing.h"

namespace cvp::test {
namespace {

class PostProcessingTest : public AttachSaveTest {};

TEST_P(PostProcessingTest, StepsAreStoredTrimmedAndBuiltInsRepeat) {
    AddStep(*conn, {0, "  Unpack  ", "/usr/bin/unrar", "   ", 1});
    AddBuiltInStep(*conn, BuiltInStep::Par2);
    AddBuiltInStep(*conn, BuiltInStep::Par2);
    AddBuiltInStep(*conn, BuiltInStep::Extraction);
    Exec("insert into ppscripts (Description,Executable,Parameters,WaitOnTerminate) values ('Odd','x','%fn%',2)");
    std::vector<PPStep> steps = LoadSteps(*conn);
    ASSERT_EQ(steps.size(), 5u);
    // By description: "O", "U", then the "~" names.
    EXPECT_EQ(steps[0].Description, "Odd");
    EXPECT_STREQ(WaitText(steps[0].WaitOnTerminate), "No");
    EXPECT_EQ(steps[1].Description, "Unpack");
    EXPECT_EQ(steps[1].Parameters, "");
    EXPECT_STREQ(WaitText(steps[1].WaitOnTerminate), "Yes");
    EXPECT_EQ(steps[2].Description, kExtractStepName);
    EXPECT_EQ(steps[2].Executable, "CVP");
    EXPECT_EQ(steps[3].Description, kPar2StepName);
    EXPECT_EQ(steps[4].Description, kPar2StepName);
    EXPECT_EQ(steps[4].Executable, "par2");
    EXPECT_EQ(steps[4].WaitOnTerminate, 1);
    EXPECT_TRUE(IsBuiltInStep(steps[3].Description));
    EXPECT_FALSE(IsBuiltInStep(steps[1].Description));

    PPStep edited = steps[1];
    edited.Description = CleanStepDescription("~My Step~");
    edited.WaitOnTerminate = 0;
    edited.Parameters = "%fn%";
    UpdateStep(*conn, edited);
    EXPECT_EQ(One("select Description from ppscripts where ScriptID=" + std::to_string(edited.ScriptID)), "My Step");
    EXPECT_EQ(One("select Parameters from ppscripts where ScriptID=" + std::to_string(edited.ScriptID)), "%fn%");
    DeleteStep(*conn, edited.ScriptID);
    EXPECT_EQ(Count("ppscripts"), 4);
    // A name longer than its column is cut, on a character boundary.
    AddStep(*conn, {0, std::string(48, 'x') + "\xc3\xa9\xc3\xa9", "e", "", 0});
    EXPECT_EQ(One("select Description from ppscripts where Executable='e'"), std::string(48, 'x') + "\xc3\xa9");
}

TEST(PostProcessingChecks, StepEditorChecksInOrder) {
    auto exists = [](const std::string& p) { return p == "/bin/true"; };
    EXPECT_EQ(CheckStep("  ", "", exists), StepCheck::BlankDescription);
    EXPECT_EQ(CheckStep("a", " ", exists), StepCheck::BlankExecutable);
    EXPECT_EQ(CheckStep("a", "/nope", exists), StepCheck::MissingExecutable);
    EXPECT_EQ(CheckStep("a", "/bin/true", exists), StepCheck::Ok);
    EXPECT_EQ(CleanStepDescription("~a~b~"), "ab");
    EXPECT_EQ(SlotRuleFor(kPar2StepName).FileSpec, "(Par2 Index Files)");
    EXPECT_FALSE(SlotRuleFor(kPar2StepName).Enabled);
    EXPECT_EQ(SlotRuleFor(kExtractStepName).FileSpec, "(Archive Files)");
    EXPECT_FALSE(SlotRuleFor(kExtractStepName).Enabled);
    EXPECT_EQ(SlotRuleFor("Unpack").FileSpec, "");
    EXPECT_TRUE(SlotRuleFor("").Enabled);
}

TEST_P(PostProcessingTest, ProfilesNamesListColumnsAndChoices) {
    const std::int64_t unpack = AddStep(*conn, {0, "Unpack", "/usr/bin/unrar", "x %fn%", 1});
    const std::int64_t par2 = AddBuiltInStep(*conn, BuiltInStep::Par2);
    const std::int64_t gone = AddStep(*conn, {0, "Gone", "/x", "", 0});

    PPProfile blank;
    blank.Description = "   ";
    EXPECT_EQ(SaveProfile(*conn, blank), ProfileCheck::BlankName);

    // A name only: five empty slots, extraction into a subfolder.
    PPProfile only;
    only.Description = "Only a name";
    ASSERT_EQ(SaveProfile(*conn, only), ProfileCheck::Ok);
    ASSERT_GT(only.ProfileID, 0);
    auto stored = ReadProfile(*conn, only.ProfileID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Script, (std::array<std::int64_t, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(stored->File, (std::array<std::string, 5>{"", "", "", "", ""}));
    EXPECT_EQ(stored->UnRarToFolder, 1);
    EXPECT_EQ(stored->Overwrite, 0);
    EXPECT_EQ(stored->IgnoreDLErrors, 0);

    PPProfile full;
    full.Description = "Full";
    full.Script = {par2, unpack, gone, 0, 0};
    full.File = {kPar2FileSpec, "*.rar", "*.x", "", ""};
    full.UnRarToFolder = 0;
    full.Overwrite = 1;
    full.IgnoreDLErrors = 1;
    ASSERT_EQ(SaveProfile(*conn, full), ProfileCheck::Ok);

    // Names stay unique: a new profile may not take one, a profile may keep its own.
    PPProfile copy;
    copy.Description = "Full";
    EXPECT_EQ(SaveProfile(*conn, copy), ProfileCheck::DuplicateName);
    EXPECT_EQ(copy.ProfileID, 0);
    EXPECT_EQ(SaveProfile(*conn, full), ProfileCheck::Ok);
    only.Description = "Full";
    EXPECT_EQ(SaveProfile(*conn, only), ProfileCheck::DuplicateName);
    EXPECT_EQ(Count("ppsetprofiles"), 2);

    // A step deleted from the library leaves its slot's column empty.
    DeleteStep(*conn, gone);
    std::vector<PPProfileRow> rows = LoadProfileRows(*conn);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Description, "Full");
    EXPECT_EQ(rows[0].Steps[0], std::string(kPar2StepName) + " (Files: (Par2 Index Files))");
    EXPECT_EQ(rows[0].Steps[1], "Unpack (Files: *.rar)");
    EXPECT_EQ(rows[0].Steps[2], "");
    EXPECT_EQ(rows[0].Steps[3], "");
    EXPECT_EQ(rows[1].Steps[0], "");
    // A step with an empty file pattern.
    full.File[1] = "";
    SaveProfile(*conn, full);
    EXPECT_EQ(LoadProfileRows(*conn)[0].Steps[1], "Unpack (Files: )");

    std::vector<PPProfileChoice> choices = LoadProfileChoices(*conn);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].ProfileID, 0);
    EXPECT_EQ(choices[0].Description, "<No Post Processing>");
    EXPECT_EQ(choices[1].Description, "Full");
    EXPECT_EQ(choices[1].ProfileID, full.ProfileID);

    DeleteProfile(*conn, full.ProfileID);
    EXPECT_EQ(LoadProfileRows(*conn).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostProcessingTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         EngineName);

}  // namespace
}  // namespace cvp::test
