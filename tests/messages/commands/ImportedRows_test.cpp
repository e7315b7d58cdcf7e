// Imported Messages on rows made by the real NZB import (an NZB written by
// xml.etree): the view's key, its sorts kept in [NZBImport], properties,
// queuing and deleting, on SQLite and MariaDB.
#include <gtest/gtest.h>

#include "CommandTest.h"
#include "engine/DirectDelete.h"
#include "messages/ListSort.h"
#include "engine/StatusFlags.h"
#include "messages/commands/DeleteMessages.h"
#include "messages/commands/Properties.h"
#include "messages/commands/QueueMessages.h"
#include "queue/NzbImport.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../../queue/make_nzb.py"
#include "../../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::Strings;

class ImportedRowsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        list->Env().Navigator = &nav;
        list->Env().Ini = ini;
        options->SortPrompt = false;
        options->NewHeadersPrompt = false;
        PublishSettings(options);
        NavigatorNode imported;
        imported.NodeTag = kImportedMessagesNodeTag;
        nav.node = imported;
        // Sizes, dates and posters in three different orders.
        const std::vector<test::FileSpec> files = {
            {"Bea <b@x>", "Beta - \"beta.rar\" yEnc (1/2)", "1700000300", {"alt.binaries.a"},
             {{"1", "500", "b1@nzb"}, {"2", "500", "b2@nzb"}}},
            {"Cid <c@x>", "Alpha - \"alpha.rar\" yEnc (1/1)", "1700000100", {"alt.binaries.a"},
             {{"1", "3000", "a1@nzb"}}},
            {"Abe <a@x>", "Gamma - \"gamma.par2\" yEnc (1/3)", "1700000200", {"alt.binaries.a", "alt.binaries.b"},
             {{"1", "10", "g1@nzb"}, {"3", "10", "g3@nzb"}}},
        };
        const auto nzb = test::WriteNzb(dir, "view.nzb", files);
        const NzbImportReport r = ImportNzbFile(*conn, nzb.string(), {});
        ASSERT_EQ(r.Imported, 3) << r.Summary();
    }
    Strings Order() {
        Strings out;
        for (std::size_t i = 0; i < list->Rows().size(); ++i)
            out.emplace_back(list->Rows().MessageRef(i));
        return out;
    }

    test::TempDir dir{"importedrows"};
    test::FakeNavigator nav;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
};

TEST_P(ImportedRowsTest, TheViewLoadsAndSortsImportedRowsByItsOwnKeys) {
    list->LoadMessages();
    EXPECT_EQ(list->LoadedGroupKey, "WG0:NG0");
    ASSERT_EQ(list->Rows().size(), 3u);
    // Columns: what the list shows of an imported row.
    const std::int64_t g = list->Rows().Find("<g1@nzb>", true);
    ASSERT_GE(g, 0);
    EXPECT_EQ(list->Rows().Subject(static_cast<std::size_t>(g)), "Gamma - \"gamma.par2\" yEnc");

    struct Case {
        int section;
        std::string key, reverse;
        Strings order;
    } cases[] = {
        {secSize, "SIZE", "0", {"<g1@nzb>", "<b1@nzb>", "<a1@nzb>"}},
        {secSize, "SIZE", "1", {"<a1@nzb>", "<b1@nzb>", "<g1@nzb>"}},
        {secDate, "DATE", "0", {"<a1@nzb>", "<g1@nzb>", "<b1@nzb>"}},
        {secFrom, "AUTHOR", "0", {"<g1@nzb>", "<b1@nzb>", "<a1@nzb>"}},
        {secSubject, "SUBJECT", "0", {"<a1@nzb>", "<b1@nzb>", "<g1@nzb>"}},
        {secSubject, "SUBJECT", "1", {"<g1@nzb>", "<b1@nzb>", "<a1@nzb>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.reverse);
        list->HeaderColumnClick(c.section);
        EXPECT_EQ(ini->values["NZBImport/SortColumn"], c.key);
        EXPECT_EQ(ini->values["NZBImport/SortReverse"], c.reverse);
        EXPECT_EQ(Order(), c.order);
    }
    // Opened again, the view takes its order from [NZBImport].
    list->LoadedGroupKey.clear();
    list->LoadMessages();
    EXPECT_EQ(Order(), (Strings{"<g1@nzb>", "<b1@nzb>", "<a1@nzb>"}));
}

TEST_P(ImportedRowsTest, PropertiesQueueAndDeleteWorkOnImportedRows) {
    list->LoadMessages();
    ASSERT_EQ(list->Rows().size(), 3u);
    PropertyFormat f;
    f.DateText = [](TDateTime) { return std::string("d"); };
    MessageProperties p(*conn, f);
    EXPECT_EQ(p.GetNewsgroup("<g1@nzb>"), "Imported Message");
    EXPECT_EQ(p.GetMultiNewsgroup({"<g1@nzb>", "GROUP"}), "[Imported Messages]");
    Strings parts;
    for (const auto& r : p.PartRows("<g1@nzb>"))
        parts.push_back(r.Name + "=" + r.Value);
    EXPECT_EQ(parts, (Strings{"Total Parts=3", "Part 1=<g1@nzb>", "Part 2=[Missing]", "Part 3=<g3@nzb>"}));

    // Queue all three at priority 3: requests as from any list, rows marked;
    // the incomplete one is asked about first, as in any group.
    dialogs.incompleteChoice = 2;
    for (std::size_t i = 0; i < 3; ++i)
        list->Rows().SetSelected(i, true);
    list->SetFocusedRow(0);
    CommandEnv env = Env();
    QueueWithPriority(env, 3, false);
    ASSERT_EQ(dialogs.incompleteShown.size(), 1u);
    EXPECT_NE(dialogs.incompleteShown[0].find("gamma.par2"), std::string::npos) << dialogs.incompleteShown[0];
    EXPECT_EQ(Count("queuedata", "Priority=3"), 3);
    for (const char* ref : {"<a1@nzb>", "<b1@nzb>", "<g1@nzb>"})
        EXPECT_EQ(FlagsOf(ref)[sfQueued], '1') << ref;

    // Delete one: gone from the view and marked deleted in the database.
    Exec("delete from queuedata");
    for (std::size_t i = 0; i < 3; ++i)
        list->Rows().SetSelected(i, list->Rows().MessageRef(i) == "<b1@nzb>");
    list->SetFocusedRow(list->Rows().Find("<b1@nzb>", true));
    for (int k = 0; k < 2; ++k) {
        TaskAnswer a;
        a.result = kResultYes;
        prompter->answers.push_back(a);
    }
    CommandEnv del = Env();
    DeleteSelectedMessages(del);
    EXPECT_EQ(list->Rows().Find("<b1@nzb>", true), -1);
    EXPECT_EQ(list->Rows().size(), 2u);
    EXPECT_EQ(One("select IsDeleted from wgheaders where MessageRef='<b1@nzb>'"), "1");
    EXPECT_EQ(One("select IsDeleted from wgheaders where MessageRef='<a1@nzb>'"), "0");
}

// The Downloaded Files view deletes a saved file's message directly: an
// imported one takes its parts with it, and nothing of another message.
TEST_P(ImportedRowsTest, ADirectDeleteTakesAnImportedMessageAndItsParts) {
    Exec("insert into wgattach (HeaderID, FileName, Extension, SavePath) values ('<b1@nzb>', 'beta.rar', 'RAR', '/s')");
    DirectDelete(*conn, "<b1@nzb>", false, bodies.string());
    EXPECT_EQ(Count("wgheaders", "MessageRef='<b1@nzb>'"), 0);
    EXPECT_EQ(Count("wgparts00", "HeaderID='<b1@nzb>'"), 0);
    EXPECT_EQ(Count("wgattach"), 0);
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_EQ(Count("wgparts00"), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportedRowsTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
