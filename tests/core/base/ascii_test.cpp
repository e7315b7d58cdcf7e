// Hexadecimal digits of either case against Python's int(c, 16) for every
// byte value: the digits give their value, everything else -1.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/base/Ascii.h"

namespace cvp {
namespace {

TEST(HexDigitValue, EveryByteAsPythonReadsIt) {
    // The reference: one line a byte, its value or -1.
    std::unique_ptr<FILE, int (*)(FILE*)> py(
        popen("python3 -c \"import string\nfor b in range(256):\n"
              " c = chr(b)\n print(int(c, 16) if c in string.hexdigits else -1)\"",
              "r"),
        pclose);
    ASSERT_TRUE(py);
    char line[16];
    for (int b = 0; b < 256; ++b) {
        ASSERT_TRUE(std::fgets(line, sizeof line, py.get())) << b;
        EXPECT_EQ(HexDigitValue(static_cast<char>(b)), std::stoi(line)) << b;
    }
}

}  // namespace
}  // namespace cvp
