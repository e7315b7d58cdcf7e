/*
 * Tables of inputs and expected results pin down how dialog text becomes HTML and which link
 * targets may be opened. The conversion goes by a link's form and not by its target, so even "u"
 * becomes a link there.
 */
#include "services/TaskDialogText.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

TEST(TaskDialogTextTest, LinesStayAndOnlyWellFormedLinksBecomeLinks) {
    struct Case {
        const char* in;
        const char* html;
    };
    // A carriage return, a newline and the two as a pair each give one break. A link that misses
    // its form is escaped whole, and the text inside a good link is escaped too.
    const Case cases[] = {
        {"One\rTwo", "One<br>Two"},
        {"Para one\r\rPara two", "Para one<br><br>Para two"},
        {"a\r\nb\nc", "a<br>b<br>c"},
        {"Get it from <a href=\"https://example.org/dl?a=1&b=2\">Downloads</a> now.",
         "Get it from <a href=\"https://example.org/dl?a=1&amp;b=2\">Downloads</a> now."},
        {"<A HREF=\"http://x\">X</A>", "<a href=\"http://x\">X</a>"},
        // Markup that is not a link shows as text.
        {"1 < 2 & <b>bold</b>", "1 &lt; 2 &amp; &lt;b&gt;bold&lt;/b&gt;"},
        {"<a href=\"x\">open", "&lt;a href=&quot;x&quot;&gt;open"},
        {"<a href=\"x\">two\rlines</a>", "&lt;a href=&quot;x&quot;&gt;two<br>lines&lt;/a&gt;"},
        {"<a href=\"x\" onclick=\"y\">z</a>", "&lt;a href=&quot;x&quot; onclick=&quot;y&quot;&gt;z&lt;/a&gt;"},
        {"<a href=\"u\"><img src=x></a>", "<a href=\"u\">&lt;img src=x&gt;</a>"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskDialogHtml(c.in), c.html) << c.in;
}

TEST(TaskDialogTextTest, OnlyWebAndMailAddressesOpen) {
    for (const char* ok : {"https://example.org/", "HTTP://example.org", "mailto:support@example.org"})
        EXPECT_TRUE(IsOpenableLink(ok)) << ok;
    // A known scheme is not enough: https:/x lacks the second slash and is refused.
    for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "--help", "javascript:x", "", "https:/x"})
        EXPECT_FALSE(IsOpenableLink(bad)) << bad;
}

}  // namespace
}  // namespace cvp
