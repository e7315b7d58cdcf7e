// mbox files: messages composed and appended by the program and read back
// by Python's mailbox module, the bounded reader on hand-made files, the
// header checks, and the import into both engines (fixtures written by
// Python's mailbox and by gen_mbox.py).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "backup/Mbox.h"
#include "backup/MboxImport.h"
#include "core/base/DateTime.h"
#include "core/text/ArticleText.h"
#include "messages/search/HeaderSearch.h"
#include "support/MimeTexts.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

#ifndef CVP_MBOX_READER
// Both script paths are relative fallbacks, used when the build defines none, and then depend on
// the working directory of the test run.
#define CVP_MBOX_READER "tests/backup/mbox_reader.py"
#endif
#ifndef CVP_GEN_MBOX
#define CVP_GEN_MBOX "tests/backup/gen_mbox.py"
#endif

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Runs a helper script and returns what it printed. A non-zero exit fails the test but does not
// stop it, since a fatal assertion cannot be used in a function that returns a value. The
// arguments enter the command line unchanged, so callers put the quotes around paths themselves.
std::string Python(const std::string& script, const std::string& args) {
    int status = 0;
    std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + script + " " + args, &status);
    EXPECT_EQ(status, 0) << script << " " << args;
    return out;
}

// Two lower-case digits a byte, as the reader script prints bodies: 0x0D gives "0d". The loop
// variable is unsigned so that bytes from 0x80 up index the digit table with 8 to 15, not with a
// negative number.
std::string Hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// --- composing ---

TEST(MboxCompose, FromLineAddress) {
    // An address in angle brackets is taken with its brackets; without brackets the whole sender
    // has to serve. The blank and 8-bit checks apply to that piece alone, which is why a name with
    // an umlaut before a clean address passes. Whatever fails them becomes MAILER-DAEMON.
    struct Case {
        const char* sender;
        const char* address;
    } cases[] = {
        {"Ann Example <ann@example.org>", "<ann@example.org>"},
        {"ann@example.org", "ann@example.org"},
        {"", "MAILER-DAEMON"},
        {"Ann Example", "MAILER-DAEMON"},             // a blank would split the From_ line
        {"J\xC3\xBCrgen <j@example.org>", "<j@example.org>"},
        {"j\xFCrgen@example.org", "MAILER-DAEMON"},   // 8-bit
        {"Ann <ann @example.org>", "MAILER-DAEMON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MboxFromAddress(c.sender), c.address) << c.sender;
}

TEST(MboxCompose, MessageLayout) {
    // A one-digit day with one-digit hour, minute and second: the separator pads the time to
    // 09:05:07 but writes the day as a bare 2.
    const TDateTime date = EncodeDateTime(DateParts{2025, 6, 2, 9, 5, 7});
    // The header input has three things to mend: a stored separator, which would stand as a second
    // one; an empty line, which would end the header early and turn Subject into body text; and a
    // bare LF after Subject.
    const std::string text = ComposeMboxMessage(
        "Ann <ann@example.org>", date,
        // A separator an older import stored, an empty line in the header.
        "From ann@example.org Mon Jun  2 09:05:07 2025\r\nFrom: Ann <ann@example.org>\r\n\r\nSubject: Hi\nX: 1\r\n",
        "From the start\r\n>From quoted\r\n>>From twice\r\nFromage\r\n-From dash\r\nsee >from here\r\n\r\nend");
    // A body line of any number of ">" followed by "From " gains one more ">", so a reader can
    // take exactly one away again. "Fromage", "-From dash" and "see >from here" do not have that
    // form and stay. The last line gets its missing break, then an empty line closes the message.
    EXPECT_EQ(text,
              "From <ann@example.org> Mon Jun 2 09:05:07 2025\r\n"
              "From: Ann <ann@example.org>\r\nSubject: Hi\r\nX: 1\r\n\r\n"
              ">From the start\r\n>>From quoted\r\n>>>From twice\r\nFromage\r\n-From dash\r\nsee >from here\r\n\r\n"
              "end\r\n\r\n");
}

// Stored texts under the header blocks of the articles they came from: the
// file read by Python's mailbox and email gives each as the windows show it,
// one text/plain part; fields that would contradict the decoded text are
// replaced, and an ASCII text under fields that fit keeps its header as is.
TEST(MboxCompose, StoredTextsReadBackAsShownUnderFieldsThatFit) {
    // `header` is the block of the original article while `text` is already decoded, so the two
    // may disagree: a base64 field over plain text, or a boundary that occurs nowhere in the text.
    // `headerKept` marks the ASCII texts whose type and encoding fields still hold true. A
    // Content-Length is dropped even there.
    struct Case {
        const char* name;
        std::string header, text;
        bool headerKept;
    };
    const std::string koi = test::KoiPrivet + "\r\n";
    const std::vector<Case> cases = {
        {"ASCII under its own fields",
         "Message-ID: <c0@x>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
         "Content-Transfer-Encoding: 7bit\r\n",
         "plain\r\nFrom here\r\n", true},
        {"Base64 decoded",
         "Message-ID: <c1@x>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: base64\r\n",
         "Gr\xc3\xbc\xc3\x9f"
         "e\r\nplain ASCII too\r\n",
         false},
        {"multipart, its text parts made UTF-8",
         "Message-ID: <c2@x>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"XyZ\"\r\n",
         "\r\nfirst part\r\n\r\n" + test::Latin2LineUtf8 + "\r\n", false},
        {"multipart, an ASCII text",
         "Message-ID: <c3@x>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XyZ\r\n",
         "\r\nonly ASCII\r\n", false},
        {"KOI8-R quoted-printable decoded",
         "Message-ID: <c4@x>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=koi8-r\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\nContent-Length: 12\r\n",
         koi, false},
        {"KOI8-R 8bit", "Message-ID: <c5@x>\r\nContent-Type: text/plain; charset=koi8-r\r\n", koi, false},
        {"no charset, Windows-1252 bytes", "Message-ID: <c6@x>\r\n", "caf\xe9 \x80 5\r\n", false},
        {"ASCII, its length dropped", "Message-ID: <c7@x>\r\nContent-Length: 9999\r\n", "short\r\n", true},
    };
    TempDir dir("mboxshown");
    const fs::path file = dir / "out.mbox";
    {
        // The inner scope ends the appender before the file is read back, and the explicit Close
        // comes first so that the data is out by then.
        MboxAppender out;
        out.Open(file);
        for (const Case& c : cases)
            out.Append(ComposeMboxMessage("a@x", 45000.5, c.header, c.text));
        out.Close();
    }
    const std::string raw = ReadFile(file);
    const std::vector<test::MboxText> read = test::PythonMboxTexts(file);
    // Fatal on a mismatch, because the loop below indexes both vectors with one counter.
    ASSERT_EQ(read.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Compared with the stored text after conversion to UTF-8, not with its raw bytes: the
        // KOI8-R and Windows-1252 texts are stored in their own encoding but written as UTF-8.
        EXPECT_EQ(read[i].Lines, ArticleLinesOf(StoredTextToUtf8(c.header, c.text)));
        // A kept header reports its own transfer encoding, or nothing after the blank if it names
        // none, as with <c7@x>. A replaced one reports 8bit, even for a text that is pure ASCII.
        EXPECT_EQ(read[i].Kind, c.headerKept
                                    ? (c.header.find("7bit") != std::string::npos ? "text/plain 7bit" : "text/plain ")
                                    : "text/plain 8bit");
        std::string header = c.header;
        // Cuts the field with its line break. In the <c7@x> header it starts at 20 and its break
        // at 40, so 40 + 2 - 20 = 22 bytes go and the Message-ID line remains.
        if (const std::size_t at = header.find("Content-Length:"); at != std::string::npos)
            header.erase(at, header.find("\r\n", at) + 2 - at);
        if (c.headerKept) {
            // The header has to stand in the file as one unbroken run, so a changed order or an
            // added field in between would be noticed.
            EXPECT_NE(raw.find(header), std::string::npos);
        }
    }
    EXPECT_EQ(raw.find("Content-Length"), std::string::npos);
    EXPECT_EQ(raw.find("base64"), std::string::npos);
    EXPECT_EQ(raw.find("multipart"), std::string::npos);
}

// Messages appended in two sessions, with one failed write between them,
// read by Python's mailbox: whole messages only, bodies as stored.
TEST(MboxAppend, PythonReadsAppendedMessagesAndAFailedWriteLeavesNoTrace) {
    TempDir dir("mboxapp");
    const fs::path file = dir / "out.mbox";
    const TDateTime date = EncodeDateTime(DateParts{2024, 12, 24, 18, 0, 1});
    struct Msg {
        std::string sender, id, body;
    };
    // The bodies cover a "From " line with and without an escape, a missing final break, several
    // empty lines in a row, and a single line of 200 KiB. The third message has no sender, so its
    // separator carries MAILER-DAEMON.
    const std::vector<Msg> msgs = {
        {"Ann <ann@example.org>", "<a1@example.org>", "Hello\r\nFrom here\r\n>From there\r\n"},
        {"bob@example.org", "<b2@example.org>", "no final break"},
        {"", "<c3@example.org>", "line\r\n\r\n\r\nthree empty before\r\n"},
        {"Dee <dee@example.org>", "<d4@example.org>", std::string(200 * 1024, 'x') + "\r\n"},
    };
    auto compose = [&](const Msg& m) {
        return ComposeMboxMessage(m.sender, date, "From: " + m.sender + "\r\nMessage-ID: " + m.id + "\r\n", m.body);
    };
    {
        MboxAppender out;
        out.Open(file);
        out.Append(compose(msgs[0]));
        out.Append(compose(msgs[1]));
        out.Close();
    }
    const auto sizeAfterFirst = fs::file_size(file);
    {
        MboxAppender out;
        out.Open(file);
        // Opening an existing file continues at its end: the size reported equals the length the
        // first session left.
        EXPECT_EQ(out.Size(), sizeAfterFirst);
        // The broken write has to throw and also give back what had reached the file; otherwise
        // half a message would stand before the next separator. The same appender must then still
        // accept the two messages that follow.
        out.FailNextWriteAfter(37);
        EXPECT_THROW(out.Append(compose(msgs[0])), MboxError);
        EXPECT_EQ(fs::file_size(file), sizeAfterFirst);
        out.Append(compose(msgs[2]));
        out.Append(compose(msgs[3]));
        out.Close();
    }
    std::istringstream lines(Python(CVP_MBOX_READER, "read '" + file.string() + "'"));
    std::string line;
    std::size_t k = 0;
    while (std::getline(lines, line)) {
        // Stops before `msgs[k]` could be read past the end if the script reports more messages
        // than were written; the check after the loop catches too few.
        ASSERT_LT(k, msgs.size());
        std::vector<std::string> f;
        std::stringstream ss(line);
        // Splits into separator text, Message-ID and body in hex. Three parts come out only for a
        // body that is not empty, since getline yields no last piece after a final tab; none of
        // the bodies here is empty.
        for (std::string part; std::getline(ss, part, '\t');)
            f.push_back(part);
        // The failure text is shortened because the line of the fourth message holds more than
        // 400,000 hex digits.
        ASSERT_EQ(f.size(), 3u) << line.substr(0, 200);
        EXPECT_EQ(f[0], MboxFromAddress(msgs[k].sender) + " Tue Dec 24 18:00:01 2024");
        EXPECT_EQ(f[1], msgs[k].id);
        std::string body = msgs[k].body;
        // The one change a body undergoes is a final CR LF where it lacks one, as in the second
        // message. The length is tested first, since `size() - 2` would wrap around for a shorter
        // body.
        if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0)
            body += "\r\n";
        EXPECT_EQ(f[2], Hex(body)) << msgs[k].id;
        ++k;
    }
    EXPECT_EQ(k, msgs.size());
}

TEST(MboxAppend, UnwritableFileIsRefused) {
    TempDir dir("mboxro");
    MboxAppender out;
    // A missing parent folder is an error and is not created. The same appender is then opened on
    // a folder, so a failed Open must leave it usable for another try.
    EXPECT_THROW(out.Open(dir / "missing" / "x.mbox"), MboxError);
    EXPECT_THROW(out.Open(dir.Path()), MboxError);  // a folder
}

// --- reading ---

struct ReadMsg {
    std::vector<std::string> header;
    std::string body;
    // The default lets the expected values below name just header and body.
    bool tooLarge = false;
};

// Reads a file to its end with the given limits. One message object serves all calls of Next, so
// its fields are copied into the result before the next call refills them.
std::vector<ReadMsg> ReadAll(const fs::path& file, std::size_t maxLine = kMboxMaxLine,
                             std::size_t maxMessage = kMboxMaxMessage) {
    MboxReader r(file, maxLine, maxMessage);
    std::vector<ReadMsg> out;
    MboxMessage m;
    while (r.Next(m))
        out.push_back({m.headerLines, m.body, m.tooLarge});
    return out;
}

TEST(MboxRead, SplitsMessages) {
    // Expected bodies have CR LF ends whatever the file used. One empty line before a separator or
    // the end of the file belongs to the format and is dropped; further ones are text. Content
    // before the first separator forms a message of its own unless it is just empty lines.
    // Unescaping takes one ">" and needs "From " with its blank, so ">From" alone stays.
    struct Case {
        const char* name;
        std::string file;
        std::vector<ReadMsg> expected;
    };
    const std::vector<Case> cases = {
        {"lf", "From a x\nH: 1\n\nb1\n\nFrom b y\nH: 2\n\nb2\n", {{{"H: 1"}, "b1\r\n"}, {{"H: 2"}, "b2\r\n"}}},
        {"crlf", "From a x\r\nH: 1\r\n\r\nb1\r\n\r\nFrom b y\r\nH: 2\r\n\r\nb2\r\n\r\n",
         {{{"H: 1"}, "b1\r\n"}, {{"H: 2"}, "b2\r\n"}}},
        {"no separator at all", "H: 1\nH: 2\n\nbody\n", {{{"H: 1", "H: 2"}, "body\r\n"}}},
        {"text before the first separator", "stray text\n\nFrom a x\nH: 1\n\nb\n",
         {{{"stray text"}, ""}, {{"H: 1"}, "b\r\n"}}},
        {"empty lines before the first separator", "\n\nFrom a x\nH: 1\n\nb\n", {{{"H: 1"}, "b\r\n"}}},
        {"unescaping", "From a x\nH: 1\n\n>From a\n>>From b\nsee >from x\n>From\n> From c\n",
         {{{"H: 1"}, "From a\r\n>From b\r\nsee >from x\r\n>From\r\n> From c\r\n"}}},
        {"inner empty lines kept, one before the separator dropped", "From a x\nH: 1\n\n\nx\n\n\nFrom b\nH: 2\n\n",
         {{{"H: 1"}, "\r\nx\r\n\r\n"}, {{"H: 2"}, ""}}},
        {"folded header kept as lines", "From a\nSubject: one\n two\n\nb", {{{"Subject: one", " two"}, "b\r\n"}}},
        {"lone CR kept inside a line", "From a\nH: 1\n\na\rb\n", {{{"H: 1"}, "a\rb\r\n"}}},
        {"empty file", "", {}},
    };
    TempDir dir("mboxread");
    for (const Case& c : cases) {
        // The same file is rewritten for each case; the reader lives inside ReadAll and is gone by
        // then.
        WriteFile(dir / "f.mbox", c.file);
        auto got = ReadAll(dir / "f.mbox");
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].header, c.expected[i].header) << c.name << " #" << i;
            EXPECT_EQ(got[i].body, c.expected[i].body) << c.name << " #" << i;
            EXPECT_FALSE(got[i].tooLarge) << c.name;
        }
    }
}

TEST(MboxRead, LimitsSkipOneMessageAndReadingResumes) {
    TempDir dir("mboxlim");
    // Limits of 100 bytes a line and 1,000 a message.
    // Message c: 20 lines of 59 bytes each, 1,200 bytes in all.
    std::string big;
    for (int i = 0; i < 20; ++i)
        big += std::string(59, 'm') + "\n";
    // Message a breaks the line limit with 150 bytes; c breaks the message limit although its
    // lines are short enough. b and d follow directly, with no empty line before their separators,
    // so a "From " line must end a skipped message too. d also lacks a final break.
    const std::string file = "From a\nH: 1\n\n" + std::string(150, 'L') + "\nafter\n" + "From b\nH: 2\n\nok\n" + "From c\nH: 3\n\n" +
           big + "From d\nH: 4\n\nlast";
    WriteFile(dir / "f.mbox", file);
    auto got = ReadAll(dir / "f.mbox", 100, 1000);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[0].tooLarge);
    EXPECT_FALSE(got[1].tooLarge);
    EXPECT_EQ(got[1].body, "ok\r\n");
    EXPECT_TRUE(got[2].tooLarge);
    // An oversized message is still handed out, so that it can be counted, but without the part of
    // its body already read.
    EXPECT_TRUE(got[2].body.empty());
    EXPECT_EQ(got[3].header, std::vector<std::string>{"H: 4"});
    EXPECT_EQ(got[3].body, "last\r\n");
    // Counted without the limits: the separators of the two oversized messages are included.
    EXPECT_EQ(MboxReader::CountSeparators(dir / "f.mbox"), 4u);
}

TEST(MboxRead, HeaderItems) {
    // Names match in any letter case but as a whole, so Subject-Extra does not replace the
    // subject. A folded line is joined with its own leading blank or tab, which gives "one two", a
    // tab and "three".
    auto items = ReadMboxHeaderItems({"from: Ann <a@x>", "SUBJECT: one", " two", "\tthree", "Message-Id: <m@x>",
                                      "Date: Mon, 02 Jun 2025 10:11:12 +0200", "Size: abc", "Lines: -4",
                                      "xref: news.example.org alt.test:5", "Newsgroups: alt.test, alt.other",
                                      "Subject-Extra: no", "References: <r1@x>", " <r2@x>"});
    EXPECT_EQ(items.sender, "Ann <a@x>");
    EXPECT_EQ(items.subject, "one two\tthree");
    EXPECT_EQ(items.messageId, "<m@x>");
    EXPECT_TRUE(items.hasDate);
    EXPECT_EQ(items.size, 0);
    EXPECT_EQ(items.lines, 0);
    EXPECT_EQ(items.xref, "news.example.org alt.test:5");
    EXPECT_EQ(items.references, "<r1@x> <r2@x>");
    EXPECT_EQ(items.newsgroups, "alt.test, alt.other");

    // A count is the whole text read as digits, with blanks allowed around it. Anything else gives
    // 0, and so does 2147483648, one more than the field can hold: it is neither wrapped nor cut
    // to the maximum.
    struct Count {
        const char* text;
        std::int32_t value;
    } counts[] = {{"12", 12}, {" 7 ", 7}, {"abc", 0}, {"-1", 0}, {"2147483647", 2147483647}, {"2147483648", 0},
                  {"1e3", 0}, {"", 0}};
    for (const Count& c : counts)
        EXPECT_EQ(MboxCount(c.text), c.value) << c.text;
}

std::string Repeat(std::string_view piece, std::size_t times) {
    std::string s;
    // Reserved up front because one caller builds a subject of 4 MiB from pieces of three bytes.
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        s.append(piece);
    return s;
}

TEST(MboxRead, Checks) {
    const std::string at = "@x.org>";
    // Builds an id of exactly `len` bytes: for 120, one "<", 112 letters and the 7 bytes of the
    // ending.
    auto id = [&](std::size_t len) { return "<" + std::string(len - 1 - at.size(), 'i') + at; };
    struct Case {
        const char* name;
        std::string messageId, sender;
        MboxReject expected;
    } cases[] = {
        {"plain", "<a@b>", "Ann <a@b>", MboxReject::None},
        {"blanks around", " <a@b> ", "Ann", MboxReject::BadMessageId},  // not "<" as read
        {"empty", "", "Ann", MboxReject::NoMessageId},
        {"blank", "   ", "Ann", MboxReject::NoMessageId},
        {"no bracket", "a@b>", "Ann", MboxReject::BadMessageId},
        {"no at", "<ab>", "Ann", MboxReject::BadMessageId},
        {"120 bytes", id(120), "Ann", MboxReject::None},
        {"121 bytes", id(121), "Ann", MboxReject::BadMessageId},
        {"inner blank", "<a b@c>", "Ann", MboxReject::BadMessageId},
        {"8-bit", "<a\xE9@c>", "Ann", MboxReject::BadMessageId},
        {"sender 139", "<a@b>", std::string(139, 's'), MboxReject::None},
        {"sender 140", "<a@b>", std::string(140, 's'), MboxReject::BadSender},
        {"sender of tabs", "<a@b>", "\t\t", MboxReject::BadSender},
        {"sender blank", "<a@b>", "  ", MboxReject::BadSender},
        {"encoded sender", "<a@b>", "=?utf-8?Q?J=C3=BCrgen?= <j@x>", MboxReject::None},
        // Decoded it would be short; a sender line of 18 KB is none.
        {"sender of 18 KB", "<a@b>", Repeat("=?utf-8?Q?\?= ", 1400) + "Ann <a@b>", MboxReject::BadSender},
    };
    for (const Case& c : cases) {
        // A new object for each case, since the check rewrites the items it is given, as the
        // decoded sender below shows.
        MboxHeaderItems items;
        items.messageId = c.messageId;
        items.sender = c.sender;
        EXPECT_EQ(CheckMboxMessage(items, 254), c.expected) << c.name;
    }
    MboxHeaderItems items;
    items.messageId = "<a@b>";
    items.sender = "=?utf-8?Q?J=C3=BCrgen?= <j@x>";
    ASSERT_EQ(CheckMboxMessage(items, 254), MboxReject::None);
    EXPECT_EQ(items.sender, "J\xC3\xBCrgen <j@x>");
    // A subject of 4 MiB is decoded only as far as it can be stored from.
    items.messageId = "<a@b>";
    // One proper encoded word, then about 1.4 million openings of words that are not completed.
    // The sender is still the decoded one from the check before, and must pass again as plain
    // UTF-8.
    items.subject = "=?utf-8?Q?Gr=C3=BC=C3=9Fe?= " + Repeat("=?a", (4u << 20) / 3);
    ASSERT_EQ(CheckMboxMessage(items, 254), MboxReject::None);
    // "Grüße " takes 8 bytes because ü and ß have two each, which leaves 246 of the 254 for the
    // undecoded rest.
    EXPECT_EQ(items.subject, "Grüße " + Repeat("=?a", 100).substr(0, 254 - 8));
    items.messageId = "<a@b>";
    items.sender = "A\tnn";
    // The tab goes before the cut to 240; cutting first would leave 239 letters.
    items.subject = "\t" + std::string(300, 's');
    ASSERT_EQ(CheckMboxMessage(items, 240), MboxReject::None);
    EXPECT_EQ(items.sender, "Ann");
    EXPECT_EQ(items.subject, std::string(240, 's'));
    // A decoded subject is cut at a character.
    items.messageId = "<a@b>";
    // Emptied because the loop appends. A hundred characters of three bytes make 300; of the 241
    // allowed, 80 characters fill 240, and the next would end at 243.
    items.subject.clear();
    for (int i = 0; i < 100; ++i)
        items.subject += "\xE2\x82\xAC";
    ASSERT_EQ(CheckMboxMessage(items, 241), MboxReject::None);
    EXPECT_EQ(items.subject.size(), 240u);
}

// --- import ---

class MboxImportDb : public test::SchemaDbTest {
protected:
    // The batch size can be lowered so that a handful of messages crosses a batch boundary.
    MboxImportResult Import(const fs::path& file, bool map = false, std::size_t batch = 1000) {
        MboxImportOptions o;
        o.mapSubscriptions = map;
        o.batch = batch;
        return ImportMbox(*conn, file, o);
    }
    std::string Text(const std::string& column, const std::string& id) {
        Query q(*conn);
        q.SQL.Add("select " + column + " from wgmessage where HeaderID=:ID");
        q.ParamByName("ID").SetString(id);
        q.Open();
        std::string v = q.Eof() ? "<none>" : q.Fields(0).AsString();
        q.Close();
        return v;
    }
    // The same for the header table, keyed by MessageRef. NULL has its own mark "~", so a missing
    // row, a NULL and an empty value can be told apart in a failure.
    std::string Header(const std::string& column, const std::string& id) {
        Query q(*conn);
        q.SQL.Add("select " + column + " from wgheaders where MessageRef=:ID");
        q.ParamByName("ID").SetString(id);
        q.Open();
        std::string v = q.Eof() ? "<none>" : q.Fields(0).IsNull() ? "~" : q.Fields(0).AsString();
        q.Close();
        return v;
    }
};

TEST_P(MboxImportDb, PythonMailboxFixtureAndSecondImportAddsNothing) {
    TempDir dir("mboximp");
    const fs::path file = dir / "py.mbox";
    Python(CVP_MBOX_READER, "make '" + file.string() + "'");
    auto r = Import(file);
    EXPECT_EQ(r.stored, 3u);
    EXPECT_EQ(r.Skipped(), 0u);
    EXPECT_EQ(Count("wgheaders"), 3);
    EXPECT_EQ(Count("wgmessage"), 3);
    // Python's mailbox escapes only "From " (mboxo); read as mboxrd, the
    // ">From" line it left alone loses its ">" too.
    EXPECT_EQ(Text("MessageTxt", "<one@example.org>"), "Hello\r\nFrom here on\r\nFrom there\r\n");
    EXPECT_EQ(Text("MessageTxt", "<two@example.org>"), "Line\r\n\r\nafter empty\r\n");
    EXPECT_EQ(Text("MessageTxt", "<three@example.org>"), "see >from x\r\n");
    const std::string header = Text("HeaderText", "<one@example.org>");
    // The text must start at the From field; a stored separator would have a blank, not a colon,
    // after "From".
    EXPECT_EQ(header.rfind("From: Ann", 0), 0u) << header;  // no separator stored
    EXPECT_EQ(Header("Sender", "<one@example.org>"), "Ann <ann@example.org>");
    EXPECT_EQ(Header("Subject", "<one@example.org>"), "First");
    // Without subscription mapping a message goes to workgroup 0.
    EXPECT_EQ(Header("WorkgroupID", "<one@example.org>"), "0");
    EXPECT_EQ(Header("Retrieved", "<one@example.org>"), "1");
    EXPECT_EQ(Header("TotalParts", "<one@example.org>"), "1");
    EXPECT_EQ(Header("IsRead", "<one@example.org>"), "0");
    // 10:11:12 +0200 is 08:11:12 UTC, stored as local time.
    {
        Query q(*conn);
        q.SQL.Add("select MsgDate from wgheaders where MessageRef='<one@example.org>'");
        q.Open();
        // The two values may differ by one second, to allow for a date kept as a fraction of a
        // day.
        EXPECT_NEAR(q.Fields(0).AsDateTime(), FromTimePointLocal(std::chrono::system_clock::from_time_t(1748851872)), 1.0 / 86400);
        q.Close();
    }

    // The Message-IDs decide: the second run finds all three stored, counts them as such and
    // leaves the tables as they are.
    auto again = Import(file);
    EXPECT_EQ(again.stored, 0u);
    EXPECT_EQ(again.alreadyStored, 3u);
    EXPECT_EQ(Count("wgheaders"), 3);
    EXPECT_NE(MboxImportSummary(again).find("3 already stored"), std::string::npos);
}

// Subject and sender in encoded words (Python's email.header) are stored
// decoded, as the header parser stores them: Header Search finds the words.
TEST_P(MboxImportDb, EncodedWordsAreStoredDecoded) {
    TempDir dir("mboxenc");
    const fs::path file = dir / "enc.mbox";
    Python(CVP_MBOX_READER, "make-encoded '" + file.string() + "'");
    // Makes sure the fixture really holds encoded words; with plain text in the file, the checks
    // below would pass without any decoding.
    ASSERT_NE(test::ReadFile(file).find("=?utf-8?"), std::string::npos);
    ASSERT_EQ(Import(file).stored, 1u);
    EXPECT_EQ(Header("Subject", "<enc@example.org>"), "Grüße aus Köln und Düsseldorf");
    EXPECT_EQ(Header("ThreadSubject", "<enc@example.org>"), "Grüße aus Köln und Düsseldorf");
    EXPECT_EQ(Header("Sender", "<enc@example.org>"), "Jürgen Groß <jg@example.org>");
    GlobalSearch s;
    s.SearchType = stSubjectOrSender;
    s.SearchText = "Grüße";
    EXPECT_EQ(RunHeaderSearch(*conn, s).Refs, std::vector<std::string>{"<enc@example.org>"});
    // Lower case on purpose: the stored name is "Groß", so the search has to ignore case in the
    // decoded text.
    s.SearchText = "groß";
    EXPECT_EQ(RunHeaderSearch(*conn, s).Refs, std::vector<std::string>{"<enc@example.org>"});
}

TEST_P(MboxImportDb, TheEmbeddedCacheIsBoundDuringTheImportAndComesBack) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "a setting of the embedded database";
    TempDir dir("mboxcache");
    const fs::path file = dir / "py.mbox";
    Python(CVP_MBOX_READER, "make '" + file.string() + "'");
    // Asks on the import's own connection, since SQLite keeps this setting per connection.
    auto cacheSize = [&] {
        Query q(*conn);
        q.SQL.Add("PRAGMA cache_size");
        q.Open();
        const std::int64_t v = q.Fields(0).AsInteger();
        q.Close();
        return v;
    };
    struct Case {
        std::int64_t before, during;
    };
    // The GUI connection's large cache is bounded to 48 MiB; a small one stays.
    for (const Case c : {Case{-393216, -49152}, Case{-2000, -2000}, Case{100000, -49152}}) {
        SCOPED_TRACE(c.before);
        // Both tables are emptied, or the next round would find the three messages already stored
        // and import none.
        Exec("delete from wgheaders");
        Exec("delete from wgmessage");
        Exec("PRAGMA cache_size=" + std::to_string(c.before));
        // Zero is none of the expected values, so a progress callback that was not called would
        // show up.
        std::int64_t during = 0;
        MboxImportOptions o;
        o.progress = [&](int) { during = cacheSize(); };
        EXPECT_EQ(ImportMbox(*conn, file, o).stored, 3u);
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(cacheSize(), c.before);
    }
}

TEST_P(MboxImportDb, HandMadeMessages) {
    TempDir dir("mboxhand");
    const std::string id120 = "<" + std::string(112, 'i') + "@x.org>";
    const std::string id121 = "<" + std::string(113, 'i') + "@x.org>";
    // Seven messages, the first without a separator. Stray, a, b and f can be stored; c fails by
    // its sender of 140 bytes, d by its id of 121 and e by having no id.
    const std::string file =
        "From: Stray <s@x>\r\nMessage-ID: <stray@x>\r\n\r\nbefore any separator\r\n"
        "From a Mon Jun  2 10:00:00 2025\r\n"
        "From: Ann <a@x>\r\nSubject: folded\r\n subject\r\nMessage-Id: <lower@x>\r\nSize: abc\r\nLines: 12\r\n"
        "References: <r@x>\r\n\r\n>>From twice\r\nsee >from x\r\n\r\n"
        "From b\r\nFrom: " + std::string(139, 's') + "\r\nMessage-ID: " + id120 + "\r\n\r\nok\r\n\r\n"
        "From c\r\nFrom: " + std::string(140, 's') + "\r\nMessage-ID: <long-sender@x>\r\n\r\nno\r\n\r\n"
        "From d\r\nFrom: Dee <d@x>\r\nMessage-ID: " + id121 + "\r\n\r\nno\r\n\r\n"
        "From e\r\nFrom: Eve <e@x>\r\nSubject: no id\r\n\r\nno\r\n\r\n"
        "From f\r\nFrom: Fay <f@x>\r\nMessage-ID: <nodate@x>\r\nDate: not a date\r\n\r\n\r\n";
    WriteFile(dir / "h.mbox", file);
    // Taken before the import, as the lower bound for the date given to the message whose own date
    // cannot be read.
    const TDateTime before = Now();
    // Batches of two, so the four stored messages span more than one, with rejected ones in
    // between.
    auto r = Import(dir / "h.mbox", false, 2);
    EXPECT_EQ(r.stored, 4u);  // stray, lower, id120, nodate
    EXPECT_EQ(r.badSender, 1u);
    EXPECT_EQ(r.badMessageId, 1u);
    EXPECT_EQ(r.noMessageId, 1u);
    EXPECT_EQ(Text("MessageTxt", "<stray@x>"), "before any separator\r\n");
    EXPECT_EQ(Header("Subject", "<lower@x>"), "folded subject");
    // "Size: abc" is no number and becomes 0 without costing the message its place; "Lines: 12"
    // beside it is taken.
    EXPECT_EQ(Header("TotalBytes", "<lower@x>"), "0");
    EXPECT_EQ(Header("TotalLines", "<lower@x>"), "12");
    EXPECT_EQ(Header("Reference", "<lower@x>"), "<r@x>");
    // The header is stored as it was read, folded subject and odd letter case included; joining
    // and matching affect the separate columns only.
    EXPECT_EQ(Text("HeaderText", "<lower@x>"),
              "From: Ann <a@x>\r\nSubject: folded\r\n subject\r\nMessage-Id: <lower@x>\r\nSize: abc\r\nLines: 12\r\n"
              "References: <r@x>\r\n");
    EXPECT_EQ(Text("MessageTxt", "<lower@x>"), ">From twice\r\nsee >from x\r\n");
    EXPECT_EQ(Header("Sender", id120), std::string(139, 's'));
    EXPECT_EQ(Text("MessageTxt", "<nodate@x>"), "");
    Query q(*conn);
    q.SQL.Add("select MsgDate from wgheaders where MessageRef='<nodate@x>'");
    q.Open();
    // A message with an unreadable date is stored under the current time. Two seconds of slack
    // cover rounding in the stored value.
    EXPECT_GE(q.Fields(0).AsDateTime(), before - 2.0 / 86400);
    q.Close();
    const std::string summary = MboxImportSummary(r);
    EXPECT_NE(summary.find("4 messages imported."), std::string::npos) << summary;
    EXPECT_NE(summary.find("3 skipped:"), std::string::npos) << summary;
}

TEST_P(MboxImportDb, SubscriptionMapping) {
    Exec("insert into servers (ServerID,ServerName,ServerAddr,Port) values (1,'Main','news.example.org','119')");
    Exec("insert into servers (ServerID,ServerName,ServerAddr,Port) values (2,'Other','other.example.org','119')");
    // alt.two exists on both servers, as group 12 in workgroup 5 and group 21 in workgroup 6, so
    // the result shows which server was asked first. The other two names exist on one server each.
    Exec("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (1,11,'alt.one'),(2,21,'alt.two'),"
         "(1,12,'alt.two'),(2,22,'alt.only.other')");
    Exec("insert into workgroups (WorkGroupID,Description) values (5,'Five'),(6,'Six')");
    Exec("insert into workgrpdtl (WorkgroupID,NewsGroupID) values (5,11),(6,21),(5,12),(6,22)");
    struct Case {
        const char* xref;
        const char* groups;
        std::int64_t wg, ng;
    } cases[] = {
        {"news.example.org alt.one:1", "alt.unknown, alt.one", 5, 11},  // second group
        {"other.example.org x:1", "alt.two", 6, 21},                    // on the xref's server first
        {"news.example.org x:1", "alt.two", 5, 12},
        {"unknown.example.org x:1", "alt.only.other", 6, 22},           // any server
        {"", " , ,alt.one", 5, 11},                                      // empty pieces passed over
        {"news.example.org x:1", "", 0, 0},
        {"news.example.org x:1", "alt.unknown", 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no row has, so a lookup without a hit must write 0 itself.
        std::int64_t wg = -9, ng = -9;
        std::string_view xref = c.xref;
        // Passes the server name alone, the part of the Xref before the first blank. The minimum
        // covers the empty Xref, where find returns npos.
        MBoxGetWGNG(*conn, xref.substr(0, std::min(xref.find(' '), xref.size())), c.groups, wg, ng);
        EXPECT_EQ(wg, c.wg) << c.xref << " " << c.groups;
        EXPECT_EQ(ng, c.ng) << c.xref << " " << c.groups;
    }
    TempDir dir("mboxsub");
    WriteFile(dir / "s.mbox",
              "From a\nFrom: A <a@x>\nMessage-ID: <s1@x>\nNewsgroups: alt.unknown,alt.one\n"
              "Xref: news.example.org alt.one:1\n\nb\n\n"
              "From b\nFrom: B <b@x>\nMessage-ID: <s2@x>\n\nb\n");
    EXPECT_EQ(Import(dir / "s.mbox", true).stored, 2u);
    EXPECT_EQ(Header("WorkgroupID", "<s1@x>"), "5");
    EXPECT_EQ(Header("NewsgroupID", "<s1@x>"), "11");
    // The message without Newsgroups is stored all the same, under workgroup 0.
    EXPECT_EQ(Header("WorkgroupID", "<s2@x>"), "0");
    // Emptied so that the same file can be imported again, this time without mapping; <s1@x> then
    // gets 0 although its group is subscribed.
    Exec("delete from wgheaders");
    Exec("delete from wgmessage");
    EXPECT_EQ(Import(dir / "s.mbox", false).stored, 2u);
    EXPECT_EQ(Header("WorkgroupID", "<s1@x>"), "0");
}

// A text stored under a Message-ID without its header is left alone, and no
// header is added over it.
TEST_P(MboxImportDb, ForeignTextAddsNothing) {
    // A text row whose header is missing. Its Message-ID is taken, so the message from the file
    // counts as already stored, and the next one in the same run must still get in.
    Exec("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values ('<foreign@x>','kept','kept')");
    TempDir dir("mboxforeign");
    WriteFile(dir / "f.mbox", "From a\nFrom: A <a@x>\nMessage-ID: <foreign@x>\n\nnew\n\n"
                              "From b\nFrom: B <b@x>\nMessage-ID: <fresh@x>\n\nnew\n");
    auto r = Import(dir / "f.mbox");
    EXPECT_EQ(r.stored, 1u);
    EXPECT_EQ(r.alreadyStored, 1u);
    EXPECT_EQ(Count("wgheaders", "MessageRef='<foreign@x>'"), 0);
    EXPECT_EQ(Text("MessageTxt", "<foreign@x>"), "kept");
    EXPECT_EQ(Text("MessageTxt", "<fresh@x>"), "new\r\n");
}

// Texts beyond 64 KiB are kept whole on every engine.
TEST_P(MboxImportDb, LargeMessageKeptWhole) {
    TempDir dir("mboxbig");
    std::string body;
    // Grows until it reaches 300 KiB, and the header below until 70 KiB, so both columns pass 64
    // KiB. Every line ends in CR LF already and the lines are numbered, so a changed, lost or
    // repeated piece breaks the comparison.
    for (int i = 0; body.size() < 300 * 1024; ++i)
        body += "line " + std::to_string(i) + " of a long text\r\n";
    std::string header;
    for (int i = 0; header.size() < 70 * 1024; ++i)
        header += "X-Trace-" + std::to_string(i) + ": value\r\n";
    WriteFile(dir / "big.mbox", "From a\r\nFrom: A <a@x>\r\nMessage-ID: <big@x>\r\n" + header + "\r\n" + body);
    EXPECT_EQ(Import(dir / "big.mbox").stored, 1u);
    EXPECT_EQ(Text("MessageTxt", "<big@x>"), body);
    EXPECT_EQ(Text("HeaderText", "<big@x>"), "From: A <a@x>\r\nMessage-ID: <big@x>\r\n" + header);
}

// A generated mbox of 20 MB (multipart MIME, 8-bit text, long lines, From_
// lines in bodies): every message Python's mailbox counts is stored, and
// the bodies of those with "From " lines come back unescaped.
TEST_P(MboxImportDb, GeneratedMailbox) {
    TempDir dir("mboxgen");
    const fs::path file = dir / "gen.mbox";
    // The generator prints how many messages it made. Were there no number in the output, stoull
    // would throw and fail the test here.
    const std::uint64_t made = std::stoull(Python(CVP_GEN_MBOX, "'" + file.string() + "' 20000000 7"));
    const std::uint64_t pyCount = std::stoull(Python(CVP_MBOX_READER, "count '" + file.string() + "'"));
    EXPECT_EQ(made, pyCount);
    // The reader finds the same messages, Message-IDs in the same order
    // (names of any letter case).
    {
        std::istringstream ids(Python(CVP_MBOX_READER, "ids '" + file.string() + "'"));
        MboxReader reader(file);
        MboxMessage m;
        std::size_t n = 0;
        for (std::string id; std::getline(ids, id); ++n) {
            // Fatal, because after a failed Next the comparison of ids would say nothing; a
            // message split or merged by mistake shows at the first id that differs.
            ASSERT_TRUE(reader.Next(m)) << n;
            ASSERT_EQ(ReadMboxHeaderItems(m.headerLines).messageId, id) << n;
        }
        // After the script's last id the reader must be at its end too, so it finds no extra
        // message.
        EXPECT_FALSE(reader.Next(m));
        EXPECT_EQ(n, pyCount);
    }
    // Below any percentage, so the first report cannot look like a step back.
    int lastPercent = -1;
    bool monotonic = true;
    MboxImportOptions o;
    o.progress = [&](int p) {
        if (p < lastPercent)
            monotonic = false;
        lastPercent = p;
    };
    auto r = ImportMbox(*conn, file, o);
    EXPECT_EQ(r.stored, pyCount);
    EXPECT_EQ(r.Skipped(), 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(Count("wgmessage")), pyCount);
    EXPECT_TRUE(monotonic);
    // The last report is 100, even though percentages are whole numbers and the messages differ in
    // size.
    EXPECT_EQ(lastPercent, 100);
    // The generator escaped "From " body lines; they come back unescaped.
    std::size_t fromLines = 0;
    for (const std::string& body : Column("select MessageTxt from wgmessage"))
        for (std::size_t at = body.find("From "); at != std::string::npos; at = body.find("From ", at + 1))
            if (at == 0 || body[at - 1] == '\n')
                ++fromLines;
    EXPECT_GT(fromLines, 0u);
    // No stored line begins with the escape of a plain "From " line twice.
    EXPECT_EQ(Count("wgmessage", "HeaderText like 'From %'"), 0);
}

// Runs every import test on both engines; the cache test skips itself on the second.
INSTANTIATE_TEST_SUITE_P(Engines, MboxImportDb, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
