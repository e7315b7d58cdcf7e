// Spool files to header and parts rows on both engines: the record rules,
// decoding, storing without duplicates, multi-part combining, own posts,
// cross-posts and the failure of a parts table.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <chrono>

#include "ParserDb.h"
#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/text/TextUtils.h"
#include "support/HeaderWords.h"

namespace cvp::test {
namespace {

class ImportTest : public ParserDbTest {
protected:
    // One cycle over `name` with the parts table gone: the table error
    // report, the pause, the file kept.
    void ExpectPartsTableFailure(const std::string& name) {
        ASSERT_TRUE(parser->RunCycle(false));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Storing headers: " + name +
                                      " / Unable to insert into wgparts01 - possible corruption detected / ",
                                  0),
                  0u)
            << errors[0];
        EXPECT_TRUE(control.PauseAllThreads);
        EXPECT_TRUE(SpoolExists(name));
    }
    // 150 Cyrillic letters (300 bytes): longer than the Subject column of
    // either engine.
    static std::string LongStem() {
        std::string stem;
        for (int k = 0; k < 150; ++k)
            stem += "\u0416";
        return stem;
    }
    // Each post ("a": <a1@x.com>, <a2@x.com>) is one complete header of its
    // two parts.
    void ExpectTwoPartPosts(std::initializer_list<const char*> posts) {
        for (const char* post : posts) {
            const std::string first = std::string("<") + post + "1@x.com>";
            SCOPED_TRACE(first);
            EXPECT_EQ(Header("Complete", first), "1");
            EXPECT_EQ(Header("AvailParts", first), "2");
            EXPECT_EQ(Column("select MessageRef from wgparts01 where HeaderID='" + first + "' order by Part"),
                      (std::vector<std::string>{first, std::string("<") + post + "2@x.com>"}));
        }
    }
};

TJobInfo Job() {
    TJobInfo job;
    job.WorkgroupID = 1;
    job.NewsgroupID = 12;
    job.HeaderMode = THeaderMode::hmAll;
    return job;
}

void Write(HeaderSpoolFile& s, std::uint64_t n, const std::string& subject, const std::string& id, int bytes,
           int lines) {
    ASSERT_TRUE(s.WriteOverviewHeader(1, 12, n, subject, "Poster <poster@example.com>", 45000.25, id, "", bytes, lines,
                                      "Xref: news.example.com alt.binaries.test:" + std::to_string(n)));
}

// A record of article n with its subject, key, bytes and lines.
SpoolRec PartRec(int n, const std::string& subject, const std::string& id, int size, int lines) {
    SpoolRec r;
    r.index = std::to_string(n);
    r.subject = subject;
    r.id = id;
    r.size = std::to_string(size);
    r.lines = std::to_string(lines);
    return r;
}

TEST_P(ImportTest, SpoolFileBecomesRowsAndAReimportAddsNothing) {
    auto writeFile = [&] {
        HeaderSpoolFile s(spool.Path(), 100, nullptr);
        s.StartJob(Job(), 0);
        ASSERT_TRUE(s.OpenSpoolFile());
        Write(s, 101, "readme.txt", "<r1@example.com>", 500, 5);
        Write(s, 102, "file.rar (1/3)", "<f1@example.com>", 1000, 10);
        Write(s, 103, "file.rar (2/3)", "<f2@example.com>", 2000, 20);
        s.CloseSpoolFile();
    };
    writeFile();
    RunUntilIdle();
    EXPECT_FALSE(HasSpoolFiles());
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_EQ(Count("wgparts01"), 3);
    EXPECT_EQ(Header("Complete", "<r1@example.com>"), "1");
    EXPECT_EQ(Header("TotalParts", "<r1@example.com>"), "1");
    EXPECT_EQ(Header("ArticleIndex", "<r1@example.com>"), "101");
    EXPECT_EQ(Header("Sender", "<r1@example.com>"), "Poster <poster@example.com>");
    EXPECT_EQ(Header("TotalBytes", "<r1@example.com>"), "500");
    EXPECT_EQ(Header("IsNew", "<r1@example.com>"), "1");
    EXPECT_EQ(Header("Subject", "<f1@example.com>"), "file.rar");
    EXPECT_EQ(Header("TotalParts", "<f1@example.com>"), "3");
    EXPECT_EQ(Header("AvailParts", "<f1@example.com>"), "2");
    EXPECT_EQ(Header("Complete", "<f1@example.com>"), "0");
    EXPECT_EQ(Column("select HeaderID from wgparts01 where MessageRef='<f2@example.com>'"),
              std::vector<std::string>{"<f1@example.com>"});
    EXPECT_EQ(One("select MessageID from wgparts01 where MessageRef='<f2@example.com>'"), "103");
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_NE(std::find(events.begin(), events.end(), "Header Storage: Processed 3 new headers for alt.binaries.test"),
              events.end());

    writeFile();
    RunUntilIdle();
    EXPECT_FALSE(HasSpoolFiles());
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_EQ(Count("wgparts01"), 3);
    EXPECT_EQ(Header("AvailParts", "<f1@example.com>"), "2");
}

TEST_P(ImportTest, AFileLeftByAPauseIsReadAgainWithoutDuplicates) {
    std::vector<SpoolRec> recs;
    for (int i = 1; i <= 6; ++i) {
        SpoolRec r;
        r.index = std::to_string(100 + i);
        r.id = "<p" + std::to_string(i) + "@example.com>";
        r.subject = "post " + std::to_string(i);
        recs.push_back(r);
    }
    // The pause comes while the fourth record is read.
    HeaderParserConfig config;
    config.HeaderPath = spool.Path();
    config.DataFolder = data.Path();
    HeaderParserHooks ph;
    ph.PollMs = 5;
    ph.CurrentSettings = [this] { return std::shared_ptr<const Settings>(settings); };
    ph.UpdateStatusPanel = [this](int, const std::string& text) {
        if (text.find("Storing 4/6") != std::string::npos)
            control.PauseAllThreads = true;
    };
    WriteSpool("NG12-1-6.hdr", SpoolText(recs));
    THeaderParser pausing(*parserConn, control, config, ph);
    ASSERT_TRUE(pausing.RunCycle(false));
    EXPECT_TRUE(control.PauseAllThreads);
    EXPECT_TRUE(SpoolExists("NG12-1-6.hdr"));
    ASSERT_TRUE(pausing.RunCycle(false));
    EXPECT_EQ(control.HeaderParserStatus.Get(), "PAUSED");

    control.PauseAllThreads = false;
    // Rows of the interrupted read, if any, must not come twice.
    RunUntilIdle();
    EXPECT_FALSE(SpoolExists("NG12-1-6.hdr"));
    EXPECT_EQ(Count("wgheaders"), 6);
    EXPECT_EQ(Count("wgparts01"), 6);
}

// Each record breaks one rule (or none); its id or article number tells
// which were stored.
TEST_P(ImportTest, RecordRules) {
    struct Case {
        const char* name;
        std::function<void(SpoolRec&)> change;
        bool stored;
        // When set: the stored Subject and ThreadSubject.
        const char* subject = nullptr;
    };
    const std::string id120 = "<" + std::string(112, 'a') + "@b.com>";
    const std::string id121 = "<" + std::string(113, 'a') + "@b.com>";
    ASSERT_EQ(id120.size(), 120u);
    const std::vector<Case> cases = {
        {"plain", [](SpoolRec&) {}, true},
        {"no index line", [](SpoolRec& r) { r.omit = {"ArticleIndex:"}; }, false},
        {"index 0", [](SpoolRec& r) { r.index = "0"; }, false},
        {"date not a number", [](SpoolRec& r) { r.date = "yesterday"; }, false},
        {"date 0", [](SpoolRec& r) { r.date = "0"; }, false},
        {"date with comma", [](SpoolRec& r) { r.date = "45000,7500"; }, true},
        {"no date line", [](SpoolRec& r) { r.omit = {"Date:"}; }, true},
        {"no angle bracket", [](SpoolRec& r) { r.id = "x@y.com>"; }, false},
        {"no at sign", [](SpoolRec& r) { r.id = "<xy.com>"; }, false},
        {"blank in id", [](SpoolRec& r) { r.id = "<x y@b.com>"; }, false},
        {"empty id", [](SpoolRec& r) { r.id = ""; }, false},
        {"id of blanks", [](SpoolRec& r) { r.id = "   "; }, false},
        {"no id line", [](SpoolRec& r) { r.omit = {"Message-ID:"}; }, false},
        {"id between blanks", [](SpoolRec& r) { r.id = "  <padded@b.com> "; }, true},
        {"id of 120", [&](SpoolRec& r) { r.id = id120; }, true},
        {"id of 121", [&](SpoolRec& r) { r.id = id121; }, false},
        {"sender of 139", [](SpoolRec& r) { r.from = std::string(139, 's'); }, true},
        {"sender of 140", [](SpoolRec& r) { r.from = std::string(140, 's'); }, false},
        {"blank sender", [](SpoolRec& r) { r.from = "   "; }, false},
        {"executable", [](SpoolRec& r) { r.subject = "Setup.EXE yEnc"; }, false},
        {"empty subject", [](SpoolRec& r) { r.subject = ""; }, true, "(no subject)"},
        {"subject of blanks", [](SpoolRec& r) { r.subject = "  "; }, true, "(no subject)"},
        {"no subject line", [](SpoolRec& r) { r.omit = {"Subject:"}; }, true, "(no subject)"},
        {"counter only", [](SpoolRec& r) { r.subject = "(1/1)"; }, true, "(no subject)"},
        {"negative size", [](SpoolRec& r) { r.size = "-5"; }, true},
        {"size not a number", [](SpoolRec& r) { r.size = "many"; }, true},
    };
    std::vector<SpoolRec> recs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SpoolRec r;
        r.index = std::to_string(1000 + i);
        r.id = "<case" + std::to_string(i) + "@example.com>";
        r.subject = std::string("case ") + cases[i].name;
        cases[i].change(r);
        recs.push_back(r);
    }
    std::string text = SpoolText(recs);
    // A record cut off at the end of the file is not stored.
    text += "ArticleIndex: 5000\r\nFrom: a <a@b>\r\nSubject: cut\r\nDate: 45000\r\nMessage-ID: <cut@example.com>\r\n";
    WriteSpool("NG12-1-20.hdr", text);
    RunUntilIdle();
    int stored = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string row = "MessageRef='" + Trim(recs[i].id) + "' or ArticleIndex='" + recs[i].index + "'";
        EXPECT_EQ(Count("wgheaders", row), cases[i].stored ? 1 : 0) << cases[i].name;
        stored += cases[i].stored;
        if (cases[i].subject) {
            EXPECT_EQ(One("select Subject from wgheaders where " + row), cases[i].subject) << cases[i].name;
            EXPECT_EQ(One("select ThreadSubject from wgheaders where " + row), cases[i].subject) << cases[i].name;
        }
    }
    EXPECT_EQ(Count("wgheaders"), stored);
    EXPECT_EQ(Count("wgheaders", "MessageRef='<cut@example.com>'"), 0);
    auto rec = [&](const std::string& name) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (name == cases[i].name)
                return recs[i];
        ADD_FAILURE() << name;
        return SpoolRec{};
    };
    EXPECT_EQ(Header("TotalBytes", rec("negative size").id), "0");
    EXPECT_EQ(Header("TotalBytes", rec("size not a number").id), "0");
    EXPECT_EQ(One("select ByteCount from wgparts01 where MessageRef='" + rec("negative size").id + "'"), "0");
    // The key is stored without the blanks around it.
    EXPECT_EQ(Header("ArticleIndex", "<padded@b.com>"), rec("id between blanks").index);
}

TEST_P(ImportTest, SubjectsAndSendersAreDecoded) {
    struct Case {
        std::string subject, from, wantSubject, wantFrom;
    };
    const std::vector<Case> cases = {
        {"=?UTF-8?B?R3LDvMOfZQ==?= aus Wien", "=?ISO-8859-1?Q?J=F6rg?= <j@example.com>", "Grüße aus Wien",
         "Jörg <j@example.com>"},
        {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "a <a@example.com>", "Café au lait", "a <a@example.com>"},
        {"=?Big5?B?pKSk5Q==?= test", "=?big5?B?pKSk5Q==?= <c@example.com>", "中文 test", "中文 <c@example.com>"},
        {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "b <b@example.com>", "ab", "b <b@example.com>"},
        {"=?x-nowhere?Q?abc?= kept", "b <b@example.com>", "=?x-nowhere?Q?abc?= kept", "b <b@example.com>"},
        {"say &quot;hi&QUOT; &amp; &lt;b&gt;", "x &lt;x@example.com&gt;", "say \"hi\" &amp; <b>", "x <x@example.com>"},
        {"tab\tbed", "t\tab <t@example.com>", "tabbed", "tab <t@example.com>"},
        {"C:\\temp\\new", "back\\slash <b@example.com>", "C:\\temp\\new", "back\\slash <b@example.com>"},
    };
    std::vector<SpoolRec> recs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SpoolRec r;
        r.index = std::to_string(10 + i);
        r.id = "<dec" + std::to_string(i) + "@example.com>";
        r.subject = cases[i].subject;
        r.from = cases[i].from;
        recs.push_back(r);
    }
    WriteSpool("NG12-1-8.hdr", SpoolText(recs));
    RunUntilIdle();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Header("Subject", recs[i].id), cases[i].wantSubject) << i;
        EXPECT_EQ(Header("Sender", recs[i].id), cases[i].wantFrom) << i;
    }

    // Python's email package decodes the encoded words the same way.
    const std::string script = (data.Path() / "decode.py").string();
    std::ofstream(script) << "import sys\nfrom email.header import decode_header, make_header\n"
                             "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                             "    print(str(make_header(decode_header(line))))\n";
    const std::string input = (data.Path() / "in.txt").string();
    {
        std::ofstream in(input, std::ios::binary);
        for (std::size_t i = 0; i < 4; ++i)
            in << cases[i].subject << "\n";
    }
    FILE* p = popen(("python3 " + script + " < " + input).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
        std::string line(buf);
        line.erase(line.find_last_not_of("\r\n") + 1);
        EXPECT_EQ(Header("Subject", recs[i].id), line) << "python disagrees on " << i;
    }
    pclose(p);
}

TEST_P(ImportTest, CutsFallOnCharacterBoundaries) {
    SpoolRec r;
    // 2-byte characters: a cut at an odd byte count must not split one.
    std::string subject = "Photo ";
    for (int i = 0; i < 200; ++i)
        subject += "é";
    r.subject = subject;
    r.id = "<long@example.com>";
    WriteSpool("NG12-1-1.hdr", SpoolText({r}));
    RunUntilIdle();
    const std::string stored = Header("Subject", "<long@example.com>");
    const std::size_t limit = GetParam() == Engine::ADS ? 240 : 254;
    EXPECT_LE(stored.size(), limit);
    EXPECT_GE(stored.size(), limit - 1);
    EXPECT_EQ(stored.size() % 2, 0u);
    EXPECT_EQ(stored, subject.substr(0, stored.size()));
    EXPECT_EQ(Header("ThreadSubject", "<long@example.com>").size(), 254u);
}

TEST_P(ImportTest, MultipartPostsAreCombinedAcrossFiles) {
    const auto rec = PartRec;
    WriteSpool("NG12-1-4.hdr", SpoolText({rec(1, "post.rar (1/3)", "<p1@x.com>", 100, 1),
                                          rec(2, "post.rar (2/3)", "<p2@x.com>", 200, 2),
                                          rec(3, "other.rar (1/3)", "<o1@x.com>", 10, 1),
                                          rec(4, "other.rar (3/3)", "<o3@x.com>", 30, 3)}));
    RunUntilIdle();
    EXPECT_EQ(Header("AvailParts", "<p1@x.com>"), "2");
    EXPECT_EQ(Header("Complete", "<p1@x.com>"), "0");

    // The rest of the post in a later cycle: a file with no new header row.
    WriteSpool("NG12-5-7.hdr", SpoolText({rec(5, "post.rar (3/3)", "<p3@x.com>", 300, 3),
                                          rec(6, "post.rar (2/3)", "<p2b@x.com>", 999, 9),
                                          rec(7, "post.rar (5/3)", "<p5@x.com>", 50, 5)}));
    RunUntilIdle();
    EXPECT_EQ(Header("Complete", "<p1@x.com>"), "1");
    EXPECT_EQ(Header("AvailParts", "<p1@x.com>"), "3");
    EXPECT_EQ(Header("TotalBytes", "<p1@x.com>"), "600");
    EXPECT_EQ(Header("TotalLines", "<p1@x.com>"), "6");
    EXPECT_EQ(Header("TotalParts", "<p1@x.com>"), "3");
    EXPECT_EQ(Column("select MessageRef from wgparts01 where HeaderID='<p1@x.com>' order by Part"),
              (std::vector<std::string>{"<p1@x.com>", "<p2@x.com>", "<p3@x.com>"}));
    EXPECT_EQ(Header("AvailParts", "<o1@x.com>"), "2");
    EXPECT_EQ(Header("Complete", "<o1@x.com>"), "0");
    EXPECT_EQ(Header("TotalBytes", "<o1@x.com>"), "40");
    EXPECT_EQ(Count("wgheaders"), 2);
}

// Posts whose subjects are longer than a header row keeps and differ only
// past the cut ("….part01.rar", "….part02.rar") stay apart, within a file
// and across files, each combined with its own parts.
TEST_P(ImportTest, LongSubjectsThatDifferOnlyPastTheCutAreTwoPosts) {
    const auto rec = PartRec;
    const std::string stem = LongStem();
    const auto subject = [&](int volume, int part) {
        return stem + ".part0" + std::to_string(volume) + ".rar (" + std::to_string(part) + "/2)";
    };
    WriteSpool("NG12-1-4.hdr",
               SpoolText({rec(1, subject(1, 1), "<a1@x.com>", 100, 1), rec(2, subject(2, 1), "<b1@x.com>", 200, 2),
                          rec(3, subject(3, 1), "<c1@x.com>", 300, 3), rec(4, subject(3, 2), "<c2@x.com>", 400, 4)}));
    RunUntilIdle();
    WriteSpool("NG12-5-6.hdr",
               SpoolText({rec(5, subject(2, 2), "<b2@x.com>", 20, 2), rec(6, subject(1, 2), "<a2@x.com>", 10, 1)}));
    RunUntilIdle();
    EXPECT_EQ(Count("wgheaders"), 3);
    ExpectTwoPartPosts({"a", "b", "c"});
}

// The same when the program starts again between the parts (a new parser
// thread): a stored post is matched by the hash of its whole subject, which
// its row keeps; an article whose whole subject is the cut text of a long
// one is a post of its own.
TEST_P(ImportTest, LongSubjectsThatDifferOnlyPastTheCutStayApartAfterARestart) {
    const auto rec = PartRec;
    const std::string stem = LongStem();
    const auto name = [&](int volume) { return stem + ".part0" + std::to_string(volume) + ".rar"; };
    const auto subject = [&](int volume, int part) { return name(volume) + " (" + std::to_string(part) + "/2)"; };
    const std::size_t limit = GetParam() == Engine::ADS ? 240 : 254;
    const std::string cutText(CutToBytes(name(1), limit));
    WriteSpool("NG12-1-3.hdr",
               SpoolText({rec(1, subject(1, 1), "<a1@x.com>", 100, 1), rec(2, subject(2, 1), "<b1@x.com>", 200, 2),
                          rec(3, cutText + " (1/2)", "<c1@x.com>", 300, 3)}));
    RunUntilIdle();
    NewParser();
    WriteSpool("NG12-4-6.hdr",
               SpoolText({rec(4, subject(2, 2), "<b2@x.com>", 20, 2), rec(5, subject(1, 2), "<a2@x.com>", 10, 1),
                          rec(6, cutText + " (2/2)", "<c2@x.com>", 30, 3)}));
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Count("wgheaders"), 3);
    ExpectTwoPartPosts({"a", "b", "c"});
    // The hash of the whole subject, for the long posts only.
    EXPECT_EQ(Header("SubjectHash", "<a1@x.com>"), SHA256Hex(name(1)));
    EXPECT_EQ(Header("SubjectHash", "<b1@x.com>"), SHA256Hex(name(2)));
    EXPECT_EQ(Header("SubjectHash", "<c1@x.com>"), "~");
    EXPECT_EQ(Header("Subject", "<a1@x.com>"), cutText);
}

// Subjects as posters encode them (RFC 2047 words written by Python's
// email.header, B and Q, UTF-8 and KOI8-R), over a kilobyte as sent and
// longer than a row keeps once decoded, the part counter inside the words
// or after them: each post is one header of its three parts, whether a
// part came by overview or by HEAD. The counter is split off the decoded
// subject before any cut.
TEST_P(ImportTest, EncodedSubjectsOfAnyLengthKeepTheirPartCounters) {
    struct Case {
        const char* charset;
        char encoding;
        bool counterInside;
    };
    const Case cases[] = {{"utf-8", 'B', true},
                          {"utf-8", 'B', false},
                          {"utf-8", 'Q', true},
                          {"koi8-r", 'Q', false},
                          {"koi8-r", 'B', true}};
    const auto name = [](std::size_t c) {
        std::string stem;
        for (int k = 0; k < 700; ++k)
            stem += k % 2 ? "\u0416" : "\u0430";
        return stem + ".part0" + std::to_string(c + 1) + ".rar";
    };
    std::vector<PythonHeaderText> texts;
    for (std::size_t c = 0; c < std::size(cases); ++c)
        for (int part = 1; part <= 3; ++part) {
            const std::string counter = " (" + std::to_string(part) + "/3)";
            texts.push_back(
                {cases[c].counterInside ? name(c) + counter : name(c), cases[c].charset, cases[c].encoding});
        }
    const std::vector<std::string> encoded = PythonEncodeHeaderWords(texts);
    ASSERT_EQ(encoded.size(), texts.size());
    {
        HeaderSpoolFile s(spool.Path(), 100, nullptr);
        s.StartJob(Job(), 0);
        ASSERT_TRUE(s.OpenSpoolFile());
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            const std::size_t c = i / 3;
            const int part = static_cast<int>(i % 3) + 1;
            std::string subject = encoded[i];
            ASSERT_GT(subject.size(), 1024u);
            // Unfolded as a server's overview and a HEAD reply give it.
            for (std::size_t at; (at = subject.find("\r\n")) != std::string::npos;)
                subject.erase(at, 2);
            if (!cases[c].counterInside)
                subject += " (" + std::to_string(part) + "/3)";
            const std::string id = "<e" + std::to_string(c) + "p" + std::to_string(part) + "@x.com>";
            if (part == 2) {
                TIdMessage m;
                m.Headers = {{"Subject", subject},
                             {"From", "Poster <poster@example.com>"},
                             {"Date", "Mon, 15 Jan 2024 10:00:00 +0000"},
                             {"Message-ID", id},
                             {"Bytes", "1000"},
                             {"Lines", "10"},
                             {"Xref", "news.example.com alt.binaries.test:" + std::to_string(100 + i)}};
                ASSERT_TRUE(s.WriteHeadHeader(1, 12, 100 + i, m));
            } else {
                Write(s, 100 + i, subject, id, 1000, 10);
            }
        }
        s.CloseSpoolFile();
    }
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Count("wgheaders"), static_cast<int>(std::size(cases)));
    const std::size_t limit = GetParam() == Engine::ADS ? 240 : 254;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(std::string(cases[c].charset) + " " + cases[c].encoding +
                     (cases[c].counterInside ? " counter inside" : " counter outside"));
        const std::string first = "<e" + std::to_string(c) + "p1@x.com>";
        EXPECT_EQ(Header("Complete", first), "1");
        EXPECT_EQ(Header("TotalParts", first), "3");
        EXPECT_EQ(Column("select MessageRef from wgparts01 where HeaderID='" + first + "' order by Part"),
                  (std::vector<std::string>{first, "<e" + std::to_string(c) + "p2@x.com>",
                                            "<e" + std::to_string(c) + "p3@x.com>"}));
        EXPECT_EQ(Header("Subject", first), std::string(CutToBytes(name(c), limit)));
        EXPECT_EQ(Header("SubjectHash", first), SHA256Hex(name(c)));
    }
}

// A post stored before its row kept the hash (an older version's data
// folder) whose subject may be cut: a longer record never joins it, a new
// post starts (even the post's own next volume: a split the user can merge,
// where a mix could not be undone). A record whose whole subject is its
// subject goes on joining it.
TEST_P(ImportTest, APostStoredWithoutItsSubjectHashIsJoinedByNoLongerRecord) {
    const auto rec = PartRec;
    const std::string stem = LongStem();
    const std::size_t limit = GetParam() == Engine::ADS ? 240 : 254;
    const std::string cutText(CutToBytes(stem + ".part01.rar", limit));
    // As an older version stored a post's first part.
    Exec("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender, Subject, "
         "TotalLines, TotalBytes, TotalParts, AvailParts, Complete) values ('<old1@x.com>', '1', 'old', 1, 12, "
         "'Poster <poster@example.com>', '" +
         cutText + "', 1, '100', 2, 1, 0)");
    Exec("insert into wgparts01 (HeaderID, MessageID, MessageRef, NewsgroupID, ByteCount, LineCount, Part) values "
         "('<old1@x.com>', '1', '<old1@x.com>', 12, 100, 1, 1)");
    WriteSpool("NG12-2-4.hdr", SpoolText({rec(2, stem + ".part02.rar (1/2)", "<b1@x.com>", 200, 2),
                                          rec(3, stem + ".part01.rar (2/2)", "<a2@x.com>", 10, 1),
                                          rec(4, cutText + " (2/2)", "<c2@x.com>", 30, 3)}));
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Count("wgheaders"), 3);
    EXPECT_EQ(Column("select MessageRef from wgparts01 where HeaderID='<old1@x.com>' order by Part"),
              (std::vector<std::string>{"<old1@x.com>", "<c2@x.com>"}));
    EXPECT_EQ(Header("Complete", "<old1@x.com>"), "1");
    for (const char* first : {"<b1@x.com>", "<a2@x.com>"}) {
        SCOPED_TRACE(first);
        EXPECT_EQ(Column(std::string("select MessageRef from wgparts01 where HeaderID='") + first + "'"),
                  std::vector<std::string>{first});
        EXPECT_EQ(Header("Complete", first), "0");
        EXPECT_EQ(Header("AvailParts", first), "1");
    }
}

// Posts begun and ended in one file are counted before their rows are
// written; they must end as the combining pass leaves a post of two files.
TEST_P(ImportTest, PostsOfOneFileEndAsCombined) {
    const auto rec = PartRec;
    // A single post whose key a part of the next file repeats.
    WriteSpool("NG12-1-1.hdr", SpoolText({rec(1, "lone post", "<d2@x.com>", 7, 7)}));
    RunUntilIdle();
    WriteSpool("NG12-2-13.hdr",
               SpoolText({// complete, a repeat of part 2 and a part 5 of 3
                          rec(2, "a.rar (1/3)", "<a1@x.com>", 100, 1), rec(3, "a.rar (2/3)", "<a2@x.com>", 200, 2),
                          rec(4, "a.rar (2/3)", "<a2z@x.com>", 999, 9), rec(5, "a.rar (3/3)", "<a3@x.com>", 300, 3),
                          rec(6, "a.rar (5/3)", "<a5@x.com>", 50, 5),
                          // half a post; "(0/2)" is no counter: a post of its own
                          rec(7, "b.rar (1/2)", "<b1@x.com>", 10, 1), rec(8, "b.rar (0/2)", "<b0@x.com>", 20, 2),
                          // parts that disagree on the count: the pass for 2
                          // completes it, the one for 3 finds it complete
                          rec(9, "c.rar (1/2)", "<c1@x.com>", 1, 1), rec(10, "c.rar (2/2)", "<c2@x.com>", 2, 2),
                          rec(11, "c.rar (3/3)", "<c3@x.com>", 3, 3),
                          // a part whose key is taken: not stored
                          rec(12, "d.rar (1/2)", "<d1@x.com>", 40, 4), rec(13, "d.rar (2/2)", "<d2@x.com>", 50, 5)}));
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    struct Want {
        const char* ref;
        const char* avail;
        const char* complete;
        const char* bytes;
        const char* lines;
        std::vector<std::string> parts;
    };
    const Want cases[] = {
        {"<a1@x.com>", "3", "1", "600", "6", {"<a1@x.com>", "<a2@x.com>", "<a3@x.com>"}},
        {"<b1@x.com>", "1", "0", "10", "1", {"<b1@x.com>"}},
        {"<c1@x.com>", "2", "1", "3", "3", {"<c1@x.com>", "<c2@x.com>"}},
        {"<d1@x.com>", "1", "0", "40", "4", {"<d1@x.com>"}},
    };
    for (const Want& w : cases) {
        EXPECT_EQ(Header("AvailParts", w.ref), w.avail) << w.ref;
        EXPECT_EQ(Header("Complete", w.ref), w.complete) << w.ref;
        EXPECT_EQ(Header("TotalBytes", w.ref), w.bytes) << w.ref;
        EXPECT_EQ(Header("TotalLines", w.ref), w.lines) << w.ref;
        EXPECT_EQ(Header("IsNew", w.ref), "1") << w.ref;
        EXPECT_EQ(Column(std::string("select MessageRef from wgparts01 where HeaderID='") + w.ref +
                         "' order by MessageRef"),
                  w.parts)
            << w.ref;
    }
    EXPECT_EQ(Count("wgheaders"), 6);
}

// A Message-ID a file holds twice is stored once, with its first record,
// whatever order the rows are written in; a post that so loses a part is
// counted from the table.
TEST_P(ImportTest, AKeyTheFileHoldsTwiceKeepsItsFirstRecord) {
    const auto rec = PartRec;
    WriteSpool("NG12-1-5.hdr",
               SpoolText({rec(1, "first lone post", "<same@x.com>", 7, 7),
                          rec(2, "second lone post", "<same@x.com>", 8, 8),
                          rec(3, "p.rar (1/3)", "<p1@x.com>", 10, 1), rec(4, "p.rar (2/3)", "<p2@x.com>", 20, 2),
                          rec(5, "p.rar (3/3)", "<p2@x.com>", 30, 3)}));
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_EQ(Header("Subject", "<same@x.com>"), "first lone post");
    EXPECT_EQ(Column("select MessageID from wgparts01 where MessageRef='<same@x.com>'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(Column("select Part from wgparts01 where HeaderID='<p1@x.com>' order by Part"),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Header("AvailParts", "<p1@x.com>"), "2");
    EXPECT_EQ(Header("Complete", "<p1@x.com>"), "0");
    EXPECT_EQ(Header("TotalBytes", "<p1@x.com>"), "30");
}

TEST_P(ImportTest, CombiningMarksAndCleansUp) {
    // A header that was complete and lost a part becomes incomplete; one
    // whose parts are all gone is removed; one already complete is left.
    Exec("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender, Subject, "
         "TotalParts, AvailParts, Complete, IsNew, IsRead, Retrieved) values "
         "('<c1@x.com>', '1', 'c', 1, 12, 's', 'c', 2, 2, 1, 0, 1, 1), "
         "('<e1@x.com>', '2', 'e', 1, 12, 's', 'e', 2, 1, 0, 0, 0, 0), "
         "('<k1@x.com>', '3', 'k', 1, 12, 's', 'k', 1, 1, 1, 0, 1, 0)");
    Exec("insert into wgparts01 (HeaderID, MessageID, MessageRef, NewsgroupID, ByteCount, LineCount, Part) values "
         "('<c1@x.com>', '1', '<c1@x.com>', 12, 5, 1, 1), ('<c1@x.com>', '1', '<c0@x.com>', 12, 5, 1, 0)");
    // Keys as the import makes them: "n:REF", then the workgroup after 0x01.
    const std::string ofWorkgroup1 = std::string(1, '\x01') + "1";
    MultipartList multiparts;
    multiparts["2:<C1@X.COM>" + ofWorkgroup1] = {1, 2, "<c1@x.com>"};
    multiparts["2:<E1@X.COM>" + ofWorkgroup1] = {1, 2, "<e1@x.com>"};
    HeaderPasses& passes = parser->Passes();
    passes.CombineMultipart(multiparts, "a.b.t");
    passes.MarkRetrievedPartials(12);
    passes.DeleteHeadersWithoutParts(1, false);
    EXPECT_EQ(Header("Complete", "<c1@x.com>"), "0");
    EXPECT_EQ(Header("AvailParts", "<c1@x.com>"), "1");
    EXPECT_EQ(Header("IsRead", "<c1@x.com>"), "0");
    // New and retrieved: the partial update marks it 2.
    EXPECT_EQ(Header("IsNew", "<c1@x.com>"), "2");
    // A part number below 1 is neither counted nor deleted.
    EXPECT_EQ(Count("wgparts01", "MessageRef='<c0@x.com>'"), 1);
    EXPECT_EQ(Count("wgheaders", "MessageRef='<e1@x.com>'"), 0);
    EXPECT_EQ(Header("IsNew", "<k1@x.com>"), "0");
    EXPECT_TRUE(errors.empty());
}

TEST_P(ImportTest, OwnPostsAreTracked) {
    Exec("insert into profiles (ProfileID, ProfileName, Identity, NetAddress) values (1, 'Main', 'Me Myself', "
         "'me@example.com')");
    SpoolRec mine;
    mine.from = "\"me myself\" <ME@example.com>";
    mine.id = "<mine@example.com>";
    SpoolRec other;
    other.index = "2";
    other.id = "<other@example.com>";
    WriteSpool("NG12-1-2.hdr", SpoolText({mine, other}));
    RunUntilIdle();
    EXPECT_EQ(Column("select MessageID from trackmsgs"), std::vector<std::string>{"<mine@example.com>"});
    EXPECT_EQ(One("select OfInterest from trackmsgs"), "0");
    Query q(*conn);
    q.SQL.Add("select DeleteDate from trackmsgs");
    q.Open();
    EXPECT_NEAR(q.Fields(0).AsDateTime(), Now() + 60, 0.01);
    q.Close();
    // The same post again finds its row and goes on.
    Exec("delete from wgheaders");
    Exec("delete from wgparts01");
    WriteSpool("NG12-1-2.hdr", SpoolText({mine, other}));
    RunUntilIdle();
    EXPECT_EQ(Count("trackmsgs"), 1);
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_TRUE(errors.empty());
}

TEST_P(ImportTest, OwnPostsWithAnEncodedNameAreTracked) {
    Query p(*conn);
    p.SQL.Add("insert into profiles (ProfileID, ProfileName, Identity, NetAddress) values (1, 'Main', :I, :A)");
    p.ParamByName("I").SetString("J\xC3\xB6rg Stra\xC3\x9F" "e");
    p.ParamByName("A").SetString("jst@example.com");
    p.ExecSQL();
    struct Case {
        const char* from;
        const char* id;
        bool own;
    };
    const Case cases[] = {
        {"\"=?windows-1252?Q?J=F6rg_Stra=DFe?=\" <jst@example.com>", "<cp1252@example.com>", true},
        {"=?UTF-8?B?SsO2cmcgU3RyYcOfZQ==?= <JST@example.com>", "<utf8@example.com>", true},
        {"jst@example.com (=?UTF-8?Q?J=C3=B6rg_Stra=C3=9Fe?=)", "<comment@example.com>", true},
        {"\"=?windows-1252?Q?J=F6rg?=\" <jst@example.com>", "<short@example.com>", false},
        {"\"=?windows-1252?Q?J=F6rg_Stra=DFe?=\" <other@example.com>", "<other@example.com>", false},
    };
    std::vector<SpoolRec> recs;
    std::vector<std::string> own;
    int index = 1;
    for (const Case& c : cases) {
        SpoolRec r;
        r.index = std::to_string(index++);
        r.from = c.from;
        r.id = c.id;
        recs.push_back(r);
        if (c.own)
            own.push_back(c.id);
    }
    WriteSpool("NG12-1-5.hdr", SpoolText(recs));
    RunUntilIdle();
    std::vector<std::string> tracked = Column("select MessageID from trackmsgs");
    std::sort(tracked.begin(), tracked.end());
    std::sort(own.begin(), own.end());
    EXPECT_EQ(tracked, own);
    EXPECT_TRUE(errors.empty());
}

TEST_P(ImportTest, CrossPostLimit) {
    MakePartsTable(2);
    Exec("insert into workgroups (WorkgroupID, Description) values (2, 'Other')");
    Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (13, 1, 'alt.binaries.other')");
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry, LastHeader) values (2, 13, 0, '0')");
    SpoolRec two;
    two.id = "<two@x.com>";
    two.xref = "news.example.com alt.binaries.test:1 alt.binaries.other:2";
    SpoolRec one;
    one.index = "2";
    one.id = "<one@x.com>";
    one.xref = "news.example.com alt.binaries.test:2";
    for (int limit : {2, 1}) {
        Exec("delete from wgheaders");
        Exec("update workgroups set CrossPostLimit=" + std::to_string(limit) + " where WorkgroupID=1");
        WriteSpool("NG12-1-2.hdr", SpoolText({two, one}));
        RunUntilIdle();
        EXPECT_EQ(Count("wgheaders", "MessageRef='<two@x.com>'"), limit == 2 ? 1 : 0) << limit;
        EXPECT_EQ(Count("wgheaders", "MessageRef='<one@x.com>'"), 1) << limit;
    }
    // A post the lower workgroup subscribes too is stored there, not in 2.
    Exec("delete from wgheaders");
    Exec("update workgroups set CrossPostLimit=0");
    two.id = "<two-b@x.com>";
    WriteSpool("NG13-1-1.hdr", SpoolText({two}));
    RunUntilIdle();
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(Count("wgparts02"), 0);

    // The names are bound, not written into the query: one holding a quote
    // finds its workgroup, and one no workgroup subscribes leaves the post
    // in the current one.
    Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (14, 1, 'alt.binaries.o''neil')");
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry, LastHeader) values (1, 14, 0, '0')");
    SpoolRec quoted;
    quoted.id = "<quoted@x.com>";
    quoted.xref = "news.example.com alt.binaries.other:3 alt.binaries.o'neil:4";
    SpoolRec unknown;
    unknown.index = "2";
    unknown.id = "<unknown@x.com>";
    unknown.xref = "news.example.com alt.binaries.other:5 alt.binaries.o'neil.x:6";
    WriteSpool("NG13-1-2.hdr", SpoolText({quoted, unknown}));
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(control.TerminateThreads);
    EXPECT_EQ(Column("select MessageRef from wgheaders"), std::vector<std::string>{"<unknown@x.com>"});
    EXPECT_EQ(Column("select MessageRef from wgparts02"), std::vector<std::string>{"<unknown@x.com>"});
}

TEST_P(ImportTest, AFailingPartsTableKeepsTheFileAndPauses) {
    Exec("drop table wgparts01");
    SpoolRec r;
    WriteSpool("NG12-1-1.hdr", SpoolText({r}));
    ExpectPartsTableFailure("NG12-1-1.hdr");
    EXPECT_EQ(control.DBMaintRequests.Count(), 3);
    EXPECT_EQ(control.DBMaintRequests.Get(1), "Rwgparts01");
    EXPECT_TRUE(control.DBMaintEvent.IsSet());
    // Nothing of the file was kept: the header waits for the repair.
    EXPECT_EQ(Count("wgheaders"), 0);
}

// A file large enough for MariaDB to store it over several sessions gives
// the rows one session gives: the first of equal Message-IDs, combining
// within and across files, surplus parts, a re-import adding nothing.
std::string LargeSpoolText() {
    std::vector<SpoolRec> recs;
    int n = 1;
    auto add = [&](const std::string& subject, const std::string& id, int size) {
        SpoolRec r;
        r.index = std::to_string(n++);
        r.subject = subject;
        r.id = id;
        r.size = std::to_string(size);
        r.lines = "2";
        recs.push_back(r);
    };
    for (int k = 0; k < 40; ++k) {
        const std::string set = "s" + std::to_string(k);
        for (int part = 1; part <= 50; ++part) {
            // k % 4: 0 misses its last part, 1 has surplus parts, 2 gets its
            // last ten parts in a later file.
            if ((k % 4 == 0 && part == 50) || (k % 4 == 2 && part > 40))
                continue;
            add(set + ".rar (" + std::to_string(part) + "/50)", "<" + set + "-" + std::to_string(part) + "@x.com>",
                100);
            if (k % 4 == 1 && part == 2)
                add(set + ".rar (2/50)", "<" + set + "-2b@x.com>", 100);
        }
        if (k % 4 == 1)
            add(set + ".rar (51/50)", "<" + set + "-51@x.com>", 100);
    }
    for (int i = 0; i < 1000; ++i)
        add("single " + std::to_string(i), "<u" + std::to_string(i) + "@x.com>", 10);
    // Repeats of known Message-IDs: the first row stays.
    for (int i = 0; i < 10; ++i)
        add("repeat " + std::to_string(i), "<u" + std::to_string(i) + "@x.com>", 99);
    return SpoolText(recs);
}

TEST_P(ImportTest, ALargeFileIsStoredAsOnOneSession) {
    WriteSpool("NG12-1-3000.hdr", LargeSpoolText());
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::vector<SpoolRec> rest;
    for (int k = 2; k < 40; k += 4)
        for (int part = 41; part <= 50; ++part) {
            SpoolRec r;
            r.index = std::to_string(5000 + k * 100 + part);
            r.subject = "s" + std::to_string(k) + ".rar (" + std::to_string(part) + "/50)";
            r.id = "<s" + std::to_string(k) + "-" + std::to_string(part) + "@x.com>";
            r.size = "100";
            r.lines = "2";
            rest.push_back(r);
        }
    WriteSpool("NG12-5000-9000.hdr", SpoolText(rest));
    RunUntilIdle();
    auto check = [&] {
        EXPECT_FALSE(HasSpoolFiles());
        EXPECT_EQ(Count("wgheaders"), 1040);
        EXPECT_EQ(Count("wgparts01"), 2990);
        EXPECT_EQ(One("select sum(AvailParts) from wgheaders"), "2990");
        EXPECT_EQ(Count("wgheaders", "Complete=1"), 1030);
        EXPECT_EQ(Count("wgheaders", "Complete=0 and AvailParts=49 and TotalParts=50"), 10);
        EXPECT_EQ(Header("ArticleIndex", "<u3@x.com>"), "1914");
        EXPECT_EQ(Header("Subject", "<u3@x.com>"), "single 3");
        for (const char* post : {"<s1-1@x.com>", "<s2-1@x.com>", "<s3-1@x.com>"}) {
            EXPECT_EQ(Header("Complete", post), "1") << post;
            EXPECT_EQ(Header("AvailParts", post), "50") << post;
            EXPECT_EQ(Header("TotalBytes", post), "5000") << post;
            EXPECT_EQ(Header("TotalLines", post), "100") << post;
        }
        EXPECT_EQ(Count("wgparts01", "MessageRef='<s1-51@x.com>'"), 0);
        EXPECT_EQ(Count("wgparts01", "HeaderID='<s1-1@x.com>'"), 50);
    };
    check();
    WriteSpool("NG12-1-3000.hdr", LargeSpoolText());
    RunUntilIdle();
    check();
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Long subjects in a file MariaDB stores over several sessions: each
// volume's header keeps its hash, and a new run matches the rest by it.
TEST_P(ImportTest, ALargeFileKeepsTheHashesOfLongSubjects) {
    const std::string stem = LongStem();
    const auto rec = [&](int n, int volume, int part) {
        return PartRec(n, stem + ".part0" + std::to_string(volume) + ".rar (" + std::to_string(part) + "/3)",
                       "<v" + std::to_string(volume) + "-" + std::to_string(part) + "@x.com>", 100, 2);
    };
    std::vector<SpoolRec> first, last;
    for (int part = 1; part <= 2; ++part)
        for (int volume = 1; volume <= 4; ++volume)
            first.push_back(rec(4000 + part * 10 + volume, volume, part));
    for (int volume = 4; volume >= 1; --volume)
        last.push_back(rec(5000 + volume, volume, 3));
    WriteSpool("NG12-1-4100.hdr", LargeSpoolText() + SpoolText(first));
    RunUntilIdle();
    NewParser();
    WriteSpool("NG12-5000-5010.hdr", SpoolText(last));
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Count("wgheaders"), 1044);
    for (int volume = 1; volume <= 4; ++volume) {
        const std::string v = "<v" + std::to_string(volume) + "-";
        SCOPED_TRACE(v);
        EXPECT_EQ(Column("select MessageRef from wgparts01 where HeaderID='" + v + "1@x.com>' order by Part"),
                  (std::vector<std::string>{v + "1@x.com>", v + "2@x.com>", v + "3@x.com>"}));
        EXPECT_EQ(Header("Complete", v + "1@x.com>"), "1");
        EXPECT_EQ(Header("SubjectHash", v + "1@x.com>"), SHA256Hex(stem + ".part0" + std::to_string(volume) + ".rar"));
    }
    EXPECT_EQ(Count("wgheaders", "SubjectHash is not null"), 4);
}

// The session ends while a file's headers go in (the server's KILL
// CONNECTION, a restart): the parser goes on on a new session with the
// files after it, and reads the file again in its next cycle. A post begun
// in that file is no post of the database meanwhile: its parts in the later
// files start it again, and the file read again joins them (long and plain
// subjects alike), rather than hanging them on a header never stored.
TEST_P(ImportTest, PartsAfterAFileWhoseSessionEndedStayWithTheirPost) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "a session the server ends is MariaDB's";
    Exec("create table if not exists cut_once (n int) engine=MyISAM");
    Exec("delete from cut_once");
    Exec("drop trigger if exists cut_header");
    Exec("create trigger cut_header before insert on wgheaders for each row begin "
         "if new.MessageRef='<a1@x.com>' and (select count(*) from cut_once)=0 then "
         "insert into cut_once values (1); kill connection connection_id(); end if; end");
    // The database serves the suite's later tests.
    struct DropTrigger {
        Connection& c;
        ~DropTrigger() {
            try {
                c.ExecRaw("drop trigger if exists cut_header");
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    } dropTrigger{*conn};
    const auto rec = PartRec;
    const std::string stem = LongStem();
    const auto subject = [&](const char* post, int part) {
        return (post[0] == 'a' ? stem : std::string("plain")) + ".rar (" + std::to_string(part) + "/3)";
    };
    WriteSpool("NG12-1-2.hdr", SpoolText({rec(1, subject("a", 1), "<a1@x.com>", 100, 1),
                                          rec(2, subject("b", 1), "<b1@x.com>", 100, 1)}));
    WriteSpool("NG12-3-4.hdr", SpoolText({rec(3, subject("a", 2), "<a2@x.com>", 100, 1),
                                          rec(4, subject("b", 2), "<b2@x.com>", 100, 1)}));
    WriteSpool("NG12-5-6.hdr", SpoolText({rec(5, subject("a", 3), "<a3@x.com>", 100, 1),
                                          rec(6, subject("b", 3), "<b3@x.com>", 100, 1)}));
    RunUntilIdle();
    EXPECT_EQ(One("select count(*) from cut_once"), "1") << "the session did not end";
    EXPECT_FALSE(HasSpoolFiles());
    EXPECT_EQ(Count("wgheaders"), 2);
    for (const char* post : {"a", "b"}) {
        SCOPED_TRACE(post);
        const auto ref = [&](int part) { return std::string("<") + post + std::to_string(part) + "@x.com>"; };
        const std::string header = One("select HeaderID from wgparts01 where MessageRef='" + ref(1) + "'");
        EXPECT_EQ(Column("select MessageRef from wgparts01 where HeaderID='" + header + "' order by Part"),
                  (std::vector<std::string>{ref(1), ref(2), ref(3)}));
        EXPECT_EQ(Header("Complete", header), "1");
        EXPECT_EQ(Header("AvailParts", header), "3");
    }
    EXPECT_EQ(Count("wgheaders", "SubjectHash is not null"), 1);
}

// A part already stored (an earlier file's row of the same post, whose
// header row is gone) is not stored again: the file's post goes to the
// combining pass, which counts the row that is there, not the file's.
// Another post whose part key an other post holds lacks that part.
TEST_P(ImportTest, ALargeFilePostWithAPartAlreadyThereIsCombined) {
    Exec("insert into wgparts01 (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) values "
         "('<s3-1@x.com>',1,'<s3-7@x.com>',12,555,7,7),('<elsewhere@x.com>',2,'<s7-9@x.com>',12,100,2,1)");
    WriteSpool("NG12-1-3000.hdr", LargeSpoolText());
    RunUntilIdle();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(HasSpoolFiles());
    EXPECT_EQ(Count("wgheaders"), 1040);
    EXPECT_EQ(Header("AvailParts", "<s3-1@x.com>"), "50");
    EXPECT_EQ(Header("Complete", "<s3-1@x.com>"), "1");
    EXPECT_EQ(Header("TotalBytes", "<s3-1@x.com>"), "5455");
    EXPECT_EQ(Header("TotalLines", "<s3-1@x.com>"), "105");
    EXPECT_EQ(Count("wgparts01", "HeaderID='<s7-1@x.com>'"), 49);
    EXPECT_EQ(Header("AvailParts", "<s7-1@x.com>"), "49");
    EXPECT_EQ(Header("Complete", "<s7-1@x.com>"), "0");
    EXPECT_EQ(Header("TotalBytes", "<s7-1@x.com>"), "4900");
    // The file's other posts keep the totals counted before the insert.
    EXPECT_EQ(Header("AvailParts", "<s11-1@x.com>"), "50");
    EXPECT_EQ(Count("wgheaders", "Complete=1"), 1019);
}

TEST_P(ImportTest, ALargeFileWaitingOnALockIsStoredAllTheSame) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "sessions waiting on a lock are MariaDB's";
    // Another session holds one of the file's keys for a while: the import
    // does not fail, it waits and stores the file once.
    auto other = db->Open("other");
    other->StartTransaction();
    other->ExecRaw("insert into wgparts01 (HeaderID,MessageID,MessageRef,NewsgroupID) values "
                   "('<u5@x.com>','1','<u5@x.com>',12)");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        other->Rollback();
    });
    WriteSpool("NG12-1-3000.hdr", LargeSpoolText());
    RunUntilIdle();
    release.join();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(HasSpoolFiles());
    EXPECT_EQ(Count("wgheaders"), 1040);
    EXPECT_EQ(Count("wgparts01"), 2890);
    EXPECT_EQ(One("select sum(AvailParts) from wgheaders"), "2890");
    EXPECT_EQ(Count("wgheaders", "Complete=1"), 1020);
    EXPECT_EQ(One("select MessageID from wgparts01 where MessageRef='<u5@x.com>'"), "1916");
}

TEST_P(ImportTest, ALargeFileFailingItsPartsTableKeepsNothing) {
    Exec("drop table wgparts01");
    WriteSpool("NG12-1-3000.hdr", LargeSpoolText());
    ExpectPartsTableFailure("NG12-1-3000.hdr");
    EXPECT_EQ(Count("wgheaders"), 0);
}

TEST_P(ImportTest, ANewsgroupWithoutWorkgroupIsDeletedUnread) {
    SpoolRec r;
    WriteSpool("NG99-1-1.hdr", SpoolText({r}));
    RunUntilIdle();
    EXPECT_FALSE(SpoolExists("NG99-1-1.hdr"));
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_NE(std::find(events.begin(), events.end(), "Header Storage: Processed 0 new headers for "), events.end());
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         EngineName);

}  // namespace
}  // namespace cvp::test
