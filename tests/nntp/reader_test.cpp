// The parts of the parser that need no database: spool names, lines and
// the parse of the next file ahead of its turn.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ParserDb.h"
#include "nntp/HeaderImport.h"
#include "nntp/HeaderParser.h"
#include "nntp/HeaderSpool.h"
#include "nntp/SpoolFormat.h"
#include "support/TempDir.h"

namespace cvp::test {
namespace {

TEST(SpoolNames, NewsgroupFirstAndTotal) {
    struct Case {
        const char* name;
        int ng, first, total;
    };
    const Case cases[] = {
        {"NG12-1-5000", 12, 1, 5000},     {"NG12-1-1-5000", 12, 1, 5000}, {"NG7-5001-10000", 7, 5001, 10000},
        {"NG12-1-0", 12, 1, 0},           {"NGx-1-2", 0, 1, 2},           {"NG12", 12, 0, 0},
        {"NG12-a-b", 12, 0, 0},           {"NG12-1-2-3-4", 12, 0, 0},
    };
    for (const auto& c : cases) {
        int ng = -1, total = -1, first = -1;
        THeaderParser::ParseSpoolFileName(c.name, ng, total, first);
        EXPECT_EQ(ng, c.ng) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(total, c.total) << c.name;
    }
    EXPECT_EQ(HeaderImporter::ShortGroupName("alt.binaries.pictures"), "a.b.p");
    EXPECT_EQ(HeaderImporter::ShortGroupName(""), "");
    EXPECT_EQ(HeaderImporter::ShortGroupName("misc"), "m");
}

// The record's table read both ways: the writer puts every field of the
// table on a line of its own, in the table's order, and the reader takes
// each back as it was written (an Xref past the cap on either side to its
// last whole entry).
// The spool of a range job of newsgroup 12, its file open.
bool OpenRangeSpool(HeaderSpoolFile& spool) {
    TJobInfo job;
    job.NewsgroupID = 12;
    job.HeaderMode = THeaderMode::hmRange;
    spool.StartJob(job, 0);
    return spool.OpenSpoolFile();
}

TEST(SpoolRecordTable, EveryFieldReadsBackAsWritten) {
    std::string longXref = "news.example";
    for (int i = 0; longXref.size() < 5000; ++i)
        longXref += " alt.binaries.group" + std::to_string(i) + ":" + std::to_string(i);
    struct Case {
        const char* name;
        std::string xref;  // as the overview gives it
    };
    const Case cases[] = {{"short xref", "news.example alt.binaries.test:4242 alt.test:7"}, {"long xref", longXref}};
    for (const Case& c : cases) {
        TempDir dir("cvpspoolformat");
        HeaderSpoolFile spool(dir.Path(), 10, nullptr);
        ASSERT_TRUE(OpenRangeSpool(spool));
        ASSERT_TRUE(spool.WriteOverviewHeader(3, 12, 4242, "the subject", "Poster <p@example.com>", 45000.25,
                                              "<id@example.com>", "<ref@example.com>", 1234, 56, "Xref: " + c.xref));
        spool.CloseSpoolFile();
        const std::string cut(CutSpoolXref(c.xref));
        EXPECT_LE(cut.size(), kSpoolMaxXrefBytes) << c.name;
        EXPECT_TRUE(cut.size() == c.xref.size() || c.xref[cut.size()] == ' ') << c.name;
        // One expected value a field, in the table's order.
        const std::string expected[] = {"4242",
                                        "Poster <p@example.com>",
                                        "the subject",
                                        "45000.2500",
                                        "<id@example.com>",
                                        "<ref@example.com>",
                                        "1234",
                                        "56",
                                        cut};
        static_assert(std::size(expected) == std::size(kSpoolFields));

        const std::filesystem::path file = dir.Path() / "NG12-1-1.hdr";
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = text.find(kSpoolLineEnd, at)) != std::string::npos;
             at = end + kSpoolLineEnd.size())
            lines.push_back(text.substr(at, end - at));
        ASSERT_EQ(lines.size(), std::size(kSpoolFields) + 1) << c.name;
        for (std::size_t i = 0; i < std::size(kSpoolFields); ++i) {
            EXPECT_EQ(lines[i], std::string(kSpoolFields[i].Label) + expected[i]) << c.name;
            SpoolField field;
            std::string_view value;
            ASSERT_TRUE(SpoolLineField(lines[i], field, value)) << lines[i];
            EXPECT_EQ(field, kSpoolFields[i].Field) << lines[i];
            EXPECT_EQ(value, expected[i]) << c.name;
        }
        EXPECT_EQ(lines.back(), kSpoolRecordEnd);

        const ParsedSpool parsed = ParseSpoolRecords(file, 240);
        ASSERT_EQ(parsed.Records.size(), 1u) << c.name;
        const auto& r = parsed.Records[0];
        EXPECT_TRUE(r.Keep);
        EXPECT_EQ(r.ArticleIndex, "4242");
        EXPECT_EQ(r.Sender, "Poster <p@example.com>");
        EXPECT_EQ(r.NormSubject, "the subject");
        EXPECT_TRUE(r.HasDate);
        EXPECT_EQ(r.MsgDate, 45000.25);
        EXPECT_EQ(r.MessageID, "<id@example.com>");
        EXPECT_EQ(r.Reference, "<ref@example.com>");
        EXPECT_EQ(r.Size, 1234);
        EXPECT_EQ(r.Lines, 56);
        EXPECT_EQ(r.XRef, cut) << c.name;
    }
}

// Subjects are spooled as sent up to 64 KB (a hostile server can send that
// on every overview line): a parsed file holds each record's subject only
// as its rows keep it, cut, not in the memory of the text it was cut from.
TEST(SpoolRecordTable, ARecordHoldsItsSubjectsAsTheRowsKeepThem) {
    TempDir dir("cvpspoolsubjects");
    HeaderSpoolFile spool(dir.Path(), 10000, nullptr);
    ASSERT_TRUE(OpenRangeSpool(spool));
    // Plain, B-encoded and Q-encoded, each just under the spool's cap.
    const std::string words[] = {"plain text ", "=?utf-8?B?0JbQkNCW0JbQkNCW?= ", "=?utf-8?Q?=D0=96=D0=90=D0=96?= "};
    constexpr int kRecords = 30;
    for (int i = 0; i < kRecords; ++i) {
        std::string subject;
        const std::string& word = words[i % 3];
        while (subject.size() + word.size() + 8 < HeaderSpoolFile::kMaxSubjectBytes)
            subject += word;
        subject += "(" + std::to_string(i % 3 + 1) + "/3)";
        ASSERT_TRUE(spool.WriteOverviewHeader(3, 12, 100 + i, subject, "Poster <p@example.com>", 45000.25,
                                              "<s" + std::to_string(i) + "@example.com>", "", 1234, 56, ""));
    }
    spool.CloseSpoolFile();
    const ParsedSpool parsed = ParseSpoolRecords(dir.Path() / ("NG12-1-" + std::to_string(kRecords) + ".hdr"), 240);
    ASSERT_EQ(parsed.Records.size(), static_cast<std::size_t>(kRecords));
    for (const SpoolRecord& r : parsed.Records) {
        SCOPED_TRACE(r.MessageID);
        EXPECT_TRUE(r.Keep);
        EXPECT_EQ(r.TotalParts, 3);
        EXPECT_LE(r.NormSubject.size(), 240u);
        EXPECT_LE(r.BaseSubject.size(), 254u);
        EXPECT_EQ(r.SubjectHash.size(), 64u);
        EXPECT_LE(r.NormSubject.capacity(), 512u);
        EXPECT_LE(r.BaseSubject.capacity(), 512u);
    }
}

TEST(SpoolLines, EndingsAndTheLineCap) {
    TempDir dir("cvpreader");
    const auto file = dir.Path() / "NG1-1-1.hdr";
    const std::string huge(5 * 1024 * 1024 / 2, 'x');  // 2.5 MiB
    {
        std::ofstream out(file, std::ios::binary);
        out << "one\r\n\r\ntwo\n" << huge << "\r\nafter\r\nlast";
    }
    SpoolLineReader reader(file);
    ASSERT_TRUE(reader.Ok());
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.emplace_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "two");
    // An over-long line keeps its first MiB; the next line is intact.
    EXPECT_EQ(lines[3].size(), 1024u * 1024u);
    EXPECT_EQ(lines[4], "after");
    EXPECT_EQ(lines[5], "last");
    EXPECT_FALSE(SpoolLineReader(dir.Path() / "missing.hdr").Ok());
}

// The next file is parsed ahead; its parse is used only for that very file,
// unchanged since. Each case checks which records the import is handed.
TEST(SpoolPrefetch, HandsOutOnlyTheParseOfTheSameUnchangedFile) {
    TempDir dir("cvpprefetch");
    const auto a = dir.Path() / "NG1-1-2.hdr";
    const auto b = dir.Path() / "NG1-3-3.hdr";
    auto write = [](const std::filesystem::path& path, const std::vector<std::string>& ids) {
        std::vector<SpoolRec> recs;
        for (const auto& id : ids) {
            SpoolRec r;
            r.id = id;
            recs.push_back(r);
        }
        // A new file renamed over the old one, as the header jobs write them.
        const auto temp = path.string() + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary);
            out << SpoolText(recs);
        }
        std::filesystem::rename(temp, path);
    };
    auto ids = [](const ParsedSpool& p) {
        std::vector<std::string> out;
        for (const auto& r : p.Records)
            out.push_back(r.Keep ? r.MessageID : "-");
        return out;
    };
    using Ids = std::vector<std::string>;
    write(a, {"<a1@x.com>", "  <a2@x.com> ", "no-bracket@x.com"});
    write(b, {"<b1@x.com>"});

    SpoolPrefetch prefetch;
    prefetch.Start(a, 240);
    EXPECT_EQ(ids(prefetch.Take(a, 240)), (Ids{"<a1@x.com>", "<a2@x.com>", "-"}));

    // Replaced after its parse began: read again.
    prefetch.Start(a, 240);
    // (Most likely parsed by now: only the check of the file tells.)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write(a, {"<a3@x.com>"});
    EXPECT_EQ(ids(prefetch.Take(a, 240)), (Ids{"<a3@x.com>"}));

    // Another file asked for: the parse ahead is dropped.
    prefetch.Start(a, 240);
    EXPECT_EQ(ids(prefetch.Take(b, 240)), (Ids{"<b1@x.com>"}));

    // Gone before its turn: not opened, as without the parse ahead.
    prefetch.Start(b, 240);
    std::filesystem::remove(b);
    EXPECT_FALSE(prefetch.Take(b, 240).Opened);
    EXPECT_FALSE(prefetch.Take(b, 240).Opened);

    // A parse never taken ends with its owner.
    prefetch.Start(a, 240);
}

}  // namespace
}  // namespace cvp::test
