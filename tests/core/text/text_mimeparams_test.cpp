// MIME parameters in the forms RFC 2231 adds (continued sections, extended
// values with a charset, a language and %XX octets), read by the shared
// field reader as Python's email package reads them; and the text of the
// file table's articles, whose boundaries and charsets use those forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"
#include "support/MimeParts.h"

namespace cvp {
namespace {

struct ParamCase {
    const char* Name;
    std::vector<std::string> Fields;  // header lines after MIME-Version
};

const std::vector<ParamCase>& ParamCases() {
    static const std::vector<ParamCase> cases{
        {"extended file name", {"Content-Disposition: attachment; filename*=UTF-8''na%C3%AFve%20r%C3%A9sum%C3%A9.bin"}},
        {"extended sections on folded lines",
         {"Content-Disposition: attachment;", " filename*0*=UTF-8''na%C3%AFve%20;",
          "\tfilename*1*=r%C3%A9sum%C3%A9.bin"}},
        {"plain sections with blanks", {"Content-Disposition: attachment; filename*0=\"a b \"; filename*1=\"c.txt\""}},
        {"sections out of order", {"Content-Type: application/octet-stream; name*1=\"b.txt\"; name*0=\"a\""}},
        {"Latin-1 name with a language", {"Content-Type: text/plain; name*=iso-8859-1'fr'caf%E9.txt"}},
        {"UTF-8 name with a language", {"Content-Type: text/plain; name*=UTF-8'en-us'%E2%82%AC%20price.txt"}},
        {"plain before extended",
         {"Content-Disposition: attachment; filename=\"plain.txt\"; filename*=UTF-8''ext.txt"}},
        {"extended before plain",
         {"Content-Disposition: attachment; filename*=UTF-8''ext.txt; filename=\"plain.txt\""}},
        {"upper-case names", {"CONTENT-DISPOSITION: attachment; FILENAME*=utf-8''Up%20Case.txt"}},
        {"quoted extended value", {"Content-Disposition: attachment; filename*=\"UTF-8''q%20q.txt\""}},
        {"a percent that encodes nothing", {"Content-Disposition: attachment; filename*=UTF-8''100%.txt"}},
        {"an unknown charset", {"Content-Disposition: attachment; filename*=x-unknown''a%41.txt"}},
        {"boundary in sections", {"Content-Type: multipart/mixed; boundary*0=abc; boundary*1=\"def\""}},
        {"extended boundary", {"Content-Type: multipart/mixed; boundary*=us-ascii''x%2Dy%3D1"}},
        {"extended charset", {"Content-Type: text/plain; charset*=us-ascii'en'iso-8859-2"}},
        {"charset in sections", {"Content-Type: text/plain; charset*0=iso-; charset*1=8859-1"}},
        {"name and filename",
         {"Content-Type: text/plain; name*=UTF-8''n%C3%A4me.txt",
          "Content-Disposition: inline; filename*0*=UTF-8''f%C3%AF; filename*1=le.txt"}},
        // Names in RFC 2047 encoded words, as many mail programs write them.
        {"a name in an encoded word", {"Content-Type: application/pdf; name=\"=?utf-8?B?w6lsw6h2ZSBub3Rlcy5wZGY=?=\""}},
        {"a Latin-1 file name in an encoded word",
         {"Content-Disposition: attachment; filename=\"=?iso-8859-1?Q?cr=E8me_br=FBl=E9e.txt?=\""}},
        {"two encoded words", {"Content-Type: application/pdf; name=\"=?utf-8?Q?caf=C3=A9?= =?utf-8?Q?_menu.pdf?=\""}},
        {"an encoded word among plain text", {"Content-Type: application/pdf; name=\"a =?utf-8?Q?caf=C3=A9?= b.pdf\""}},
        {"encoded words in sections",
         {"Content-Type: application/pdf; name*0=\"=?utf-8?Q?caf=C3=A9?=\"; name*1=\" menu.pdf\""}},
    };
    return cases;
}

std::string Shown(const std::string& v) { return v.empty() ? "~" : v; }

TEST(MimeParams, Rfc2231FormsAreReadAsPythonsEmailReadsThem) {
    std::vector<std::string> articles;
    for (const ParamCase& c : ParamCases()) {
        std::string a = "From: p@example.invalid\r\nSubject: params\r\nMIME-Version: 1.0\r\n";
        for (const std::string& f : c.Fields)
            a += f + "\r\n";
        articles.push_back(a + "\r\nbody\r\n");
    }
    const auto python = test::PythonParams(articles);
    ASSERT_EQ(python.size(), articles.size());
    for (std::size_t i = 0; i < articles.size(); ++i) {
        SCOPED_TRACE(ParamCases()[i].Name);
        ASSERT_FALSE(python[i].empty());
        const MimeFields f = HeaderMimeFields(ArticleLinesOf(articles[i]));
        // Python's get_filename() falls back to the name parameter.
        EXPECT_EQ(Shown(f.Boundary) + "|" + Shown(f.Charset) + "|" + Shown(f.Name) + "|" + Shown(f.FileName()),
                  python[i][0]);
    }
}

TEST(MimeParams, SectionsAreBounded) {
    // More sections than any name needs: the first 256 count (a name is
    // stored in 255 bytes), the rest are dropped.
    std::string field = "Content-Type: application/octet-stream";
    for (int k = 0; k < 600; ++k)
        field += "; name*" + std::to_string(k) + "=x";
    const MimeFields f = HeaderMimeFields({"MIME-Version: 1.0", field});
    EXPECT_EQ(f.Name, std::string(256, 'x'));
    // A section number of more than three digits is none.
    EXPECT_EQ(HeaderMimeFields({"Content-Type: text/plain; name*0001=a"}).Name, "");
}

// The text of the file table's articles: boundaries and charsets given in
// RFC 2231 forms read as Python reads them.
TEST(MimeParams, TheFileTablesTextsAreThoseOfPythonsEmail) {
    const auto& cases = test::MimeFileCases();
    std::vector<std::string> articles;
    for (const auto& c : cases)
        articles.push_back(test::MimeTextArticle(c));
    const std::vector<TextLines> python = test::PythonTextLines(articles);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const TextLines lines = ArticleLinesOf(articles[i]);
        const auto blank = std::find(lines.begin(), lines.end(), std::string());
        ASSERT_NE(blank, lines.end());
        const MimeFields top = HeaderMimeFields(TextLines(lines.begin(), blank));
        TextLines text;
        ExtractArticleText(lines, static_cast<int>(blank - lines.begin()), text);
        TextLines shown;
        for (const std::string& line : text)
            shown.push_back(StoredLineToUtf8(line, top.Charset, TextFromParts(top)));
        EXPECT_EQ(shown, python[i]);
    }
}

}  // namespace
}  // namespace cvp
