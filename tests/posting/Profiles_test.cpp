/*
 * Checks how posting profiles are stored, validated and chosen. The database tests drive a
 * ProfileStore on the fixture's connection, on two engines, then read the tables back with plain
 * SQL, so a wrong write can't hide behind the store's own reading. The plain tests after them need
 * no database: they cover the default profile number in cvp.ini, the joining of X-Face lines, and
 * the checks of profile fields and custom headers. Those checks return nothing for accepted input
 * and otherwise an Instruction with a longer Content.
 */
#include "posting/ProfileStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/db/Query.h"
#include "posting/CustomHeaderRules.h"
#include "posting/OutboxWriter.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// Sets just the three texts that the field checks require; a test adds what it studies, and the
// other members keep their defaults.
ProfileFields Fields(const std::string& name, const std::string& identity = "Jane Roe",
                     const std::string& address = "jane@example.com") {
    ProfileFields f;
    f.ProfileName = name;
    f.Identity = identity;
    f.NetAddress = address;
    return f;
}

class ProfileStoreTest : public test::SchemaDbTest {
protected:
    // A fatal assertion in the base SetUp returns from that function alone, so its failure has to
    // be asked for here before the database is used. Emptying both tables lets the tests compare
    // whole columns and row counts.
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from profiles");
        Exec("delete from settings");
    }
};

// Blanks at the ends, quotes, backticks, backslashes, line breaks and UTF-8 letters must come back
// byte for byte. Trimming or escaping that leaks into the stored text would show here.
TEST_P(ProfileStoreTest, TextsAreStoredAsTypedAndTheListIsOrderedByName) {
    ProfileStore store(*conn);
    ProfileFields f = Fields("  zeta `tick` ");
    f.Identity = " J\xC3\xB6rg O'Neil \\ ";
    f.Organization = "`Org`";
    f.ReplyTo = "reply@example.com";
    // The signature begins and ends with line breaks, and its separator line ends in a blank; all
    // of these belong to the text.
    f.Signature = "\n-- \nJ\xC3\xB6rg\n\n";
    f.XFace = "a`b\\c'd\"e";
    f.CustomHeaders = "X-Test: one\r\nX-Other: two";
    const int zeta = store.Insert(f);
    const int alpha = store.Insert(Fields("alpha"));
    ASSERT_GT(zeta, 0);
    ASSERT_NE(zeta, alpha);

    const auto rows = store.List();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ProfileName, "  zeta `tick` ");  // blank sorts first
    EXPECT_EQ(rows[1].ProfileName, "alpha");
    const auto r = store.Read(zeta);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Identity, f.Identity);
    EXPECT_EQ(r->Organization, f.Organization);
    EXPECT_EQ(r->ReplyTo, f.ReplyTo);
    EXPECT_EQ(r->Signature, f.Signature);
    EXPECT_EQ(r->XFace, f.XFace);
    EXPECT_EQ(r->CustomHeaders, f.CustomHeaders);
    EXPECT_FALSE(r->UsedLast);
    // With positive ids the sum lies above both, so no row has it, and Read answers with an empty
    // result.
    EXPECT_FALSE(store.Read(zeta + alpha + 100));
}

// The flags are set by SQL and the new fields are built without them. They read back as true only
// if Update leaves both columns alone.
TEST_P(ProfileStoreTest, UpdateKeepsUsedLastAndNoArchive) {
    ProfileStore store(*conn);
    const int id = store.Insert(Fields("one"));
    Exec("update profiles set UsedLast=1, XNoArchive=1");
    ProfileFields f = Fields("renamed", "New Name", "new@example.com");
    f.XFace = "xf";
    store.Update(id, f);
    const auto r = store.Read(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ProfileName, "renamed");
    EXPECT_EQ(r->Identity, "New Name");
    EXPECT_EQ(r->NetAddress, "new@example.com");
    EXPECT_EQ(r->XFace, "xf");
    EXPECT_TRUE(r->UsedLast);
    EXPECT_TRUE(r->XNoArchive);
}

// The optional second argument is the id of the row being edited, which is left out of the search;
// without it a profile could not be saved under its unchanged name.
TEST_P(ProfileStoreTest, NameUniquenessLeavesOutTheEditedRow) {
    ProfileStore store(*conn);
    const int a = store.Insert(Fields("A"));
    const int b = store.Insert(Fields("B"));
    EXPECT_TRUE(store.NameTaken("A"));          // a new profile named like another
    EXPECT_FALSE(store.NameTaken("A", a));      // renaming to its own name
    EXPECT_TRUE(store.NameTaken("A", b));       // renaming to another's name
    EXPECT_FALSE(store.NameTaken("C"));
    // Put into the SQL unescaped, this text would close the quoted name and make the condition
    // true for the existing rows. The answer must be no, since no profile has that literal name.
    EXPECT_FALSE(store.NameTaken("A' or '1'='1"));
}

// Deleting does not cascade: the newsgroup and the outbox row keep the id of the deleted profile,
// so code that follows a ProfileID has to expect that no such row exists.
TEST_P(ProfileStoreTest, DeleteRemovesOnlyTheProfileRowByItsId) {
    ProfileStore store(*conn);
    // Two rows with one name (written outside the editor): only the chosen goes.
    const int a = store.Insert(Fields("same"));
    const int b = store.Insert(Fields("same"));
    Exec("insert into servers (ServerID, ServerName, ServerAddr) values (1, 's', 'a')");
    Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName, ProfileID) values (5, 1, 'g', " +
         std::to_string(a) + ")");
    OutboxMessage m;
    m.ServerID = 1;
    m.ProfileID = a;
    StoreOutboxArticle(*conn, m, "s", "b", 1);
    store.Delete(a);
    EXPECT_EQ(Column("select ProfileID from profiles"), std::vector<std::string>{std::to_string(b)});
    EXPECT_EQ(One("select ProfileID from newsgroups"), std::to_string(a));
    EXPECT_EQ(One("select ProfileID from outbox"), std::to_string(a));
}

// Marking b has to clear the mark on a. The count of two takes in a and the never marked c, so a
// new row must hold 0 in UsedLast, not null.
TEST_P(ProfileStoreTest, ExactlyTheChosenRowIsMarkedUsedLast) {
    ProfileStore store(*conn);
    const int a = store.Insert(Fields("a"));
    const int b = store.Insert(Fields("b"));
    store.Insert(Fields("c"));
    store.MarkUsedLast(a);
    store.MarkUsedLast(b);
    EXPECT_EQ(Column("select ProfileID from profiles where UsedLast=1"), std::vector<std::string>{std::to_string(b)});
    EXPECT_EQ(Count("profiles", "UsedLast=0"), 2);
}

// The four rows are created first, then overwritten. Writing the same values again must also
// return true, so the result can't rest on changed rows alone: MySQL by default counts none for an
// update that changes nothing.
TEST_P(ProfileStoreTest, AutoScoreSettingsAreWrittenEveryTime) {
    DbSettingsStore settings(*conn);
    settings.InsertMissing({{"AutoScoreReplies", "No"}, {"ASMyPosts", "0"}, {"ASReplies", "0"}, {"ASIncrement", "0"}});
    Settings v;
    v.AutoScoreReplies = true;
    v.ASMyPosts = 50;
    v.ASReplies = -7;
    v.ASIncrement = 3;
    EXPECT_TRUE(WriteAutoScoreSettings(settings, v));
    // Sorted by name the rows are ASIncrement, ASMyPosts, ASReplies and AutoScoreReplies, hence 3,
    // 50, -7 and Yes; the bool is stored as a word.
    EXPECT_EQ(Column("select SettingValue from settings order by SettingName"),
              (std::vector<std::string>{"3", "50", "-7", "Yes"}));
    // Unchanged values still count as written.
    EXPECT_TRUE(WriteAutoScoreSettings(settings, v));
}

// Runs the database tests above once per listed engine.
INSTANTIATE_TEST_SUITE_P(Engines, ProfileStoreTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

TEST(DefaultProfile, ReadAndWrittenInCvpIni) {
    test::TempDir dir("cvpprofiles");
    struct Case {
        const char* text;
        int id;
    };
    // A null text stands for a missing file. The whole value must be a number: "7x" gives 0, not
    // 7, the same as no default at all.
    for (const Case& c : {Case{nullptr, 0}, Case{"0", 0}, Case{"12", 12}, Case{"abc", 0}, Case{"7x", 0},
                          Case{"", 0}}) {
        // Without this the file of the case before would still be there for a case that writes
        // none.
        std::filesystem::remove(dir / "cvp.ini");
        if (c.text) {
            // The stream is a temporary, closed at the end of this statement, so the text is on
            // disk before it is read.
            std::ofstream(dir / "cvp.ini") << "[SendMessage]\nDefaultProfile=" << c.text << "\n";
        }
        EXPECT_EQ(ReadDefaultProfile(dir.Path()), c.id) << (c.text ? c.text : "(missing)");
    }
    // The file left by the last case has an empty DefaultProfile, which this call must replace.
    ASSERT_TRUE(WriteDefaultProfile(dir.Path(), 42));
    EXPECT_EQ(ReadDefaultProfile(dir.Path()), 42);
    EXPECT_FALSE(WriteDefaultProfile(dir / "no" / "such" / "folder", 1));
}

// CR, LF and CRLF each end a line, and blanks and tabs at the ends of a line go. "  ab", "   cd  "
// and a tab with "ef" thus become "abcdef", while backticks, backslashes and quotes stay.
TEST(XFaceMemo, LinesAreTrimmedAndJoined) {
    struct Case {
        const char* memo;
        const char* joined;
    };
    for (const Case& c : {Case{"", ""}, Case{"abc", "abc"}, Case{"  ab\r\n   cd  \r\n\tef", "abcdef"},
                          Case{"ab\ncd\ref\n", "abcdef"}, Case{"a`b\\c'd", "a`b\\c'd"}, Case{"  \n  \n", ""}})
        EXPECT_EQ(JoinXFaceLines(c.memo), c.joined) << c.memo;
}

// The first failed check decides the answer: with all three fields empty the name is reported, and
// with a blank identity and no address the identity.
TEST(ProfileChecks, RefusalsInOrder) {
    const std::string fifty(50, 'x');
    const std::string o25(25, 'o');  // 25 * "ö" = 50 bytes
    // Lengths count bytes, not letters. This letter takes two bytes in UTF-8, so 26 of them make
    // 52 and are refused, while 25 make exactly 50 and pass.
    std::string o26;
    for (int i = 0; i < 26; ++i)
        o26 += "\xC3\xB6";
    std::string o25u;
    for (int i = 0; i < 25; ++i)
        o25u += "\xC3\xB6";
    struct Case {
        ProfileFields f;
        const char* instruction;  // "" accepted
    };
    auto F = [](std::string n, std::string i, std::string a) { return Fields(n, i, a); };
    // The limits are tried on both sides: a name of 50 bytes passes and 51 fails; an address of 98
    // + 2 = 100 passes and 99 + 2 = 101 fails. An address must be bare, with one @ and text on
    // both sides. A line break in it is refused, since what follows would read as a header of its
    // own.
    std::vector<Case> cases = {
        {F("", "", ""), "You must enter a name for this profile"},
        {F("  \t", "Id", "a@b"), "You must enter a name for this profile"},
        {F("n", " ", ""), "Identity cannot be blank"},
        {F("n", "Id", "   "), "E-Mail address cannot be blank"},
        {F(fifty, "Id", "a@b"), ""},
        {F(fifty + "x", "Id", "a@b"), "Profile name is too long"},
        {F("n", o25u, "a@b"), ""},
        {F("n", o26, "a@b"), "Identity is too long"},
        {F("n", "Id", std::string(98, 'a') + "@b"), ""},
        {F("n", "Id", std::string(99, 'a') + "@b"), "E-mail address is too long"},
        {F("n", "Id", "jane"), "Invalid e-mail address"},
        {F("n", "Id", "@example.com"), "Invalid e-mail address"},
        {F("n", "Id", "jane@"), "Invalid e-mail address"},
        {F("n", "Id", "a@b@c"), "Invalid e-mail address"},
        {F("n", "Id", "Jane <jane@example.com>"), "Invalid e-mail address"},
        {F("n", "Id", "jane @example.com"), "Invalid e-mail address"},
        {F("n", "Id", "jane@example.com\r\nX-Bad: 1"), "Invalid e-mail address"},
        {F("n", "Id", "j.roe+news@example.com"), ""},
    };
    Case org{F("n", "Id", "a@b"), "Organization is too long"};
    org.f.Organization = fifty + "x";
    cases.push_back(org);
    Case reply{F("n", "Id", "a@b"), "Reply-to is too long"};
    reply.f.ReplyTo = std::string(101, 'r');
    cases.push_back(reply);
    // A reply-to address is checked for its form only when there is one; the accepted cases above
    // leave it empty.
    Case badReply{F("n", "Id", "a@b"), "Invalid reply-to address"};
    badReply.f.ReplyTo = "<r@b>";
    cases.push_back(badReply);
    Case goodReply{F("n", "Id", "a@b"), ""};
    goodReply.f.ReplyTo = "r@b";
    cases.push_back(goodReply);
    for (const auto& c : cases) {
        const auto r = CheckProfileFields(c.f);
        EXPECT_EQ(r ? r->Instruction : "", c.instruction) << c.f.ProfileName << " / " << c.f.NetAddress;
    }
    // The longer text is compared word for word, so a change of wording in the check has to be
    // made here too.
    EXPECT_EQ(CheckProfileFields(F("n", " ", ""))->Content,
              "Please enter and identity for this profile. An identity is the name you would like to use on "
              "messages that are posted using this profile.");
    (void)o25;
}

// A line needs a name without blanks, a colon, a blank and a value; a folded line is refused, and
// blank lines are skipped. Reserved names match in any case but only as a whole, so
// "X-No-Archive-Extra" passes although "X-No-Archive" is reserved.
TEST(CustomHeaders, LinesTable) {
    struct Case {
        const char* text;
        const char* instruction;  // "" accepted
        const char* named;        // part of the content
    };
    for (const Case& c : {
             Case{"", "", ""},
             Case{"X-Test: one", "", ""},
             Case{"X-Test: one\r\n\r\n  \r\nX-Other: two\n", "", ""},
             Case{"X-Test:one", "Invalid header line", "X-Test:one"},
             Case{"X-Test: ", "Invalid header line", "X-Test: "},
             Case{"no colon here", "Invalid header line", "no colon here"},
             Case{": value", "Invalid header line", ": value"},
             Case{"Bad Name: v", "Invalid header line", "Bad Name: v"},
             Case{"X-Ok: 1\r\n\tfolded", "Invalid header line", "\tfolded"},
             Case{"lines: 3", "Header cannot be set here", "lines: 3"},
             Case{"X-Ok: 1\nFrom: other@example.com", "Header cannot be set here", "From: other@example.com"},
             Case{"Injection-Info: x", "Header cannot be set here", "Injection-Info"},
             Case{"PATH: a!b", "Header cannot be set here", "PATH"},
             Case{"X-Trace: t", "Header cannot be set here", "X-Trace"},
             Case{"x-face: abc", "Header cannot be set here", "x-face"},
             // The builder writes the outbox row's own (resends rely on it).
             Case{"Message-ID: <own@example.com>", "Header cannot be set here", "Message-ID"},
             Case{"X-Ok: 1\nmessage-id: <own@example.com>", "Header cannot be set here", "message-id"},
             Case{"X-No-Archive-Extra: yes", "", ""},
         }) {
        const auto r = CheckCustomHeaders(c.text);
        EXPECT_EQ(r ? r->Instruction : "", c.instruction) << c.text;
        // An accepted text has no Content to search; for a refused one it must name the offending
        // line or header, so that the user can find it among several.
        if (r) {
            EXPECT_NE(r->Content.find(c.named), std::string::npos) << r->Content;
        }
    }
    // Asks for the names directly, as the table above tries only some of them; a name dropped from
    // the reserved ones fails here.
    for (const char* n : {"From",
                          "Organization",
                          "Reply-To",
                          "Newsgroups",
                          "Followup-To",
                          "References",
                          "Subject",
                          "Lines",
                          "Date",
                          "Message-ID",
                          "MIME-Version",
                          "Content-Type",
                          "Content-Transfer-Encoding",
                          "X-Newsreader",
                          "X-Face",
                          "X-No-Archive",
                          "Path",
                          "Xref",
                          "Injection-Info",
                          "Injection-Date",
                          "NNTP-Posting-Host",
                          "NNTP-Posting-Date",
                          "X-Trace",
                          "X-Complaints-To"})
        EXPECT_TRUE(ReservedHeaderName(n)) << n;
}

}  // namespace
}  // namespace cvp
