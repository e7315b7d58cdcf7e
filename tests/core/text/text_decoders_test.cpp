// Line decoders, checked against fixed cases and against Python's binascii,
// base64, quopri and sabyenc3 on generated data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/LineDecoders.h"
#include "support/HeaderWords.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::ReadFile;
using cvp::test::RunCommand;
using cvp::test::SystemPython;
using cvp::test::TempDir;
using cvp::test::WriteFile;

namespace {

// Cuts at LF and drops one CR before it, as the decoders are given single lines. Empty lines
// inside the text are kept, but a final LF adds none: "a\r\n\nb\n" gives "a", "" and "b". A last
// line without LF counts too.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

// Python writes random binary data, a text with 8-bit characters and their
// encodings into `dir`.
void MakeFixtures(const TempDir& dir) {
    const char* script = R"PY(
import base64, binascii, quopri, random, sys, sabyenc3
out = sys.argv[1]
rnd = random.Random(20261213)
raw = bytes(rnd.getrandbits(8) for _ in range(200003))
open(out + '/raw.bin', 'wb').write(raw)
with open(out + '/uu.txt', 'wb') as f:
    for i in range(0, len(raw), 45):
        f.write(binascii.b2a_uu(raw[i:i+45], backtick=(i % 90 == 0)))
with open(out + '/b64.txt', 'wb') as f:
    for i in range(0, len(raw), 57):
        f.write(base64.b64encode(raw[i:i+57]) + b'\n')
open(out + '/yenc.txt', 'wb').write(sabyenc3.encode(raw)[0])
words = ['alpha', 'caf\xe9', 'x=y', 'na\xefve', '\xa0nbsp', 'a_b', '?q?', '100%', 'tab\there', '\xff\xfe',
         'http://example.com/search?q=mime&lang=en', 'HTTPS://x.org/a=b=c/caf\xe9']
lines = []
for _ in range(600):
    n = rnd.randint(0, 30)
    line = ' '.join(rnd.choice(words) for _ in range(n))
    if line.strip() == '':
        line = ''
    elif rnd.random() < 0.2:
        line += ' ' * rnd.randint(1, 3)
    lines.append(line)
text = '\n'.join(lines).encode('latin-1') + b'\n'
open(out + '/text.bin', 'wb').write(text)
open(out + '/qp.txt', 'wb').write(quopri.encodestring(text))
)PY";
    WriteFile(dir / "gen.py", script);
    int status = -1;
    RunCommand(std::string(SystemPython()) + " " + (dir / "gen.py").string() + " " + dir.Path().string(), &status);
    // ASSERT_EQ leaves only this function, which must return void for it; the caller goes on and
    // checks the size of raw.bin itself.
    ASSERT_EQ(status, 0);
}

}  // namespace

TEST(LineDecoders, AgreeWithPythonOnGeneratedData) {
    TempDir dir("cvp-decoders");
    MakeFixtures(dir);
    const std::string raw = ReadFile(dir / "raw.bin");
    ASSERT_EQ(raw.size(), 200003u);

    std::string uu, b64, yenc, b64Whole;
    for (const auto& line : SplitLines(ReadFile(dir / "uu.txt")))
        uu += DecodeEncodedLine(line, "UUE");
    for (const auto& line : SplitLines(ReadFile(dir / "b64.txt"))) {
        b64 += DecodeEncodedLine(line, "B64");
        // The line breaks go back in, so that the decoder of whole texts has to skip them.
        b64Whole += line + "\r\n";
    }
    // yEnc escapes CR and LF in the data, so the breaks that SplitLines removes belong to the
    // encoding alone.
    for (const auto& line : SplitLines(ReadFile(dir / "yenc.txt")))
        yenc += DecodeYEncLine(line);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 200003 bytes on a
    // failure.
    EXPECT_TRUE(uu == raw) << "uuencode";
    EXPECT_TRUE(b64 == raw) << "base64 lines";
    EXPECT_TRUE(DecodeBase64Text(b64Whole) == raw) << "base64 text";
    EXPECT_TRUE(yenc == raw) << "yEnc";

    // Quoted-printable: a line ending in "=" continues on the next one.
    const std::string text = ReadFile(dir / "text.bin");
    std::string qp;
    for (const auto& line : SplitLines(ReadFile(dir / "qp.txt"))) {
        qp += DecodeQPLine(line);
        // The decoder returns no line break, so the test adds it unless the line goes on. An "="
        // of the text itself is written "=3D", so one at the end is a soft break.
        if (line.empty() || line.back() != '=')
            qp += '\n';
    }
    EXPECT_TRUE(qp == text) << "quoted-printable";
}

TEST(LineDecoders, QuotedPrintableCases) {
    // Blanks at the end of a line are dropped, but one written as "=20" stays. A line break after
    // a soft "=" goes with it, while the one after "=20" is kept. A line of a single "=" stays as
    // it is.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"caf=E9", "caf\xE9"},
        {"caf=e9", "caf\xE9"},
        {"a=3D=3Db", "a==b"},
        {"=", "="},
        {"Hello=", "Hello"},
        {"trailing \t ", "trailing"},
        {"soft=\r\n", "soft"},
        // Links are text like any other: their "=" come as "=3D".
        {"see http://x.org/?a=3D1&b=3D2 then=3D", "see http://x.org/?a=1&b=2 then="},
        {"HTTP:x=41 y=41", "HTTP:xA yA"},
        {"see http://x.org", "see http://x.org"},
        {"http://x.org/some=", "http://x.org/some"},
        {"http://x.org/?q=3Dcaf=C3=A9 caf=C3=A9", "http://x.org/?q=caf\xC3\xA9 caf\xC3\xA9"},
        {"=20\r\n", " \r\n"},
        {"", ""},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeQPLine(c.in), c.out) << c.in;
}

// Lines as a quoted-printable encoder writes them, links among them, and
// lines no encoder writes (an "=" that two hexadecimal digits do not follow
// stays text, as RFC 2045 recommends), decoded as Python's quopri decodes
// them (a line ending in "=" is a soft line break: the "=" gives nothing).
TEST(LineDecoders, QuotedPrintableLinesAgreeWithQuopri) {
    const std::vector<std::string> lines = {
        "Search: http://example.com/search?q=3Dmime&lang=3Den then caf=C3=A9",
        "A long one: http://example.com/a/very/long/path/that/the/encoder/broke/somew=",
        "here/index.html?x=3D1&y=3D2 and t=",
        "HTTPS://example.org/?a=3Db=3Dc done=20",
        "https://x.org/=E2=82=AC?k=3Dv",
        "mailto:me@example.org?subject=3Dhi&body=3Dcaf=E9",
        "see <http://x.org/?a=3D1>, then na=EFve=",
        "ftp://host/=3D=3D and =3d lower-case hex",
        "tab\t=09 and blank=20",
        "=3D at the start, =3D=3D twice, 100=25",
        "plain words only",
        "",
        // Not written by an encoder.
        "key=value",
        "a==b",
        "?a=1&b=2",
        "abc=4",
        "x=G1",
        "=4",
        "x=3g and =g3",
        "==41 and =3D=",
        "a=\tb",
        "price: 5=, or =0 x",
        "caf=E9 =e9 = 100% =20=",
        "http://x.org/?q=mime&lang=en",
        "=?utf-8?q?not_a_word?=",
    };
    TempDir dir("cvp-qp");
    std::string input;
    // Hexadecimal digits carry tabs, end blanks and 8-bit bytes past the script's strip()
    // unchanged. "-" stands for an empty line in both directions and cannot be mistaken for
    // digits.
    for (const std::string& l : lines)
        input += (l.empty() ? "-" : test::Hex(l)) + "\n";
    WriteFile(dir / "in.txt", input);
    WriteFile(dir / "qp.py", "import quopri, sys\n"
                             "for l in open(sys.argv[1]):\n"
                             "    l = l.strip()\n"
                             "    print(quopri.decodestring(b'' if l == '-' else bytes.fromhex(l)).hex() or '-')\n");
    int status = -1;
    const std::string out =
        RunCommand(std::string(SystemPython()) + " " + (dir / "qp.py").string() + " " + (dir / "in.txt").string(),
                   &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<std::string> python = SplitLines(out);
    // The results are paired by position, so the loop below needs as many answers as lines.
    ASSERT_EQ(python.size(), lines.size()) << out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(DecodeQPLine(lines[i]), python[i] == "-" ? std::string() : test::Unhex(python[i])) << lines[i];
}

TEST(LineDecoders, EncodedLineCases) {
    // Each byte is lowered by 42; after "=" it is lowered by 64 more, so 106 gives 0. The expected
    // string needs its length because it holds NULs.
    EXPECT_EQ(DecodeYEncLine(std::string{char(42), char(43), '=', char(106)}), std::string("\x00\x01\x00", 3));
    EXPECT_EQ(DecodeYEncLine("\r\n+"), std::string("\x01"));
    // "#" counts three bytes; whatever follows the first group is ignored.
    EXPECT_EQ(DecodeEncodedLine("#86)CGARBAGE", "UUE"), "abc");
    // Each character less 32 is a six-bit value: "#" is the count 3, and "86)C" gives 24, 22, 9,
    // 35. The first byte is 24 * 4 + 22 / 16 = 97, which is "a".
    EXPECT_EQ(DecodeEncodedLine("#86)C", "UUE"), "abc");
    // A blank stands for 0 like a backquote.
    EXPECT_EQ(DecodeEncodedLine("!   ", "UUE"), std::string("\0", 1));
    // A backquote as the count means zero bytes, so the line gives nothing, like an empty one.
    EXPECT_EQ(DecodeEncodedLine("`", "UUE"), "");
    EXPECT_EQ(DecodeEncodedLine("", "UUE"), "");
    EXPECT_EQ(DecodeEncodedLine("TWFu", "B64"), "Man");
    EXPECT_EQ(DecodeEncodedLine("TWE=", "B64"), "Ma");
    EXPECT_EQ(DecodeEncodedLine("TQ==", "B64"), "M");
    EXPECT_EQ(DecodeEncodedLine("TWFuTWFu\r", "B64"), "ManMan");
    // An unknown encoding name gives an empty string, not the line as it came.
    EXPECT_EQ(DecodeEncodedLine("TWFu", "XXX"), "");
    EXPECT_EQ(DecodeBase64Text("TWFu\r\nTWE="), "ManMa");
    // Padding may be missing: two characters hold 12 bits, enough for one byte, but a single one
    // holds only 6 and gives nothing.
    EXPECT_EQ(DecodeBase64Text("TQ"), "M");
    EXPECT_EQ(DecodeBase64Text("T"), "");
    EXPECT_EQ(DecodeBase64Text("T W\tF u!"), "Man");
}

TEST(LineDecoders, AppendFormsAccumulate) {
    // Starts with "x" to show that each call adds to the string and does not clear it.
    std::string out = "x";
    AppendBase64Line("TWFu", out);
    AppendUULine("#86)C", out);
    AppendYEncLine("+", out);
    EXPECT_EQ(out, std::string("xManabc\x01"));
}
