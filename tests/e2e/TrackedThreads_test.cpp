// Thread tracking end to end against the private INN, on both engines: a
// post by one of the user's identities and two generations of replies get
// the own-post tag and the reply scores after Get New Headers; after
// "Ignore Branch" a new reply is left out of the next load and lies in the
// Trash as ignored.
#include <gtest/gtest.h>

#include <fstream>

#include "RoadHarness.h"
#include "filters/ScoringFilters.h"
#include "filters/TrackMarks.h"
#include "messages/ListFakes.h"
#include "messages/ListOps.h"
#include "messages/MessageListController.h"

namespace cvp {
namespace {

using test::RoadHarness;

class TrackedThreadsRoad : public RoadHarness {
protected:
    fs::path Article(const std::string& name, const std::string& from, const std::string& group,
                     const std::string& id, const std::string& refs) {
        const fs::path f = dir / (name + ".txt");
        std::ofstream out(f, std::ios::binary);
        out << "From: " << from << "\r\nNewsgroups: " << group << "\r\nSubject: " << (refs.empty() ? "" : "Re: ")
            << "Tracked thread\r\nMessage-ID: " << id << "\r\n";
        if (!refs.empty())
            out << "References: " << refs << "\r\n";
        out << "\r\nA line of " << name << ".\r\n";
        return f;
    }
    // A load of the subscription as the list makes it, with scoring plugged in.
    void Load(int wg, int ng) {
        test::FakeNavigator nav;
        nav.node = test::FakeNavigator::Subscription(wg, ng);
        ListEnvironment e;
        e.Gui = [this]() -> Connection& { return *gui; };
        e.ListLoad = [this]() -> Connection& { return *gui; };
        e.Ini = std::make_shared<test::MapListIni>();
        e.Navigator = &nav;
        e.Host = &host;
        e.Viewer = &viewer;
        e.View = &view;
        e.Filters = &filters;
        e.LoadInline = true;
        list = std::make_unique<MessageListController>(e);
        list->LoadMessages();
        list->Env().Navigator = nullptr;
    }
    std::int64_t Row(const std::string& id) { return list->Rows().Find(id); }

    ScoringFilters filters;
    test::FakeHost host;
    test::FakeViewer viewer;
    test::FakeView view;
    std::unique_ptr<MessageListController> list;
};

TEST_P(TrackedThreadsRoad, OwnPostsScoreTheirRepliesAndAnIgnoredBranchStaysAway) {
    const std::string group = inn.NewGroup("track");
    const std::string tag = test::InnServer::UniqueTag();
    const std::string own = "<own." + tag + "@cvp.test>", r1 = "<r1." + tag + "@cvp.test>",
                      r2 = "<r2." + tag + "@cvp.test>", r3 = "<r3." + tag + "@cvp.test>";
    const std::string me = "\"Me Myself\" <me@example.com>", other = "Other <other@example.com>";
    ASSERT_TRUE(inn.Post({Article("own", me, group, own, ""), Article("r1", other, group, r1, own),
                          Article("r2", other, group, r2, own + " " + r1)}));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // The identity, and the reply scores of the identity settings.
    gui->ExecRaw("insert into profiles (ProfileName, Identity, NetAddress, Organization, ReplyTo, UsedLast) "
                 "values ('Me', 'Me Myself', 'me@example.com', '', '', 0)");
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"AutoScoreReplies", "Yes"}, {"ASMyPosts", "100"}, {"ASReplies", "50"}, {"ASIncrement", "-10"}})
        gui->ExecRaw("update settings set SettingValue='" + value + "' where SettingName='" + name + "'");
    auto s = std::make_shared<Settings>(*options);
    s->AutoScoreReplies = true;
    s->ASMyPosts = 100;
    s->ASReplies = 50;
    s->ASIncrement = -10;
    PublishSettings(s);

    const int serverID = AddInnServer(2);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Tracking", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    const int ng = std::stoi(One("select NewsgroupID from newsgroups where ServerID=" + std::to_string(serverID) +
                                 " and GroupName='" + group + "'"));
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers") << ErrorLog();
    // The header import marked the identity's post as an own post.
    EXPECT_EQ(Column("select OfInterest from trackmsgs where MessageID='" + own + "'"), (std::vector<std::string>{"0"}));

    Load(wg, ng);
    const MessageList& rows = list->Rows();
    for (const auto& [id, score] : std::vector<std::pair<std::string, std::int64_t>>{{own, 100}, {r1, 50}, {r2, 40}}) {
        const std::int64_t i = Row(id);
        ASSERT_GE(i, 0) << id;
        EXPECT_EQ(BaseTag(rows.Tag(static_cast<std::size_t>(i))), kTagOwnPost) << id;
        EXPECT_EQ(rows.Score(static_cast<std::size_t>(i)), score) << id;
    }
    // The computed scores are stored once.
    EXPECT_EQ(One("select ScoreValue from wgheaders where MessageRef='" + r2 + "'"), "40");

    // Ignore Branch on the first reply, then a new reply to it arrives.
    ASSERT_EQ(IgnoreBranch(*list, static_cast<std::size_t>(Row(r1)), Now()), 2u);
    ASSERT_TRUE(inn.Post({Article("r3", other, group, r3, own + " " + r1)}));
    ASSERT_EQ(Run("headers2", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers2") << ErrorLog();
    ASSERT_EQ(One("select count(*) from wgheaders where MessageRef='" + r3 + "'"), "1");
    Load(wg, ng);
    // Replies below the branch are left out; the branch's own row is still
    // there (a marked reference outranks its own mark; the command's delete
    // removes it), and so is the own post above it.
    EXPECT_LT(Row(r3), 0);
    EXPECT_LT(Row(r2), 0);
    EXPECT_GE(Row(r1), 0);
    EXPECT_GE(Row(own), 0);
    EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='" + r3 + "'"), "I");
    EXPECT_NE(One("select IsDeleted from wgheaders where MessageRef='" + r3 + "'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, TrackedThreadsRoad, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
