// The NZB reader against files written by an independent writer (Python's
// xml.etree), and against a table of malformed and hostile files, each of
// which must end in its own error without reading on and without unbounded
// memory.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <streambuf>

#include "queue/Nzb.h"
#include "NzbFixture.h"

namespace cvp {
namespace {

using test::FileSpec;
using test::WriteNzb;

TEST(NzbReader, ReadsWhatAnIndependentWriterWrote) {
    test::TempDir dir("nzb");
    const std::string longId = std::string(116, 'a') + "@x";  // 120 with brackets: fits
    const std::string tooLong = std::string(117, 'a') + "@x";  // 121: does not
    std::vector<FileSpec> files = {
        {"Poster \"P\" <p@example.net>",
         "Trip & tour [1/3] - \"road.part01.rar\" yEnc (1/3)",
         "1700000000",
         {"alt.binaries.road", "alt.binaries.test"},
         {{"3", "500", "c3@example"},
          {"1", "700", "  a1@example\n"},
          {"2", "600", "<b2@example>"},
          {"2", "999", "dup@example"}}},
        {"Zoë <z@example.net>",
         "Ünïcode \"bild.jpg\" (1/4)",
         "",
         {"alt.binaries.pictures"},
         {{"1", "null", "x1@example"},
          {"2", "\"abc\"", "x2@example"},
          {"4", "99999999999", "x4@example"},
          {"5", "1", "no-at-sign"},
          {"6", "1", "with blank@example"},
          {"7", "1", longId},
          {"8", "1", tooLong},
          {"0", "1", "zero@example"},
          {"null", "1", "nonumber@example"}}},
    };
    for (const char* options : {"\"namespace\": true", "\"namespace\": false, \"doctype\": false",
                                "\"namespace\": true, \"prefix\": \"n\""}) {
        SCOPED_TRACE(options);
        const auto path = WriteNzb(dir, "a.nzb", files, options);
        const NzbDocument doc = NzbReader().LoadFile(path.string());
        ASSERT_EQ(doc.Files.size(), 2u);
        EXPECT_EQ(doc.Meta, (NzbMeta{{"title", "Road & <trip>"}, {"password", "s3cret"}}));

        const NzbFile& a = doc.Files[0];
        EXPECT_EQ(a.Poster, files[0].poster);
        EXPECT_EQ(a.Subject, files[0].subject);
        EXPECT_EQ(a.Date, 1700000000);
        EXPECT_EQ(a.Groups, files[0].groups);
        ASSERT_EQ(a.Segments.size(), 3u);
        EXPECT_EQ(a.Segments[0].MessageID, "a1@example");
        EXPECT_EQ(a.Segments[1].MessageID, "b2@example");  // brackets taken off
        EXPECT_EQ(a.Segments[1].Bytes, 600);               // the first of a repeated number stays
        EXPECT_EQ(a.Segments[2].MessageID, "c3@example");
        EXPECT_EQ(a.DuplicateSegments, 1);
        EXPECT_EQ(a.InvalidSegments, 0);
        EXPECT_EQ(a.TotalParts(), 3);
        EXPECT_EQ(a.TotalBytes(), 1800);
        EXPECT_TRUE(a.Complete());
        EXPECT_EQ(NzbFileType(a.Subject), "RAR");

        const NzbFile& b = doc.Files[1];
        EXPECT_EQ(b.Poster, files[1].poster);
        EXPECT_EQ(b.Subject, files[1].subject);
        EXPECT_EQ(b.Date, 0);
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const auto& s : b.Segments)
            got.emplace_back(s.Number, s.Bytes);
        // Missing, non-numeric and absurd sizes are 0; gaps stay gaps.
        EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {2, 0}, {4, 0}, {7, 1}}));
        EXPECT_EQ(b.Segments[3].MessageID, longId);
        EXPECT_EQ(b.InvalidSegments, 5);
        EXPECT_EQ(b.TotalParts(), 7);
        EXPECT_FALSE(b.Complete());
        EXPECT_EQ(NzbFileType(b.Subject), "JPG");
    }
}

TEST(NzbReader, HandsOverEachFileAsItClosesAndStopsWhenAsked) {
    test::TempDir dir("nzb");
    std::vector<FileSpec> files;
    for (int i = 0; i < 5; ++i)
        files.push_back({"p", "f" + std::to_string(i) + ".bin", "1", {"g"}, {{"1", "10", "s" + std::to_string(i) + "@x"}}});
    const auto path = WriteNzb(dir, "five.nzb", files);
    std::vector<std::string> seen;
    NzbReader().ReadFile(path.string(), [&](NzbFile&& f) {
        seen.push_back(f.Subject);
        return seen.size() < 3;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"f0.bin", "f1.bin", "f2.bin"}));
    // What the handler throws reaches the caller as it was thrown.
    EXPECT_THROW(NzbReader().ReadFile(path.string(), [](NzbFile&&) -> bool { throw std::out_of_range("stop"); }),
                 std::out_of_range);
    EXPECT_THROW(NzbReader().ReadFile(
                     path.string(), [](NzbFile&&) { return true; },
                     [](const std::string&, const std::string&) { throw std::logic_error("meta"); }),
                 std::logic_error);
}

// Input made on the fly: a start, `fill` bytes of one character, an end;
// counts what the reader took.
class Generated : public std::streambuf {
public:
    Generated(std::string head, char fill, std::uint64_t count, std::string tail)
        : head_(std::move(head)), tail_(std::move(tail)), fill_(fill), count_(count) {}
    std::uint64_t Taken() const { return taken_; }

protected:
    int_type underflow() override {
        buf_.clear();
        while (buf_.size() < 65536) {
            if (pos_ < head_.size()) {
                buf_ += head_[pos_];
            } else if (pos_ < head_.size() + count_) {
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(65536 - buf_.size(), head_.size() + count_ - pos_));
                buf_.append(n, fill_);
                pos_ += n;
                continue;
            } else if (pos_ < head_.size() + count_ + tail_.size()) {
                buf_ += tail_[pos_ - head_.size() - count_];
            } else {
                break;
            }
            ++pos_;
        }
        if (buf_.empty())
            return traits_type::eof();
        taken_ += buf_.size();
        setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
        return traits_type::to_int_type(buf_[0]);
    }

private:
    std::string head_, tail_, buf_;
    char fill_;
    std::uint64_t count_, pos_ = 0, taken_ = 0;
};

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

const char* kOneFile =
    "<file poster=\"p\" date=\"1\" subject=\"s\"><groups><group>g</group></groups>"
    "<segments><segment bytes=\"1\" number=\"1\">a@b</segment></segments></file>";

TEST(NzbReader, RefusesMalformedAndHostileFiles) {
    test::TempDir dir("nzb");
    test::WriteFile(dir / "secret.txt", "TOP-SECRET");
    const std::string secret = (dir / "secret.txt").string();
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [\n <!ENTITY lol \"lol\">\n"
        " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
        " <!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n]>\n"
        "<nzb><file subject=\"&lol9;\"><segments><segment number=\"1\">a@b</segment></segments></file></nzb>";
    std::string deep = "<nzb>";
    for (int i = 0; i < 100; ++i)
        deep += "<d>";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
        int line;
    };
    const std::vector<Case> cases = {
        {"not XML", "this is not xml at all\n", "not a well-formed XML file", 1},
        {"empty", "", "not a well-formed XML file", 1},
        {"truncated", std::string("<?xml version=\"1.0\"?>\n<nzb>\n") + kOneFile + "\n<file subject=\"x\"><segm",
         "not a well-formed XML file", 4},
        {"wrong root", "<?xml version=\"1.0\"?>\n<html><body/></html>", "the root element is <html>, not <nzb>", 2},
        {"no file", "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n<head/>\n</nzb>\n",
         "the NZB holds no <file> element", 3},
        {"only files without segments",
         "<nzb>\n<file subject=\"none.bin\"/>\n<file subject=\"empty.bin\">\n<groups><group>g</group></groups>\n"
         "<segments/></file></nzb>",
         "the file \"none.bin\" holds no usable segment", 2},
        {"only invalid segments",
         "<nzb>\n<file subject=\"bad.bin\"><segments><segment number=\"1\">no at "
         "sign</segment></segments></file></nzb>",
         "the file \"bad.bin\" holds no usable segment", 2},
        {"billion laughs", laughs, "entity declarations are not allowed", 3},
        {"external entity naming a local file",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [\n<!ENTITY x SYSTEM \"file://" + secret +
             "\">\n]>\n<nzb><file subject=\"&x;\"><segments><segment "
             "number=\"1\">a@b</segment></segments></file></nzb>",
         "entity declarations are not allowed", 3},
        {"external DTD naming a local file, entity in text",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb SYSTEM \"file://" + secret +
             "\">\n<nzb><file subject=\"s\"><segments>\n<segment number=\"1\">&x;a@b</segment></segments></file></nzb>",
         "undefined entity &x;", 4},
        {"parameter entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [\n<!ENTITY % p SYSTEM \"file://" + secret + "\">\n%p;\n]>\n<nzb/>",
         "entity declarations are not allowed", 3},
        {"undefined entity", std::string("<nzb>\n<file subject=\"&nope;\"/>\n</nzb>"), "undefined entity", 2},
        {"deep nesting", deep, "elements are nested deeper than 32", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "case.nzb";
        test::WriteFile(path, c.text);
        int files = 0;
        try {
            NzbReader().ReadFile(path.string(), [&](NzbFile&&) { return ++files, true; });
            ADD_FAILURE() << "read without error";
        } catch (const NzbError& e) {
            EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.what();
            EXPECT_EQ(e.Line(), c.line) << e.what();
            EXPECT_EQ(e.Source(), path.string());
            // The message names the file and the line.
            EXPECT_NE(std::string(e.what()).find(path.string() + ": line " + std::to_string(c.line)),
                      std::string::npos);
            EXPECT_EQ(std::string(e.what()).find("TOP-SECRET"), std::string::npos);
        }
    }
}

// A file without a usable segment beside usable ones is left out and
// named; the usable ones are read.
TEST(NzbReader, LeavesOutAFileWithoutUsableSegments) {
    const std::string text = std::string("<nzb>\n") + kOneFile +
                             "\n<file subject=\"empty.bin\">\n<groups><group>g</group></groups>\n"
                             "<segments/></file>\n<file subject=\"bad.bin\"><segments><segment number=\"1\">no at"
                             "</segment><segment number=\"x\">a@b</segment></segments></file></nzb>";
    const NzbDocument doc = NzbReader().LoadText(text, "mixed.nzb");
    ASSERT_EQ(doc.Files.size(), 1u);
    ASSERT_EQ(doc.Skipped.size(), 2u);
    EXPECT_EQ(doc.Skipped[0].Subject, "empty.bin");
    EXPECT_EQ(doc.Skipped[0].Line, 3);
    EXPECT_EQ(doc.Skipped[0].Reason, "holds no usable segment");
    EXPECT_EQ(doc.Skipped[1].Subject, "bad.bin");
    EXPECT_EQ(doc.Skipped[1].Line, 6);
    EXPECT_EQ(doc.Skipped[1].Reason, "holds no usable segment (2 segments have no Message-ID or part number)");
}

TEST(NzbReader, NeverReadsAnExternalDtd) {
    // An entity of an external DTD that is never loaded: in an attribute it
    // comes out as nothing, and nothing of the named file gets in.
    test::TempDir dir("nzb");
    test::WriteFile(dir / "secret.dtd", "<!ENTITY x \"TOP-SECRET\">");
    const NzbDocument doc = NzbReader().LoadText(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb SYSTEM \"file://" + (dir / "secret.dtd").string() +
        "\">\n<nzb><file subject=\"a&x;b\"><segments><segment number=\"1\">a@b</segment></segments></file></nzb>");
    ASSERT_EQ(doc.Files.size(), 1u);
    EXPECT_EQ(doc.Files[0].Subject.find("TOP-SECRET"), std::string::npos) << doc.Files[0].Subject;
}

TEST(NzbReader, StopsEarlyOnHugeValuesAndFiles) {
    const long before = PeakRssKb();
    struct Huge {
        const char* name;
        std::string head;
        char fill;
        std::uint64_t count;
        std::string tail;
        NzbLimits limits;
        const char* error;
    };
    NzbLimits small;
    small.MaxFileBytes = 4 << 20;
    const std::vector<Huge> cases = {
        // One attribute of 64 MB.
        {"attribute", "<nzb><file subject=\"", 'A', 64ull << 20, "\"/></nzb>", {}, "a value or tag is longer than"},
        // A Message-ID of 64 MB.
        {"segment text", "<nzb><file subject=\"s\"><segments><segment number=\"1\">", 'A', 64ull << 20,
         "</segment></segments></file></nzb>", {}, "a value is longer than"},
        // A comment of 64 MB.
        {"comment", "<nzb><!--", 'c', 64ull << 20, "--></nzb>", {}, "a value or tag is longer than"},
        // A file over the size limit: valid content, just too much of it.
        {"whole file", "<nzb>", ' ', 64ull << 20, "</nzb>", small, "the file is larger than"},
    };
    for (const Huge& h : cases) {
        SCOPED_TRACE(h.name);
        Generated gen(h.head, h.fill, h.count, h.tail);
        std::istream in(&gen);
        try {
            NzbReader(h.limits).Read(in, "huge.nzb", [](NzbFile&&) { return true; });
            ADD_FAILURE() << "read without error";
        } catch (const NzbError& e) {
            EXPECT_NE(e.Message().find(h.error), std::string::npos) << e.what();
        }
        // Refused long before the end of the input.
        EXPECT_LT(gen.Taken(), 8u << 20);
    }
    // Nothing near the 64 MB was ever held.
    EXPECT_LT(PeakRssKb() - before, 32 * 1024);
}

TEST(NzbReader, ReadsTheEncodingsWindowsProgramsDeclare) {
    // Windows-1252 and Latin-1 come out as UTF-8 (as Python decodes
    // the same bytes: "\u20ac \u00fcber.bin", and U+0080 for Latin-1).
    for (const char* enc : {"windows-1252", "ISO-8859-1"}) {
        SCOPED_TRACE(enc);
        const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + enc +
                                 "\"?>\n<nzb><file subject=\"\x80 \xFC" "ber.bin\"><segments>"
                                 "<segment number=\"1\">a@b</segment></segments></file></nzb>";
        const NzbDocument doc = NzbReader().LoadText(text);
        ASSERT_EQ(doc.Files.size(), 1u);
        const std::string euro = std::string(enc) == "windows-1252" ? "\xE2\x82\xAC" : "\xC2\x80";
        EXPECT_EQ(doc.Files[0].Subject, euro + " \xC3\xBC" "ber.bin");
    }
    try {
        NzbReader().LoadText("<?xml version=\"1.0\" encoding=\"x-unknown\"?><nzb/>");
        ADD_FAILURE();
    } catch (const NzbError& e) {
        EXPECT_NE(e.Message().find("encoding"), std::string::npos) << e.what();
    }
}

// A file's parts: its last listed segment's number, or the total of its
// subject's part counter "(n/N)" when that is more (an NZB without the
// last segments). The part counter stands after the file's name or "yEnc";
// a counter before them counts the files of a post, as one in square
// brackets does; an absurd counter is not believed.
TEST(NzbReader, TotalPartsFromTheLastSegmentOrTheSubjectsCounter) {
    const struct {
        const char* subject;
        std::vector<std::int64_t> segments;
        std::int64_t total;
    } cases[] = {
        {"edge \"edge_file01.bin\" yEnc (1/10)", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
        {"edge \"edge_file01.bin\" yEnc (01/010)", {1, 2, 3}, 10},
        {"[01/15] - \"edge_file01.bin\" yEnc (1/3)", {1, 2}, 3},
        {"[01/15] - \"notes.nfo\" yEnc", {1}, 1},
        {"edge \"edge_file01.bin\" yEnc", {1, 2}, 2},
        {"edge \"edge_file01.bin\" yEnc (1/2)", {1, 2, 3}, 3},
        {"edge \"edge_file01.bin\" yEnc (1/9999999)", {1, 2}, 2},
        {"a (1/x) b", {1, 2}, 2},
        {"Holiday (01/54) - \"IMG_0001.jpg\" yEnc", {1}, 1},
        {"Holiday (01/54) - IMG_0001.jpg yEnc", {1}, 1},
        {"Trip (2/7) - \"clip.mkv\" yEnc", {1, 2, 3}, 3},
        {"holiday pictures (1/3) of the coast", {1}, 1},
    };
    for (const auto& c : cases) {
        NzbFile f;
        f.Subject = c.subject;
        for (std::int64_t n : c.segments)
            f.Segments.push_back({n, 100, "s" + std::to_string(n) + "@x"});
        EXPECT_EQ(f.TotalParts(), c.total) << c.subject;
        EXPECT_EQ(f.Complete(), static_cast<std::int64_t>(c.segments.size()) == c.total) << c.subject;
    }
}

TEST(NzbReader, FileNamesAndTypesFromSubjects) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1/3] - \"road.part01.rar\" yEnc (1/50)", "road.part01.rar"},
        {"holiday pictures img_0001.jpg (1/2)", "img_0001.jpg"},
        {"\"\" nothing quoted", ""},
        {"no name here", ""},
        {"../../etc/passwd \"../../x.nfo\"", "../../x.nfo"},
    };
    for (const auto& [subject, name] : cases)
        EXPECT_EQ(NzbSubjectFileName(subject), name) << subject;
    EXPECT_EQ(NzbFileType("\"a.par2\""), "PAR");
    EXPECT_EQ(NzbFileType("\"archive.7z\""), "7Z");
    EXPECT_EQ(NzbFileType("no extension"), "");
}

}  // namespace
}  // namespace cvp
