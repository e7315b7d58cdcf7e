// The X-Face and Face header values and the X-Face decoder, checked against
// Debian's uncompface.
#include "messages/XFace.h"

#include <gtest/gtest.h>

#include "messages/ArticleRender.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

std::string Fixture(const std::string& name) { return std::string(CVP_TEST_SOURCE_DIR) + "/fixtures/" + name; }

// What uncompface makes of a value.
std::string Uncompface(const std::string& value, int* status) {
    TempDir dir("xface");
    WriteFile(dir / "v.xf", value);
    return RunCommand("uncompface " + (dir / "v.xf").string() + " 2>/dev/null", status);
}

TEST(XFace, DecodedBitmapEqualsUncompface) {
    const std::string folded = ReadFile(Fixture("face.xf"));
    // The fixture as a header: "X-Face:" with its folded line.
    std::vector<std::string> lines = {"From: a@b", "X-Face:" + ArticleLinesOf(folded)[0],
                                      ArticleLinesOf(folded)[1], "Subject: s"};
    const FaceValues v = FaceValuesOf(lines);
    ASSERT_FALSE(v.XFace.empty());
    XFaceBits bits{};
    ASSERT_EQ(DecodeXFace(v.XFace, bits), 0);
    int status = -1;
    const std::string expected = Uncompface(v.XFace, &status);
    ASSERT_EQ(status, 0) << "uncompface must be installed (scripts/deps.sh)";
    EXPECT_EQ(XFaceBitsToHex(bits), expected);
    // Row 0 of the fixture is all black, column 47 too.
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[6 + 5] & 1, 1);
}

TEST(XFace, ValuesComeOnlyFromTheirOwnHeaderLines) {
    const FaceValues v = FaceValuesOf({"Subject: my x-face: is here", " folded subject", "X-FACE: abc",
                                       "\tdef", " ghi", "Face: iVBOR", " w0KGgo=", "Other: x", " not face",
                                       "X-Face-Extra: no"});
    EXPECT_EQ(v.XFace, "abcdefghi");
    EXPECT_EQ(v.Face, "iVBORw0KGgo=");
    EXPECT_EQ(FaceValuesOf({"Subject: face: none", "X-Something: x-face: no"}).XFace, "");
}

TEST(XFace, LongValuesAreCutAndUnprintableOnesRefused) {
    XFaceBits bits{};
    // Bytes outside printable ASCII never reach the decoder.
    EXPECT_EQ(DecodeXFace(std::string("abc\x01") + "def", bits), kXFaceRefused);
    EXPECT_EQ(DecodeXFace(std::string("abc\xe9"), bits), kXFaceRefused);
    // A value far longer than 2047 characters is cut and decoded like its
    // first 2047 characters.
    const std::string face = ReadFile(Fixture("face.xf"));
    std::string value;
    for (const std::string& l : ArticleLinesOf(face))
        value += l;
    std::string longValue = value + std::string(5000, '~');
    XFaceBits a{}, b{};
    const int ra = DecodeXFace(longValue, a);
    const int rb = DecodeXFace(longValue.substr(0, kXFaceMaxChars), b);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace cvp
