#include "support/MimeParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/HeaderWords.h"
#include "support/TempDir.h"

namespace cvp::test {

namespace {

using Lines = std::vector<std::string>;

Lines Join(std::initializer_list<Lines> pieces) {
    Lines out;
    for (const Lines& p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::string kMime = "MIME-Version: 1.0";

// Every byte value three times: a file that no text reading leaves whole.
std::string AllBytes() {
    std::string d;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 256; ++c)
            d.push_back(static_cast<char>(c));
    return d;
}

const Lines kText = {"Content-Type: text/plain; charset=us-ascii", "", "The files are attached.", "", "-- ", "Poster"};

Lines TextPart(const std::string& boundary) {
    Lines l = {"--" + boundary};
    l.insert(l.end(), kText.begin(), kText.end());
    return l;
}

Lines Base64Part(const std::string& boundary, const std::vector<std::string>& fields, const std::string& data) {
    Lines l = {"--" + boundary};
    l.insert(l.end(), fields.begin(), fields.end());
    l.push_back("Content-Transfer-Encoding: base64");
    l.push_back("");
    const Lines b = Base64Lines(data);
    l.insert(l.end(), b.begin(), b.end());
    return l;
}

// A quoted-printable text with soft line breaks (one after blanks), an
// encoded "=", trailing blanks kept, an empty line inside and a last line
// without a break.
const Lines kQuotedPrintable = {
    "Notes on the caf=C3=A9 menu: price =3D 4 =E2=82=AC, a long line that the encoder br=",
    "oke with a soft line break, and one after a blank =",
    "here.",
    "",
    "Trailing blanks stay:  ",
    "a=3d lower-case escape, a stray = sign and =G1 stay as written.",
    "Last line=",
};

const Lines kDiff = {"diff --git a/file b/file",
                     "--- a/file",
                     "+++ b/file",
                     "@@ -1,4 +1,4 @@",
                     " context",
                     "-removed line",
                     "--removed line that starts with two dashes",
                     "+added line",
                     "",
                     " context after an empty line",
                     "-- ",
                     "2.39.2",
                     ""};

const Lines kSignature = {"-----BEGIN PGP SIGNATURE-----",
                          "",
                          "iQEzBAEBCAAdFiEEexampleexampleexampleexampleexampleFAmV0ZXN0AAoJEGV4YW1w",
                          "bGVleGFtcGxlZXhhbXBsZWV4YW1wbGVleGFtcGxlZXhhbXBsZQ==",
                          "=AbCd",
                          "-----END PGP SIGNATURE-----"};

}  // namespace

std::vector<std::string> Base64Lines(const std::string& data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string all;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(data[i]);
        const unsigned b = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
        const unsigned c = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
        all.push_back(abc[a >> 2]);
        all.push_back(abc[((a & 3) << 4) | (b >> 4)]);
        all.push_back(i + 1 < data.size() ? abc[((b & 15) << 2) | (c >> 6)] : '=');
        all.push_back(i + 2 < data.size() ? abc[c & 63] : '=');
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < all.size(); i += 76)
        lines.push_back(all.substr(i, 76));
    return lines;
}

const std::vector<MimeTextCase>& MimeFileCases() {
    static const std::vector<MimeTextCase> cases{
        {"quoted-printable text attachment",
         {kMime, "Content-Type: multipart/mixed; boundary=\"QP1\""},
         Join({{"preamble"},
               TextPart("QP1"),
               {"--QP1", "Content-Type: text/plain; charset=utf-8; name=\"notes.txt\"",
                "Content-Transfer-Encoding: quoted-printable",
                "Content-Disposition: attachment; filename=\"notes.txt\"", ""},
               kQuotedPrintable,
               {"--QP1--"}})},
        {"inline quoted-printable text with a name",
         {kMime, "Content-Type: multipart/mixed; boundary=\"IN1\""},
         Join({TextPart("IN1"),
               {"--IN1", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable",
                "Content-Disposition: inline; filename=\"readme.txt\"", ""},
               {"Read me first: na=C3=AFve soft=", "break, then", "", "an empty line."},
               {"--IN1--", "epilogue"}})},
        {"diff attachment as it stands",
         {kMime, "Content-Type: multipart/mixed; boundary=\"DF1\""},
         Join({TextPart("DF1"),
               {"--DF1", "Content-Type: text/x-diff; charset=us-ascii; name=\"fix.diff\"",
                "Content-Transfer-Encoding: 7bit", "Content-Disposition: attachment; filename=\"fix.diff\"", ""},
               kDiff,
               {"--DF1--"}})},
        {"signed multipart",
         {kMime, "Content-Type: multipart/signed; micalg=pgp-sha256;",
          " protocol=\"application/pgp-signature\"; boundary=\"SG1\""},
         Join({{"This is an OpenPGP/MIME signed message (RFC 4880 and 3156)"},
               TextPart("SG1"),
               {"--SG1", "Content-Type: application/pgp-signature; name=\"signature.asc\"",
                "Content-Description: OpenPGP digital signature",
                "Content-Disposition: attachment; filename=\"signature.asc\"", ""},
               kSignature,
               {"", "--SG1--"}})},
        {"forwarded message",
         {kMime, "Content-Type: multipart/mixed; boundary=\"FW1\""},
         Join({TextPart("FW1"),
               {"--FW1", "Content-Type: message/rfc822; name=\"fwd.eml\"",
                "Content-Disposition: attachment; filename=\"fwd.eml\"", "", "From: Other <other@example.invalid>",
                "Subject: the original", "Message-ID: <orig@example.invalid>", "", "The original text,",
                "--- with a dashed line", "", "and an empty line above."},
               {"--FW1--"}})},
        {"base64 file",
         {kMime, "Content-Type: multipart/mixed; boundary=\"B64\""},
         Join({TextPart("B64"),
               Base64Part("B64", {"Content-Type: application/octet-stream; name=\"bytes.bin\""}, AllBytes()),
               {"--B64--"}})},
        {"RFC 2231 file name",
         {kMime, "Content-Type: multipart/mixed; boundary=\"RF1\""},
         Join({TextPart("RF1"),
               Base64Part("RF1",
                          {"Content-Type: application/octet-stream",
                           "Content-Disposition: attachment; filename*=UTF-8''na%C3%AFve%20r%C3%A9sum%C3%A9.bin"},
                          "Plain data, resume.\r\n"),
               {"--RF1--"}})},
        {"RFC 2231 continuations, charset and language",
         {kMime, "Content-Type: multipart/mixed; boundary=\"RF2\""},
         Join({TextPart("RF2"),
               Base64Part("RF2",
                          {"Content-Type: application/octet-stream", "Content-Disposition: attachment;",
                           " filename*0*=UTF-8''na%C3%AFve%20;", "\tfilename*1*=r%C3%A9sum%C3%A9%202.bin"},
                          AllBytes().substr(0, 100)),
               Base64Part("RF2",
                          {"Content-Type: application/octet-stream;", " name*0*=iso-8859-1'fr'caf%E9%20;",
                           " name*1=\"menu du jour.txt\""},
                          "menu"),
               Base64Part("RF2", {"Content-Type: application/octet-stream; name*0=\"long \"; name*1=\"name.bin\""},
                          "second"),
               {"--RF2--"}})},
        {"RFC 2231 file name beside an encoded-word name",
         {kMime, "Content-Type: multipart/mixed; boundary=\"TB1\""},
         Join({TextPart("TB1"),
               Base64Part("TB1",
                          {"Content-Type: application/pdf;", " name=\"=?UTF-8?B?csOpc3Vtw6kucGRm?=\"",
                           "Content-Disposition: attachment;", " filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"},
                          "%PDF-1.4\r\n"),
               Base64Part("TB1",
                          {"Content-Type: application/octet-stream; name*=UTF-8''typ%C3%A9.bin",
                           "Content-Disposition: attachment; filename=\"plain.bin\""},
                          "plain"),
               {"--TB1--"}})},
        {"RFC 2231 boundary in sections",
         {kMime, "Content-Type: multipart/mixed; boundary*0=\"sect\";", " boundary*1=\"ioned-1\""},
         Join({TextPart("sectioned-1"),
               Base64Part("sectioned-1", {"Content-Type: application/octet-stream; name=\"parts.bin\""}, "parts"),
               {"--sectioned-1--"}})},
        {"RFC 2231 extended boundary and charset",
         {kMime, "Content-Type: multipart/mixed; boundary*=us-ascii'en'ext%2Db%3D1"},
         Join({{"--ext-b=1", "Content-Type: text/plain; charset*=us-ascii''iso-8859-1",
                "Content-Transfer-Encoding: 8bit", "",
                "cr\xe8me br\xfbl\xe9"
                "e"},
               Base64Part("ext-b=1", {"Content-Type: application/octet-stream; name*=utf-8''%E2%82%AC.bin"}, "euro"),
               {"--ext-b=1--"}})},
        {"nested, alternative and a text file",
         {kMime, "Content-Type: multipart/mixed; boundary=\"OUT\""},
         Join({{"--OUT",
                "Content-Type: multipart/alternative; boundary=\"ALT\"",
                "",
                "--ALT",
                "Content-Type: text/plain; charset=utf-8",
                "Content-Transfer-Encoding: quoted-printable",
                "",
                "The plain text, caf=C3=A9.",
                "--ALT",
                "Content-Type: text/html; charset=utf-8",
                "",
                "<p>The html text.</p>",
                "--ALT--",
                "",
                "--OUT",
                "Content-Type: multipart/mixed; boundary=\"IN\"",
                "",
                "--IN",
                "Content-Type: text/plain; name=\"inner.txt\"",
                "Content-Disposition: attachment",
                "",
                "--OUT is no delimiter here,",
                "--IN- neither,",
                "",
                "--INNER neither."},
               Base64Part("IN", {"Content-Type: application/octet-stream; name=\"inner.bin\""}, AllBytes()),
               {"--IN--", "--OUT", "Content-Type: text/plain; name=\"outer.txt\"", "Content-Transfer-Encoding: 8bit",
                "Content-Disposition: attachment", "", "outer \xc3\xa9", "--OUT--"}})},
        {"alternative only",
         {kMime, "Content-Type: multipart/alternative; boundary=\"AO\""},
         {"--AO", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
          "Plain =E2=82=AC text with a soft=", " break.", "--AO", "Content-Type: text/html; charset=utf-8", "",
          "<p>html</p>", "--AO--"}},
        {"single-part quoted-printable file",
         {kMime, "Content-Type: text/plain; charset=utf-8; name=\"single.txt\"",
          "Content-Transfer-Encoding: quoted-printable", "Content-Disposition: attachment; filename=\"single.txt\""},
         Join({kQuotedPrintable, {"", "after an empty line, with a break at the end"}})},
    };
    return cases;
}

const std::vector<MimeTextCase>& MimeNameCases() {
    static const std::vector<MimeTextCase> cases = [] {
        const std::vector<std::string> png = {"Content-Type: image/png; name=\"image.png\"",
                                              "Content-Disposition: attachment; filename=\"image.png\""};
        // Names longer than 255 bytes (two-byte and three-byte letters), and
        // one in a thousand sections.
        std::string cyrillic, cjk;
        for (int k = 0; k < 130; ++k)
            cyrillic += "%D0%96";
        for (int k = 0; k < 90; ++k)
            cjk += "%E6%BC%A2";
        std::vector<std::string> sections = {"Content-Type: application/octet-stream",
                                             "Content-Disposition: attachment;"};
        for (int k = 0; k < 1000; ++k)
            sections.push_back(" filename*" + std::to_string(k) + "*=" + (k == 0 ? "UTF-8''" : "") + "%D0%96" +
                               (k + 1 < 1000 ? ";" : ""));
        // Base64 over three articles: each of the first two ends in the
        // middle of a line of the stream and with an empty line.
        const std::vector<std::string> b64 = Base64Lines(AllBytes() + AllBytes() + "the end");
        std::vector<std::string> split(b64.begin(), b64.begin() + 10);
        split.push_back(b64[10].substr(0, 30));
        split.push_back("");
        const std::size_t second = split.size();
        split.push_back(b64[10].substr(30));
        split.insert(split.end(), b64.begin() + 11, b64.begin() + 20);
        split.push_back(b64[20].substr(0, 5));
        split.push_back("");
        const std::size_t third = split.size();
        split.push_back(b64[20].substr(5));
        split.insert(split.end(), b64.begin() + 21, b64.end());
        return std::vector<MimeTextCase>{
            {"two parts named alike",
             {kMime, "Content-Type: multipart/mixed; boundary=\"SN1\""},
             Join({TextPart("SN1"),
                   Base64Part("SN1", png, AllBytes()),
                   Base64Part("SN1", png, "a second picture"),
                   {"--SN1--"}})},
            {"names in encoded words",
             {kMime, "Content-Type: multipart/mixed; boundary=\"EW1\""},
             Join({TextPart("EW1"),
                   Base64Part("EW1", {"Content-Type: application/pdf; name=\"=?utf-8?B?w6lsw6h2ZSBub3Rlcy5wZGY=?=\""},
                              "%PDF-1.4 notes\r\n"),
                   {"--EW1", "Content-Type: text/plain; charset=iso-8859-1",
                    "Content-Transfer-Encoding: quoted-printable",
                    "Content-Disposition: attachment; filename=\"=?iso-8859-1?Q?cr=E8me_br=FBl=E9e.txt?=\"", "",
                    "cr=E8me br=FBl=E9e"},
                   Base64Part("EW1",
                              {"Content-Type: application/pdf;",
                               " name=\"=?utf-8?Q?caf=C3=A9?= =?utf-8?Q?_menu.pdf?=\""},
                              "%PDF-1.4 menu\r\n"),
                   {"--EW1--"}})},
            {"names before other parameters",
             {kMime, "Content-Type: multipart/mixed; boundary=\"OP1\""},
             Join({TextPart("OP1"),
                   {"--OP1", "Content-Type: text/plain; charset=us-ascii", "Content-Transfer-Encoding: 7bit",
                    "Content-Disposition: attachment; filename=\"outlook.txt\"; size=38;", "",
                    "Thirty-eight bytes of an attachment."},
                   {"--OP1", "Content-Type: text/csv", "Content-Disposition: attachment; filename=report.csv; size=12;",
                    " modification-date=\"Mon, 1 Jan 2024 10:00:00 +0000\"", "", "a,b", "1,2"},
                   {"--OP1--"}})},
            {"a name with control characters",
             {kMime, "Content-Type: multipart/mixed; boundary=\"CC1\""},
             Join({TextPart("CC1"),
                   Base64Part("CC1",
                              {"Content-Type: application/octet-stream",
                               "Content-Disposition: attachment; filename=\"ctl\x01\x02name\x7f.bin\""},
                              "control"),
                   {"--CC1--"}})},
            {"a name longer than a file name may be",
             {kMime, "Content-Type: multipart/mixed; boundary=\"LN1\""},
             Join({TextPart("LN1"),
                   Base64Part("LN1",
                              {"Content-Type: application/octet-stream",
                               "Content-Disposition: attachment; filename*=UTF-8''" + cyrillic + ".txt"},
                              "long"),
                   Base64Part("LN1",
                              {"Content-Type: application/pdf",
                               "Content-Disposition: attachment; filename*=UTF-8''" + cjk + ".pdf"},
                              "%PDF-1.4 long\r\n"),
                   Base64Part("LN1",
                              {"Content-Type: application/octet-stream",
                               "Content-Disposition: attachment; filename*=UTF-8''" + cyrillic + ".part01.rar"},
                              "volume one"),
                   Base64Part("LN1",
                              {"Content-Type: application/octet-stream",
                               "Content-Disposition: attachment; filename*=UTF-8''" + cyrillic + ".part02.rar"},
                              "volume two"),
                   {"--LN1--"}})},
            {"a name in a thousand sections",
             {kMime, "Content-Type: multipart/mixed; boundary=\"TS1\""},
             Join({TextPart("TS1"), Base64Part("TS1", sections, "sections"), {"--TS1--"}})},
            {"begin 644 in a text attachment",
             {kMime, "Content-Type: multipart/mixed; boundary=\"BP1\""},
             Join({TextPart("BP1"),
                   {"--BP1", "Content-Type: text/plain; charset=us-ascii", "Content-Transfer-Encoding: 7bit",
                    "Content-Disposition: attachment; filename=\"howto.txt\"", "",
                    "begin 644 is how you set it when you copy it by hand,", "then chmod +x it.", "",
                    "begin 755 works as well"},
                   {"--BP1--"}})},
            {"begin 644 in a text without MIME fields",
             {},
             {"Hello,", "", "begin 644 is how you set the mode of a script,", "and the text goes on.", "", "-- ",
              "Poster"}},
            {"base64 over three articles ended by empty lines",
             {kMime, "Content-Type: application/octet-stream; name=\"split.bin\"", "Content-Transfer-Encoding: base64"},
             split,
             {second, third}},
            {"names differing only in letter case",
             {kMime, "Content-Type: multipart/mixed; boundary=\"LC1\""},
             Join({TextPart("LC1"),
                   Base64Part("LC1", {"Content-Type: image/jpeg; name=\"Photo.JPG\""}, "the first photo"),
                   Base64Part("LC1", {"Content-Type: image/jpeg; name=\"photo.jpg\""}, AllBytes()),
                   Base64Part("LC1", {"Content-Type: text/plain; name=\"PHOTO.txt\""}, "about them\r\n"),
                   {"--LC1--"}})},
            // Extensions longer than a guessed name may have, and one longer
            // than the 20-byte Extension column: the parts name them.
            {"names with long extensions",
             {kMime, "Content-Type: multipart/mixed; boundary=\"LE1\""},
             Join({TextPart("LE1"),
                   Base64Part("LE1",
                              {"Content-Type: application/x-bittorrent",
                               "Content-Disposition: attachment; filename=\"report.torrent\""},
                              "d8:announce"),
                   Base64Part("LE1", {"Content-Type: application/vnd.sqlite3; name=\"data.sqlite\""}, AllBytes()),
                   Base64Part("LE1",
                              {"Content-Type: text/markdown",
                               "Content-Disposition: attachment; filename=notes.markdown"},
                              "# Notes\r\n"),
                   Base64Part("LE1",
                              {"Content-Type: application/octet-stream",
                               "Content-Disposition: attachment; filename=\"x.an-extension-of-thirty-bytes\""},
                              "thirty"),
                   {"--LE1--"}})},
            // Two files of one name longer than a file name may be: the
            // second's numbered twin keeps the whole ending.
            {"a long name twice",
             {kMime, "Content-Type: multipart/mixed; boundary=\"LT1\""},
             Join({TextPart("LT1"),
                   Base64Part("LT1",
                              {"Content-Type: application/gzip",
                               "Content-Disposition: attachment; filename*=UTF-8''" + cyrillic + ".tar.gz"},
                              "the first archive"),
                   Base64Part("LT1",
                              {"Content-Type: application/gzip",
                               "Content-Disposition: attachment; filename*=UTF-8''" + cyrillic + ".tar.gz"},
                              AllBytes()),
                   {"--LT1--"}})},
        };
    }();
    return cases;
}

std::vector<std::string> ListedNames(const std::vector<PythonFile>& files) {
    // A name cut to `max` bytes.
    const auto cut = [](std::string name, std::size_t max) {
        if (name.size() > max) {
            // The stem loses its end; an extension of up to 20 letters
            // after its dot stays.
            const std::size_t dot = name.rfind('.');
            std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
            if (ext.size() > 21 || ext.size() == name.size() || ext.find_first_of("/\\:") != std::string::npos)
                ext.clear();
            // Short segments before it (".part01.rar") stay with it, up to
            // 32 bytes in all.
            for (std::size_t end = name.size() - ext.size(), prev; !ext.empty() && end > 0; end = prev) {
                prev = name.rfind('.', end - 1);
                if (prev == std::string::npos || prev == 0 || end - prev - 1 == 0 || end - prev - 1 > 10 ||
                    name.size() - prev > 32 || name.find_first_of("/\\:", prev) != std::string::npos)
                    break;
                ext = name.substr(prev);
            }
            std::string stem = name.substr(0, name.size() - ext.size());
            std::size_t at = max - ext.size();
            while (at > 0 && (static_cast<unsigned char>(stem[at]) & 0xC0) == 0x80)
                --at;
            name = stem.substr(0, at) + ext;
        }
        return name;
    };
    std::vector<std::string> names;
    for (const auto& [written, data] : files) {
        std::string name;
        for (char c : written)
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
                name += c;
        name = cut(name, 255);
        // A twin: "-k" before the extension of the name cut to leave room
        // for it.
        const std::string listed = name;
        for (int k = 1; std::find(names.begin(), names.end(), name) != names.end(); ++k) {
            const std::string suffix = "-" + std::to_string(k);
            name = cut(listed, 255 - suffix.size());
            const std::size_t dot = name.rfind('.');
            name.insert(dot == std::string::npos || dot == 0 ? name.size() : dot, suffix);
        }
        names.push_back(name);
    }
    return names;
}

std::string JoinedArticle(const std::vector<std::string>& articles) {
    std::string whole = articles.empty() ? std::string() : articles[0];
    for (std::size_t k = 1; k < articles.size(); ++k) {
        const std::size_t body = articles[k].find("\r\n\r\n");
        if (body != std::string::npos)
            whole += articles[k].substr(body + 4);
    }
    return whole;
}

namespace {

std::string RunScript(const std::vector<std::string>& articles, const std::string& option) {
    TempDir dir("cvp-mimeparts");
    std::string input;
    for (const auto& a : articles)
        input += Hex(a) + "\n";
    WriteFile(dir / "in.txt", input);
    int status = -1;
    const std::string out = RunCommand(std::string(SystemPython()) + " '" + CVP_TEST_SUPPORT_DIR + "/mime_parts.py' " +
                                           option + " '" + (dir / "in.txt").string() + "'",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

}  // namespace

std::vector<std::vector<PythonFile>> PythonFiles(const std::vector<std::string>& articles) {
    const std::string out = RunScript(articles, "");
    std::vector<std::vector<PythonFile>> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<PythonFile> files;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            const std::size_t colon = w.find(':');
            files.emplace_back(Unhex(w.substr(0, colon)), Unhex(w.substr(colon + 1)));
        }
        result.push_back(std::move(files));
    }
    EXPECT_EQ(result.size(), articles.size()) << out;
    return result;
}

std::vector<std::vector<std::string>> PythonParams(const std::vector<std::string>& articles) {
    const std::string out = RunScript(articles, "--params");
    std::vector<std::vector<std::string>> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> parts;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            std::string joined;
            std::istringstream fields(w);
            bool first = true;
            for (std::string f; std::getline(fields, f, ':'); first = false)
                joined += (first ? "" : "|") + (f == "-" ? std::string("~") : Unhex(f));
            parts.push_back(joined);
        }
        result.push_back(std::move(parts));
    }
    EXPECT_EQ(result.size(), articles.size()) << out;
    return result;
}

}  // namespace cvp::test
