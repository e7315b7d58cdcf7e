// Header words, charset tables and mbox helpers; RFC 2047 and mbox output
// are checked against Python's email.header and mailbox modules.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "core/base/DateTime.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "support/HeaderWords.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::Hex;
using cvp::test::ReadFile;
using cvp::test::RunCommand;
using cvp::test::SystemPython;
using cvp::test::TempDir;
using cvp::test::Unhex;
using cvp::test::WriteFile;

namespace {

// Python's email.header.decode_header of each text, the parts' bytes joined.
std::vector<std::string> PythonDecodeHeaders(const std::vector<std::string>& texts) {
    TempDir dir("cvp-hdr");
    std::string input;
    for (const auto& t : texts)
        input += Hex(t) + "\n";
    WriteFile(dir / "in.txt", input);
    WriteFile(dir / "dec.py", R"PY(
import sys
from email.header import decode_header
for line in open(sys.argv[1]):
    text = bytes.fromhex(line.strip()).decode('latin-1')
    out = b''
    for part, charset in decode_header(text):
        out += part if isinstance(part, bytes) else part.encode('latin-1')
    print(out.hex())
)PY");
    int status = -1;
    std::string out = RunCommand(std::string(SystemPython()) + " " + (dir / "dec.py").string() + " " +
                                     (dir / "in.txt").string(), &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> result;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        result.push_back(Unhex(line));
    return result;
}

}  // namespace

TEST(HeaderWords, DecodeAgreesWithPythonOnStandardWords) {
    const std::vector<std::string> texts = {
        "=?UTF-8?Q?caf=C3=A9?= ok",
        "=?UTF-8?B?Y2Fmw6k=?=",
        "Re: =?iso-8859-1?Q?Gr=FC=DFe?=",
        "[1/2] =?utf-8?B?w6TDtsO8?= - file.rar",
        "plain subject",
        "=?big5?B?pKSk5Q==?= (01/10)",
        "a =?ISO-8859-15?Q?=A4uro?= b",
    };
    auto expected = PythonDecodeHeaders(texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(Hex(DecodeHeaderWords(texts[i])), Hex(expected[i])) << texts[i];
}

TEST(HeaderWords, DecodeUsesOneModePerText) {
    // "_" stays, blanks between words are kept, a Q word and a B word are
    // both read as quoted-printable, a lone lower-case q means Base64.
    EXPECT_EQ(DecodeHeaderWords("=?x?Q?a_b?="), "a_b");
    EXPECT_EQ(DecodeHeaderWords("=?x?Q?a?= =?x?Q?b?="), "a b");
    EXPECT_EQ(DecodeHeaderWords("=?x?Q?a=41?= =?x?B?QUI=?="), "aA QUI");
    EXPECT_EQ(DecodeHeaderWords("=?x?q?QUI=?="), "AB");
    EXPECT_EQ(DecodeHeaderWords("=?broken"), "=?broken");
    EXPECT_EQ(DecodeHeaderWords("x =?utf-8?Q?abc"), "x abc");
    EXPECT_EQ(DecodeHeaderWords("=?x?Q?" "?= y"), "?= y");
}

TEST(HeaderWords, EncodedWordsReadBackByPython) {
    const std::vector<std::string> texts = {
        "Hello w\xF6rld foo bar",
        "plain ascii subject",
        "\xE4\xF6\xFC \xC4\xD6\xDC sp\xE4ter ok",
        std::string(40, '\xE9') + " long " + std::string(40, '\xE8') + " tail",
        "a=b? c_d \xFF\t\"x\xFE\"",
    };
    std::vector<std::string> encoded;
    for (const auto& t : texts)
        encoded.push_back(EncodeHeaderWords(t, "iso-8859-1"));
    auto decoded = PythonDecodeHeaders(encoded);
    ASSERT_EQ(decoded.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Hex(decoded[i]), Hex(texts[i])) << encoded[i];
        // No encoded word is longer than 75 characters.
        std::size_t pos = 0;
        while ((pos = encoded[i].find("=?", pos)) != std::string::npos) {
            std::size_t end = encoded[i].find("?=", encoded[i].find("?Q?", pos) + 3);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end + 2 - pos, 75u) << encoded[i];
            pos = end + 2;
        }
    }
    EXPECT_EQ(EncodeHeaderWords("plain ascii", "utf-8"), "plain ascii");
    EXPECT_EQ(EncodeHeaderWords("Hello w\xF6rld foo bar", "iso-8859-1"),
              "Hello =?iso-8859-1?Q?w=F6rld_foo_bar?=");
    // A tab closes the run; the next run opens again.
    EXPECT_EQ(EncodeHeaderWords("\xE9 a\tb \xE9", "x"), "=?x?Q?=E9_a?=\tb =?x?Q?=E9?=");
    std::string folded = EncodeHeaderWords(std::string(40, '\xE9'), "iso-8859-1");
    EXPECT_NE(folded.find("?=\r\n\t=?iso-8859-1?Q?"), std::string::npos);
}

TEST(HeaderWords, EncodeFromHeader) {
    EXPECT_THROW(EncodeFromHeader("Name <a@b>", 28591, true), std::runtime_error);
    try {
        EncodeFromHeader("x", 28591, true);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid from");
    }
    EXPECT_EQ(EncodeFromHeader("\"Plain Name\" <a@b.c>", 28591, true), "\"Plain Name\" <a@b.c>");
    EXPECT_EQ(EncodeFromHeader("\"J\xFCrgen M\" <j@x.de>", 28591, true), "=?iso-8859-1?Q?J=FCrgen_M?= <j@x.de>");
    EXPECT_EQ(EncodeFromHeader("\"a=b.\tc \r\" <x@y>", 28591, true), "\"a=b.\tc \r\" <x@y>");
    // The subject path; a code page without a MIME name still yields a
    // valid encoded word.
    EXPECT_EQ(EncodeFromHeader("Gr\xFC\xDF" "e", 28591, false), "=?iso-8859-1?Q?Gr=FC=DFe?=");
    EXPECT_EQ(EncodeFromHeader("\xC3\xA9t\xC3\xA9", DefaultAsciiCodePage, false), "=?utf-8?Q?=C3=A9t=C3=A9?=");
    EXPECT_EQ(EncodeFromHeader("no change", 65001, false), "no change");

    TIdEncoderQuotedPrintable enc;
    enc.HeaderMode = true;
    enc.Prefix = "=?cs?Q?";
    enc.Suffix = "?=";
    enc.LineLength = 1 << 30;
    EXPECT_EQ(enc.Encode("a b \r\t=.\xFC"), "=?cs?Q?a_b=20\r=09=3D=2E=FC?=");
}

TEST(HeaderWords, CharsetTables) {
    struct {
        const char* name;
        int font;
    } fonts[] = {{"ISO-8859-11", 222}, {"iso-8859-15", 0}, {"koi8-u", 204}, {"windows-1254", 7},
                 {"", 0},             {"iso-8859-13", 0}, {"Big5", 136},   {"iso-8859-3", 162},
                 {"x-euc-kr", 129},   {"UTF-8", 0},       {"iso-8859-8-i", 177}};
    for (const auto& f : fonts)
        EXPECT_EQ(CharsetToFontCharset(f.name, 7), f.font) << f.name;
    EXPECT_EQ(CharsetToFontCharset("windows-1254"), 1);
    EXPECT_EQ(MimeCharsetCodePage("ISO-8859-2"), 28592);
    EXPECT_EQ(MimeCharsetCodePage("iso-2022-jp"), 932);
    EXPECT_EQ(MimeCharsetCodePage("utf-8"), 65001);
    EXPECT_EQ(MimeCharsetCodePage("us-ascii"), 0);
    EXPECT_EQ(CharsetNameToCode("Symbols"), 2);
    EXPECT_EQ(CharsetNameToCode("symbols"), 1);
    EXPECT_EQ(CharsetNameToCode("<Default>"), 1);
    EXPECT_EQ(CharsetCodeToName(1), "<Default>");
    EXPECT_EQ(CharsetCodeToName(238), "Eastern European");
    for (int code : {0, 2, 77, 128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238, 255})
        EXPECT_EQ(CharsetNameToCode(CharsetCodeToName(code)), code);
}

TEST(HeaderWords, SmallTextHelpers) {
    EXPECT_EQ(MboxDateText(EncodeDateTime({2010, 3, 5, 9, 7, 3, 0})), "Fri Mar 5 09:07:03 2010");
    EXPECT_EQ(MboxDateText(EncodeDateTime({2026, 12, 13, 23, 59, 59, 0})), "Sun Dec 13 23:59:59 2026");
    EXPECT_EQ(MboxDateText(EncodeDateTime({1899, 12, 30, 0, 0, 0, 0})), "Sat Dec 30 00:00:00 1899");

    std::u16string text = u"Hello, World! 123 \u00E9z";
    EXPECT_EQ(Rot13Text(text), u"Uryyb, Jbeyq! 123 \u00E9m");
    EXPECT_EQ(Rot13Text(Rot13Text(text)), text);

    EXPECT_EQ(RTFEscapeChar('\xE9'), "\\'e9");
    EXPECT_EQ(RTFEscapeChar('{'), "\\{");
    EXPECT_EQ(RTFEscapeChar('\\'), "\\\\");
    EXPECT_EQ(RTFEscapeChar('a'), "a");
    EXPECT_EQ(RTFColorEntry(0x00FF8001), "\\red1\\green128\\blue255;");

    EXPECT_EQ(LeadingRunLength(">", ">>> quote"), 3);
    EXPECT_EQ(LeadingRunLength(">", "> > x"), 1);
    EXPECT_EQ(LeadingRunLength(">>", ">>>"), 1);
    EXPECT_EQ(LeadingRunLength(">", ""), 1);
}

TEST(HeaderWords, CheckMessageIDLooksAtTheHeaderOnly) {
    const std::vector<std::string> article = {"Path: x", "Message-ID: <part1.x>", "Subject: s", "", "body"};
    EXPECT_EQ(CheckMessageID("<part1.x>", article), "OK");
    EXPECT_EQ(CheckMessageID("<other>", article), "<part1.x>");
    EXPECT_EQ(CheckMessageID("<x>", {"Subject: s", "", "Message-ID: <x>"}), "NO MESSAGE_ID FOUND");
    // A body quoting the wanted ID does not make the wrong article right.
    EXPECT_EQ(CheckMessageID("<wanted>", {"message-id:   <got>  ", "", "> Message-ID: <wanted>", "Message-ID: <wanted>"}),
              "<got>");
    EXPECT_EQ(CheckMessageID("<a>", {"MESSAGE-ID: <b>", "Message-Id: <a>"}), "OK");
    EXPECT_EQ(CheckMessageID("<a>", {"Message-ID:"}), "");
}

TEST(Mbox, FromLinesEscapedAndReadBackByPython) {
    const std::vector<std::string> body = {"From me",  ">From me", ">>From x", "from x",  "1From x", "Fromage",
                                           "From",     " From x",  "ok line",  ">>>From", ">From"};
    const std::vector<std::string> escaped = {">From me", ">>From me", ">>>From x", "from x",  "1From x", "Fromage",
                                              "From",     " From x",   "ok line",   ">>>From", ">From"};
    for (std::size_t i = 0; i < body.size(); ++i)
        EXPECT_EQ(EscapeMboxFromLine(body[i]), escaped[i]) << body[i];

    TempDir dir("cvp-mbox");
    std::string file;
    for (int m = 0; m < 2; ++m) {
        file += "From sender@example.com " + MboxDateText(EncodeDateTime({2010, 3, 5 + m, 9, 7, 3, 0})) + "\n";
        file += "Subject: message " + std::to_string(m) + "\n\n";
        for (const auto& line : body)
            file += EscapeMboxFromLine(line) + "\n";
        file += "\n";
    }
    WriteFile(dir / "out.mbox", file);
    WriteFile(dir / "read.py", R"PY(
import mailbox, re, sys
box = mailbox.mbox(sys.argv[1])
msgs = list(box)
print(len(msgs))
for m in msgs:
    print(m.get_from())
    body = m.get_payload().rstrip('\n').split('\n')
    # mboxrd readers take one ">" off every ^>+From line.
    print('|'.join(re.sub(r'^>(>*From )', r'\1', l) for l in body))
)PY");
    int status = -1;
    std::string out = RunCommand(std::string(SystemPython()) + " " + (dir / "read.py").string() + " " +
                                     (dir / "out.mbox").string(), &status);
    ASSERT_EQ(status, 0);
    std::string joined;
    for (const auto& line : body)
        joined += (joined.empty() ? "" : "|") + line;
    EXPECT_EQ(out, "2\nsender@example.com Fri Mar 5 09:07:03 2010\n" + joined +
                       "\nsender@example.com Sat Mar 6 09:07:03 2010\n" + joined + "\n");
}

namespace {

std::string ToCharset(const std::string& utf8, const std::string& charset) {
    std::string out;
    EXPECT_TRUE(ConvertCharset(utf8, "utf-8", charset, out)) << charset;
    return out;
}

// The encoded words of a header value are at most 75 characters long.
void ExpectShortWords(const std::string& encoded) {
    std::size_t pos = 0;
    while ((pos = encoded.find("=?", pos)) != std::string::npos) {
        const std::size_t end = encoded.find("?=", encoded.find("?Q?", pos) + 3);
        ASSERT_NE(end, std::string::npos) << encoded;
        EXPECT_LE(end + 2 - pos, 75u) << encoded;
        pos = end + 2;
    }
}

}  // namespace

// Long Cyrillic, CJK and Latin-1 subjects and senders in the charsets of
// the posting code pages: every encoded word holds whole characters (each
// reads on its own in Python), and the whole reads back as typed, in Python
// and in the program's own decoder.
TEST(HeaderWords, EncodedWordsEndAtCharacterBoundaries) {
    const std::string cyrillic = "Re: Проблема с подключением к серверу новостей через прокси";
    const std::string japanese = "日本語のテスト件名はとても長くなることがありますので注意してください";
    const std::string chinese = "中文測試主題，這是一個很長的主題用來測試編碼字的分割方法";
    const std::string simplified = "中文测试主题这是一个很长的主题用来测试编码字的分割方法";
    const std::string korean = "한국어 제목 테스트 입니다 아주 긴 제목을 만들어 봅니다 정말 길게";
    const std::string latin = "Grüße aus Köln, München und Düsseldorf: schöne Größen für Übergrößen ÄÖÜ äöü ßß";
    const struct {
        std::string text;
        int codePage;
    } cases[] = {
        {cyrillic, 65001}, {cyrillic, 20878}, {cyrillic, 1251}, {japanese, 65001}, {japanese, 932}, {japanese, 51932},
        {chinese, 950},    {simplified, 936}, {korean, 51949},  {korean, 65001},   {latin, 28591},  {latin, 65001},
    };
    std::vector<std::string> encoded, expected;
    for (const auto& c : cases) {
        const std::string charset = CodePageToCharset(c.codePage);
        const std::string bytes = c.codePage == 65001 ? c.text : ToCharset(c.text, charset);
        encoded.push_back(EncodeFromHeader(bytes, c.codePage, false));
        expected.push_back(c.text);
        // A sender's name the same way, with a quote and a backslash in it.
        const std::string sender = "\"\\\"" + c.text + "\\\\\" <a@example.invalid>";
        const std::string senderBytes = c.codePage == 65001 ? sender : ToCharset(sender, charset);
        encoded.push_back(EncodeFromHeader(senderBytes, c.codePage, true));
        expected.push_back("\"" + c.text + "\\ <a@example.invalid>");
    }
    const auto python = test::PythonReadHeaderWords(encoded);
    ASSERT_EQ(python.size(), encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        SCOPED_TRACE(encoded[i]);
        ExpectShortWords(encoded[i]);
        EXPECT_TRUE(python[i].WholeWords);
        EXPECT_EQ(python[i].Text, expected[i]);
        EXPECT_EQ(DecodeHeaderWordsToUtf8(encoded[i]), expected[i]);
    }
}

// Words of other clients: a character cut between two words of one charset
// (Q or B, the charset's name in any case) is read whole, as Python reads it;
// words of different charsets stay apart, and blanks between words go.
TEST(HeaderWords, AdjacentWordsOfOneCharsetAreDecodedTogether) {
    const std::vector<std::string> texts = {
        "Re: =?utf-8?Q?=D0=9F=D1=80=D0=BE=D0?= =?utf-8?Q?=B1=D0=BB=D0=B5=D0=BC=D0=B0?= ok",
        "=?UTF-8?B?5pel5pys6Kqe?= =?utf-8?b?44Gu44OG44K5?=\r\n\t=?Utf-8?B?44OI?=",
        "=?UTF-8?B?5pel5g==?= =?UTF-8?B?nKzoqp4=?=",
        "=?utf-8?Q?Gr=C3?==?utf-8?B?vMOfZQ==?=",
        "=?iso-8859-1?Q?caf=E9?= =?utf-8?Q?_=E2=82=AC?=",
        "plain subject",
        "[1/2] =?koi8-r?B?8NLJ18XU?= - file.rar",
    };
    const auto python = test::PythonReadHeaderWords(texts);
    ASSERT_EQ(python.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(DecodeHeaderWordsToUtf8(texts[i]), python[i].Text) << texts[i];
        EXPECT_EQ(HeaderTextToUtf8(texts[i]), python[i].Text) << texts[i];
    }
    // What cannot be converted stays as it came for the store, and is shown
    // by its bytes in a window.
    EXPECT_EQ(DecodeHeaderWordsToUtf8("=?x-none?Q?caf=E9?= =?utf-8?Q?=C3=A9?="), "=?x-none?Q?caf=E9?= é");
    EXPECT_EQ(HeaderTextToUtf8("=?x-none?Q?caf=E9?= =?utf-8?Q?=C3=A9?="), "caféé");
    EXPECT_EQ(DecodeHeaderWordsToUtf8("=?utf-8?Q?=C3?= =?utf-8?Q?=28?="), "=?utf-8?Q?=C3?= (");
    // Only blanks join words: text between them keeps them apart.
    EXPECT_EQ(DecodeHeaderWordsToUtf8("=?utf-8?Q?=C3?= and =?utf-8?Q?=A9?="), "=?utf-8?Q?=C3?= and =?utf-8?Q?=A9?=");
    // A language after the charset (RFC 2231) does not part the words.
    EXPECT_EQ(DecodeHeaderWordsToUtf8("=?utf-8*en?Q?x=C3?=   =?UTF-8?Q?=A9?= tail"), "x\xC3\xA9 tail");
    // Text outside the words is read by the article's charset in a window.
    EXPECT_EQ(HeaderTextToUtf8("K\xF6ln =?utf-8?Q?=C3=A9?=", "iso-8859-1"), "Köln é");
}

namespace {

std::string Repeat(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        s.append(piece);
    return s;
}

}  // namespace

// Header texts of many "=?" whose words never close (or close only at the
// very end): the ends of the words are looked for in one pass, so decoding
// costs the length of the text, not its square. A header of a few hundred
// KiB in an mbox file took minutes before.
TEST(HeaderWords, EndsOfWordsAreSearchedInOnePass) {
    constexpr std::size_t kSize = 64 << 10;
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"openers that never close", Repeat("=?a", kSize / 3)},
        {"words that never close", Repeat("=?x?Q?a ", kSize / 8)},
        {"words of no encoding before one end", Repeat("=?x?Z?a", kSize / 7) + "?="},
        {"blanks between openers", Repeat("=? ", kSize / 3)},
        {"one end at the close", Repeat("=?x?Q?a ", kSize / 8) + "?="},
    };
    for (const auto& [name, text] : texts) {
        HeaderScanCount raw, utf8;
        (void)DecodeHeaderWords(text, &raw);
        (void)DecodeHeaderWordsToUtf8(text, &utf8);
        EXPECT_LE(raw.BytesSearched, text.size()) << name;
        EXPECT_LE(utf8.BytesSearched, text.size()) << name;
    }
}

TEST(HeaderWords, OpenersThatNeverCloseLeaveTheWordsAfterThem) {
    const std::string hostile = Repeat("=?", 5000) + Repeat("=?a?", 500);
    EXPECT_EQ(DecodeHeaderWordsToUtf8(hostile + " =?utf-8?Q?caf=C3=A9?= (1/2)"), hostile + " caf\xC3\xA9 (1/2)");
    EXPECT_EQ(DecodeHeaderWordsToUtf8(hostile), hostile);
    // A word longer than the 75 characters RFC 2047 allows, as some posting
    // programs write them, is still read.
    const std::string longWord = "=?utf-8?B?" + Repeat("QUJD", 40) + "?=";
    EXPECT_EQ(DecodeHeaderWordsToUtf8("[01/10] " + longWord), "[01/10] " + Repeat("ABC", 40));
    EXPECT_EQ(DecodeHeaderWords("[01/10] " + longWord), "[01/10] " + Repeat("ABC", 40));
}
