// Saving through the attachment thread: one whole job per iteration (the
// attachqueue row, SaveAttachment and its bookkeeping: wgattach, the header
// flags, the job's removal). A yEnc post of CVP_BENCH_MB megabytes (default
// 1024) in 700 KiB parts from body files (each part with its pcrc32=, and
// once more with the file's crc32= on the last part), a uuencoded post of a
// quarter of that in 700 KiB parts and a base64 post of an eighth in one
// article.
// Bytes per second of the saved file; one thread, warm cache.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <zlib.h>

#include "attachments/AutoSaveThread.h"
#include "core/base/BodyFiles.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "schema/Schema108.h"
#include "settings/SettingsCatalogue.h"

namespace fs = std::filesystem;
using namespace cvp;

namespace {

std::size_t TotalBytes() {
    const char* v = std::getenv("CVP_BENCH_MB");
    return static_cast<std::size_t>(v ? std::atoi(v) : 1024) << 20;
}

std::string Random(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        auto v = rng();
        std::memcpy(s.data() + i, &v, 8);
    }
    return s;
}

std::string Hex8(const std::string& data) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    return buf;
}

std::string YencLines(const std::string& data) {
    std::string out;
    out.reserve(data.size() * 103 / 100);
    int col = 0;
    for (unsigned char b : data) {
        unsigned char c = static_cast<unsigned char>(b + 42);
        if (c == 0 || c == '\n' || c == '\r' || c == '=') {
            out += '=';
            c = static_cast<unsigned char>(c + 64);
            ++col;
        }
        out += static_cast<char>(c);
        if (++col >= 128) {
            out += "\r\n";
            col = 0;
        }
    }
    return out + "\r\n";
}

std::string UuLines(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 45) {
        std::size_t n = std::min<std::size_t>(45, data.size() - i);
        out += static_cast<char>(n + 32);
        for (std::size_t g = 0; g < n; g += 3) {
            unsigned char b0 = data[i + g], b1 = g + 1 < n ? data[i + g + 1] : 0, b2 = g + 2 < n ? data[i + g + 2] : 0;
            unsigned v[4] = {unsigned(b0 >> 2), unsigned(((b0 & 3) << 4) | (b1 >> 4)),
                             unsigned(((b1 & 15) << 2) | (b2 >> 6)), unsigned(b2 & 63)};
            for (unsigned x : v)
                out += x ? static_cast<char>(x + 32) : '`';
        }
        out += "\r\n";
    }
    return out;
}

std::string B64Lines(const std::string& data) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t col = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        unsigned v = (unsigned char)data[i] << 16;
        if (i + 1 < data.size())
            v |= (unsigned char)data[i + 1] << 8;
        if (i + 2 < data.size())
            v |= (unsigned char)data[i + 2];
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += i + 1 < data.size() ? a[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? a[v & 63] : '=';
        if ((col += 4) >= 76) {
            out += "\r\n";
            col = 0;
        }
    }
    return out + "\r\n";
}

// CVP_BENCH_KEEP names a folder that keeps the database and the articles
// from run to run (for profiling the saves without their making).
fs::path BenchRoot() {
    const char* keep = std::getenv("CVP_BENCH_KEEP");
    return keep && *keep ? fs::path(keep) : fs::temp_directory_path() / ("cvpsavebench-" + std::to_string(::getpid()));
}

struct World {
    fs::path root = BenchRoot();
    bool kept = std::getenv("CVP_BENCH_KEEP") && *std::getenv("CVP_BENCH_KEEP");
    bool reused = kept && fs::exists(root / "Data" / "Corvane.add");
    std::unique_ptr<SqliteConnection> conn;
    ThreadControl control;
    std::shared_ptr<Settings> settings;
    World() {
        fs::create_directories(root / "Data");
        SqliteOptions o;
        o.create = true;
        conn = std::make_unique<SqliteConnection>("bench", root / "Data" / "Corvane.add", o);
        conn->Connect();
        if (!reused)
            for (const auto& sql : SqliteCreateSchema())
                conn->ExecRaw(sql);
        settings = std::make_shared<Settings>(DefaultSettings());
        settings->BodiesAsFiles = true;
        settings->BodiesPath = (root / "bodies").string();
        settings->PicFolder = settings->AudFolder = settings->VidFolder = settings->GenFolder = (root / "out").string();
        settings->UseIonFile = false;
        settings->LowDisk = 0;
    }
    ~World() {
        if (!kept)
            fs::remove_all(root);
    }
    // Whether the post is already there from an earlier run.
    bool Has(const std::string& ref) {
        Query q(*conn);
        q.SQL.Add("select count(*) from wgheaders where MessageRef=:R");
        q.ParamByName("R").SetString(ref);
        q.Open();
        bool has = q.Fields(0).AsInteger() > 0;
        q.Close();
        return has;
    }
    void AddMessage(const std::string& ref, const std::string& name, const std::vector<std::string>& articles) {
        conn->ExecRaw("insert into wgheaders (MessageRef,ThreadSubject,Sender,Subject,WorkgroupID,NewsgroupID,Complete)"
                      " values ('" + ref + "','s','p','s',0,0,1)");
        conn->ExecRaw("insert into wgattach (HeaderID,FileName) values ('" + ref + "','" + name + "')");
        for (std::size_t i = 0; i < articles.size(); ++i) {
            std::string part = "<" + std::to_string(i + 1) + "." + ref.substr(1);
            conn->ExecRaw("insert into wgparts00 (HeaderID,MessageID,MessageRef,Part,GotPart) values ('" + ref +
                          "','1','" + part + "'," + std::to_string(i + 1) + ",1)");
            auto p = BodyFilePath(settings->BodiesPath, 0, ref, part);
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << articles[i];
        }
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void Save(benchmark::State& state, const std::string& ref, std::size_t bytes) {
    World& w = TheWorld();
    // One thread object for every run, as the program keeps it.
    static TAutoSaveThread t(*w.conn, w.control, [&w] {
        AutoSaveHooks hooks;
        hooks.CurrentSettings = [&w] { return std::shared_ptr<const Settings>(w.settings); };
        return hooks;
    }());
    for (auto _ : state) {
        state.PauseTiming();
        w.conn->ExecRaw("update wgattach set SavePath=NULL");
        w.conn->ExecRaw("update wgheaders set IsSaved=0");
        w.conn->ExecRaw("insert into attachqueue (HeaderID,QueueID,SaveDir,Priority) values ('" + ref + "',0,'',0)");
        state.ResumeTiming();
        if (t.RunPass(false) != TAutoSaveThread::PassResult::Done || t.SavedPath.empty())
            state.SkipWithError("not saved");
        state.PauseTiming();
        if (t.IsCorrupt)
            state.SkipWithError("saved corrupt");
        if (static_cast<std::size_t>(fs::file_size(t.SavedPath)) != bytes)
            state.SkipWithError("wrong size");
        fs::remove(t.SavedPath);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// `fileCrc`: the last part also gives the file's crc32=, as most posters
// write it (the parts are then checked together by it as well).
void SaveYEnc(benchmark::State& state, const std::string& ref, bool fileCrc) {
    static std::set<std::string> made;
    const std::size_t total = TotalBytes(), part = 700 * 1024;
    if (!made.count(ref) && !TheWorld().Has(ref)) {
        std::vector<std::string> arts;
        uLong whole = crc32(0, nullptr, 0);
        for (std::size_t off = 0, n = 1; off < total; off += part, ++n) {
            std::size_t len = std::min(part, total - off);
            std::string piece = Random(len, static_cast<unsigned>(n));
            whole = crc32(whole, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08lx", whole);
            std::string a =
                "Subject: big\r\n\r\n=ybegin part=" + std::to_string(n) +
                " total=" + std::to_string((total + part - 1) / part) + " line=128 size=" + std::to_string(total) +
                " name=big.bin\r\n=ypart begin=" + std::to_string(off + 1) + " end=" + std::to_string(off + len) +
                "\r\n" + YencLines(piece) + "=yend size=" + std::to_string(len) + " part=" + std::to_string(n) +
                " pcrc32=" + Hex8(piece) +
                (fileCrc && off + len >= total ? std::string(" crc32=") + crc : std::string()) + "\r\n";
            arts.push_back(std::move(a));
        }
        TheWorld().AddMessage(ref, "big.bin", arts);
    }
    made.insert(ref);
    Save(state, ref, total);
}

void BM_SaveYEnc(benchmark::State& state) { SaveYEnc(state, "<y@bench>", false); }
void BM_SaveYEncFileCrc(benchmark::State& state) { SaveYEnc(state, "<yc@bench>", true); }

void BM_SaveUU(benchmark::State& state) {
    static bool made = TheWorld().Has("<u@bench>");
    const std::size_t total = TotalBytes() / 4, part = 700 * 1024 / 45 * 45;
    if (!made) {
        std::vector<std::string> arts;
        for (std::size_t off = 0, n = 1; off < total; off += part, ++n) {
            std::size_t len = std::min(part, total - off);
            std::string a = "Subject: uu\r\n\r\n" + std::string(n == 1 ? "begin 644 big.uu\r\n" : "") +
                            UuLines(Random(len, static_cast<unsigned>(n))) +
                            (off + len >= total ? "`\r\nend\r\n" : "");
            arts.push_back(std::move(a));
        }
        TheWorld().AddMessage("<u@bench>", "big.uu", arts);
        made = true;
    }
    Save(state, "<u@bench>", total);
}

void BM_SaveBase64(benchmark::State& state) {
    static bool made = TheWorld().Has("<b@bench>");
    // One article: it must stay under the stored-article cap.
    const std::size_t total = TotalBytes() / 8;
    if (!made) {
        std::string a = "Subject: b64\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"big.b64\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n" + B64Lines(Random(total, 99));
        TheWorld().AddMessage("<b@bench>", "big.b64", {a});
        made = true;
    }
    Save(state, "<b@bench>", total);
}

}  // namespace

// Warm cache: the articles were just written and the first save of each
// post pays for the page cache and the thread's buffers.
BENCHMARK(BM_SaveYEnc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0)->MinTime(4.0);
BENCHMARK(BM_SaveYEncFileCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0)->MinTime(4.0);
BENCHMARK(BM_SaveUU)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0)->MinTime(4.0);
BENCHMARK(BM_SaveBase64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0)->MinTime(4.0);
