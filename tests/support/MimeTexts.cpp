#include "support/MimeTexts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/HeaderWords.h"
#include "support/TempDir.h"

namespace cvp::test {

namespace {

using Lines = std::vector<std::string>;

// Lines in charsets that read alike in none of the others: KOI8-R and
// ISO-2022-JP (7 bits, with escape sequences).
const std::string kKoi8Line = "\xf3\xdf\xc5\xdb\xd8 \xd6\xc5 \xc5\xdd\xa3 \xdc\xd4\xc9\xc8 \xcd\xd1\xc7\xcb\xc9\xc8 "
                              "\xc6\xd2\xc1\xce\xc3\xd5\xda\xd3\xcb\xc9\xc8 "
                              "\xc2\xd5\xcc\xcf\xcb";
const std::string kIso2022JpLine = "\x1b$BF|K\\8l$N%F%-%9%H$G$9\x1b(B";

Lines Join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kMime = "MIME-Version: 1.0";
const Lines kMulti = {kMime, "Content-Type: multipart/mixed; boundary=\"XyZ\""};

// A multipart body: a preamble, the parts given, then an attachment part or
// the closing delimiter.
Lines Parts(const Lines& first, bool withAttachment = true) {
    static const Lines attachment = {"--XyZ",
                                     "Content-Type: application/octet-stream; name=\"a.bin\"",
                                     "Content-Transfer-Encoding: base64",
                                     "",
                                     "QUJD",
                                     "--XyZ--"};
    return Join(Join({"This is a multi-part message in MIME format."}, first),
                withAttachment ? attachment : Lines{"--XyZ--"});
}

}  // namespace

const std::vector<MimeTextCase>& PartCharsetCases() {
    static const std::vector<MimeTextCase> cases{
        {"a part charset only", kMulti,
         Parts({"--XyZ", "Content-Type: text/plain; charset=iso-8859-2", "Content-Transfer-Encoding: 8bit", "",
                Latin2Line, "-- ", "Pozdrawiam, \xa3ukasz"})},
        {"top-level and part charsets differing",
         {kMime, "Content-Type: multipart/mixed; charset=iso-8859-1; boundary=\"XyZ\""},
         Parts({"--XyZ", "Content-Type: text/plain; charset=\"ISO-8859-2\"", "Content-Transfer-Encoding: 8bit", "",
                Latin2Line, "--XyZ", "Content-Type: text/plain", "", "plain ASCII beside it"})},
        {"two text parts with different charsets", kMulti,
         Parts({"--XyZ", "Content-Type: text/plain; charset=iso-8859-2", "Content-Transfer-Encoding: 8bit", "",
                Latin2Line, "--XyZ", "Content-Type: text/plain; charset=koi8-r", "Content-Transfer-Encoding: 8bit", "",
                kKoi8Line, "--XyZ", "Content-Type: text/plain; charset=iso-2022-jp", "Content-Transfer-Encoding: 7bit",
                "", kIso2022JpLine})},
        {"base64 and quoted-printable parts in non-UTF-8 charsets", kMulti,
         Parts({"--XyZ", "Content-Type: text/plain; charset=iso-8859-2", "Content-Transfer-Encoding: quoted-printable",
                "", "Za=BF=F3=B3=E6 g=EA=B6l=B1=", " ja=BC=F1", "--XyZ",
                "Content-Type: text/plain; charset=windows-1251", "Content-Transfer-Encoding: base64", "",
                "z/Do4uXyLCDs6PAhDQrC8u7w4P8g8fLw7urgDQotLSANCs/u5O/o8fwNCg=="})},
    };
    return cases;
}

const std::vector<MimeTextCase>& MimeTextCases() {
    static const std::vector<MimeTextCase> cases = [] {
        const std::string& mime = kMime;
        const Lines& multi = kMulti;
        const auto parts = [](const Lines& first, bool withAttachment = true) { return Parts(first, withAttachment); };
        std::vector<MimeTextCase> all{
            {"8bit UTF-8",
             {mime, "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"},
             {"Grüße x=41y", "a=3D=3Db", "total =", "next line", "-- ", "Sig  "}},
            {"7bit body naming the encodings",
             {mime, "Content-Type: text/plain; charset=us-ascii"},
             {"Sent as 8bit, not as quoted-printable.", "x=41y", "end =", "next"}},
            {"quoted-printable",
             {mime, "Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: Quoted-Printable"},
             {"caf=E9 na=EFve=", "continued", "a=3D=3Db", "--=20", "Sig"}},
            {"8bit ending in an empty line",
             {mime, "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"},
             {"first", "", "last", ""}},
            {"base64 article",
             {mime, "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "X-Note: 8bit"},
             {"R3LDvMOfZSBhdXMgS8O2bG4NCng9NDF5IGFuZCBh", "PTNEPTNEYg0KLS0gDQpTaWcNCg=="}},
            {"Content-Transfer-Encoding:base64 without a blank",
             {mime, "Content-Type:text/plain; charset=utf-8", "Content-Transfer-Encoding:base64"},
             {"WmVybyBibGFua3MgYWZ0ZXIgdGhlIGNvbG9uDQpzZWNvbmQgbGluZQ0K"}},
            {"Content-Transfer-Encoding with two blanks",
             {mime, "Content-Type:  text/plain; charset=utf-8", "Content-Transfer-Encoding:  base64"},
             {"VHdvIGJsYW5rcywgR3LDvMOfZQphbiBMRiBhbG9u", "ZQ0Kbm8gYnJlYWsgYXQgdGhlIGVuZA=="}},
            {"the word boundary in the body",
             {mime, "Content-Type: text/plain; charset=us-ascii", "Content-Transfer-Encoding: 7bit"},
             {"Keep inside the boundary of the field.", "Content-Type: multipart/mixed; boundary=\"b\"", "--b",
              "still text", "-- ", "Sig"}},
            {"the word boundary in the subject",
             {"Subject: Boundary conditions", mime, "Content-Type: text/plain"},
             {"Dirichlet and Neumann.", "", "Second paragraph."}},
            {"a uuencoded block inside a text",
             {mime, "Content-Type: text/plain"},
             {"The file follows.", "begin 644 a.txt", "#86)C", "`", "end"}},
            {"multipart, 8bit text", multi,
             parts({"--XyZ", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", "", "x=41y",
                    "line =", "next", "-- ", "Sig"})},
            {"multipart, quoted-printable and 7bit text", multi,
             parts({"--XyZ", "Content-Type: text/plain; charset=iso-8859-1",
                    "Content-Transfer-Encoding: quoted-printable", "", "caf=E9 =", "ok", "--XyZ",
                    "Content-Type: text/plain", "", "a=3Db", "soft =", "not joined"})},
            {"multipart, base64 text", multi,
             parts({"--XyZ", "Content-Type: text/plain;", " charset=utf-8", "Content-Transfer-Encoding: base64", "",
                    "R3LDvMOfZSBhdXMgS8O2bG4NCng9NDF5IGFuZCBh", "PTNEPTNEYg0KLS0gDQpTaWcNCg=="})},
            {"multipart, base64 text cut inside its line breaks", multi,
             parts({"--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: BASE64", "", "YWIN", "CmNk",
                    "DQo=", "--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
                    "open at the end=", "--XyZ", "Content-Type: text/plain", "", "next part"})},
            {"multipart, text naming the headers", multi,
             parts({"--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: 7bit", "",
                    "Set Content-Transfer-Encoding: quoted-printable", "and MIME-Version: 1.0 for x=41y.", "-- ",
                    "Sig"},
                   false)},
            {"a 7bit text part beside attachment parts",
             multi,
             {"--XyZ",
              "Content-Type: text/plain; charset=us-ascii",
              "Content-Transfer-Encoding: 7bit",
              "",
              "The notes are attached.",
              "",
              "Regards",
              "",
              "--XyZ",
              "Content-Type: text/plain; name=\"notes.txt\"",
              "Content-Disposition: attachment; filename=\"notes.txt\"",
              "",
              "the attached notes",
              "--XyZ",
              "Content-Type: application/pdf",
              "Content-Disposition: attachment; filename=\"a.pdf\"",
              "Content-Transfer-Encoding: base64",
              "",
              "JVBERi0xLjQK",
              "--XyZ--"}},
            {"a signature and dashed lines in a multipart text part", multi,
             parts({"--XyZ", "Content-Type: text/plain", "", "Run it as", "--force --yes",
                    "--XyZ is the boundary, not this line", "--XyZ--not either", "--", "-- ", "Sig"})},
            {"Content-Type:text/plain without a blank", multi,
             parts({"--XyZ", "Content-Type:text/plain;charset=us-ascii", "Content-Transfer-Encoding:quoted-printable",
                    "", "soft=", "ly joined", "--XyZ", "Content-Type:application/octet-stream", "", "data"},
                   false)},
            {"text parts without Content-Type",
             multi,
             {"--XyZ", "Content-Transfer-Encoding: 8bit", "", "typed by default", "--XyZ", "", "no header at all", "",
              "", "--XyZ--"}},
            {"nested multiparts",
             multi,
             {"a preamble",
              "--XyZ",
              "Content-Type: multipart/alternative; boundary=alt",
              "",
              "--alt",
              "Content-Type: text/plain",
              "",
              "plain alternative",
              "--alt",
              "Content-Type: text/html",
              "",
              "<p>html alternative</p>",
              "--alt--",
              "--XyZ",
              "Content-Type: multipart/mixed; boundary=\"in-ner\"",
              "",
              "--in-ner",
              "Content-Type: text/plain",
              "",
              "inner text, its closing delimiter missing",
              "",
              "--XyZ",
              "Content-Type: text/plain",
              "",
              "last part",
              "--XyZ--",
              "an epilogue",
              "--XyZ",
              "after the end"}},
            {"multipart/alternative with text and HTML",
             {mime, "Content-Type: multipart/alternative; boundary=\"==alt==\""},
             {"--==alt==", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
              "Gr=C3=BC=C3=9Fe", "--==alt==", "Content-Type: text/html; charset=utf-8", "",
              "<html><body>Gr&uuml;&szlig;e</body></html>", "--==alt==--"}},
            {"an enclosed message",
             multi,
             {"--XyZ", "Content-Type: text/plain", "", "See the forwarded message.", "--XyZ",
              "Content-Type: message/rfc822", "", "From: other@example.invalid", "Subject: forwarded",
              "Content-Type: text/plain; charset=us-ascii", "", "forwarded text", "--XyZ--"}},
            {"fields folded and in odd case",
             {"mime-VERSION: 1.0", "content-TYPE: Multipart/Mixed;", "\tBOUNDARY=", "  \"odd  b\"", "Subject: folded",
              " subject"},
             {"--odd  b", "CONTENT-transfer-ENCODING: Quoted-Printable", "Content-Type: TEXT/PLAIN;",
              " charset=\"utf-8\"", "", "K=C3=B6ln=", " ok", "", "--odd  b  ", "content-type:text/plain",
              "content-disposition: INLINE", "", "inline text", "--odd  b--"}},
        };
        const auto& charsets = PartCharsetCases();
        all.insert(all.end(), charsets.begin(), charsets.end());
        const auto& legacy = LinkAndLegacyCharsetCases();
        all.insert(all.end(), legacy.begin(), legacy.end());
        return all;
    }();
    return cases;
}

const std::vector<CharsetFieldCase>& Latin2FieldCases() {
    static const std::vector<CharsetFieldCase> cases = {
        {"a subject naming another charset first",
         "Subject: Re: charset=utf-8 or not?\r\nContent-Type: text/plain; charset=iso-8859-2"},
        {"another field naming one first", "X-Comment: charset=utf-8\r\nContent-Type: text/plain; charset=iso-8859-2"},
        {"blanks around the equals sign", "Content-Type: text/plain; charset = iso-8859-2"},
        {"a blank before the colon", "Content-Type : text/plain; charset=iso-8859-2"},
        {"a comment after the value", "Content-Type: text/plain; charset=iso-8859-2 (Latin 2)"},
        {"the value folded onto the next line", "Content-Type: text/plain; charset=\r\n iso-8859-2"},
        {"a name parameter holding the word",
         "Content-Type: text/plain; name=\"charset=utf-8.txt\"; charset=iso-8859-2"},
        {"no blanks, upper case, quoted", "CONTENT-TYPE:TEXT/PLAIN;CHARSET=\"ISO-8859-2\";FORMAT=flowed"},
        {"folded, parameters in another order",
         "Content-Type: text/plain; format=flowed;\r\n\tcharset=iso-8859-2; delsp=yes"},
    };
    return cases;
}

std::string MimeTextArticle(const MimeTextCase& c, const std::string& newsgroups, const std::string& messageID) {
    std::string a =
        "From: Poster <poster@example.invalid>\r\nNewsgroups: " + newsgroups + "\r\nMessage-ID: " + messageID + "\r\n";
    bool subject = false;
    for (const auto& h : c.Headers) {
        subject = subject || h.rfind("Subject:", 0) == 0;
        a += h + "\r\n";
    }
    if (!subject)
        a += "Subject: " + c.Name + "\r\n";
    a += "\r\n";
    for (const auto& l : c.Body)
        a += l + "\r\n";
    return a;
}

std::vector<std::string> MimeTextArticles(const MimeTextCase& c, const std::string& newsgroups,
                                          const std::vector<std::string>& messageIDs) {
    std::vector<std::size_t> starts = {0};
    starts.insert(starts.end(), c.Splits.begin(), c.Splits.end());
    starts.push_back(c.Body.size());
    EXPECT_EQ(messageIDs.size() + 1, starts.size()) << c.Name;
    std::vector<std::string> articles;
    for (std::size_t k = 0; k + 1 < starts.size() && k < messageIDs.size(); ++k) {
        MimeTextCase piece = c;
        piece.Body.assign(c.Body.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                          c.Body.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
        if (k > 0)
            piece.Headers = {"Subject: " + c.Name + " (" + std::to_string(k + 1) + "/" +
                             std::to_string(messageIDs.size()) + ")"};
        articles.push_back(MimeTextArticle(piece, newsgroups, messageIDs[k]));
    }
    return articles;
}

std::vector<std::vector<std::string>> PythonTextLines(const std::vector<std::string>& articles) {
    TempDir dir("cvp-mimetext");
    std::string input;
    for (const auto& a : articles)
        input += Hex(a) + "\n";
    WriteFile(dir / "in.txt", input);
    int status = -1;
    const std::string out = RunCommand(std::string(SystemPython()) + " '" + CVP_TEST_SUPPORT_DIR + "/mime_text.py' '" +
                                           (dir / "in.txt").string() + "'",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::vector<std::string>> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> lines;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            lines.push_back(w == "-" ? std::string() : Unhex(w));
        result.push_back(std::move(lines));
    }
    EXPECT_EQ(result.size(), articles.size()) << out;
    return result;
}

const std::vector<MimeTextCase>& LinkAndLegacyCharsetCases() {
    static const std::vector<MimeTextCase> cases{
        {"quoted-printable links",
         {kMime, "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable"},
         {"Search: http://example.com/search?q=3Dmime&lang=3Den then caf=C3=A9 =E2=82=AC",
          "Broken: http://example.com/somew=", "here/?x=3D1&y=3D2 and t=", "hat is all",
          "HTTPS://example.org/?a=3Db=3Dc done=20", "mailto:me@example.org?subject=3Dhi", "--=20", "Sig"}},
        {"single-part KOI8-R",
         {kMime, "Content-Type: text/plain; charset=koi8-r", "Content-Transfer-Encoding: 8bit"},
         {KoiPrivet, "second line"}},
        {"single-part Windows-1251",
         {kMime, "Content-Type: text/plain; charset=\"windows-1251\"", "Content-Transfer-Encoding: 8bit"},
         {Cp1251Privet}},
        {"single-part ISO-8859-1",
         {kMime, "Content-Type: text/plain; charset=ISO-8859-1", "Content-Transfer-Encoding: 8bit"},
         {Latin1Creme, "-- ", "Sig"}},
        {"single-part ISO-8859-1 quoted-printable",
         {kMime, "Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: quoted-printable"},
         {"Une cr=E8me br=FBl=E9e, s'il vous pla=EEt.", "From the kitchen, http://example.com/?r=3Dcr=E8me"}},
        {"quoted-printable with stray equals signs",
         {kMime, "Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: quoted-printable"},
         {"key=value and a==b", "?a=1&b=2 for x=G1 and abc=4", "caf=E9 costs 5=, or =4"}},
        {"single-part KOI8-R Base64",
         {kMime, "Content-Type: text/plain; charset=koi8-r", "Content-Transfer-Encoding: base64"},
         {"8NLJ18XULCDNydIhILPWycsg1yDU1c3BzsUuDQo="}},
    };
    return cases;
}

std::vector<MboxText> PythonMboxTexts(const std::filesystem::path& mbox) {
    int status = -1;
    const std::string out =
        RunCommand(std::string(SystemPython()) + " '" + CVP_TEST_SUPPORT_DIR + "/mbox_text.py' '" + mbox.string() + "'",
                   &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<MboxText> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        MboxText m;
        const std::size_t tab = line.find('\t'), last = line.rfind('\t');
        if (tab == std::string::npos || last == tab)
            continue;
        m.MessageID = line.substr(0, tab);
        m.Kind = line.substr(last + 1);
        std::istringstream words(line.substr(tab + 1, last - tab - 1));
        for (std::string w; words >> w;)
            m.Lines.push_back(w == "-" ? std::string() : Unhex(w));
        result.push_back(std::move(m));
    }
    return result;
}

}  // namespace cvp::test
