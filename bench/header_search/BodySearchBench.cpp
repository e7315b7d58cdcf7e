// The body search over 100,000 stored texts of about 4 KiB (about 400 MB;
// CVP_BENCH_DIVISOR shrinks it) on the embedded database and on MariaDB:
// a word through the full-text index (goal 100 ms to the complete result)
// and the scan that reads every text (goal 300 MB/s), for a word typed in
// ASCII and for one with a letter beyond it, and for ASCII words and
// phrases holding letters others fold to (i, ss, st, fi), in quotes too.
// Each text has a header block of the usual size; one in twenty holds a
// line of German and Greek, one in fifty a line of such ASCII words.
// Several hundred hold other spellings of ASCII words (ISO-8859-1 "Straße",
// "İstanbul", "ılık", a ligature phrase across a line end, "claßic"),
// phrases with stop words across line ends, and punctuation between words
// ("e-mail", "v1.2", "192.168.1.1", "h.264", "c++", "user@example.com"):
// these are searched through the index and by reading every text. A
// second store of 40,000 texts of 2 KiB holds a few words in a large share
// of them, and Turkish texts in ISO-8859-9 and Windows-1254.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "messages/search/BodyFind.h"
#include "schema/BodyFullText.h"
#include "schema/ModuleEngines.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

constexpr int kBodies = 100'000;
constexpr std::size_t kBodyBytes = 4096;

// Words of 3 to 9 letters; one text in a hundred holds "zeppelin".
std::vector<std::string> Vocabulary() {
    std::mt19937 rng(7);
    std::vector<std::string> words;
    for (int i = 0; i < 20000; ++i) {
        std::string w;
        for (int k = 3 + static_cast<int>(rng() % 7); k > 0; --k)
            w += static_cast<char>('a' + rng() % 26);
        words.push_back(w);
    }
    return words;
}

// Lines of other spellings, stop words and punctuation: one in `every`
// texts (at `at`) holds `line`; `latin1` ones are ISO-8859-1 texts.
struct Planted {
    int every, at;
    const char* line;
    bool latin1 = false;
};
const Planted kPlanted[] = {
    {100, 11, "Die Stra\337e nach M\374nchen ist lang\r\n", true},
    {100, 13, "\xC4\xB0stanbul'da hava \xC4\xB1l\xC4\xB1k\r\n"},
    {200, 15, "ISTANBUL STRASSE\r\nilik\r\n"},
    {125, 17, "my \xEF\xAC\x81rst\r\nchristmas\r\n"},
    {500, 19, "first christmas\r\n"},
    {250, 21, "ein cla\337ic Kla\337iker\r\n", true},
    {500, 23, "a class act\r\n"},
    {300, 25, "fatal: out of\r\nmemory\r\n"},
    {300, 27, "the quick brown\r\nfox jumps\r\n"},
    {300, 29, "the size of the\r\nfile is large\r\n"},
    {600, 31, "Out of memory. The quick brown fox. Size of the file.\r\n"},
    {250, 33, "send an e-mail to user@example.com\r\n"},
    {250, 35, "version v1.2 at 192.168.1.1\r\n"},
    {250, 37, "a H.264 codec in C++\r\n"},
    {500, 39, "two e-mails, v1.23, 192.168.1.10, abc++\r\n"},
    // Short common words, as every English or French text holds them: the
    // stems "me", "le" and "to" that "mess", "less" and "toss" leave when
    // their "ss" is spelled with a one-byte "\337".
    {2, 1, "let me know what le chef said to them\r\n"},
};

// Every few thousand texts stored, a commit; at the end, the texts waiting
// for the background indexer are taken: the search is measured once it
// has taken them all.
void CommitSometimes(Connection& c, int i) {
    if (i % 5000 == 4999) {
        c.Commit();
        c.StartTransaction();
    }
}
void EndFill(Connection& c) {
    c.Commit();
    while (IndexPendingBodies(c, 1000) > 0) {
    }
}

void Fill(Connection& c) {
    const int rows = kBodies / bench::Divisor();
    const auto words = Vocabulary();
    std::mt19937 rng(11);
    c.StartTransaction();
    Query q(c);
    q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:H,:Head,:T)");
    std::string text;
    for (int i = 0; i < rows; ++i) {
        text.clear();
        int n = 0;
        bool latin1 = false;
        if (i % 20 == 3)
            text += "Grüße aus der Straße, ΚΑΛΗΜΕΡΑ\r\n";
        for (const Planted& p : kPlanted) {
            if (i % p.every == p.at) {
                text += p.line;
                latin1 = latin1 || p.latin1;
            }
        }
        // The phrases split by line ends in every other one.
        if (i % 50 == 9)
            text += i % 100 == 9 ? "the file size of the Linux distribution on a mini wifi\r\n"
                                 : "windows installation\r\ndisc file\r\nsize, mississippi\r\n";
        while (text.size() < kBodyBytes) {
            text += (i % 100 == 7 && n == 40) ? std::string("Zeppelin") : words[rng() % words.size()];
            text += ++n % 12 == 0 ? "\r\n" : " ";
        }
        const std::string id = "<" + std::to_string(i) + "@body.bench>";
        q.ParamByName("H").SetString(id);
        q.ParamByName("Head").SetBlob(
            "Path: news.bench.example!not-for-mail\r\nFrom: Poster " + std::to_string(i % 500) +
            " <poster@example.org>\r\nNewsgroups: alt.bench.texts\r\nSubject: Bench text " + std::to_string(i) +
            "\r\nDate: Mon, 02 Jun 2025 10:00:00 +0000\r\nMessage-ID: " + id +
            "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + (latin1 ? "ISO-8859-1" : "UTF-8") +
            "\r\n"
            "Content-Transfer-Encoding: 8bit\r\nLines: 60\r\nUser-Agent: Bench/1.0\r\n"
            "Organization: Bench\r\nX-Complaints-To: abuse@bench.example\r\n");
        q.ParamByName("T").SetBlob(text);
        q.ExecSQL();
        CommitSometimes(c, i);
    }
    EndFill(c);
}

// A store on the embedded database with the index, filled by `fill`.
std::unique_ptr<SqliteConnection> SqliteStore(const char* file, void (*fill)(Connection&)) {
    auto c = bench::NewDatabase(bench::Folder("/tmp/cvp-bench") / file);
    ConnectionSchemaDb db(*c);
    if (!EnsureBodyFullText(db))
        std::abort();
    fill(*c);
    return c;
}

// The same on MariaDB, made once into `db` (nullptr without a server). The
// database goes when the program ends: 400 MB of each run would crowd the
// shared server.
Connection* MariaDbStore(std::unique_ptr<test::TestDatabase>& db, std::unique_ptr<Connection>& conn, const char* tag,
                         void (*fill)(Connection&)) {
    if (!conn && std::getenv("CVP_TEST_MYSQL_HOST")) {
        db = std::make_unique<test::TestDatabase>(Engine::MySQL, tag);
        if (db->Ok()) {
            conn = db->Open("bench");
            if (!test::BuildSchema(*conn, test::kMyIsamTables))
                std::abort();
            ConnectionSchemaDb s(*conn);
            if (!EnsureBodyFullText(s))
                std::abort();
            fill(*conn);
        }
    }
    return conn.get();
}

Connection* Sqlite() {
    static std::unique_ptr<SqliteConnection> conn = SqliteStore("body_search.db", Fill);
    return conn.get();
}

// A smaller store of texts that each hold lines beyond ASCII (German,
// Russian and Greek among English), as in the groups of those languages:
// the scan of an ASCII word reads such lines as shown only where a letter
// beyond ASCII may fold to the word's.
Connection* SqliteBeyondAscii() {
    static std::unique_ptr<SqliteConnection> conn = [] {
        auto c = bench::NewDatabase(bench::Folder("/tmp/cvp-bench") / "body_search_beyond.db");
        const int rows = 20'000 / bench::Divisor();
        const auto words = Vocabulary();
        std::mt19937 rng(13);
        c->StartTransaction();
        Query q(*c);
        q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:H,:Head,:T)");
        std::string text;
        for (int i = 0; i < rows; ++i) {
            text.clear();
            for (int n = 0; text.size() < kBodyBytes; ++n) {
                if (n % 36 == 5)
                    text += "Grüße aus der Straße in Köln. Привет из Москвы, ёлка. Καλημέρα από την Αθήνα.\r\n";
                text += words[rng() % words.size()];
                text += n % 12 == 11 ? "\r\n" : " ";
            }
            if (i % 100 == 7)
                text += "version v1.2 at 192.168.1.1 in C++, e-mail\r\n";
            q.ParamByName("H").SetString("<" + std::to_string(i) + "@beyond.bench>");
            q.ParamByName("Head").SetBlob("Subject: Bench text\r\nMIME-Version: 1.0\r\n"
                                          "Content-Type: text/plain; charset=UTF-8\r\n");
            q.ParamByName("T").SetBlob(text);
            q.ExecSQL();
        }
        c->Commit();
        return c;
    }();
    return conn.get();
}

Connection* MariaDb() {
    static std::unique_ptr<test::TestDatabase> db;
    static std::unique_ptr<Connection> conn;
    return MariaDbStore(db, conn, "bodybench", Fill);
}

// A store where a few words are in a large share of the texts ("file"
// and "size" in every other one, phrases of them with stop words and
// punctuation in every third to fifth, punctuated words of a technical
// group in every fourth), with ISO-8859-9, Windows-1254 and UTF-8 texts
// with typographic punctuation among them: the index's candidates are
// many, and most must be checked.
struct DenseText {
    int every, at;
    const char* line;
    const char* charset = nullptr;  // the text's charset when the line sets it
};
const DenseText kDense[] = {
    {2, 0, "Check the file size before you copy the file.\r\n"},
    {3, 0, "The size of the file was wrong; we ran out of memory.\r\n"},
    {5, 0, "file-size limits and file* patterns\r\n"},
    {7, 0, "out of the memory, a file of size\r\n"},
    {11, 1, "\xDDstanbul'da hava \xFDl\xFDk, Diyarbak\xFDr uzak\r\n", "ISO-8859-9"},
    {13, 2, "\xDDZM\xDDR ve \xDDstanbul \xFDl\xFDk\r\n", "windows-1254"},
    {17, 3,
     "\xE2\x80\x9Czeppelin\xE2\x80\x9D and zeppelin\xE2\x80\x99s linux\xE2\x80\xA6 the size\xE2\x80\x94"
     "of\xC2\xA0the file\r\n",
     "UTF-8"},
    // Punctuated words, as a technical group holds them, each in a quarter
    // of the texts (and their near misses in as many).
    {4, 1, "release v1.2 with the h.264 codec, (c) the authors\r\n"},
    {4, 2, "written in C++ for 192.168.1.1, the quick brown fox\r\n"},
    {4, 3, "v1.23 h.2645 c+ 192.168.1.10 (cc) the quick fox\r\n"},
};

// A header of workgroup `wg` (and a newsgroup of it).
void AddHeader(Query& h, const std::string& id, int wg) {
    h.ParamByName("Ref").SetString(id);
    h.ParamByName("WG").SetInt(wg);
    h.ParamByName("NG").SetInt(10 * wg);
    h.ParamByName("Date").SetDateTime(45000);
    h.ExecSQL();
}

void FillDense(Connection& c) {
    const int rows = 40'000 / bench::Divisor();
    const auto words = Vocabulary();
    std::mt19937 rng(17);
    c.StartTransaction();
    Query q(c);
    q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:H,:Head,:T)");
    // The texts' headers in three workgroups, and as many again whose
    // texts were never fetched, as a store holds them.
    Query h(c);
    h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
    h.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
    h.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType, IsAvailable, IsQueued,");
    h.SQL.Add("IsSaved) values (:Ref, '1', 's', 0, :WG, :NG, 'a@b', 's', :Date, '', '100', 0, 0, 1, 0, 0, 0, 0,");
    h.SQL.Add("1, 1, 1, 0, '', 1, 0, 0)");
    std::string text;
    for (int i = 0; i < rows; ++i) {
        text.clear();
        const char* charset = "UTF-8";
        for (const DenseText& d : kDense) {
            if (i % d.every == d.at) {
                text += d.line;
                if (d.charset)
                    charset = d.charset;
            }
        }
        for (int n = 1; text.size() < 2048; ++n) {
            text += words[rng() % words.size()];
            text += n % 12 == 0 ? "\r\n" : " ";
        }
        const std::string id = "<" + std::to_string(i) + "@dense.bench>";
        q.ParamByName("H").SetString(id);
        q.ParamByName("Head").SetBlob("Subject: Dense text " + std::to_string(i) + "\r\nMessage-ID: " + id +
                                      "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + charset +
                                      "\r\nContent-Transfer-Encoding: 8bit\r\n");
        q.ParamByName("T").SetBlob(text);
        q.ExecSQL();
        AddHeader(h, id, 1 + i % 3);
        AddHeader(h, "<" + std::to_string(i) + "@headers.bench>", 1 + i % 3);
        CommitSometimes(c, i);
    }
    EndFill(c);
}

Connection* SqliteDense() {
    static std::unique_ptr<SqliteConnection> conn = SqliteStore("body_search_dense.db", FillDense);
    return conn.get();
}

Connection* MariaDbDense() {
    static std::unique_ptr<test::TestDatabase> db;
    static std::unique_ptr<Connection> conn;
    return MariaDbStore(db, conn, "bodydense", FillDense);
}

// sessions: as FindBodies takes it (0: its own choice; 1: the one
// connection, for comparison).
void Find(benchmark::State& state, Connection* c, bool fullText, std::size_t sessions = 0,
          const char* word = "zeppelin", std::int64_t workgroup = 0) {
    if (!c) {
        state.SkipWithError("no database (MariaDB: CVP_TEST_MYSQL_HOST)");
        return;
    }
    std::size_t found = 0;
    std::uint64_t bytes = 0;
    bool indexed = false;
    for (auto _ : state) {
        BodyFindOutcome o = FindBodies(*c, word, workgroup, 0, fullText, {}, 0, sessions);
        indexed = o.FullTextUsed;
        found = o.HeaderIDs.size();
        bytes += o.BytesRead;
    }
    // A search the index was asked for but did not answer shows as index 0.
    state.counters["found"] = static_cast<double>(found);
    state.counters["index"] = indexed ? 1 : 0;
    if (!fullText)
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_BodyFullTextSqlite(benchmark::State& s) { Find(s, Sqlite(), true); }
void BM_BodyScanSqlite(benchmark::State& s) { Find(s, Sqlite(), false); }
// "ZEPPELİN" with a Turkish dotted capital I: the same texts as "zeppelin".
void BM_BodyScanSqliteBeyondAscii(benchmark::State& s) { Find(s, Sqlite(), false, 0, "ZEPPEL\xC4\xB0N"); }
// ASCII words into which no letter beyond ASCII folds, and one ("e-mail")
// into which some do, read in texts that all hold lines beyond ASCII.
void BM_BodyScanLinesBeyondAscii(benchmark::State& s, const char* text) {
    Find(s, SqliteBeyondAscii(), false, 0, text);
}
BENCHMARK_CAPTURE(BM_BodyScanLinesBeyondAscii, v1_2, "v1.2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BodyScanLinesBeyondAscii, ip, "192.168.1.1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BodyScanLinesBeyondAscii, cpp, "c++")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BodyScanLinesBeyondAscii, e_mail, "e-mail")->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_BodyFullTextMariaDb(benchmark::State& s) { Find(s, MariaDb(), true); }
void BM_BodyScanMariaDb(benchmark::State& s) { Find(s, MariaDb(), false); }
void BM_BodyScanMariaDbOneSession(benchmark::State& s) { Find(s, MariaDb(), false, 1); }
void BM_BodyScanMariaDbBeyondAscii(benchmark::State& s) { Find(s, MariaDb(), false, 0, "ZEPPEL\xC4\xB0N"); }
// ASCII words and phrases through the index, which answers them alone.
void BM_BodyFullTextAscii(benchmark::State& s, Connection* (*db)(), const char* text) { Find(s, db(), true, 0, text); }
#define CVP_ASCII_BENCH(engine, name, text) \
    BENCHMARK_CAPTURE(BM_BodyFullTextAscii, engine##_##name, engine, text)->Unit(benchmark::kMillisecond)->UseRealTime()
CVP_ASCII_BENCH(Sqlite, file, "file");
CVP_ASCII_BENCH(Sqlite, wifi, "wifi");
CVP_ASCII_BENCH(Sqlite, mississippi, "mississippi");
CVP_ASCII_BENCH(Sqlite, file_size, "file size");
CVP_ASCII_BENCH(Sqlite, linux_distribution, "linux distribution");
CVP_ASCII_BENCH(Sqlite, windows_installation_disc, "windows installation disc");
CVP_ASCII_BENCH(Sqlite, quoted_file_size, "\"file size\"");
CVP_ASCII_BENCH(MariaDb, file, "file");
CVP_ASCII_BENCH(MariaDb, wifi, "wifi");
CVP_ASCII_BENCH(MariaDb, mississippi, "mississippi");
CVP_ASCII_BENCH(MariaDb, file_size, "file size");
CVP_ASCII_BENCH(MariaDb, linux_distribution, "linux distribution");
CVP_ASCII_BENCH(MariaDb, windows_installation_disc, "windows installation disc");
CVP_ASCII_BENCH(MariaDb, quoted_file_size, "\"file size\"");

// Words searched for the first time: each search another word of the
// texts that holds an "i" (which İ and ı of UTF-8 and the legacy charsets
// fold to), on the store's own connection, as a user goes from word to word.
void BM_BodyNewWordSqlite(benchmark::State& state) {
    Connection* c = Sqlite();
    std::vector<std::string> words;
    for (const std::string& w : Vocabulary())
        if (w.find('i') != std::string::npos)
            words.push_back(w);
    std::size_t next = 0, found = 0;
    bool indexed = true;
    for (auto _ : state) {
        BodyFindOutcome o = FindBodies(*c, words[next++ % words.size()], 0, 0, true, {}, 0, 0);
        indexed = indexed && o.FullTextUsed;
        found += o.HeaderIDs.size();
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
    state.counters["index"] = indexed ? 1 : 0;
}
BENCHMARK(BM_BodyNewWordSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Other spellings, a ligature phrase across a line end, "class" beside
// "claßic", phrases with stop words across line ends and punctuation
// between words: through the index, and by reading every text.
void BM_BodyIndexed(benchmark::State& s, Connection* (*db)(), const char* text) { Find(s, db(), true, 0, text); }
void BM_BodyRead(benchmark::State& s, Connection* (*db)(), const char* text) { Find(s, db(), false, 0, text); }
#define CVP_WHOLE_BENCH(engine, name, text)                                                                         \
    BENCHMARK_CAPTURE(BM_BodyIndexed, engine##_##name, engine, text)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_BodyRead, engine##_##name, engine, text)->Unit(benchmark::kMillisecond)->UseRealTime()
#define CVP_WHOLE_BENCHES(engine)                                        \
    CVP_WHOLE_BENCH(engine, strasse, "strasse");                         \
    CVP_WHOLE_BENCH(engine, istanbul, "istanbul");                       \
    CVP_WHOLE_BENCH(engine, ILIK, "ILIK");                               \
    CVP_WHOLE_BENCH(engine, first_christmas, "first christmas");         \
    CVP_WHOLE_BENCH(engine, class, "class");                             \
    CVP_WHOLE_BENCH(engine, mess, "mess");                               \
    CVP_WHOLE_BENCH(engine, less, "less");                               \
    CVP_WHOLE_BENCH(engine, out_of_memory, "out of memory");             \
    CVP_WHOLE_BENCH(engine, the_quick_brown_fox, "the quick brown fox"); \
    CVP_WHOLE_BENCH(engine, size_of_the_file, "size of the file");       \
    CVP_WHOLE_BENCH(engine, e_mail, "e-mail");                           \
    CVP_WHOLE_BENCH(engine, v1_2, "v1.2");                               \
    CVP_WHOLE_BENCH(engine, ip, "192.168.1.1");                          \
    CVP_WHOLE_BENCH(engine, h264, "h.264");                              \
    CVP_WHOLE_BENCH(engine, cpp, "c++");                                 \
    CVP_WHOLE_BENCH(engine, address, "user@example.com")
CVP_WHOLE_BENCHES(Sqlite);
CVP_WHOLE_BENCHES(MariaDb);

// Dense words, and the words of the legacy and typographic texts among them.
#define CVP_DENSE_BENCHES(engine)                                  \
    CVP_WHOLE_BENCH(engine, file_size_dash, "file-size");          \
    CVP_WHOLE_BENCH(engine, size_of_the_file, "size of the file"); \
    CVP_WHOLE_BENCH(engine, file_star, "file*");                   \
    CVP_WHOLE_BENCH(engine, out_of_memory, "out of memory");       \
    CVP_WHOLE_BENCH(engine, file_size, "file size");               \
    CVP_WHOLE_BENCH(engine, file, "file");                         \
    CVP_WHOLE_BENCH(engine, istanbul, "istanbul");                 \
    CVP_WHOLE_BENCH(engine, diyarbakir, "diyarbakir");             \
    CVP_WHOLE_BENCH(engine, ILIK, "ILIK");                         \
    CVP_WHOLE_BENCH(engine, zeppelin, "zeppelin");                 \
    CVP_WHOLE_BENCH(engine, linux, "linux");                       \
    CVP_WHOLE_BENCH(engine, v1_2, "v1.2");                         \
    CVP_WHOLE_BENCH(engine, cpp, "C++");                           \
    CVP_WHOLE_BENCH(engine, h264, "h.264");                        \
    CVP_WHOLE_BENCH(engine, copyright, "(c)");                     \
    CVP_WHOLE_BENCH(engine, ip, "192.168.1.1");                    \
    CVP_WHOLE_BENCH(engine, the_quick_brown_fox, "the quick brown fox")
CVP_DENSE_BENCHES(SqliteDense);
CVP_DENSE_BENCHES(MariaDbDense);

// Within a workgroup (a third of the texts, and of as many headers more
// without a text), and a long text of repeated words, asked of the index
// by a few of them.
void BM_BodyIndexedIn(benchmark::State& s, Connection* (*db)(), const char* text) { Find(s, db(), true, 0, text, 2); }
void BM_BodyReadIn(benchmark::State& s, Connection* (*db)(), const char* text) { Find(s, db(), false, 0, text, 2); }
#define CVP_SCOPED_BENCH(engine, name, text)                                                                          \
    BENCHMARK_CAPTURE(BM_BodyIndexedIn, engine##_##name, engine, text)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_BodyReadIn, engine##_##name, engine, text)->Unit(benchmark::kMillisecond)->UseRealTime()
#define CVP_SCOPED_BENCHES(engine)                                        \
    CVP_SCOPED_BENCH(engine, zeppelin, "zeppelin");                       \
    CVP_SCOPED_BENCH(engine, v1_2, "v1.2");                               \
    CVP_SCOPED_BENCH(engine, the_quick_brown_fox, "the quick brown fox"); \
    CVP_SCOPED_BENCH(engine, istanbul, "\xC4\xB0stanbul")
CVP_SCOPED_BENCHES(SqliteDense);
CVP_SCOPED_BENCHES(MariaDbDense);
const std::string kLorem = [] {
    std::string t = "lorem ipsum dolor";
    for (int k = 1; k < 27; ++k)
        t += " lorem ipsum dolor";
    return t;
}();
CVP_WHOLE_BENCH(SqliteDense, lorem_ipsum_27, kLorem.c_str());
CVP_WHOLE_BENCH(MariaDbDense, lorem_ipsum_27, kLorem.c_str());

BENCHMARK(BM_BodyFullTextSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanSqliteBeyondAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyFullTextMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanMariaDbOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanMariaDbBeyondAscii)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cvp
