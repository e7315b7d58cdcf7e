// "Create Kill Filter" of the message list, offscreen, on SQLite and
// MariaDB: the editor preset from the focused message's header.
#include "filters/ui/CreateKillFilter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "KillFilterTest.h"

namespace cvp {
namespace {

using test::EngineName;
using test::Strings;

using CreateKillFilterTest = test::KillFilterTest;

// Each call's last argument stands in for running the editor, and its return value decides the
// outcome: 1 counts as accepted. The refused calls also pass a lambda returning 1, so their false
// result comes from the refusal and not from the dialog.
TEST_P(CreateKillFilterTest, CreateKillFilterPresetsFromTheMessage) {
    prompter->shown.clear();
    EXPECT_FALSE(CreateKillFilterFor(*conn, "<t@x>", true, "", "", nullptr, [](QDialog&) { return 1; }));
    // A message whose header is gone has no scope either.
    EXPECT_FALSE(CreateKillFilterFor(*conn, "<gone@x>", false, "a", "b", nullptr, [](QDialog&) { return 1; }));
    // Asserted and not just expected, because the lines below index both entries. They stand in
    // the order of the two calls above.
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[0].instruction, "Unable to create Kill Filter");
    EXPECT_EQ(prompter->shown[0].content, "You cannot create a Kill Filter from a Thread Container or Group Header.");
    EXPECT_EQ(prompter->shown[1].instruction, "Unable to retrieve message information");
    EXPECT_EQ(prompter->shown[1].content,
              "Corvane Pro was not able to locate the message information in the database for Message-ID: <gone@x>");
    EXPECT_TRUE(Filters().empty());

    // The header must be in the database before the call, since the filter's scope is read from
    // it: workgroup 1 and newsgroup 11, shown in the editor by name.
    test::TestHeader h = test::Header("<k@x>", 1, 11, 46000);
    test::AddHeader(*conn, h);
    const bool ok = CreateKillFilterFor(*conn, "<k@x>", false, "Spammer <s@example.com>", "*", nullptr,
                                        [&](QDialog& dialog) {
                                            // The cast is unchecked, so it holds only while Create
                                            // Kill Filter opens a TFrmFilterEdit.
                                            auto& d = static_cast<TFrmFilterEdit&>(dialog);
                                            d.show();
                                            // The result of the save is ignored, so a picture that
                                            // cannot be written does not fail the test.
                                            d.grab().save(QDir::tempPath() + "/cvp-cmdmisc-shots/create-kill-filter.png");
                                            EXPECT_EQ(d.elledtWorkgroup->text(), "Binaries");
                                            EXPECT_EQ(d.elledtNewsgroup->text(), "alt.binaries.pictures");
                                            // The message's texts as phrases: its "*" is no "[Any]".
                                            EXPECT_EQ(d.cmbAuthor->currentText(), "\"Spammer <s@example.com>\"");
                                            EXPECT_EQ(d.cmbSubject->currentText(), "\"*\"");
                                            return PressOK(d) ? 1 : 0;
                                        });
    EXPECT_TRUE(ok);
    // The quotes are stored as part of both texts. A bare * is what the editor stores for "[Any]",
    // so without them this subject would stand for every subject.
    EXPECT_EQ(Filters(), Strings{"1 11 |\"Spammer <s@example.com>\"| |\"*\"|"});
}

INSTANTIATE_TEST_SUITE_P(Engines, CreateKillFilterTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
