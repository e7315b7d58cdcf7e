// descript.ion lines as an independent reader sees them: names with blanks
// quoted, control characters blanked, the global folder, nothing when off.
#include <gtest/gtest.h>

#include "attachments/SaveNames.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// Runs read_ion.py on the file and returns what it prints, one JSON object a line. A non-zero exit
// fails the test with that output as the message, but the text is still returned for the caller to
// compare.
std::string ReadWithPython(const std::filesystem::path& file) {
    // Starts as a failure, so a status that is never filled in cannot pass for exit 0.
    int status = -1;
    const std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + CVP_TEST_SOURCE_DIR "/read_ion.py '" +
                                                 file.string() + "'",
                                             &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

TEST(IonFileTest, AnIndependentReaderParsesEveryLine) {
    test::TempDir dir;
    UpdateIonFile(dir.Path().string(), "plain.bin", "A subject", "");
    UpdateIonFile(dir.Path().string(), "with blanks.rar", "part 1 of 2", "");
    // Each control character becomes one blank of its own: the CR LF pair gives two, the tab one.
    UpdateIonFile(dir.Path().string(), "bad\rname.txt", "line one\r\nline two\ttabbed", "");
    UpdateIonFile(dir.Path().string(), "say\"hi\".txt", "quoted", "");
    // The four calls add to one descript.ion, and the lines keep the order of the calls.
    EXPECT_EQ(ReadWithPython(dir.Path() / "descript.ion"),
              "{\"name\": \"plain.bin\", \"description\": \"A subject\"}\n"
              "{\"name\": \"with blanks.rar\", \"description\": \"part 1 of 2\"}\n"
              "{\"name\": \"bad name.txt\", \"description\": \"line one  line two tabbed\"}\n"
              "{\"name\": \"say\\\"hi\\\".txt\", \"description\": \"quoted\"}\n");
}

TEST(IonFileTest, TheGlobalFolderTakesEveryLine) {
    test::TempDir save, global;
    // The blanks around the global folder must be trimmed for its path to be found.
    UpdateIonFile(save.Path().string(), "a.bin", "one", "  " + global.Path().string() + "  ");
    EXPECT_FALSE(std::filesystem::exists(save.Path() / "descript.ion"));
    // Compared as raw text: a name without blanks stays unquoted, and the line ends in CR LF.
    EXPECT_EQ(test::ReadFile(global.Path() / "descript.ion"), "a.bin one\r\n");
    // A folder that cannot be written is skipped without a word.
    UpdateIonFile((save.Path() / "missing").string(), "b.bin", "two", "");
    EXPECT_FALSE(std::filesystem::exists(save.Path() / "missing"));
}

}  // namespace
}  // namespace cvp
