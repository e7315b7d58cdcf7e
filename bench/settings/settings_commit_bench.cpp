// The settings dialog's OK (every row in one transaction and the cvp.ini
// keys in one rewrite) on the embedded database and on the MariaDB test
// server (CVP_TEST_MYSQL_*); the conversion of stored bodies into files;
// moving a large body tree on one file system.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/IniFile.h"
#include "core/db/DMADS.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "settings/BodyStorage.h"
#include "settings/CipherKeys.h"
#include "settings/CvpIni.h"
#include "settings/DbSettingsStore.h"
#include "settings/SettingsCommit.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

using namespace cvp;
namespace fs = std::filesystem;

namespace {

struct CommitFixture {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<DbSettingsStore> store;
    std::unique_ptr<test::TempDir> dir;
    std::unique_ptr<IniFile> ini;
    Settings opened;
    bool ok = false;

    explicit CommitFixture(Engine engine) {
        db = std::make_unique<test::TestDatabase>(engine, "benchset");
        if (!db->Ok())
            return;
        // The dialog works on the GUI connection, with its options.
        if (engine == Engine::ADS) {
            conn = std::make_unique<SqliteConnection>("gui", db->File(), AdsRoleOptions(Role::GUI));
            conn->Connect();
        } else {
            conn = db->Open("gui");
        }
        if (!test::BuildSchema(*conn))
            return;
        store = std::make_unique<DbSettingsStore>(*conn);
        LoadOptions o;
        o.Secrets = SettingsSecretCipher();
        opened = *LoadSettings(*store, o).Values;
        dir = std::make_unique<test::TempDir>("cvpbenchset");
        PresetFolders(opened, dir->Path().string() + "/");
        ini = std::make_unique<IniFile>(dir->Path() / "cvp.ini");
        ok = true;
    }
};

void Commit(benchmark::State& state, Engine engine) {
    CommitFixture f(engine);
    if (!f.ok) {
        state.SkipWithError("no database");
        return;
    }
    CommitContext ctx;
    ctx.Conn = f.conn.get();
    ctx.Store = f.store.get();
    ctx.Cipher = SettingsSecretCipher();
    ctx.Ini = f.ini.get();
    bool flip = false;
    for (auto _ : state) {
        DialogValues v;
        v.Values = f.opened;
        v.Values.AutoRetry = (flip = !flip);
        v.ProxyPortText = std::to_string(f.opened.ProxyPort);
        v.CharSetName = "ANSI";
        for (std::size_t i = 0; i < kFolderCount; ++i) v.FolderBoxes[i] = f.opened.*FolderSlots()[i].Member;
        const CommitOutcome out = CommitSettings(v, f.opened, ctx);
        if (out.Result != CommitOutcome::Status::Done) {
            state.SkipWithError("commit failed");
            return;
        }
    }
}
BENCHMARK_CAPTURE(Commit, SQLite, Engine::ADS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Commit, MariaDB, Engine::MySQL)->Unit(benchmark::kMillisecond);

// 50,000 bodies of 8 KB from the table into files. The rows are seeded
// and the folder removed outside the timed run.
void Convert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string body = [] {
        std::string line(78, 'x');
        std::string b;
        while (b.size() < 8192) b += line + "\r\n";
        return b;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<CommitFixture>(Engine::ADS);
        f->conn->StartTransaction();
        Query h(*f->conn), b(*f->conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        h.SQL.Add("FolderID, IsNew, IsRead, IsDeleted, Retrieved, Keep) values (:R, 's', 'x', 's', 1, 1, 0, 0, 0, 0, 1, 0)");
        b.SQL.Add("insert into wgbodies (HeaderID, PartID, Article) values (:H, :P, :A)");
        for (int i = 0; i < n; ++i) {
            const std::string ref = "<m" + std::to_string(i) + "@bench>";
            h.ParamByName("R").SetString(ref);
            h.ExecSQL();
            b.ParamByName("H").SetString(ref);
            b.ParamByName("P").SetString("<p" + std::to_string(i) + "@bench>");
            b.ParamByName("A").SetBlobRef(body);
            b.ExecSQL();
        }
        f->conn->Commit();
        // The seeded table reaches the disk here: the conversion's sync is
        // not to be billed for the seeding's writes.
        ::sync();
        const fs::path bodies = f->dir->Path() / "Bodies";
        state.ResumeTiming();
        const ConvertResult r = ConvertBodiesToFiles(*f->conn, *f->store, bodies);
        state.PauseTiming();
        if (!r.Ok) {
            state.SkipWithError(r.Error.c_str());
            return;
        }
        f.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n * static_cast<std::int64_t>(body.size()));
}
// CPU time counts every thread of the process (writers, the flusher, the
// checkpointer); the rate is over the time taken, as a user waits for it.
BENCHMARK(Convert)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A tree of 100,000 files moved to a new folder on the same file system.
void MoveTree(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    test::TempDir dir("cvpbenchmove");
    const fs::path a = dir.Path() / "A", b = dir.Path() / "B";
    for (int i = 0; i < n; ++i) {
        const fs::path folder = a / std::to_string(i % 10) / std::to_string(i / 100);
        if (i % 100 == 0) fs::create_directories(folder);
        std::FILE* f = std::fopen((folder / (std::to_string(i) + ".cvb")).c_str(), "wb");
        if (f) std::fclose(f);
    }
    bool forward = true;
    for (auto _ : state) {
        std::string error;
        if (!MoveBodies(forward ? a : b, forward ? b : a, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        forward = !forward;
    }
}
BENCHMARK(MoveTree)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
