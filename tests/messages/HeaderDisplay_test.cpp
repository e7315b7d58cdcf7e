// Subjects and senders for the window, checked against Python's email.header
// (decode_header / make_header) on the same inputs.
#include "messages/HeaderDisplay.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

TEST(HeaderDisplay, EncodedWordsPlainUtf8AndWindows1252) {
    const std::pair<const char*, const char*> table[] = {
        {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Caf\xC3\xA9 au lait"},
        {"=?UTF-8?B?w6nDqQ==?= =?UTF-8?B?w6k=?=", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"Re: =?koi8-r?B?8NLJ18XU?= world", "Re: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world"},
        {"=?windows-1252?q?=80uro?=", "\xE2\x82\xACuro"},
        {"plain \xC3\xA9", "plain \xC3\xA9"},        // valid UTF-8 stays
        {"caf\xE9", "caf\xC3\xA9"},                  // else Windows-1252
        {"=?bogus", "=?bogus"},                      // not a word: kept
    };
    for (auto& [in, out] : table)
        EXPECT_EQ(HeaderTextForDisplay(in), out) << in;
}

}  // namespace
}  // namespace cvp
