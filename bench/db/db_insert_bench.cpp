// Header import speed on the embedded engine: one million wgheaders rows in
// one transaction through the parser's insert query.
//  - BM_SchemaInsertHeaders: the database as the schema code makes it at
//    108.0 (every index of wgheaders), with random Message-IDs as a server
//    gives them (argument 1) or sequential ones (argument 0). This is the
//    figure the header import is designed against.
//  - BM_QueryInsertHeaders / BM_RawSqliteInsertHeaders: a bare table with at
//    most the MessageRef key and sequential IDs, through our query and
//    through the raw SQLite API: the cost of the data layer alone.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/db/DMADS.h"
#include "schema/Schema108.h"

namespace {

constexpr int kRows = 1000000;

const char* kCreate =
    "create table wgheaders (MessageRef char(130) NOT NULL, ArticleIndex Char(20) default '0', "
    "ThreadSubject Char(255) NOT NULL, IsRead Integer NOT NULL default 0, WorkgroupID Integer NOT NULL default 0, "
    "NewsgroupID Integer NOT NULL default 0, Sender char(255), Subject char(240) NOT NULL, MsgDate Timestamp, "
    "Reference Memo, TotalLines Integer NOT NULL default 0, TotalBytes Char(20) NOT NULL DEFAULT '0', "
    "TotalParts Integer NOT NULL default 0, AvailParts Integer NOT NULL default 0, Complete Integer NOT NULL "
    "default 0, IsAvailable Integer NOT NULL default 1, Retrieved Integer NOT NULL default 0, HasAttachment "
    "Integer NOT NULL default 0, FileType char(3), IsSaved Integer NOT NULL default 0, IsQueued Integer NOT NULL "
    "default 0, IsDeleted Integer NOT NULL default 0, IsNew Integer NOT NULL default 1, FolderID Integer NOT NULL "
    "default 0, ExpDate Timestamp, Keep Integer, LastAScan TimeStamp, ScoreValue Integer, HowDeleted Char(1), "
    "DeleteID Integer, IsCorrupt Integer)";
// The key the parser looks headers up by.
const char* kIndex = "create unique index wgheaders_MessageRef on wgheaders (MessageRef)";

enum class Tables { Bare, BareWithKey, Schema108 };

// A fresh data folder with an empty database holding the table(s).
struct Folder {
    std::filesystem::path path;
    explicit Folder(Tables tables) {
        char tmpl[] = "/tmp/cvp-bench-XXXXXX";
        path = mkdtemp(tmpl);
        std::filesystem::create_directories(path / "Data");
        cvp::SqliteOptions o;
        o.create = true;
        cvp::SqliteConnection c("setup", cvp::TDMADS::DatabaseFile(path), o);
        c.Connect();
        if (tables == Tables::Schema108) {
            for (const std::string& sql : cvp::SqliteCreateSchema())
                c.ExecRaw(sql);
            return;
        }
        c.ExecRaw(kCreate);
        if (tables == Tables::BareWithKey)
            c.ExecRaw(kIndex);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// The varying texts of one overview line, rebuilt in place for each row.
// Message-IDs are sequential, or random like a posting tool's
// ("<Xk3vQ2pL8mZaB7cD.1234567@example.local>").
struct Row {
    explicit Row(bool randomIds = false) : random(randomIds) {}
    bool random;
    std::mt19937_64 rng{20240611};
    std::string ref, article, subject, thread, sender, bytes;
    void Make(int i) {
        char num[24];
        auto n = std::string_view(num, static_cast<std::size_t>(std::to_chars(num, num + sizeof num, i).ptr - num));
        if (random) {
            static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
            ref.assign("<");
            for (int k = 0; k < 16; ++k)
                ref.push_back(kChars[rng() % 62]);
            ref.append(".").append(n).append("@example.local>");
        } else {
            ref.assign("<part").append(n).append("of99.Xk3vQ2pL8mZ@powerpost2000AA.local>");
        }
        article.assign("8000000000").append(n);
        thread.assign("[Some.Collection] - \"archive.part").append(n.substr(0, 2)).append(".rar\" yEnc");
        subject.assign(thread).append(" (").append(n.substr(n.size() - 1)).append("/99)");
        sender.assign("Poster <poster@example.invalid>");
        bytes.assign(n).append("12");
    }
};

// One million rows through the parser's insert query, in one transaction.
void InsertHeaders(benchmark::State& state, Tables tables, bool randomIds) {
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder(tables);
        cvp::TDMADS dm(folder.path);
        cvp::Connection& conn = dm.AdsParserConnection();
        conn.Connect();
        cvp::Query& q = dm.QryParserAddHeader;
        Row row(randomIds);
        state.ResumeTiming();

        cvp::Transaction tx(conn);
        for (int i = 0; i < kRows; ++i) {
            row.Make(i);
            q.ParamByName("MessageRef").SetStringRef(row.ref);
            q.ParamByName("ArticleIndex").SetStringRef(row.article);
            q.ParamByName("ThreadSubject").SetStringRef(row.thread);
            q.ParamByName("WorkgroupID").SetInt(3);
            q.ParamByName("NewsgroupID").SetInt(17);
            q.ParamByName("Sender").SetStringRef(row.sender);
            q.ParamByName("Subject").SetStringRef(row.subject);
            q.ParamByName("MsgDate").SetDateTime(45000.0 + i / 86400.0);
            q.ParamByName("Reference").SetString("");
            q.ParamByName("TotalLines").SetInt(3000);
            q.ParamByName("TotalBytes").SetStringRef(row.bytes);
            q.ParamByName("TotalParts").SetInt(99);
            q.ParamByName("AvailParts").SetInt(1);
            q.ParamByName("Complete").SetInt(0);
            q.ExecSQL();
        }
        tx.Commit();

        state.PauseTiming();
        dm.DisconnectAll();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// Argument: 0 sequential Message-IDs, 1 random ones.
void BM_SchemaInsertHeaders(benchmark::State& state) { InsertHeaders(state, Tables::Schema108, state.range(0) != 0); }

// Argument: 0 the bare table, 1 with the unique MessageRef index.
void BM_QueryInsertHeaders(benchmark::State& state) {
    InsertHeaders(state, state.range(0) != 0 ? Tables::BareWithKey : Tables::Bare, false);
}

// The same statement and values through the SQLite C API, for comparison.
void BM_RawSqliteInsertHeaders(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder(state.range(0) != 0 ? Tables::BareWithKey : Tables::Bare);
        sqlite3* db = nullptr;
        sqlite3_open_v2(cvp::TDMADS::DatabaseFile(folder.path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        const char* sql =
            "insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,NewsgroupID,Sender,"
            "Subject,MsgDate,Reference,TotalLines,TotalBytes,TotalParts,AvailParts,Complete,IsAvailable,Retrieved,"
            "HasAttachment,FileType,IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt) values "
            "(?1,?2,?3,0,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,1,0,0,NULL,0,0,0,1,0,0)";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        Row row;
        state.ResumeTiming();

        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            row.Make(i);
            auto text = [&](int k, const std::string& s) {
                sqlite3_bind_text(st, k, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
            };
            text(1, row.ref);
            text(2, row.article);
            text(3, row.thread);
            sqlite3_bind_int64(st, 4, 3);
            sqlite3_bind_int64(st, 5, 17);
            text(6, row.sender);
            text(7, row.subject);
            sqlite3_bind_double(st, 8, 45000.0 + i / 86400.0);
            sqlite3_bind_text(st, 9, "", 0, SQLITE_STATIC);
            sqlite3_bind_int64(st, 10, 3000);
            text(11, row.bytes);
            sqlite3_bind_int64(st, 12, 99);
            sqlite3_bind_int64(st, 13, 1);
            sqlite3_bind_int64(st, 14, 0);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SchemaInsertHeaders)->Arg(1)->Arg(0)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueryInsertHeaders)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSqliteInsertHeaders)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
