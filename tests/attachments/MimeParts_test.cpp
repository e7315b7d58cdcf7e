// Attachments read as each MIME part says, at the decoder: every file of
// the table's articles decoded by SegmentScanner byte for byte as Python's
// email package decodes it (quoted-printable text, text as it stands with
// "--- a/file" and "-----BEGIN PGP SIGNATURE-----" lines and empty lines,
// an enclosed message, Base64, RFC 2231 names and boundaries, nested parts),
// the names the program lists equal to the package's, the same for the
// table of names (parts named alike, encoded-word names, prose "begin 644",
// Base64 over several articles), and Base64 that is no Base64 reported and
// never saved, by the decoder and by the save thread.
#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "AttachSaveFixture.h"
#include "attachments/ArticleDecode.h"
#include "engine/MessageParts.h"
#include "support/MimeParts.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

// The file a scanner makes of an article's one segment; `undecodable`
// receives its complaint.
std::string Decode(const std::string& article, const std::string& name, std::string* undecodable = nullptr,
                   ScanMode mode = ScanMode::Thread) {
    TempDir dir("cvp-mimedecode");
    const fs::path file = dir / "out";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    std::string block;
    ArticleLines lines;
    {
        BlockWriter out(fd, block);
        SegmentScanner scan(mode, name, 1, lines);
        EXPECT_TRUE(scan.Feed(article, out));
        scan.Finish(out);
        out.Close();
        if (undecodable)
            *undecodable = scan.Undecodable();
        else
            EXPECT_EQ(scan.Undecodable(), "");
    }
    return ReadAll(file);
}

// The file a scanner makes of a message's articles, fed in order; it must
// find the file.
std::string DecodeMessage(const std::vector<std::string>& articles, const std::string& name, ScanMode mode) {
    TempDir dir("cvp-mimedecode");
    const fs::path file = dir / "out";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    std::string block;
    ArticleLines lines;
    {
        BlockWriter out(fd, block);
        SegmentScanner scan(mode, name, articles.size(), lines);
        for (const std::string& a : articles)
            EXPECT_TRUE(scan.Feed(a, out));
        scan.Finish(out);
        out.Close();
        EXPECT_TRUE(scan.NameFound());
        EXPECT_EQ(scan.Undecodable(), "");
    }
    return ReadAll(file);
}

std::vector<std::string> Articles() {
    std::vector<std::string> a;
    for (const auto& c : MimeFileCases())
        a.push_back(MimeTextArticle(c));
    return a;
}

TEST(MimeParts, EveryFileIsDecodedAsPythonsEmailDecodesIt) {
    const std::vector<std::string> articles = Articles();
    const auto python = PythonFiles(articles);
    ASSERT_EQ(python.size(), articles.size());
    std::size_t files = 0;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        SCOPED_TRACE(MimeFileCases()[i].Name);
        for (const auto& [name, data] : python[i]) {
            SCOPED_TRACE(name);
            ++files;
            for (ScanMode mode : {ScanMode::Thread, ScanMode::Alternate, ScanMode::OnDemand})
                EXPECT_EQ(Decode(articles[i], name, nullptr, mode), data);
        }
    }
    // Every row but the alternative one holds files.
    EXPECT_GE(files, MimeFileCases().size() + 2);
}

TEST(MimeParts, TheNamesListedAreThoseOfPythonsEmail) {
    const std::vector<std::string> articles = Articles();
    const auto python = PythonFiles(articles);
    ASSERT_EQ(python.size(), articles.size());
    for (std::size_t i = 0; i < articles.size(); ++i) {
        SCOPED_TRACE(MimeFileCases()[i].Name);
        AttachmentLister lister;
        lister.Feed(articles[i]);
        const std::vector<std::string>& names = lister.Names();
        std::set<std::string> listed(names.begin(), names.end()), expected;
        for (const auto& f : python[i])
            expected.insert(f.first);
        EXPECT_EQ(listed, expected);
    }
}

// The table of names at the decoder: each message lists Python's files
// under their names (as stored, a second file of a name numbered), and each
// file, found by its listed name in the message's articles, is decoded in
// every mode as Python decodes it.
TEST(MimeParts, TheTableOfNamesIsListedAndDecodedAsPythonsEmailReadsIt) {
    const auto& cases = MimeNameCases();
    std::vector<std::vector<std::string>> messages;
    std::vector<std::string> whole;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> ids;
        for (std::size_t k = 0; k <= cases[i].Splits.size(); ++k)
            ids.push_back("<n" + std::to_string(i) + "." + std::to_string(k) + "@example.invalid>");
        messages.push_back(MimeTextArticles(cases[i], "alt.test", ids));
        whole.push_back(JoinedArticle(messages.back()));
    }
    const auto python = PythonFiles(whole);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const std::vector<std::string> names = ListedNames(python[i]);
        AttachmentLister lister;
        for (const std::string& a : messages[i])
            lister.Feed(a);
        EXPECT_EQ(lister.Names(), names);
        for (std::size_t f = 0; f < names.size(); ++f) {
            SCOPED_TRACE(names[f]);
            for (ScanMode mode : {ScanMode::Thread, ScanMode::Alternate, ScanMode::OnDemand})
                EXPECT_TRUE(DecodeMessage(messages[i], names[f], mode) == python[i][f].second);
        }
    }
}

// A part whose Base64 holds other characters, or ends with a group of one
// character, cannot be decoded: the scanner says why; the file beside it in
// the same article is still whole.
const std::string kBadArticle =
    "From: p@example.invalid\r\nSubject: bad\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"BAD\"\r\n\r\n"
    "--BAD\r\nContent-Type: application/octet-stream; name=\"bad.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "QUJD\r\nthis is no base64!\r\nQUJD\r\n"
    "--BAD\r\nContent-Type: application/octet-stream; name=\"short.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "QUJDR\r\n"
    "--BAD\r\nContent-Type: application/octet-stream; name=\"good.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "QUJD\r\nREVG\r\n--BAD--\r\n";

TEST(MimeParts, Base64ThatIsNoBase64IsUndecodable) {
    for (const char* name : {"bad.bin", "short.bin"}) {
        SCOPED_TRACE(name);
        std::string why;
        Decode(kBadArticle, name, &why);
        EXPECT_NE(why, "");
    }
    EXPECT_EQ(Decode(kBadArticle, "good.bin"), "ABCDEF");
}

// A uuencoded block in a text part is the file it names, up to its "end";
// a part's data that run on into the next article of the message go on
// there, after that article's header block, up to the part's delimiter.
TEST(MimeParts, UuencodeInATextPartAndDataOverTwoSegments) {
    const std::string head = "From: p@example.invalid\r\nSubject: two (1/2)\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"UU\"\r\n\r\n";
    const std::string uu = head +
                           "--UU\r\nContent-Type: text/plain\r\n\r\nThe file:\r\nbegin 644 uu.bin\r\n#86)C\r\n`\r\n"
                           "end\r\n--UU--\r\n";
    EXPECT_EQ(Decode(uu, "uu.bin"), "abc");

    const std::vector<std::string> lines = Base64Lines(std::string(3000, 'x') + "tail");
    std::string first = head + "--UU\r\nContent-Type: application/octet-stream; name=\"two.bin\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n";
    std::string second = "From: p@example.invalid\r\nSubject: two (2/2)\r\n\r\n";
    for (std::size_t k = 0; k < lines.size(); ++k)
        (k < lines.size() / 2 ? first : second) += lines[k] + "\r\n";
    second += "--UU--\r\nan epilogue that is no data\r\n";
    TempDir dir("cvp-mimetwo");
    const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string block;
    ArticleLines index;
    {
        BlockWriter out(fd, block);
        SegmentScanner scan(ScanMode::Thread, "two.bin", 2, index);
        EXPECT_TRUE(scan.Feed(first, out));
        EXPECT_TRUE(scan.Feed(second, out));
        scan.Finish(out);
        out.Close();
        EXPECT_EQ(scan.Undecodable(), "");
    }
    EXPECT_EQ(ReadAll(dir / "out"), std::string(3000, 'x') + "tail");
}

// Through the save thread: the undecodable files are named in the Error
// Log and not saved; the job is not reported as saved.
TEST_P(AttachSaveTest, AnUndecodablePartIsLoggedAndNotSaved) {
    const std::string ref = "<bad@mimeparts>";
    AddHeader(ref, "bad base64");
    for (const char* name : {"bad.bin", "short.bin", "good.bin"})
        AddAttach(ref, name);
    AddPart(ref, 1, ref, kBadArticle, Storage::NewNames);
    AddJob(ref);
    auto t = MakeThread();
    Drain(*t);
    EXPECT_TRUE(HasError("Unable to decode attachment: bad.bin"));
    EXPECT_TRUE(HasError("Unable to decode attachment: short.bin"));
    EXPECT_FALSE(fs::exists(out / "bad.bin"));
    EXPECT_FALSE(fs::exists(out / "short.bin"));
    EXPECT_EQ(ReadAll(out / "good.bin"), "ABCDEF");
    // A job with a file that failed records none of its files.
    EXPECT_EQ(Count("wgattach", "SavePath<>''"), 0);
    EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + ref + "'"), "0");
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_TRUE(entry.path().filename() == "good.bin" || entry.path().filename() == "descript.ion") << entry.path();
}

}  // namespace
}  // namespace cvp::test
