#include "nntp/OwnPosts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/TempDir.h"

namespace cvp {
namespace {

struct FromCase {
    const char* from;
    const char* name;
    const char* address;
};

// Written by the post builder, by other readers, and by hand.
const FromCase kFroms[] = {
    {"\"Jane Roe\" <jane@example.com>", "Jane Roe", "jane@example.com"},
    {"Jane Roe <jane@example.com>", "Jane Roe", "jane@example.com"},
    {"jane@example.com (Jane Roe)", "Jane Roe", "jane@example.com"},
    {"<jane@example.com>", "", "jane@example.com"},
    {"jane@example.com", "", "jane@example.com"},
    {"\"=?UTF-8?Q?J=C3=B6rg_Stra=C3=9Fe?=\" <jst@example.com>", "J\xC3\xB6rg Stra\xC3\x9F" "e", "jst@example.com"},
    {"=?UTF-8?B?SsO2cmc=?= <jst@example.com>", "J\xC3\xB6rg", "jst@example.com"},
    {"=?windows-1252?Q?J=F6rg?= <jst@example.com>", "J\xC3\xB6rg", "jst@example.com"},
    {"=?ISO-8859-1?Q?J=F6rg?= Roe <jst@example.com>", "J\xC3\xB6rg Roe", "jst@example.com"},
    {"\"Roe, Jane\" <jane@example.com>", "Roe, Jane", "jane@example.com"},
};

TEST(OwnPosts, FromHeadersSplitLikePythonEmail) {
    test::TempDir dir("cvpownposts");
    const auto input = dir / "froms.txt";
    {
        std::ofstream out(input, std::ios::binary);
        for (const auto& c : kFroms)
            out << c.from << "\n";
    }
    const std::string script =
        "import sys\n"
        "from email.headerregistry import Address\n"
        "from email import policy\n"
        "from email.utils import parseaddr\n"
        "from email.parser import BytesHeaderParser\n"
        "for line in open(sys.argv[1], 'rb').read().decode().splitlines():\n"
        "    m = BytesHeaderParser(policy=policy.default).parsebytes(b'From: ' + line.encode() + b'\\n\\n')\n"
        "    a = m['From'].addresses[0]\n"
        "    name = a.display_name or parseaddr(line)[0]\n"  // the old form's comment
        "    sys.stdout.write(name + '\\t' + a.addr_spec + '\\n')\n";
    std::ofstream(dir / "split.py") << script;
    const std::string cmd = std::string(test::SystemPython()) + " " + (dir / "split.py").string() + " " +
                            input.string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << out;
    std::size_t pos = 0;
    for (const auto& c : kFroms) {
        const std::size_t end = out.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << c.from;
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        const FromParts mine = SplitFromHeader(c.from);
        EXPECT_EQ(mine.Name + "\t" + mine.Address, line) << c.from;
        EXPECT_EQ(mine.Name, c.name) << c.from;
        EXPECT_EQ(mine.Address, c.address) << c.from;
    }
}

TEST(OwnPosts, RecognisedByNameAndAddressCaseIgnored) {
    const std::vector<SenderIdentity> ids = {MakeSenderIdentity("J\xC3\xB6rg Stra\xC3\x9F" "e", "jst@example.com"),
                                             MakeSenderIdentity("\"Jane Roe\"", " Jane@Example.com ")};
    struct Case {
        const char* from;
        bool own;
    };
    for (const Case& c : {
             Case{"\"=?UTF-8?Q?J=C3=B6rg_Stra=C3=9Fe?=\" <jst@example.com>", true},
             Case{"\"J\xC3\xB6rg Stra\xC3\x9F" "e\" <JST@EXAMPLE.COM>", true},
             Case{"=?windows-1252?Q?J=F6rg_Stra=DFe?= <jst@example.com>", true},
             Case{"\"jane roe\" <jane@example.com>", true},
             Case{"jane@example.com (JANE ROE)", true},
             Case{"\"Jane Roe\" <other@example.com>", false},
             Case{"\"Jane Rowe\" <jane@example.com>", false},
             Case{"jane@example.com", false},
             Case{"\"J\xC3\x96RG STRASSE\" <jst@example.com>", false},  // only ASCII case is ignored
         })
        EXPECT_EQ(IsOwnPost(c.from, ids), c.own) << c.from;
    EXPECT_FALSE(IsOwnPost("\"Jane Roe\" <jane@example.com>", {}));
}

}  // namespace
}  // namespace cvp
