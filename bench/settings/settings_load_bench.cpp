// The whole settings load at start-up on an embedded database file made by
// the schema code, through the program's store on its own connection: the
// first start (every row inserted), a later start (every row read); and the
// row-by-row way (one select, and one autocommitted insert per missing row)
// on the bare sqlite3 API for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "SqliteSettingsStore.h"
#include "core/db/SqliteConnection.h"
#include "schema/Schema108.h"
#include "settings/CipherKeys.h"
#include "settings/DbSettingsStore.h"
#include "settings/SettingsLoader.h"

using namespace cvp;
using cvp::test::SqliteDb;

namespace {

class BenchFile {
public:
    BenchFile() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("cvp-settings-bench-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".add");
        Remove();
    }
    ~BenchFile() { Remove(); }
    std::string Path() const { return path_.string(); }

private:
    void Remove() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_.string() + suffix);
    }
    std::filesystem::path path_;
};

// A new database as the program makes it: the whole schema and the version
// row; then the connection the program loads the settings on.
std::unique_ptr<SqliteConnection> OpenDatabase(const BenchFile& file) {
    {
        SqliteOptions o;
        o.create = true;
        SqliteConnection create("create", file.Path(), o);
        create.Connect();
        for (const auto& sql : SqliteCreateSchema()) create.ExecRaw(sql);
        create.ExecRaw("insert or ignore into settings (SettingName, SettingValue) values ('DBVersion', '108.0')");
    }
    auto conn = std::make_unique<SqliteConnection>("GUI", file.Path());
    conn->Connect();
    return conn;
}

LoadOptions ProgramOptions() {
    LoadOptions options;
    options.Secrets = SettingsSecretCipher();
    return options;
}

void BM_FirstStartLoad(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchFile file;
            auto conn = OpenDatabase(file);
            state.ResumeTiming();
            DbSettingsStore store(*conn);
            const SettingsLoadResult result = LoadSettings(store, ProgramOptions());
            benchmark::DoNotOptimize(result.Values->LowDisk);
            state.PauseTiming();
            if (result.Inserted.size() != SettingsCatalogue().size()) state.SkipWithError("rows not inserted");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStartLoad)->Unit(benchmark::kMillisecond);

void BM_LaterStartLoad(benchmark::State& state) {
    BenchFile file;
    auto conn = OpenDatabase(file);
    {
        DbSettingsStore store(*conn);
        LoadSettings(store, ProgramOptions());
    }
    for (auto _ : state) {
        // A new store each time, as at a start: its statements are prepared anew.
        DbSettingsStore store(*conn);
        const SettingsLoadResult result = LoadSettings(store, ProgramOptions());
        benchmark::DoNotOptimize(result.Values->LowDisk);
        if (!result.Inserted.empty()) state.SkipWithError("rows inserted on a later start");
    }
}
BENCHMARK(BM_LaterStartLoad)->Unit(benchmark::kMillisecond);

// The raw sqlite3 handle of the same kind of file, for the row-by-row way.
std::unique_ptr<SqliteDb> OpenRawDatabase(const BenchFile& file) {
    OpenDatabase(file);
    return std::make_unique<SqliteDb>(file.Path());
}

// The row-by-row way: select each row by name, insert a missing one at once.
void LoadRowByRow(SqliteDb& db) {
    SqliteDb::Statement select(db.Handle(), "select * from settings where SettingName = ?");
    SqliteDb::Statement insert(db.Handle(), "insert into settings (SettingName, SettingValue) values (?, ?)");
    Settings values;
    for (const auto& def : SettingsCatalogue()) {
        select.Text(1, def.Name);
        if (select.Row()) {
            const unsigned char* text = sqlite3_column_text(select.Get(), 1);
            ConvertText(def, text ? reinterpret_cast<const char*>(text) : "", values);
            sqlite3_reset(select.Get());
            continue;
        }
        sqlite3_reset(select.Get());
        const auto value = DefaultText(def, values, {});
        ConvertText(def, value.value_or(""), values);
        insert.Text(1, def.Name);
        if (value) insert.Text(2, *value);
        else sqlite3_bind_null(insert.Get(), 2);
        insert.Done();
    }
    benchmark::DoNotOptimize(values.LowDisk);
}

void BM_FirstStartRowByRow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchFile file;
            auto db = OpenRawDatabase(file);
            state.ResumeTiming();
            LoadRowByRow(*db);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStartRowByRow)->Unit(benchmark::kMillisecond);

void BM_LaterStartRowByRow(benchmark::State& state) {
    BenchFile file;
    auto db = OpenRawDatabase(file);
    LoadRowByRow(*db);
    for (auto _ : state) LoadRowByRow(*db);
}
BENCHMARK(BM_LaterStartRowByRow)->Unit(benchmark::kMillisecond);

}  // namespace
