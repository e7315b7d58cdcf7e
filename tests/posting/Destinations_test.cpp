/*
 * Checks how the destinations of a new article or reply are chosen: the groups, the server and the
 * posting profile. The first tests run on plain text and on navigator trees built in memory, and
 * one of them also builds an article to check its header folding. The DestinationsDbTest cases run
 * once per database engine on servers and groups that SetUp inserts, and add further rows as they
 * need them. Many database expectations depend on those fixed ids, above all on alt.test existing
 * twice, as 30 on server 3 and as 70 on server 7.
 */
#include "posting/Destinations.h"

#include <gtest/gtest.h>

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "engine/PostBuilder.h"
#include "posting/ComposeProfiles.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using Lines = std::vector<std::string>;

// Blanks separate entries just as commas do, and runs of separators yield no empty entries, so " a
// b ,, c " gives three names. Quotes keep a blank inside one entry.
TEST(CommaText, SplitsAtCommasAndBlanksWithQuotes) {
    const struct {
        const char* text;
        Lines list;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {"a, b", {"a", "b"}},
        {" a  b ,, c ", {"a", "b", "c"}},
        {"\"x y\",z", {"x y", "z"}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupListOf(c.text), c.list) << c.text;
    EXPECT_EQ(ListToCommaText({"a", "b"}), "a,b");
    EXPECT_EQ(ListToCommaText({}), "");
}

TEST(ReplyDestinations, NewsgroupsAndFollowupLines) {
    auto d = ReplyDestinationsOf({"Subject: x", "Newsgroups: alt.test,comp.misc", "Followup-To: alt.test"});
    EXPECT_EQ(d.Groups, (Lines{"alt.test", "comp.misc"}));
    EXPECT_EQ(d.FollowupTo, "alt.test");
    // Header names match in any case, and the first Newsgroups line wins: "other" from the second
    // line must not appear. The value "Poster" needs no question despite its capital and the
    // blanks around it.
    d = ReplyDestinationsOf({"NEWSGROUPS: alt.test, comp.misc", "newsgroups: other", "FOLLOWUP-TO:  Poster "});
    EXPECT_EQ(d.Groups, (Lines{"alt.test", "comp.misc"}));
    EXPECT_FALSE(FollowupNeedsQuestion(d.FollowupTo));
    d = ReplyDestinationsOf({"Subject: x"});
    EXPECT_TRUE(d.Groups.empty());
    EXPECT_FALSE(FollowupNeedsQuestion(""));
    EXPECT_FALSE(FollowupNeedsQuestion("   "));
    EXPECT_TRUE(FollowupNeedsQuestion("alt.other"));
}

TEST(NavigatorDestinations, SelectionKinds) {
    TNavTree tree;
    TNavNode wg;
    wg.NodeTag = 1;
    wg.Text = "Work";
    // Add returns the index that later calls take as parent and that Selected is compared with, so
    // parents have to be added before their children.
    const int w = tree.Add(-1, wg);
    TNavNode sub;
    sub.NodeTag = 11;
    sub.Text = "a.b.test";
    sub.Level = 1;
    sub.Columns[kColServer] = "News1";
    const int s = tree.Add(w, sub);
    // An aggregated row stands for one group name carried by several servers; its two children
    // hold the real server names. Its own server column is display text, not a name that could be
    // looked up.
    TNavNode agg;
    agg.NodeTag = 12;
    agg.Text = "c.d";
    agg.Level = 1;
    agg.Aggregated = true;
    agg.Columns[kColServer] = "[Multiple Servers]";
    const int a = tree.Add(w, agg);
    for (auto [id, server] : {std::pair{12, "News1"}, std::pair{13, "News2"}}) {
        TNavNode child;
        child.NodeTag = id;
        child.Text = "c.d";
        child.Level = 2;
        child.Columns[kColServer] = server;
        tree.Add(a, child);
    }
    TNavNode other;
    other.NodeTag = 2;
    other.Text = "Other";
    tree.Add(-1, other);

    // Nothing has been selected yet, which must give None rather than the first row.
    EXPECT_EQ(NewDestinationOf(tree).Kind, NewDestinationKind::None);
    tree.Selected = s;
    auto d = NewDestinationOf(tree);
    EXPECT_EQ(d.Kind, NewDestinationKind::Subscription);
    EXPECT_EQ(d.NewsgroupID, 11);
    EXPECT_EQ(d.ServerName, "News1");
    // Neither an aggregated row nor a workgroup settles on a single group and server, so both lead
    // to the picker.
    tree.Selected = a;
    EXPECT_EQ(NewDestinationOf(tree).Kind, NewDestinationKind::Picker);
    tree.Selected = w;
    EXPECT_EQ(NewDestinationOf(tree).Kind, NewDestinationKind::Picker);
}

TEST(PostArticle, LongReferencesAreFoldedAtBlanks) {
    OutboxPost p;
    p.Identity = "J";
    p.Sender = "j@x";
    p.Newsgroups = "a.b";
    p.Subject = "s";
    p.Body = "b\r\n";
    std::string refs;
    // Each reference takes 55 or 56 characters with its trailing blank, 2230 in total, so the
    // header would far exceed the 998 limit if left on one line. Two references never fit within
    // 78, so each continuation line can carry just one.
    for (int i = 0; i < 40; ++i)
        refs += "<reference-number-" + std::to_string(i) + "-with-a-long-tail@news.example.com> ";
    p.ReferList = refs;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(BuildPostArticle(p, {}, "date", "app", lines, error));
    std::string unfolded;
    bool inRefs = false;
    for (const auto& l : lines) {
        // The first empty line ends the headers; the body is not measured.
        if (l.empty())
            break;
        EXPECT_LE(l.size(), 998u);
        if (l.rfind("References:", 0) == 0) {
            inRefs = true;
            // 11 is the length of "References:". Continuation lines are appended with their
            // leading blank, so the joined text equals the input only if folding neither adds nor
            // drops a blank between references.
            unfolded = l.substr(11);
            continue;
        }
        if (inRefs && (l[0] == ' ' || l[0] == '\t')) {
            EXPECT_LE(l.size(), 78u);
            unfolded += l;
            continue;
        }
        inRefs = false;
    }
    EXPECT_EQ(Trim(unfolded), Trim(refs));
    EXPECT_EQ(FoldedHeader("References", "<a@x>"), Lines{"References: <a@x>"});
}

class DestinationsDbTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested here before the statements below use the connection.
        if (HasFatalFailure())
            return;
        Exec("delete from settings where SettingName like 'ReplyServer-%'");
        Exec("delete from profiles");
        AddServer(3, "News1");
        AddServer(7, "News2");
        AddGroup(3, 30, "alt.test");
        AddGroup(7, 70, "alt.test");
        AddGroup(3, 31, "c.d");
    }
    void AddServer(int id, const std::string& name) {
        Query q(*conn);
        q.SQL.Add("insert into servers (ServerID,ServerName,ServerAddr,Port) values (:I,:N,'localhost',119)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    void AddGroup(int server, int id, const std::string& name) {
        Query q(*conn);
        q.SQL.Add("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (:S,:I,:N)");
        q.ParamByName("S").SetInt(server);
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    // The name also serves as the identity and as the local part of the address. The signature
    // holds a CRLF, so that splitting it into lines can be checked.
    void AddProfile(int id, const std::string& name, int usedLast, int noArchive) {
        Query q(*conn);
        q.SQL.Add("insert into profiles (ProfileID,ProfileName,Identity,NetAddress,Organization,ReplyTo,UsedLast,");
        q.SQL.Add("Signature,XNoArchive,XFace) values (:I,:N,:N,:A,'','',:U,'s1\r\ns2',:X,'')");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString(name);
        q.ParamByName("A").SetString(name + "@example.com");
        q.ParamByName("U").SetInt(usedLast);
        q.ParamByName("X").SetInt(noArchive);
        q.ExecSQL();
    }
};

TEST_P(DestinationsDbTest, Lookups) {
    EXPECT_EQ(GetFullNGName(*conn, 30), "alt.test");
    // Misses differ by lookup: an unknown group or server id gives an empty name, an unknown
    // server name gives -1, and an unknown group gives server id 0.
    EXPECT_EQ(GetFullNGName(*conn, 99), "");
    EXPECT_EQ(ServerIDByName(*conn, "News2"), 7);
    EXPECT_EQ(ServerIDByName(*conn, "Nope"), -1);
    // The quote must be compared as part of the name. Spliced into the statement, the text would
    // make the condition true for every row and return a server.
    EXPECT_EQ(ServerIDByName(*conn, "x' or '1'='1"), -1);
    EXPECT_EQ(ServerNameOf(*conn, 3), "News1");
    EXPECT_EQ(ServerNameOf(*conn, 0), "");
    EXPECT_EQ(NewsgroupServerID(*conn, 70), 7);
    EXPECT_EQ(NewsgroupServerID(*conn, 99), 0);
}

TEST_P(DestinationsDbTest, PickerListsServersAndTheirGroups) {
    AddServer(5, "Alpha");
    AddGroup(3, 32, "alt.100%_off");
    // Differs from the group above only where that has "%_", so a pattern whose escapes were
    // ignored would match both names.
    AddGroup(3, 33, "alt.1000ff");
    std::vector<std::string> servers;
    for (const ServerChoice& s : ServersByName(*conn))
        servers.push_back(s.ServerName + ":" + std::to_string(s.ServerID));
    // The order is by name, not by id: Alpha comes first although its id is 5.
    EXPECT_EQ(servers, (Lines{"Alpha:5", "News1:3", "News2:7"}));
    EXPECT_EQ(ServerGroupNames(*conn, 3, ""), (Lines{"alt.100%_off", "alt.1000ff", "alt.test", "c.d"}));
    EXPECT_EQ(ServerGroupNames(*conn, 7, ""), (Lines{"alt.test"}));
    EXPECT_TRUE(ServerGroupNames(*conn, 5, "").empty());
    // The pattern's wildcards escaped by "!" match only themselves.
    EXPECT_EQ(ServerGroupNames(*conn, 3, "%100!%!_%"), (Lines{"alt.100%_off"}));
    EXPECT_EQ(ServerGroupNames(*conn, 3, "%alt.%"), (Lines{"alt.100%_off", "alt.1000ff", "alt.test"}));
    EXPECT_TRUE(ServerGroupNames(*conn, 3, "%x' or '1'='1%").empty());
}

TEST_P(DestinationsDbTest, SubstituteRule) {
    EXPECT_EQ(ApplySubstituteServer(*conn, 3), 3);
    SaveSubstituteServer(*conn, 3, 9);  // a server that does not exist
    // A substitute that names no existing server is ignored and the original id is returned.
    EXPECT_EQ(ApplySubstituteServer(*conn, 3), 3);
    SaveSubstituteServer(*conn, 3, 7);
    EXPECT_EQ(ApplySubstituteServer(*conn, 3), 7);
    // The second save replaced the 9, leaving one row for server 3 rather than two.
    EXPECT_EQ(Column("select SettingValue from settings where SettingName='ReplyServer-3'"),
              std::vector<std::string>{"7"});
    EXPECT_EQ(ApplySubstituteServer(*conn, 0), 0);
    Exec("delete from servers where ServerID=7");
    // The setting still says 7, but that server is gone, so the lookup falls back again; existence
    // is checked at each use, not just when saving.
    EXPECT_EQ(ApplySubstituteServer(*conn, 3), 3);
    DeleteSubstituteServer(*conn, 3);
    EXPECT_EQ(Count("settings", "SettingName like 'ReplyServer-%'"), 0);
}

TEST_P(DestinationsDbTest, ProfileFallbacks) {
    AddProfile(4, "four", 0, 1);
    AddProfile(5, "five", 1, 0);
    Exec("update newsgroups set ProfileID=4 where GroupName='c.d'");
    // a.b has no row, so the search moves on to c.d and finds 4. Without a match the text default
    // decides: "9" is returned although no such profile exists, and "x", which is no number,
    // becomes 0.
    EXPECT_EQ(GetProfile(*conn, {"a.b", "c.d"}, "0"), 4);
    EXPECT_EQ(GetProfile(*conn, {"a.b"}, "9"), 9);
    EXPECT_EQ(GetProfile(*conn, {}, "x"), 0);
    auto p = FindComposeProfile(*conn, 0);  // the one used last
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ProfileID, 5);
    p = FindComposeProfile(*conn, 4);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->XNoArchive);
    EXPECT_EQ(p->SignatureLines(), (Lines{"s1", "s2"}));
    EXPECT_EQ(p->NetAddress, "four@example.com");
    EXPECT_FALSE(FindComposeProfile(*conn, 77));
    EXPECT_EQ(IdentityCaption("four"), " Newsgroup Identity (four) ");
}

TEST_P(DestinationsDbTest, ProfileRememberedPerGroup) {
    // A new article: every row of the name on every server.
    SaveProfileToGroups(*conn, 4, 0, {"alt.test"});
    EXPECT_EQ(Column("select ProfileID from newsgroups where GroupName='alt.test' order by NewsgroupID"),
              (Lines{"4", "4"}));
    // A reply: only the replied article's group; 0 is written too.
    SaveProfileToGroups(*conn, 0, 70, {"alt.test", "c.d"});
    EXPECT_EQ(Column("select ProfileID from newsgroups order by NewsgroupID"), (Lines{"4", "~", "0"}));  // 30, 31 (untouched), 70
    AddProfile(4, "four", 0, 0);
    SetProfileNoArchive(*conn, 4, true);
    EXPECT_EQ(One("select XNoArchive from profiles where ProfileID=4"), "1");
}

TEST_P(DestinationsDbTest, PickerChoicesUseFullNamesWhenAbbreviated) {
    TNavTree tree;
    TNavNode wg;
    wg.NodeTag = 1;
    const int w = tree.Add(-1, wg);
    TNavNode sub;
    sub.NodeTag = 31;
    sub.Text = "c.d";
    sub.Level = 1;
    sub.Columns[kColServer] = "News1";
    tree.Add(w, sub);
    TNavNode agg;
    agg.NodeTag = 30;
    agg.Text = "a.test";
    agg.Level = 1;
    agg.Aggregated = true;
    const int a = tree.Add(w, agg);
    for (auto [id, server] : {std::pair{30, "News1"}, std::pair{70, "News2"}}) {
        TNavNode child;
        child.NodeTag = id;
        child.Text = "a.test";
        child.Level = 2;
        child.Columns[kColServer] = server;
        tree.Add(a, child);
    }
    tree.Add(-1, wg);  // a later workgroup is not a descendant
    // With the flag set, names come from the database through each row's NodeTag, turning "a.test"
    // into "alt.test". The aggregated row itself yields no choice, only its two children do, hence
    // three and not four.
    auto choices = PickerChoices(tree, w, true, *conn);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].GroupName, "c.d");
    EXPECT_EQ(choices[1].GroupName, "alt.test");
    EXPECT_EQ(choices[1].ServerName, "News1");
    EXPECT_EQ(choices[2].ServerName, "News2");
    // Without the flag the tree's text is taken as it stands, and starting from the aggregated row
    // gives just its children.
    choices = PickerChoices(tree, a, false, *conn);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].GroupName, "a.test");
}

INSTANTIATE_TEST_SUITE_P(Engines, DestinationsDbTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
