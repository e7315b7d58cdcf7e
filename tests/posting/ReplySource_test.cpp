// The replied article as the reply window reads it, on both engines: the
// header row and the message row, the stored bytes, and what is missing.
#include "posting/ReplySource.h"

#include <gtest/gtest.h>

#include "core/db/Query.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using Lines = std::vector<std::string>;

// Fills wgheaders and wgmessage by plain SQL, so a test decides which row or column is absent. The
// two tables are tied only by the reference: MessageRef in the one equals HeaderID in the other,
// and either row can exist alone.
class ReplySourceTest : public test::SchemaDbTest {
protected:
    // A header row; a null References or date where the value is absent.
    void AddHeader(const std::string& ref, int newsgroupID, const std::string& subject,
                   const std::optional<std::string>& refs, std::optional<TDateTime> date) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,NewsgroupID,");
        q.SQL.Add(
            "Sender,Subject,MsgDate,Reference,TotalBytes,FolderID,IsDeleted,Retrieved) values (:Ref,'1','t',0,1,");
        // The sender is a fixed literal, not a parameter; the check on r.Sender in the first test
        // must be kept equal to it.
        q.SQL.Add(":NG,'Jane Roe <jane@example.com>',:S,:D,:R,'0',0,0,1)");
        q.ParamByName("Ref").SetString(ref);
        q.ParamByName("NG").SetInt(newsgroupID);
        q.ParamByName("S").SetString(subject);
        // An absent value is bound as null explicitly, so the column holds null and not an empty
        // text or a zero date.
        date ? q.ParamByName("D").SetDateTime(*date) : q.ParamByName("D").SetNull();
        refs ? q.ParamByName("R").SetString(*refs) : q.ParamByName("R").SetNull();
        q.ExecSQL();
    }
    void AddMessage(const std::string& ref, const std::optional<std::string>& header, const std::string& body) {
        Query m(*conn);
        m.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:Ref,:H,:B)");
        m.ParamByName("Ref").SetString(ref);
        header ? m.ParamByName("H").SetString(*header) : m.ParamByName("H").SetNull();
        m.ParamByName("B").SetString(body);
        m.ExecSQL();
    }
};

TEST_P(ReplySourceTest, AStoredArticleComesWithItsBytes) {
    const TDateTime date = EncodeDateTime({2027, 1, 2, 10, 30, 0, 0});
    // The single byte E9 is not valid UTF-8 on its own. Comparing r.Subject with this same string
    // shows that the stored bytes come back without a conversion.
    const std::string subject = "Caf\xe9 pictures (3/7)";  // Latin-1 bytes as stored
    AddHeader("<a@x>", 30, subject, "<r1@x> <r2@x>", date);
    // The header text has no line end after its last line, and ReadReplyArticle must still return
    // exactly two lines from it. ReadReplySource returns the same text unsplit.
    AddMessage("<a@x>", "Newsgroups: alt.test\r\nContent-Type: text/plain; charset=iso-8859-1", "Hello\r\n> old\r\n");

    int newsgroupID = 0;
    Lines header;
    std::string body;
    ASSERT_TRUE(ReadReplyArticle(*conn, "<a@x>", newsgroupID, header, body));
    EXPECT_EQ(newsgroupID, 30);
    EXPECT_EQ(header, (Lines{"Newsgroups: alt.test", "Content-Type: text/plain; charset=iso-8859-1"}));
    EXPECT_EQ(body, "Hello\r\n> old\r\n");

    const ReplySource r = ReadReplySource(*conn, "<a@x>");
    // An ASSERT, because the optional is dereferenced on the next line and again further down.
    ASSERT_TRUE(r.CharsetHeaderText);
    EXPECT_EQ(*r.CharsetHeaderText, "Newsgroups: alt.test\r\nContent-Type: text/plain; charset=iso-8859-1");
    EXPECT_TRUE(r.HeaderFound);
    EXPECT_EQ(r.NewsgroupID, 30);
    EXPECT_EQ(r.Subject, subject);
    EXPECT_EQ(r.Reference, "<r1@x> <r2@x>");
    EXPECT_EQ(r.Sender, "Jane Roe <jane@example.com>");
    ASSERT_TRUE(r.MsgDate);
    // The date is a count of days, so 1.0 / 86400 allows a difference of one second for rounding
    // in the database column.
    EXPECT_NEAR(*r.MsgDate, date, 1.0 / 86400);
    EXPECT_TRUE(r.MessageFound);
    EXPECT_EQ(r.HeaderText, *r.CharsetHeaderText);
    EXPECT_EQ(r.MessageTxt, "Hello\r\n> old\r\n");
}

TEST_P(ReplySourceTest, MissingRowsAndNullTexts) {
    // One reference for each way the two rows can be present: header only, message only, and both
    // with null or empty texts. A fourth reference in the table below has no row at all.
    AddHeader("<headers-only@x>", 31, "s", "<r@x>", std::nullopt);
    AddMessage("<message-only@x>", "Newsgroups: alt.test", "text");
    AddHeader("<nulls@x>", 32, "", std::nullopt, std::nullopt);
    AddMessage("<nulls@x>", std::nullopt, "body");

    // The charset text does not depend on the header row: the message-only article has one
    // although MessageFound is false. The nulls article is the reverse case: both rows are found,
    // but its null HeaderText gives no charset text.
    const struct {
        const char* ref;
        bool article;      // ReadReplyArticle finds both rows
        bool charsetText;  // a stored header text to read the charset from
        bool header;
        bool message;
    } cases[] = {
        {"<headers-only@x>", false, false, true, false},
        // The message row is not read without its header row.
        {"<message-only@x>", false, true, false, false},
        {"<nulls@x>", true, false, true, true},
        {"<none@x>", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        int newsgroupID = 0;
        Lines header{"x"};
        std::string body = "x";
        EXPECT_EQ(ReadReplyArticle(*conn, c.ref, newsgroupID, header, body), c.article);
        const ReplySource r = ReadReplySource(*conn, c.ref);
        EXPECT_EQ(r.CharsetHeaderText.has_value(), c.charsetText);
        EXPECT_EQ(r.HeaderFound, c.header);
        EXPECT_EQ(r.MessageFound, c.message);
    }

    // Null texts read as "" and a null date as none.
    int newsgroupID = 0;
    // Starts with a line in it, so the empty check below proves that a null header text clears the
    // caller's list.
    Lines header{"x"};
    std::string body;
    ASSERT_TRUE(ReadReplyArticle(*conn, "<nulls@x>", newsgroupID, header, body));
    EXPECT_EQ(newsgroupID, 32);
    EXPECT_TRUE(header.empty());
    EXPECT_EQ(body, "body");
    const ReplySource r = ReadReplySource(*conn, "<nulls@x>");
    EXPECT_EQ(r.Subject, "");
    EXPECT_EQ(r.Reference, "");
    // The missing date stays an empty optional, so a caller can tell it from a real date; the null
    // texts cannot be told from empty ones.
    EXPECT_FALSE(r.MsgDate);
    EXPECT_EQ(r.HeaderText, "");
    EXPECT_EQ(r.MessageTxt, "body");
}

// Each TEST_P above runs once on either engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ReplySourceTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
