// The pure rules of article completion and posting: attachment names and
// file types, the list-row marks, the Internet date and the built post;
// then storing, combining and missing parts called directly on a schema
// database of either engine (workers are records, not threads).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ArticleSupport.h"
#include "core/base/BodyFiles.h"
#include "core/base/Paths.h"
#include "core/base/UiBridge.h"
#include "engine/AttachmentUtility.h"
#include "engine/MessageCombine.h"
#include "engine/MessageParts.h"
#include "engine/MessageRowMarks.h"
#include "engine/PostBuilder.h"
#include "engine/Unavailable.h"
#include "support/HeapWatch.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::ArticleDbTest;
using test::PartSpec;

// The names a message lists: its header block and its body lines read as
// AttachmentLister reads a message of one part.
std::vector<std::string> Listed(const std::vector<std::string>& header, const std::vector<std::string>& body,
                                NameScan scan = NameScan::Standard) {
    std::string article;
    for (const auto& l : header)
        article += l + "\r\n";
    article += "\r\n";
    for (const auto& l : body)
        article += l + "\r\n";
    AttachmentLister lister(scan);
    lister.Feed(article);
    return lister.Names();
}

const std::vector<std::string> kMimeText = {"MIME-Version: 1.0", "Content-Type: text/plain"};
const char* const kUuLine = "#86)C";  // three bytes of uuencoded data

TEST(AttachmentNames, EachFileGivesANameByTheRulesOfItsKind) {
    struct Case {
        const char* Name;
        std::vector<std::string> Header, Body;
        std::vector<std::string> Names;
    };
    const Case cases[] = {
        {"yEnc", {"Subject: y"}, {"=ybegin part=1 total=40 line=128 size=9000 name=movie.rar"}, {"movie.rar"}},
        {"yEnc in any case, MIME", kMimeText, {"=YBEGIN line=128 size=9 NAME=a b.jpg"}, {"a b.jpg"}},
        {"uuencode", {"Subject: u"}, {"begin 644 a.txt", kUuLine}, {"a.txt"}},
        {"fewer than 13 characters", {"Subject: u"}, {"begin 644 a", kUuLine}, {}},
        {"no uuencode", {"Subject: u"}, {"begin --- not uuencode", kUuLine}, {}},
        {"no mode digits", {"Subject: u"}, {"begin abc file.txt", kUuLine}, {}},
        {"a Content-Type name", {"MIME-Version: 1.0", "Content-Type: image/jpeg; name=\"x y.jpg\""}, {}, {"x y.jpg"}},
        {"a folded name", {"MIME-Version: 1.0", "Content-Type: image/jpeg;", "\tname=\"x y.jpg\""}, {}, {"x y.jpg"}},
        {"no MIME-Version", {"Content-Type: image/jpeg;", "\tname=\"x y.jpg\""}, {}, {}},
        {"an extension of 8, the part's own name",
         {"MIME-Version: 1.0", "Content-Disposition: attachment;", "\tfilename=\"clip.torrent\""},
         {},
         {"clip.torrent"}},
        {"an extension of 9 in name=",
         {"MIME-Version: 1.0", "Content-Type: text/markdown; name=\"notes.markdown\""},
         {},
         {"notes.markdown"}},
        {"an extension of 6, the quotes not counted",
         {"MIME-Version: 1.0", "Content-Disposition: attachment;", "\tfilename=\"clip.mpeg4\""},
         {},
         {"clip.mpeg4"}},
        {"an extension of 5",
         {"MIME-Version: 1.0", "Content-Disposition: attachment;", "\tfilename=\"clip.mpeg\""},
         {},
         {"clip.mpeg"}},
        {"name= in a text", {"MIME-Version: 1.0", "Content-Type: text/html"}, {"<p>name=evil.exe</p>"}, {}},
        {"a uuencoded file of that name", kMimeText, {"begin 644 name=z.bin", kUuLine}, {"name=z.bin"}},
        {"name= in a text line", kMimeText, {"some text name=foo.txt"}, {}},
        {"a yEnc line without a name", {"Subject: y"}, {"=ybegin part=1 size=9"}, {}},
        {"no extension: kept", {"Subject: y"}, {"=ybegin name=dir.v2/readme"}, {"dir.v2/readme"}},
        {"the extension after the folders: 8",
         {"Subject: y"},
         {"=ybegin name=a/b/archive.torrent"},
         {"a/b/archive.torrent"}},
        {"a long extension on a begin line", {"Subject: u"}, {"begin 644 data.sqlite", kUuLine}, {"data.sqlite"}},
        {"a drive", {"Subject: y"}, {"=ybegin name=C:archive.rar"}, {"C:archive.rar"}},
        {"name=20 (only the re-parse skips it)",
         {"MIME-Version: 1.0", "Content-Type: x/y; name=20file.jpg"},
         {},
         {"20file.jpg"}},
        {"the name after other parameters",
         {"MIME-Version: 1.0", "Content-Disposition: attachment; filename=\"a.txt\"; size=3;"},
         {},
         {"a.txt"}},
        {"an encoded word",
         {"MIME-Version: 1.0", "Content-Type: x/y; name=\"=?utf-8?Q?caf=C3=A9.txt?=\""},
         {},
         {"caf\xc3\xa9.txt"}},
        {"a file named in every part is one",
         {"Subject: y"},
         {"=ybegin name=a.rar", "data", "=ybegin name=a.rar"},
         {"a.rar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Listed(c.Header, c.Body), c.Names);
    }
    // Read by themselves, lines of either ending, duplicates kept.
    std::vector<std::string> names;
    BlockNames("Subject: x\r\n\r\n=ybegin name=a.rar\r\ndata\n=ybegin name=a.rar\nbegin 644 b.txt\n#86)C", names);
    EXPECT_EQ(names, (std::vector<std::string>{"a.rar", "a.rar", "b.txt"}));
}

TEST(AttachmentNames, TheSkipOfName20LeavesOnlyTheUuencodeAndYencForms) {
    struct Case {
        std::vector<std::string> Header, Body;
        const char* Standard;    // nullptr: none
        const char* SkipName20;  // nullptr: none
    };
    const Case cases[] = {
        {{"MIME-Version: 1.0", "Content-Type: x/y; name=20file.jpg"}, {}, "20file.jpg", nullptr},
        {{"MIME-Version: 1.0", "Content-Type: x/y; NAME=20x.gif; name=a.gif"}, {}, "20x.gif", nullptr},
        {{"MIME-Version: 1.0", "Content-Disposition: attachment;", "\tfilename=20\"a b.jpg\""},
         {},
         "20\"a b.jpg\"",
         nullptr},
        {kMimeText,
         {"=ybegin line=128 size=9 name=20cats.rar"},
         "20cats.rar",
         "20cats.rar"},  // the yEnc form still names
        {{"MIME-Version: 1.0", "Content-Type: x/y; name=2file.jpg"}, {}, "2file.jpg", "2file.jpg"},
        {{"MIME-Version: 1.0", "Content-Type: x/y; name=file20.jpg"}, {}, "file20.jpg", "file20.jpg"},
        {{"MIME-Version: 1.0", "Content-Type: text/plain; name=20a.jpg"},
         {"begin 644 b.jpg", kUuLine},
         "20a.jpg",
         "b.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Header.back());
        for (const auto scan : {NameScan::Standard, NameScan::SkipName20}) {
            const char* want = scan == NameScan::Standard ? c.Standard : c.SkipName20;
            const auto got = Listed(c.Header, c.Body, scan);
            EXPECT_EQ(got.empty() ? "<none>" : got.front(), want ? want : "<none>");
        }
    }
}

TEST(AttachmentNames, TheExtensionStartsAtTheLastDotAfterEveryFolderMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"movie.avi", ".avi"},       {"a.part01.rar", ".rar"},  {"noext", ""},
        {"dir.v2/readme", ""},       {"dir.v2\\readme", ""},     {"C.x:readme", ""},
        {"dir/x.tar.gz", ".gz"},     {"a.b\\c.JPEG", ".JPEG"},   {"trailing.", "."},
        {".hidden", ".hidden"},      {"", ""},
    };
    for (const auto& [name, ext] : cases)
        EXPECT_EQ(FileExtension(name), ext) << name;
    // The file type follows the same rule: a folder's dot is no extension.
    EXPECT_EQ(MessageFileType({"x.d/a", "b.rar"}), "RAR");
    EXPECT_EQ(MessageFileType({"a.rar", "b.RAR"}), "***");
    EXPECT_EQ(MessageFileType({"a.jpeg", "b.jpeg"}), "JPE");
}

// A name longer than the column loses the end of its stem, never half a
// letter and never its extension (one that fits the Extension column).
TEST(AttachmentNames, StoredNamesLoseControlBytesAndAreCut) {
    EXPECT_EQ(StoredName(std::string("a\0b\x01\x7f.rar", 9)), "ab.rar");
    EXPECT_EQ(StoredName("x y.jpg"), "x y.jpg");
    std::string cyrillic, cjk;
    for (int k = 0; k < 130; ++k)
        cyrillic += "\xd0\x96";  // 260 bytes
    for (int k = 0; k < 90; ++k)
        cjk += "\xe6\xbc\xa2";  // 270 bytes
    const struct {
        std::string name, stored;
    } cases[] = {
        {std::string(254, 'a') + "\xc3\xa9" + ".rar", std::string(251, 'a') + ".rar"},
        {std::string(250, 'a') + "\xc3\xa9" + ".rar", std::string(250, 'a') + ".rar"},  // the letter cut whole
        {cyrillic + ".txt", cyrillic.substr(0, 250) + ".txt"},
        {cjk + ".pdf", cjk.substr(0, 249) + ".pdf"},
        // Volumes of one set keep the short segments that tell them apart.
        {cjk + ".part01.rar", cjk.substr(0, 243) + ".part01.rar"},
        {cyrillic + ".part02.rar", cyrillic.substr(0, 244) + ".part02.rar"},
        {cjk + ".7z.001", cjk.substr(0, 246) + ".7z.001"},
        {cjk + ".vol00+01.par2", cjk.substr(0, 240) + ".vol00+01.par2"},
        {cyrillic + ".tar.gz", cyrillic.substr(0, 248) + ".tar.gz"},
        // A segment too long, or a run past 32 bytes, ends the run there.
        {cjk + ".chapter-eleven.rar", cjk.substr(0, 249) + ".rar"},
        {cjk + ".a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.rar", cjk.substr(0, 222) + ".b.c.d.e.f.g.h.i.j.k.l.m.n.o.rar"},
        {cyrillic, cyrillic.substr(0, 254)},                               // no extension: cut at the width
        {cyrillic + "." + std::string(30, 'x'), cyrillic.substr(0, 254)},  // none the column takes
        {std::string(255, 'b') + ".rar", std::string(251, 'b') + ".rar"},
        {std::string(251, 'b') + ".rar", std::string(251, 'b') + ".rar"},  // 255 bytes: as it is
        // An extension of 20 letters stays; one of 21 is none.
        {std::string(300, 'c') + "." + std::string(20, 'x'), std::string(234, 'c') + "." + std::string(20, 'x')},
        {std::string(300, 'c') + "." + std::string(21, 'x'), std::string(255, 'c')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredName(c.name), c.stored) << c.name.size() << " bytes";
        EXPECT_EQ(StoredAttachmentName(c.name), c.stored) << "every writer and look-up cuts alike";
        EXPECT_EQ(SanitizeOutsideName(c.name), c.stored) << "and every saved file's name";
    }
    // An 8-bit name (Latin-1, Windows-1252) is listed as the windows show
    // it, in UTF-8, and then cut; a name stored so before (a row of an
    // older list, looked up by what it holds) is cut at the width as it is.
    std::string degrees;
    for (int k = 0; k < 125; ++k)
        degrees += "\xc2\xb0";
    const struct {
        std::string name, stored, older;
    } eight[] = {
        {std::string(250, 'a') + std::string(10, '\xa9'), std::string(250, 'a') + "\xc2\xa9\xc2\xa9",
         std::string(250, 'a') + std::string(5, '\xa9')},
        {std::string(300, '\xb0') + ".nfo", degrees + ".nfo", std::string(251, '\xb0') + ".nfo"},
        {"N029_\xe9\xe0\xfc\xf1\xe7\xf8\xc5\x80.part07.rar",
         "N029_\xc3\xa9\xc3\xa0\xc3\xbc\xc3\xb1\xc3\xa7\xc3\xb8\xc3\x85\xe2\x82\xac.part07.rar",
         "N029_\xe9\xe0\xfc\xf1\xe7\xf8\xc5\x80.part07.rar"},
    };
    for (const auto& c : eight) {
        EXPECT_EQ(StoredName(c.name), c.stored) << c.name.size() << " bytes";
        EXPECT_EQ(StoredAttachmentName(c.name), c.older);
        EXPECT_EQ(SanitizeOutsideName(c.name), c.older);
    }
}

// Names of 8-bit bytes (Latin-1, Windows-1252), whether a yEnc or a
// uuencode begin line or a MIME part's raw filename= writes them, are
// listed in UTF-8, as the windows read such bytes; the name the article
// writes is kept beside it, so that a row stored before is found again.
// UTF-8 names and decoded encoded words are listed as they are.
TEST(AttachmentNames, EightBitNamesAreListedAsTheWindowsShowThem) {
    const std::string latin = "caf\xe9 \xe0\xfc\x80.rar", shown = "caf\xc3\xa9 \xc3\xa0\xc3\xbc\xe2\x82\xac.rar";
    struct Case {
        const char* Name;
        std::vector<std::string> Header, Body;
        std::string Listed, Written;
    };
    const Case cases[] = {
        {"yEnc", {"Subject: y"}, {"=ybegin part=1 total=2 line=128 size=9000 name=" + latin}, shown, latin},
        {"uuencode", {"Subject: u"}, {"begin 644 " + latin, kUuLine}, shown, latin},
        {"a raw filename=",
         {"MIME-Version: 1.0", "Content-Disposition: attachment; filename=\"" + latin + "\""},
         {},
         shown,
         latin},
        {"UTF-8 as it is", {"Subject: y"}, {"=ybegin line=128 size=9 name=" + shown}, shown, shown},
        {"an encoded word",
         {"MIME-Version: 1.0", "Content-Type: x/y; name=\"=?iso-8859-1?Q?caf=E9.txt?=\""},
         {},
         "caf\xc3\xa9.txt",
         "caf\xc3\xa9.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string article;
        for (const auto& l : c.Header)
            article += l + "\r\n";
        article += "\r\n";
        for (const auto& l : c.Body)
            article += l + "\r\n";
        AttachmentLister lister;
        std::vector<std::pair<std::string, std::string>> found;
        lister.Feed(article, [&](const ListedFile& f, const MimeWalker*) {
            found.emplace_back(f.Listed, f.Written);
            return true;
        });
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].first, c.Listed);
        EXPECT_EQ(found[0].second, c.Written);
        EXPECT_EQ(lister.Names(), std::vector<std::string>{c.Listed});
    }
}

// A second MIME part of a long name is listed under its numbered twin,
// which keeps the whole ending of the name (".tar.gz", not ".t-1.gz").
TEST(AttachmentNames, TheTwinOfALongNameKeepsItsWholeEnding) {
    std::string cyrillic;
    for (int k = 0; k < 130; ++k)
        cyrillic += "\xd0\x96";
    for (const std::string ending : {".tar.gz", ".part07.rar"}) {
        SCOPED_TRACE(ending);
        std::string article = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"T\"\r\n\r\n";
        for (int k = 0; k < 2; ++k)
            article += "--T\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Disposition: attachment; filename=\"" +
                       cyrillic + ending + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n";
        article += "--T--\r\n";
        AttachmentLister lister;
        lister.Feed(article);
        ASSERT_EQ(lister.Names().size(), 2u);
        const std::string first = lister.Names()[0], twin = lister.Names()[1];
        const std::string last = ending.substr(ending.rfind('.'));
        const std::string numbered = ending.substr(0, ending.size() - last.size()) + "-1" + last;
        EXPECT_EQ(first, StoredAttachmentName(cyrillic + ending));
        ASSERT_GT(twin.size(), numbered.size());
        EXPECT_EQ(twin.substr(twin.size() - numbered.size()), numbered) << twin;
        EXPECT_LE(twin.size(), 255u);
        EXPECT_EQ(first.substr(0, twin.size() - numbered.size()), twin.substr(0, twin.size() - numbered.size()));
    }
}

TEST(RowMarks, TheFlagTable) {
    struct Case {
        const char* Before;
        const char* Mark;
        bool Complete;
        const char* After;
    };
    const Case cases[] = {
        {"11110000P", "NOTAVAIL", false, "01110000P"},  {"10000110U", "RETRIEVED", true, "11100100U"},
        {"10000110U", "RETRIEVED", false, "10100100U"},  // a text that lost an article
        {"10000010U", "RAR", true, "11101000Z"},        {"10020010U", "RAR", false, "10121000Z"},
        {"11100000U", "***", true, "11101000*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RewriteStatusFlags(c.Before, c.Mark, c.Complete), c.After) << c.Before << " " << c.Mark;
    // The patch the list receives changes exactly those positions.
    const RowPatch p = MarkPatch(4, "<m@x>", "NOTAVAIL", false);
    EXPECT_EQ(p.WorkgroupID, 4);
    EXPECT_EQ(std::string(p.Flags.data(), 9), std::string("0\0\0\0\0\0" "0\0\0", 9));
}

TEST(PostText, TheInternetDate) {
    std::tm t{};
    t.tm_year = 2027 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 3;
    t.tm_wday = 0;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(InternetDateText(t, 3600), "Sun, 3 Jan 2027 14:05:09 +0100");
    EXPECT_EQ(InternetDateText(t, 0), "Sun, 3 Jan 2027 14:05:09 GMT");
    EXPECT_EQ(InternetDateText(t, -(5 * 3600 + 30 * 60)), "Sun, 3 Jan 2027 14:05:09 -0530");
    EXPECT_EQ(PostBodyLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(PostBodyLines("a\r\n").size(), 1u);
    EXPECT_TRUE(PostBodyLines("").empty());
}

TEST(PostText, TheBuiltArticle) {
    OutboxPost p;
    p.Identity = "Some One";
    p.Sender = "one@example.invalid";
    p.Organization = "  ";
    p.ReplyTo = "";
    p.Newsgroups = "alt.a\r\n alt.b \r\n";
    p.Followup = "";
    p.ReferList = "  <r1@x> <r2@x>  ";
    p.Subject = "hello\r\nBcc: injected";
    p.Body = "one\r\n.\r\n..two\r\n";
    p.NoArchive = 1;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(BuildPostArticle(p, {" FACE ", "X-One: 1\r\nnot a header\r\n: empty name\r\nX-Two: 2"}, "DATE",
                                 "Corvane", lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"From: \"Some One\" <one@example.invalid>", "Newsgroups: alt.a,alt.b",
                                               "References: <r1@x> <r2@x>", "Subject: hello  Bcc: injected",
                                               "Lines: 3", "Date: DATE", "X-Newsreader: Corvane", "X-Face: FACE",
                                               "X-No-Archive: yes", "X-One: 1", "X-Two: 2", "", "one", "..", "...two",
                                               "."}));
    // A profile saved with headers the builder writes itself (its own
    // Message-ID, a Subject): the article keeps one of each, the builder's.
    p.MessageID = "<row@example.invalid>";
    ASSERT_TRUE(BuildPostArticle(p,
                                 {"", "message-id: <own@example.invalid>\r\nX-One: 1\r\nSUBJECT: other\r\nX-Lines: 2"},
                                 "DATE", "Corvane", lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"From: \"Some One\" <one@example.invalid>", "Newsgroups: alt.a,alt.b",
                                               "References: <r1@x> <r2@x>", "Subject: hello  Bcc: injected", "Lines: 3",
                                               "Date: DATE", "Message-ID: <row@example.invalid>",
                                               "X-Newsreader: Corvane", "X-No-Archive: yes", "X-One: 1", "X-Lines: 2",
                                               "", "one", "..", "...two", "."}));
    // A code page: the charset, the text converted before the 8-bit test.
    struct Case {
        int Codepage;
        const char* Body;
        const char* ContentType;
        const char* Encoding;
        const char* FirstBodyLine;
    };
    const Case cases[] = {
        {1252, "K\xc3\xb6ln", "Content-Type: text/plain; charset=windows-1252", "Content-Transfer-Encoding: 8bit",
         "K\xf6ln"},
        {1252, "plain", "Content-Type: text/plain; charset=windows-1252", "Content-Transfer-Encoding: 7bit", "plain"},
        {65001, "K\xc3\xb6ln", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit",
         "K\xc3\xb6ln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Codepage);
        OutboxPost q;
        q.Identity = "A";
        q.Sender = "a@x";
        q.Newsgroups = "g";
        q.Subject = "s";
        q.Body = c.Body;
        q.Codepage = c.Codepage;
        ASSERT_TRUE(BuildPostArticle(q, {}, "D", "C", lines, error)) << error;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "MIME-Version: 1.0"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.ContentType), lines.end()) << ::testing::PrintToString(lines);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.Encoding), lines.end());
        EXPECT_EQ(*(std::find(lines.begin(), lines.end(), "") + 1), c.FirstBodyLine);
    }
    // A text the charset cannot hold fails with a reason.
    OutboxPost bad;
    bad.Identity = "A";
    bad.Sender = "a@x";
    bad.Newsgroups = "g";
    bad.Subject = "s";
    bad.Body = "\xe2\x82\xac \xe4\xb8\xad";  // a CJK character in windows-1252
    bad.Codepage = 1252;
    EXPECT_FALSE(BuildPostArticle(bad, {}, "D", "C", lines, error));
    EXPECT_NE(error.find("does not convert"), std::string::npos) << error;
}

// A display name with quotes and backslashes, plain or in a charset, makes
// a From header that Python's email parser reads back as typed.
TEST(PostText, SenderNamesWithQuotesReadBackByPython) {
    const struct {
        const char* Identity;
        int Codepage;
    } cases[] = {
        {"Jo \"JJ\" Smith", 0},
        {"back\\slash \"", 0},
        {"Jo \"JJ\" Smith", 28591},
        {"J\xc3\xb6rg \"Jo\" M\xc3\xbcller", 28591},
        {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \"\\\" \xd0\x9f", 65001},
    };
    test::TempDir dir("cvp-from");
    std::string input;
    for (const auto& c : cases) {
        OutboxPost p;
        p.Identity = c.Identity;
        p.Sender = "jo@example.invalid";
        p.Newsgroups = "g";
        p.Subject = "s";
        p.Body = "b\r\n";
        p.Codepage = c.Codepage;
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(BuildPostArticle(p, {}, "D", "C", lines, error)) << error;
        for (unsigned char ch : lines.front()) {
            input += "0123456789abcdef"[ch >> 4];
            input += "0123456789abcdef"[ch & 15];
        }
        input += "\n";
    }
    test::WriteFile(dir / "in.txt", input);
    test::WriteFile(dir / "from.py", R"PY(
import sys, email, email.policy
for line in open(sys.argv[1]):
    m = email.message_from_bytes(bytes.fromhex(line.strip()) + b'\r\n\r\n', policy=email.policy.default)
    a = m['From'].addresses[0]
    print(a.display_name.encode('utf-8').hex(), a.addr_spec)
)PY");
    int status = -1;
    const std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + (dir / "from.py").string() +
                                                 " " + (dir / "in.txt").string(),
                                             &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    for (const auto& c : cases) {
        std::string hex, addr;
        ASSERT_TRUE(in >> hex >> addr);
        std::string name;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        EXPECT_EQ(name, c.Identity);
        EXPECT_EQ(addr, "jo@example.invalid");
    }
}

// --- on a database ---------------------------------------------------------

class ArticlePartsTest : public ArticleDbTest {
protected:
    TJobInfo Job(const std::string& header, const std::string& part, int queueId = 0) {
        TJobInfo j;
        j.QueueID = queueId;
        j.Kind = TJobKind::jkArticle;
        j.WorkgroupID = 1;
        j.NewsgroupID = 11;
        j.ServerID = 1;
        j.HeaderID = header;
        j.MessageID = part;
        j.SaveDir = "/save";
        return j;
    }
    // Stores `article` as the part through the real step.
    bool Store(const std::string& header, const std::string& part, const std::string& article) {
        TWorkerThread& w = JobWorker(Job(header, part));
        w.ArticleText = article;
        return SaveArticle(Mgr(), w) == TStoreResult::Stored;
    }
    TArticleFinish Finish(const std::string& header, const std::string& part, int queueId, bool autoSave = false) {
        TJobInfo j = Job(header, part, queueId);
        j.AutoSave = autoSave;
        return ArticleJobFinished(Mgr(), JobWorker(j));
    }
    std::vector<std::string> Errors() { return rec.Get(rec.errors); }
};

TEST_P(ArticlePartsTest, APartIsStoredUnderItsNameAndMarkedAndAStoredAgainPartReplacesIt) {
    const std::vector<PartSpec> parts = {{"<m@x>"}};
    AddMessage("<m@x>", parts);
    const std::string article = "Message-ID: <m@x>\r\n\r\n=ybegin name=a.bin\r\n\x01\x02\r\n";
    ASSERT_TRUE(Store("<m@x>", "<m@x> ", article));  // surrounding blanks do not count
    // A single-part message: the digest of its Message-ID written twice.
    const auto path = std::filesystem::path(cfg->BodiesPath) / "1" / test::Md5Sum("<m@x>", dir.Path() / "k") /
                      (test::Md5Sum("<m@x><m@x>", dir.Path() / "k") + ".cvb");
    EXPECT_EQ(test::ReadFile(path), article);
    ASSERT_TRUE(Store("<m@x>", "<m@x>", "second"));
    EXPECT_EQ(test::ReadFile(path), "second");
    EXPECT_EQ(Count("wgparts01", "GotPart=1"), 1);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
    EXPECT_TRUE(Errors().empty());
}

TEST_P(ArticlePartsTest, InTheTableASecondStoreKeepsTheFirstTextAndMarksAgain) {
    cfg->BodiesAsFiles = false;
    AddMessage("<m@x>", {{"<p1@x>"}});
    ASSERT_TRUE(Store("<m@x>", "<p1@x>", "first"));
    Exec("update wgparts01 set GotPart=0");
    ASSERT_TRUE(Store("<m@x>", "<p1@x>", "second"));
    EXPECT_EQ(One("select Article from wgbodies"), "first");
    EXPECT_EQ(Count("wgparts01", "GotPart=1"), 1);
    EXPECT_TRUE(Errors().empty());
}

// Only the engine's own word that the table is full stops the threads, and
// the stop counts for the run.
TEST_P(ArticlePartsTest, AFullBodiesTableStopsAllThreadsAndCountsForTheRun) {
    cfg->BodiesAsFiles = false;
    AddMessage("<m@x>", {{"<p1@x>"}});
    if (GetParam() == Engine::MySQL)
        Exec("alter table wgbodies engine=MyISAM max_rows=1 avg_row_length=1");  // 64 KiB at most
    else
        t1->ExecRaw("PRAGMA max_page_count=" + One("PRAGMA page_count"));
    EXPECT_FALSE(Store("<m@x>", "<p1@x>", std::string(100000, 'x')));
    EXPECT_TRUE(ctl.TerminateThreads);
    EXPECT_EQ(ctl.RunFailures, 1);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("WGBodies table may be full"), std::string::npos) << Errors()[0];
    EXPECT_EQ(Count("wgparts01", "GotPart=1"), 0);
}

TEST_P(ArticlePartsTest, ABodiesFolderThatCannotBeMadeStopsAllThreads) {
    test::WriteFile(dir.Path() / "afile", "x");
    cfg->BodiesPath = (dir.Path() / "afile").string();
    AddMessage("<m@x>", {{"<m@x>"}});
    EXPECT_FALSE(Store("<m@x>", "<m@x>", "text"));
    EXPECT_TRUE(ctl.TerminateThreads);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("Directory Creation Error"), std::string::npos) << Errors()[0];
    EXPECT_EQ(Count("wgparts01", "GotPart=1"), 0);
}

TEST_P(ArticlePartsTest, TheStoreFirstLengthensTheExpiryByTheArticlesAgeEvenWhenItFails) {
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, Expiry, AutoExpire) "
         "values (1, 11, '0', '0', '0', 2, 0)");
    AddMessage("<m@x>", {{"<m@x>"}});
    auto store = [&](TDateTime expires, TDateTime msgDate) {
        TJobInfo j = Job("<m@x>", "<m@x>");
        j.MsgDate = msgDate;
        j.Expires = expires;
        TWorkerThread& w = JobWorker(j);
        w.ArticleText = "text";
        return SaveArticle(Mgr(), w) == TStoreResult::Stored;
    };
    const TDateTime t = Mgr().Clock();
    // Expires after the article's date: nothing learnt.
    ASSERT_TRUE(store(t - 5, t - 30));
    EXPECT_EQ(std::stod(One("select Expiry from workgrpdtl")), 2);
    // A part 30 days old that should have expired before its own date.
    test::WriteFile(dir.Path() / "afile", "x");
    cfg->BodiesPath = (dir.Path() / "afile").string();
    EXPECT_FALSE(store(t - 40, t - 30));
    EXPECT_TRUE(ctl.TerminateThreads);
    EXPECT_NEAR(std::stod(One("select Expiry from workgrpdtl")), 30, 1);
}

TEST_P(ArticlePartsTest, ATextOnlyMessageIsRetrievedAndItsBodiesGo) {
    AddMessage("<t@x>", {{"<t@x>"}}, 1, 11, "text", 45000, 0);
    const std::string article = "From: a@x\r\nMessage-ID: <t@x>\r\n\r\nHello\r\nWorld\r\n";
    ASSERT_TRUE(Store("<t@x>", "<t@x>", article));
    const int id = AddPartJobs("<t@x>", {{"<t@x>"}}).front();
    EXPECT_EQ(Finish("<t@x>", "<t@x>", id), TArticleFinish::Done);
    EXPECT_EQ(Cols("select HeaderText, MessageTxt from wgmessage"), "From: a@x\r\nMessage-ID: <t@x>\r\n,Hello\r\nWorld\r\n");
    EXPECT_EQ(Cols("select Retrieved, HasAttachment, FileType, Complete, TotalParts, IsQueued from wgheaders"),
              "1,0,~,1,1,0");
    EXPECT_FALSE(std::filesystem::exists(BodyFile("<t@x>", "<t@x>")));
    EXPECT_TRUE(std::filesystem::exists(cfg->BodiesPath));
    EXPECT_EQ(Count("attachqueue"), 0);  // only a GETBODYA job queues a text
    // Combined again (a GETBODYA job): nothing is added, the text stays.
    Exec("update wgparts01 set GotPart=0");
    ASSERT_TRUE(Store("<t@x>", "<t@x>", "From: b@x\r\n\r\nOther\r\n"));
    EXPECT_EQ(Finish("<t@x>", "<t@x>", id, true), TArticleFinish::ToAttachments);
    EXPECT_EQ(One("select MessageTxt from wgmessage"), "Hello\r\nWorld\r\n");
    EXPECT_EQ(Count("wgmessage"), 1);
    EXPECT_EQ(Cols("select HeaderID, QueueID, SaveDir, Priority from attachqueue"), "<t@x>,0,/save,0");
    EXPECT_EQ(Col(id, "InProcess"), "3");
}

TEST_P(ArticlePartsTest, ABase64MimeTextIsDecodedAndNamesAreCollectedOnce) {
    AddMessage("<b@x>", {{"<b1@x>"}, {"<b2@x>"}});
    ASSERT_TRUE(Store("<b@x>", "<b1@x>",
                      "MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                      "SGVsbG8sIHRoaXMgZmlyc3QgbGluZSBpcyBsb25nZXIgdGhhbiBvbmUgbGluZSBvZiBCYXNlNjQg\r\n"
                      "aG9sZHMNCkJ5ZQ0K\r\n"));
    ASSERT_TRUE(Store("<b@x>", "<b2@x>", "X: y\r\n\r\n=ybegin part=2 name=z.rar\r\n=ybegin name=z.rar\r\n"));
    // Queued for the attachment thread: the job row stays.
    EXPECT_EQ(Finish("<b@x>", "<b2@x>", 0), TArticleFinish::ToAttachments);
    // One Base64 stream across the lines (Python's base64.encodebytes).
    EXPECT_EQ(One("select MessageTxt from wgmessage"),
              "Hello, this first line is longer than one line of Base64 holds\r\nBye\r\n");
    EXPECT_EQ(Cols("select Filename, Extension from wgattach"), "z.rar,.rar");
    EXPECT_EQ(Count("wgattach"), 1);
    EXPECT_EQ(Count("attachqueue"), 1);
    EXPECT_EQ(Finish("<b@x>", "<b2@x>", 0), TArticleFinish::ToAttachments);
    EXPECT_EQ(Count("wgattach"), 1);
}

// A message whose parts were stored under other settings than the present
// ones (the first as a body file, the second as a wgbodies row, and the
// reverse): the combining finds each part where it is, the text in the
// first and the name in the second.
TEST_P(ArticlePartsTest, PartsStoredUnderOtherSettingsAreFoundWhereTheyAre) {
    for (const bool firstAsFile : {true, false}) {
        SCOPED_TRACE(firstAsFile);
        const std::string ref = firstAsFile ? "<f@x>" : "<t@x>";
        const std::string one = firstAsFile ? "<f1@x>" : "<t1@x>", two = firstAsFile ? "<f2@x>" : "<t2@x>";
        AddMessage(ref, {{one}, {two}});
        cfg->BodiesAsFiles = firstAsFile;
        ASSERT_TRUE(Store(ref, one, "X: y\r\n\r\nHello\r\n"));
        cfg->BodiesAsFiles = !firstAsFile;
        ASSERT_TRUE(Store(ref, two, "X: y\r\n\r\n=ybegin part=2 name=z.rar\r\n=ybegin name=z.rar\r\n"));
        EXPECT_EQ(Finish(ref, two, 0), TArticleFinish::ToAttachments);
        EXPECT_EQ(One("select MessageTxt from wgmessage where HeaderID='" + ref + "'"), "Hello\r\n");
        EXPECT_EQ(One("select Filename from wgattach where HeaderID='" + ref + "'"), "z.rar");
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    }
}

// A message listed before 8-bit names were read as the windows show them,
// its rows holding those names in their bytes, combined again (a part
// fetched again): each file keeps its one row, the one it had; a name in
// UTF-8 or ASCII and a file new to the message are listed as ever.
TEST_P(ArticlePartsTest, RowsInTheBytesOfEightBitNamesStayTheOnlyRowsWhenCombinedAgain) {
    AddMessage("<e@x>", {{"<e1@x>"}, {"<e2@x>"}});
    ASSERT_TRUE(Store("<e@x>", "<e1@x>",
                      "X: y\r\n\r\n=ybegin line=128 size=3 name=r\xe9sum\xe9.bin\r\nabc\r\n=yend size=3\r\n"
                      "begin 644 \xe0 la carte.txt\r\n#86)C\r\n`\r\nend\r\n"
                      "begin 644 plain.txt\r\n#86)C\r\n`\r\nend\r\n"));
    ASSERT_TRUE(Store("<e@x>", "<e2@x>",
                      "X: y\r\n\r\nbegin 644 na\xc3\xafve.txt\r\n#86)C\r\n`\r\nend\r\n"
                      "begin 644 new \xe9t\xe9.txt\r\n#86)C\r\n`\r\nend\r\n"));
    const std::vector<std::string> before = {"r\xe9sum\xe9.bin", "\xe0 la carte.txt", "plain.txt", "na\xc3\xafve.txt"};
    for (const std::string& name : before) {
        Query q(*conn);
        q.SQL.Add("insert into wgattach (HeaderID,Filename,Extension) values ('<e@x>',:N,:E)");
        q.ParamByName("N").SetString(name);
        q.ParamByName("E").SetString(name.substr(name.rfind('.')));
        q.ExecSQL();
    }
    EXPECT_EQ(Finish("<e@x>", "<e2@x>", 0), TArticleFinish::ToAttachments);
    std::vector<std::string> after = before;
    after.push_back("new \xc3\xa9t\xc3\xa9.txt");
    std::sort(after.begin(), after.end());
    std::vector<std::string> rows = Column("select Filename from wgattach where HeaderID='<e@x>'");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, after);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

// The names a worker found while it held a part stand in for reading the
// part again, but only while the body file is the one it wrote, and only
// where a part is read on its own: the parts of a multipart message are
// read again, the walk of its parts going on through them.
TEST_P(ArticlePartsTest, NamesTheWorkerScannedStandInForThePartUntilItsFileChanges) {
    const std::string part2 = "X: y\r\n\r\nContent-Type: application/octet-stream;\r\n\tname=\"m.zip\"\r\n"
                              "=ybegin part=2 name=y.rar\r\nbegin 644 u.txt\r\n#86)C\r\n";
    std::vector<std::string> scanned;
    BlockNames(part2, scanned);
    EXPECT_EQ(scanned, (std::vector<std::string>{"y.rar", "u.txt"}));

    TPartScanCache scans;
    auto store = [&](const std::string& header, const std::string& part, const std::string& text,
                     std::vector<std::string> names) {
        TWorkerThread& w = JobWorker(Job(header, part));
        w.ArticleText = text;
        w.ScannedNames = std::move(names);  // what the worker would have found
        w.NamesScanned = true;
        return SaveArticle(Mgr(), w, &scans) == TStoreResult::Stored;
    };
    AddMessage("<c@x>", {{"<c1@x>"}, {"<c2@x>"}});
    // A multipart type without a boundary is no multipart.
    const std::string part1 = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n=ybegin name=a.rar\r\n";
    ASSERT_TRUE(store("<c@x>", "<c1@x>", part1, {"a.rar"}));
    ASSERT_TRUE(store("<c@x>", "<c2@x>", part2, {"cached.rar"}));
    EXPECT_EQ(scans.Size(), 2u);
    EXPECT_EQ(ArticleJobFinished(Mgr(), JobWorker(Job("<c@x>", "<c2@x>")), &scans), TArticleFinish::ToAttachments);
    EXPECT_EQ(Column("select Filename from wgattach order by Filename"),
              (std::vector<std::string>{"a.rar", "cached.rar"}));
    EXPECT_EQ(scans.Size(), 0u);  // a combined message's entries go

    // The file rewritten since (a new download of the part): read again.
    Exec("delete from wgattach");
    ASSERT_TRUE(store("<c@x>", "<c2@x>", part2, {"cached.rar"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::WriteFile(BodyFile("<c@x>", "<c2@x>"), part2);
    EXPECT_EQ(ArticleJobFinished(Mgr(), JobWorker(Job("<c@x>", "<c2@x>")), &scans), TArticleFinish::ToAttachments);
    EXPECT_EQ(Column("select Filename from wgattach order by Filename"),
              (std::vector<std::string>{"a.rar", "u.txt", "y.rar"}));

    // A multipart whose second file begins in its second article.
    Exec("delete from wgattach");
    AddMessage("<m@x>", {{"<m1@x>"}, {"<m2@x>"}});
    const std::string multi1 = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                               "--B\r\nContent-Type: text/plain; name=\"one.txt\"\r\n\r\none\r\n";
    const std::string multi2 = "X: y\r\n\r\n--B\r\nContent-Type: text/plain; name=\"two.txt\"\r\n\r\ntwo\r\n--B--\r\n";
    ASSERT_TRUE(store("<m@x>", "<m1@x>", multi1, {}));
    ASSERT_TRUE(store("<m@x>", "<m2@x>", multi2, {"cached.rar"}));
    EXPECT_EQ(ArticleJobFinished(Mgr(), JobWorker(Job("<m@x>", "<m2@x>")), &scans), TArticleFinish::ToAttachments);
    EXPECT_EQ(Column("select Filename from wgattach order by Filename"),
              (std::vector<std::string>{"one.txt", "two.txt"}));
}

// A worker fetched a part while its job went (the message purged, the
// workgroup removed) or its subscription moved to another workgroup: the
// part is not stored where its rows no longer are, nothing is reported or
// paused, and a moved job waits again to be run with its new workgroup.
TEST_P(ArticlePartsTest, APartWhoseJobWentOrMovedMeanwhileIsDroppedNotStored) {
    for (int wg : {2, 3}) {
        Exec("drop table if exists " + PartsTableName(wg));
        if (GetParam() == Engine::MySQL) {
            Exec(MySqlCreatePartsTable(wg, true));
        } else {
            for (const auto& s : SqliteCreatePartsTable(wg))
                Exec(s);
        }
    }
    auto move = [&](int id) {
        Exec("update queue set WorkgroupID=2 where QueueID=" + std::to_string(id));
        Exec("update wgheaders set WorkgroupID=2");
        Exec(
            "insert into wgparts02 (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, NewsgroupID)"
            " select HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, NewsgroupID from wgparts01");
        Exec("delete from wgparts01");
    };
    auto purge = [&](int) {
        Exec("delete from queue");
        Exec("delete from wgparts01");
        Exec("delete from wgheaders");
    };
    auto removeWorkgroup = [&](int) {
        Exec("delete from queue");
        Exec("delete from wgheaders");
        Exec("drop table wgparts03");
    };
    struct Case {
        const char* name;
        bool files;
        int wg;
        std::function<void(int)> change;
        bool waitsAgain;
    } cases[] = {
        {"moved, body file", true, 1, move, true},
        {"moved, body row", false, 1, move, true},
        {"purged", true, 1, purge, false},
        {"workgroup removed", true, 3, removeWorkgroup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"queue", "wgheaders", "wgparts01", "wgparts02", "wgbodies"})
            Exec(std::string("delete from ") + t);
        cfg->BodiesAsFiles = c.files;
        AddMessage("<g@x>", {{"<g1@x>"}, {"<g2@x>"}}, c.wg);
        const int id = AddPartJobs("<g@x>", {{"<g1@x>"}, {"<g2@x>"}}, c.wg).front();
        Exec("update queue set InProcess=1 where QueueID=" + std::to_string(id));
        TJobInfo job = Job("<g@x>", "<g1@x>", id);
        job.WorkgroupID = c.wg;
        TWorkerThread& w = JobWorker(job);
        w.ArticleText = "A: b\r\n\r\npart one\r\n";
        w.ResultTaken = false;
        c.change(id);

        Mgr().ProcessData(*Mgr().Workers().back());
        EXPECT_EQ(w.Job.QueueID, 0);
        EXPECT_FALSE(std::filesystem::exists(GetBodyPath(cfg->BodiesPath, c.wg, "<g@x>", "<g1@x>").parent_path()));
        EXPECT_EQ(Count("wgbodies"), 0);
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
        EXPECT_FALSE(ctl.PauseAllThreads.load());
        EXPECT_FALSE(ctl.TerminateThreads.load());
        if (c.waitsAgain) {
            EXPECT_EQ(Cols("select WorkgroupID, InProcess, Error from queue where QueueID=" + std::to_string(id)),
                      "2,0,0");
            EXPECT_EQ(Count("wgparts02", "GotPart=0"), 2);
        } else {
            EXPECT_EQ(Count("queue"), 0);
        }
        EXPECT_TRUE(ctl.CacheDirty.load());
        ctl.CacheDirty = false;
    }
}

TEST_P(ArticlePartsTest, OtherLiveJobsOrWaitingPartsHoldTheCombiningBack) {
    AddMessage("<w@x>", {{"<w1@x>"}, {"<w2@x>"}});
    const auto ids = AddPartJobs("<w@x>", {{"<w1@x>"}, {"<w2@x>"}});
    ASSERT_TRUE(Store("<w@x>", "<w1@x>", "A: b\r\n\r\ntext\r\n"));
    EXPECT_EQ(Finish("<w@x>", "<w1@x>", ids[0]), TArticleFinish::Done);  // part 2 waits
    ASSERT_TRUE(Store("<w@x>", "<w2@x>", "A: b\r\n\r\ntext\r\n"));
    EXPECT_FALSE(PartsFinished(Mgr(), JobWorker(Job("<w@x>", "<w2@x>", ids[1]))) &&
                 Count("queue", "Error=0") > 1);
    EXPECT_EQ(Count("wgmessage"), 0);
    Exec("update queue set Error=1 where QueueID=" + std::to_string(ids[0]));  // a job in error does not hold
    EXPECT_TRUE(PartsFinished(Mgr(), JobWorker(Job("<w@x>", "<w2@x>", ids[1]))));
}

// Save Attachments asked while the message still downloads: its save job
// waits for the attachment thread and is no download. The last part's
// arrival combines the message as it would without it (downloaded, its
// file listed), and that save, to the folder the user chose, is the
// message's save: the download queues none of its own, and the thread is
// woken. A save left in error is no save of the message: the download
// queues its own.
TEST_P(ArticlePartsTest, AWaitingSaveJobDoesNotHoldTheDownloadBack) {
    test::NntpTestServer srv;
    srv.AddGroup("alt.bin", 1, 10);
    for (int k = 1; k <= 4; ++k)
        srv.AddArticle("alt.bin", test::ServerArticle(k, "<v" + std::to_string(k) + "@x>",
                                                      "=ybegin part=" + std::to_string((k - 1) % 2 + 1) +
                                                          " total=2 line=128 size=6 name=v.bin\r\nabc\r\n=yend\r\n"));
    AddServerAndGroup(srv.Port(), "alt.bin", 1);
    for (const bool inError : {false, true}) {
        SCOPED_TRACE(inError ? "a save in error" : "a waiting save");
        const std::string header = inError ? "<e@x>" : "<v@x>";
        const std::vector<PartSpec> parts = inError ? std::vector<PartSpec>{{"<v3@x>", 3}, {"<v4@x>", 4}}
                                                    : std::vector<PartSpec>{{"<v1@x>", 1}, {"<v2@x>", 2}};
        AddMessage(header, parts);
        Exec("update wgheaders set IsQueued=1 where MessageRef='" + header + "'");
        AddPartJobs(header, parts);
        test::JobRow save;
        save.JobType = "SAVEATTACH";
        save.ServerID = 0;
        save.ArticleIndex = "0";
        save.JobParams = header;
        save.HeaderID = header;
        save.Error = inError ? 1 : 0;
        const int saveJob = AddJob(save);
        if (!inError)
            Exec("insert into attachqueue (HeaderID, QueueID, SaveDir, Priority) values ('" + header + "', " +
                 std::to_string(saveJob) + ", 'chosen', 0)");
        ctl.AutoSaveEvent.Reset();
        ctl.TerminateThreads = false;
        Run();
        ASSERT_TRUE(Eventually(
            [&] {
                return Count("wgparts01", "HeaderID='" + header + "' and GotPart=1") == 2 &&
                       Count("queue", "JobType='GETBODY' and InProcess<>3") == 0;
            },
            30));
        Stop();
        EXPECT_EQ(Count("wgmessage", "HeaderID='" + header + "'"), 1);
        EXPECT_EQ(Cols("select Retrieved, HasAttachment from wgheaders where MessageRef='" + header + "'"), "1,1");
        EXPECT_EQ(Column("select Filename from wgattach where HeaderID='" + header + "'"),
                  (std::vector<std::string>{"v.bin"}));
        EXPECT_EQ(Cols("select InProcess, OnHold, Error from queue where QueueID=" + std::to_string(saveJob)),
                  inError ? "0,0,1" : "0,0,0");
        EXPECT_TRUE(ctl.AutoSaveEvent.WaitFor(0));
        if (inError) {
            EXPECT_EQ(Count("queue", "HeaderID='" + header + "' and JobType='GETBODY' and InProcess=3"), 1);
            EXPECT_EQ(Column("select SaveDir from attachqueue where HeaderID='" + header + "'"),
                      (std::vector<std::string>{"save"}));
        } else {
            EXPECT_EQ(Count("queue", "HeaderID='" + header + "' and JobType='GETBODY'"), 0);
            EXPECT_EQ(Column("select SaveDir from attachqueue where HeaderID='" + header + "'"),
                      (std::vector<std::string>{"chosen"}));
        }
    }
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

TEST_P(ArticlePartsTest, AMissingBodyFileRequestsTheMessageAgain) {
    const std::vector<PartSpec> parts = {{"<r1@x>"}, {"<r2@x>"}};
    AddMessage("<r@x>", parts, 1, 11, "the subject");
    ASSERT_TRUE(Store("<r@x>", "<r1@x>", "A: b\r\n\r\nx\r\n"));
    ASSERT_TRUE(Store("<r@x>", "<r2@x>", "A: b\r\n\r\nx\r\n"));
    std::filesystem::remove(BodyFile("<r@x>", "<r2@x>"));
    EXPECT_EQ(Finish("<r@x>", "<r2@x>", 0), TArticleFinish::Done);
    EXPECT_EQ(Count("wgmessage"), 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("Expected segment not found: " + BodyFile("<r@x>", "<r2@x>")), std::string::npos)
        << Errors()[0];
    // The part waits again and its message is requested again.
    EXPECT_EQ(Column("select GotPart from wgparts01 order by Part"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(Cols("select MessageID, Priority, Subject, OnHold, SaveDir from queuedata"), "<r@x>,5,the subject,0,/save");
    EXPECT_TRUE(ctl.QueueEvent.WaitFor(0));
    // A header deleted meanwhile: no request.
    Exec("delete from queuedata");
    Exec("delete from wgheaders");
    RequeueSegment(Mgr(), 1, "<r@x>", "<r1@x>", "", false);
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_NE(Errors().back().find("Segment header not available"), std::string::npos);
}

// A part whose file never comes back readable is not fetched without end:
// a missing file is fetched again three times in a run, then its message
// ends in error; a file over the largest part a worker stores is never
// fetched again (it would come as large) and ends in error at once.
TEST_P(ArticlePartsTest, AnUnreadablePartIsFetchedAgainOnlyABoundedNumberOfTimes) {
    const std::vector<PartSpec> parts = {{"<q1@x>"}, {"<q2@x>"}};
    AddMessage("<q@x>", parts, 1, 11, "the subject");
    const int failuresBefore = ctl.RunFailures;
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        Exec("delete from queuedata");
        ASSERT_TRUE(Store("<q@x>", "<q1@x>", "A: b\r\n\r\nx\r\n"));
        ASSERT_TRUE(Store("<q@x>", "<q2@x>", "A: b\r\n\r\nx\r\n"));
        std::filesystem::remove(BodyFile("<q@x>", "<q2@x>"));
        EXPECT_EQ(Finish("<q@x>", "<q2@x>", 0), TArticleFinish::Done);
        EXPECT_EQ(Count("queuedata"), round <= 3 ? 1 : 0);
        EXPECT_EQ(ctl.RunFailures - failuresBefore, round <= 3 ? 0 : 1);
    }

    AddMessage("<g@x>", {{"<g1@x>"}}, 1, 12, "the large one");
    Exec("delete from queuedata");
    ASSERT_TRUE(Store("<g@x>", "<g1@x>", "A: b\r\n\r\nx\r\n"));
    std::filesystem::resize_file(BodyFile("<g@x>", "<g1@x>"), kMaxBodyFileBytes + 1);  // sparse: nothing is read
    EXPECT_EQ(Finish("<g@x>", "<g1@x>", 0), TArticleFinish::Done);
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_EQ(One("select GotPart from wgparts01 where MessageRef='<g1@x>'"), "1");
    EXPECT_EQ(ctl.RunFailures - failuresBefore, 2);
    EXPECT_NE(Errors().back().find("article larger than 64 MiB"), std::string::npos) << Errors().back();
    EXPECT_EQ(Count("wgmessage"), 0);
}

TEST_P(ArticlePartsTest, AnUnavailablePartMarksTheMessageByWhatIsLeft) {
    // Others still to come: only the part and Complete.
    AddMessage("<u@x>", {{"<u1@x>"}, {"<u2@x>"}, {"<u3@x>"}});
    EXPECT_TRUE(MarkUnavailable(Mgr(), JobWorker(Job("<u@x>", "<u2@x>"))));
    EXPECT_EQ(Column("select GotPart from wgparts01 order by Part"), (std::vector<std::string>{"0", "2", "0"}));
    EXPECT_EQ(Cols("select Complete, IsAvailable from wgheaders"), "0,1");
    // One stored, none to come: still available.
    Exec("update wgparts01 set GotPart=1 where Part=1");
    EXPECT_TRUE(MarkUnavailable(Mgr(), JobWorker(Job("<u@x>", "<u3@x>"))));
    EXPECT_EQ(One("select IsAvailable from wgheaders"), "1");
    // Nothing stored and nothing to come: not available.
    Exec("update wgparts01 set GotPart=2");
    EXPECT_TRUE(MarkUnavailable(Mgr(), JobWorker(Job("<u@x>", "<u1@x>"))));
    EXPECT_EQ(Cols("select Complete, IsAvailable from wgheaders"), "0,0");
    // Every part unavailable: nothing to combine, the job goes.
    EXPECT_EQ(Finish("<u@x>", "<u1@x>", 0), TArticleFinish::Done);
    EXPECT_EQ(Count("wgmessage"), 0);
}

TEST_P(ArticlePartsTest, AnOutboxRowThatIsGoneFailsItsJob) {
    test::JobRow j;
    j.JobType = "SENDMESSAGE";
    j.ArticleIndex = "999";
    const int id = AddJob(j);
    TJobInfo job;
    job.QueueID = id;
    job.Kind = TJobKind::jkPost;
    job.ArticleIndex = 999;
    TWorkerThread& w = JobWorker(job);
    EXPECT_FALSE(PreparePost(Mgr(), w));
    EXPECT_EQ(Cols("select Error, ErrCondition from queue"), std::string("1,") + kPostNotFound);
    // Ended here: the scheduler neither reports the outbox nor pauses.
    EXPECT_EQ(w.Job.QueueID, 0);
}

TEST_P(ArticlePartsTest, AServerThatSendsAnotherArticleIsRetriedThenTheJobFails) {
    test::NntpTestServer srv;
    srv.AddGroup("alt.bin", 1, 10);
    test::NntpTestArticle a;
    a.Number = 5;
    a.MessageID = "<other@x>";
    srv.AddArticle("alt.bin", a);
    srv.SetArticleAlias("<want@x>", "<other@x>");
    test::ServerRow s;
    s.Port = srv.Port();
    AddServer(s);
    Exec("update servers set RetryLimit=1, RetryTimer=0");
    AddGroup(11, 1, "alt.bin");
    AddMessage("<want@x>", {{"<want@x>", 0}});
    const int id = AddPartJobs("<want@x>", {{"<want@x>", 0}}).front();
    Run();
    ASSERT_TRUE(Eventually([&] { return Col(id, "Error") == "1"; }, 30));
    Stop();
    EXPECT_EQ(Col(id, "ErrCondition"), "20-Server sent wrong article");
    EXPECT_EQ(Count("commlog", "EventText like '%GA-18 Corvane: Requested <want@x>, got <other@x>%'"), 2);
    EXPECT_EQ(One("select GotPart from wgparts01"), "0");
    EXPECT_FALSE(std::filesystem::exists(cfg->BodiesPath));
}

// The files under a folder, by path relative to it (folders left out).
std::vector<std::string> FilesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The workers write the body files: a part that cannot be written (a file
// size limit cuts the write half way, as a full disk would) is reported and
// stops every thread, leaving neither a half file under its name nor a
// staged file. Staged files of an earlier run go when the scheduler starts.
TEST_P(ArticlePartsTest, APartTheWorkerCannotWriteIsReportedAndLeavesNoFile) {
    test::NntpTestServer srv;
    srv.AddGroup("alt.bin", 1, 10);
    const auto small = test::ServerArticle(1, "<s@x>", "=ybegin line=128 size=3 name=s.bin\r\nabc\r\n=yend size=3\r\n");
    srv.AddArticle("alt.bin", small);
    srv.AddArticle("alt.bin", test::ServerArticle(2, "<b@x>", std::string(8 << 20, 'y') + "\r\n"));
    AddServerAndGroup(srv.Port(), "alt.bin", 1);
    const std::filesystem::path bodies = cfg->BodiesPath;
    std::filesystem::create_directories(bodies);
    test::WriteFile(bodies / ".cvb-staged-1-7.tmp", "left by a crash");
    test::WriteFile(bodies / "keep.tmp", "not ours");

    AddMessage("<s@x>", {{"<s@x>", 1}});
    AddPartJobs("<s@x>", {{"<s@x>", 1}});
    Run();
    ASSERT_TRUE(Eventually([&] { return Count("wgmessage") == 1; }, 30));
    Stop();
    const std::string stored = test::ReadFile(BodyFile("<s@x>", "<s@x>"));
    EXPECT_EQ(stored.substr(stored.size() - small.Body.size()), small.Body);
    EXPECT_NE(stored.find("Message-ID: <s@x>\r\n"), std::string::npos);
    const std::string storedName = std::filesystem::relative(BodyFile("<s@x>", "<s@x>"), bodies).string();
    EXPECT_EQ(FilesUnder(bodies), (std::vector<std::string>{storedName, "keep.tmp"}));

    // Files of the process may grow to 4 MiB: the 8 MiB article is cut off.
    AddMessage("<b@x>", {{"<b@x>", 2}});
    const int second = AddPartJobs("<b@x>", {{"<b@x>", 2, 9 << 20}}).front();
    ctl.TerminateThreads = false;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cut = old;
    cut.rlim_cur = 4 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    Run();
    const bool stopped = Eventually([&] { return ctl.TerminateThreads.load(); }, 30);
    Stop();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(stopped);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("Unable to write: " + BodyFile("<b@x>", "<b@x>") + "|File too large"),
              std::string::npos)
        << Errors()[0];
    EXPECT_EQ(Cols("select GotPart from wgparts01 where MessageRef='<b@x>'"), "0");
    EXPECT_EQ(Count("queue", "QueueID=" + std::to_string(second)), 1);
    EXPECT_EQ(FilesUnder(bodies), (std::vector<std::string>{storedName, "keep.tmp"}));
}

TEST(AttachmentNames, APartAndAMessageKeepABoundedListOfNames) {
    std::string part = "X: y\r\n\r\n";
    for (int i = 0; i < 5000; ++i)
        part += "begin 644 f" + std::to_string(i) + ".txt\r\n#86)C\r\n";
    std::vector<std::string> one = {"kept"};
    BlockNames(part, one);  // counted from what the part adds
    ASSERT_EQ(one.size(), kMaxNamesPerPart + 1);
    EXPECT_EQ(one.back(), "f" + std::to_string(kMaxNamesPerPart - 1) + ".txt");

    // The same file named in part after part is one name; the message's
    // list ends at its cap.
    AttachmentLister lister;
    for (int p = 0; p < 100; ++p)
        lister.Feed("X: y\r\n\r\n=ybegin name=film.mkv\r\n=ybegin name=film.mkv\r\n");
    EXPECT_EQ(lister.Names(), (std::vector<std::string>{"film.mkv"}));
    lister.Feed("X: y\r\n\r\n=ybegin name=a.nfo\r\n=ybegin name=film.mkv\r\n");
    EXPECT_EQ(lister.Names(), (std::vector<std::string>{"film.mkv", "a.nfo"}));
    for (int p = 0; p < 100; ++p) {
        std::string many = "X: y\r\n\r\n";
        for (int i = 0; i < 100; ++i)
            many += "=ybegin name=p" + std::to_string(p) + "-" + std::to_string(i) + ".rar\r\n";
        lister.Feed(many);
    }
    EXPECT_EQ(lister.Names().size(), kMaxNamesPerMessage);
}

TEST_P(ArticlePartsTest, ABodyNamingThousandsOfFilesGivesABoundedSetOfRows) {
    // Twenty parts of 5,000 uuencode lines each, every name new.
    std::vector<PartSpec> parts;
    for (int p = 1; p <= 20; ++p)
        parts.push_back({"<n" + std::to_string(p) + "@x>"});
    AddMessage("<n@x>", parts);
    for (int p = 1; p <= 20; ++p) {
        std::string text = "X: y\r\n\r\n";
        for (int i = 0; i < 5000; ++i)
            text += "begin 644 p" + std::to_string(p) + "-" + std::to_string(i) + ".txt\r\n#86)C\r\n";
        ASSERT_TRUE(Store("<n@x>", parts[static_cast<std::size_t>(p - 1)].MessageID, text));
    }
    EXPECT_EQ(Finish("<n@x>", "<n20@x>", 0), TArticleFinish::ToAttachments);
    EXPECT_EQ(Count("wgattach"), static_cast<std::int64_t>(kMaxNamesPerMessage));
    EXPECT_EQ(Count("wgattach", "Filename like 'p1-%'"), static_cast<std::int64_t>(kMaxNamesPerPart));
    EXPECT_TRUE(Errors().empty());
}

TEST_P(ArticlePartsTest, AFirstPartOfMillionsOfEmptyLinesIsCombinedWithoutAListOfItsLines) {
    // 4 Mi empty lines: a list of them (and of the text they give) would take
    // hundreds of MiB; read as they come, the part costs about its text.
    constexpr std::size_t kLines = std::size_t(4) << 20;
    AddMessage("<e@x>", {{"<e@x>"}}, 1, 11, "empty lines", 45000, 0);
    ASSERT_TRUE(Store("<e@x>", "<e@x>", "From: a@x\r\n\r\n" + std::string(kLines, '\n')));
    const int id = AddPartJobs("<e@x>", {{"<e@x>"}}).front();
    const std::size_t base = test::ResetHeapPeak();
    EXPECT_EQ(Finish("<e@x>", "<e@x>", id), TArticleFinish::Done);
    EXPECT_LT(test::HeapPeakAbove(base), std::size_t(96) << 20);
    EXPECT_EQ(One("select HeaderText from wgmessage"), "From: a@x\r\n");
    EXPECT_EQ(One("select length(MessageTxt) from wgmessage"), std::to_string(2 * kLines));
    EXPECT_TRUE(Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, ArticlePartsTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
