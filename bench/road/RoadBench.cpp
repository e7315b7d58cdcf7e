// The road's speed end to end, on the embedded database, against the
// project's NNTP test server on loopback, with the program itself run as a
// child process the way an unattended user's run goes (a fresh data folder
// made by its first run, a server row, a workgroup subscribed to one group):
//  - Headers: "Get New Headers" (-getnewheaders -autoquitwhenidle) of a
//    group of 1,000,000 overview lines (70 % parts of 20-100-part posts):
//    the header job on a worker, the spool, the header parser thread, to
//    rows combined in the database and the program's exit. Counters:
//    lines/s, fetch_s (until the header job left the queue), stored_s and
//    stored_lines/s (until every spool file's rows were committed too: the
//    program's grouping passes and quitting left out), after_stored_s (those
//    passes and the quit), the rows
//    stored, the server's own raw XOVER rate (one connection, no spool),
//    idle_run_s (the program started and quit with nothing to do).
//  - List: that workgroup opened in the list window (offscreen), threaded
//    and sorted as it opens, to the first painted rows, in a process of its
//    own so that its peak resident memory is the list's alone.
//  - Download: 400 MB of 700 KiB yEnc parts (files of 20 parts), queued by
//    the message list's own Q command, fetched over 8 connections
//    (-autostart -autoquitwhenidle), decoded and saved by the attachment
//    thread; every file then checked by size and sha256. Counters: MB/s of
//    saved data from the start to the exit, saved_MB/s and saved_s from the
//    start until every file had its full size (the quitting left out),
//    idle_run_s, the server's own raw rate over 8 connections.
//  - NzbDownload: the same files queued by an NZB naming their articles,
//    given on the unattended run's command line; the same counters.
// Each case runs twice. CVP_BENCH_DIVISOR divides every size.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

#include "ArticleRawRate.h"
#include "BareNntp.h"
#include "BenchDb.h"
#include "ListFirstPaint.h"
#include "OverviewMix.h"
#include "RoadHarness.h"
#include "attachments/YencTestUtil.h"
#include "nntp/IdNNTP.h"
#include "support/FarLine.h"
#include "support/NntpTestServer.h"
#include "support/WireRelay.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace {

using namespace cvp;
namespace fs = std::filesystem;

constexpr int kFileParts = 20;
constexpr std::size_t kPartBytes = 700 << 10;

int HeaderLines() { return 1000000 / bench::Divisor(); }
std::size_t DownloadParts() { return ((std::size_t{400} << 20) / kPartBytes) / static_cast<std::size_t>(bench::Divisor()); }

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// A data folder of the program on the embedded database, subscribed to one
// group of a news server on loopback.
class RoadFolder {
public:
    // CVP_BENCH_KEEP=DIR: each folder is copied there at the end, to look at.
    ~RoadFolder() {
        gui.reset();
        if (const char* keep = std::getenv("CVP_BENCH_KEEP")) {
            std::error_code ec;
            const fs::path to = fs::path(keep) / dir.Path().filename();
            fs::copy(dir.Path(), to, fs::copy_options::recursive, ec);
        }
    }
    RoadFolder() {
        fs::create_directories(dir.Path() / "run");
        fs::permissions(dir.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(saves);
    }
    // The program's first run makes the database; the server's row and its
    // group list; a workgroup "Road" subscribed to `group`. Empty, or what
    // went wrong.
    std::string Prepare(std::uint16_t port, const std::string& group, int connections,
                        const std::string& host = "127.0.0.1", bool tls = false) {
        if (!fs::exists(ProgramPath()))
            return "the program is not built (" + ProgramPath().string() + ")";
        if (Run("first", {"-autoquitwhenidle"}, 60) != 0)
            return "first run: " + Log("first");
        gui = std::make_unique<SqliteConnection>("road", DatabaseFile());
        gui->Connect();
        TServerRecord s;
        s.ServerName = "Road";
        s.ServerAddr = host;
        s.Port = std::to_string(port);
        s.UseSSL = tls;
        s.MaxConnections = connections;
        s.Priority = 1;
        s.RetryLimit = 1;
        s.RetryTimer = 1;
        const int serverID = InsertServer(*gui, s, Now());
        if (!QueueGroupListJob(*gui, serverID, s.ServerName, Now()))
            return "no group list job";
        if (Run("groups", {"-autostart", "-autoquitwhenidle"}, 120) != 0)
            return "group list: " + Log("groups");
        auto s2 = std::make_shared<Settings>(DefaultSettings());
        s2->BodiesPath = (data / "Bodies").string();
        s2->SortPrompt = false;
        PublishSettings(s2);
        options = s2;
        TWorkgroupSettings w;
        w.Description = "Road";
        w.SaveFolder = saves.string();
        // The whole group in the list, without the question above 50,000.
        w.MsgLimit = 2000000;
        const std::optional<int> id = SaveWorkgroup(*gui, w, std::nullopt);
        if (!id)
            return "no workgroup";
        workgroupID = *id;
        std::vector<std::string> entries;
        AddSubscriptionEntry(entries, SubscriptionEntryText({group, s.ServerName}));
        const TSubscriptionPass pass = ApplySubscriptions(*gui, workgroupID, false, entries, false, data / "Bodies");
        if (!pass.Completed || !pass.Skipped.empty())
            return "the subscription failed";
        const auto ids = Column("select NewsgroupID from newsgroups where GroupName='" + group + "'");
        if (ids.size() != 1)
            return "the group list lacks " + group;
        newsgroupID = std::stoi(ids[0]);
        return "";
    }

    // Runs the program on the folder; its exit status, -1 after the time-out.
    // `poll` is called every 20 ms while it runs.
    int Run(const std::string& name, std::vector<std::string> args, int seconds,
            const std::function<void()>& poll = {}) {
        args.insert(args.begin(), "-ini:" + data.string());
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                     "HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "xdg").string()};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        Process p(args, env, dir / (name + ".log"));
        if (!p.Started())
            return -2;
        peakMB = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            peakMB = std::max(peakMB, PeakResidentMB(p.Pid()));
            // Ended? (Looked at without reaping: Wait reaps it.)
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(p.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == p.Pid())
                return p.Wait(10);
            if (poll)
                poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // The largest resident size of the process so far (its VmHWM), in MB.
    static double PeakResidentMB(pid_t pid) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::atof(line.c_str() + 6) / 1024.0;
        return 0;
    }
    // Seconds of the program's own start and quit with nothing to do: the
    // part of each timed run that is not the road itself.
    double IdleRun() {
        const auto start = std::chrono::steady_clock::now();
        Run("idle", {"-autoquitwhenidle"}, 60);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::string Log(const std::string& name) const { return ReadFile(dir / (name + ".log")).substr(0, 2000); }
    std::string ErrorLog() const { return ReadFile(data / "ErrorLog.log").substr(0, 2000); }
    fs::path DatabaseFile() const { return data / "Data" / "Corvane.add"; }
    std::vector<std::string> Column(const std::string& sql) { return test::FirstColumn(*gui, sql); }
    std::int64_t Count(const std::string& sql) { return std::stoll(Column("select count(*) " + sql).at(0)); }

    TempDir dir{"cvproadbench"};
    fs::path data = dir / "data", saves = dir / "saves";
    // The runs' environment beyond the folders. The quit-when-idle polls
    // shortened by default; empty: the program as a user runs it.
    std::vector<std::string> extraEnv{"CVP_TEST_IDLE_POLL_MS=50"};
    // The last run's peak resident size (MB), as far as the polls saw it.
    double peakMB = 0;
    std::unique_ptr<SqliteConnection> gui;
    std::shared_ptr<const Settings> options;
    int workgroupID = 0, newsgroupID = 0;
};

// An overview line's date.
std::string Rfc822(TDateTime d) {
    const std::time_t t = static_cast<std::time_t>(ToUnixUTC(d));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return text;
}

// ---- Headers --------------------------------------------------------------

constexpr char kHeaderGroup[] = "alt.binaries.road.headers";

std::unique_ptr<test::NntpTestServer>& HeaderServerHolder() {
    static std::unique_ptr<test::NntpTestServer> srv;
    return srv;
}

test::NntpTestServer& HeaderServer() {
    std::unique_ptr<test::NntpTestServer>& srv = HeaderServerHolder();
    if (srv)
        return *srv;
    srv = [] {
        auto s = std::make_unique<test::NntpTestServer>();
        const int total = HeaderLines();
        // Articles up to 1000000 were read before (and have expired since).
        s->AddGroup(kHeaderGroup, 1, 1000000 + static_cast<std::uint64_t>(total));
        // Dated up to the last few minutes, 50 ms apart (a million in
        // 14 hours): new headers older than the last update (less a
        // margin) are not taken.
        const TDateTime last = Now() - 300.0 / 86400;
        bench::ForEachOverviewRecord(total, [&](const bench::OverviewRecord& r) {
            const TDateTime date = last - static_cast<double>(1000000 + total - r.number) * 0.05 / 86400;
            test::NntpTestArticle a;
            a.Number = r.number;
            a.MessageID = r.messageID;
            a.Body.clear();
            a.Subject.clear();
            a.From.clear();
            a.Date.clear();
            // Only the overview is read; the line is made once.
            a.Overview = std::to_string(r.number) + "\t" + r.subject + "\t" + r.sender + "\t" +
                         Rfc822(date) + "\t" + r.messageID + "\t\t" + std::to_string(r.bytes) + "\t" +
                         std::to_string(r.lines) + "\tXref: news.example.com " + kHeaderGroup + ":" +
                         std::to_string(r.number);
            s->AddArticle(kHeaderGroup, std::move(a));
        });
        s->CacheOverviewReplies(true);
        return s;
    }();
    return *srv;
}

// The server's own XOVER rate over one connection (lines per second); it
// also builds the server's kept replies before anything is timed.
double RawXover(std::uint16_t port) {
    TIdNNTP nntp;
    nntp.Host = "127.0.0.1";
    nntp.Port = port;
    nntp.SetReadTimeout(60000);
    nntp.Connect(5000);
    nntp.SelectGroup(kHeaderGroup);
    std::int64_t lines = 0;
    const auto start = std::chrono::steady_clock::now();
    // In the ranges the worker asks for, so that its replies are kept too.
    for (std::uint64_t low = 1000001; low <= nntp.MsgHigh; low += 10000)
        nntp.RequestOverview(std::to_string(low) + "-" + std::to_string(std::min(low + 9999, nntp.MsgHigh)),
                             [&](std::string_view) { ++lines; });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nntp.Disconnect();
    return static_cast<double>(lines) / s;
}

// One unattended "Get New Headers" run on the folder, timed from its start
// to the header job leaving the queue (Fetched), to every spool file's rows
// committed (Stored) and to its exit (Exit).
struct HeaderRun {
    std::chrono::steady_clock::time_point Start;
    double Fetched = 0, Stored = 0, Exit = 0;
    int Rc = 0;
};
HeaderRun TimedHeaderRun(RoadFolder& folder) {
    // A reader of its own sees when the header job leaves the queue.
    SqliteConnection watch("watch", folder.DatabaseFile());
    watch.Connect();
    HeaderRun r;
    bool queued = false;
    r.Start = std::chrono::steady_clock::now();
    r.Rc = folder.Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 900, [&] {
        if (r.Stored > 0)
            return;
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.Start).count();
        if (r.Fetched > 0) {
            // A spool file is removed once its rows are committed.
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder.data / "Headers", ec))
                if (e.path().extension() == ".hdr")
                    return;
            r.Stored = now;
            return;
        }
        const bool job = test::FirstColumn(watch, "select count(*) from queue").at(0) != "0";
        if (queued && !job)
            r.Fetched = now;
        queued = queued || job;
    });
    r.Exit = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.Start).count();
    if (r.Stored == 0)
        r.Stored = r.Exit;
    return r;
}

// The data folder of the last headers run, for the list case.
std::unique_ptr<RoadFolder>& LastHeaders() {
    static std::unique_ptr<RoadFolder> f;
    return f;
}

void Headers(benchmark::State& state) {
    test::NntpTestServer& srv = HeaderServer();
    RawXover(srv.Port());
    const double raw = RawXover(srv.Port());
    double seconds = 0, fetch = 0, storedSeconds = 0, idle = 0;
    std::int64_t headers = 0, parts = 0, left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<RoadFolder>();
        if (const std::string e = folder->Prepare(srv.Port(), kHeaderGroup, 4); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        // Caught up before the new articles came (a first Get New Headers
        // of a subscription takes only the last 10,000).
        {
            Query q(*folder->gui);
            q.SQL.Add("update workgrpdtl set LastHeader='1000000', LastUpdate=:D where WorkgroupID=:W");
            q.ParamByName("D").SetDateTime(Now() - 1);
            q.ParamByName("W").SetInt(folder->workgroupID);
            q.ExecSQL();
        }
        idle += folder->IdleRun();
        state.ResumeTiming();
        const HeaderRun run = TimedHeaderRun(*folder);
        const double s = run.Exit, fetched = run.Fetched, storedAt = run.Stored;
        state.PauseTiming();
        if (run.Rc != 0) {
            state.SkipWithError(("the program ended with " + std::to_string(run.Rc) + ": " + folder->Log("headers") +
                                 folder->ErrorLog())
                                    .c_str());
            return;
        }
        // Spool files the parser left (imported only at the next start).
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder->data / "Headers", ec))
            left += e.path().extension() == ".hdr" ? 1 : 0;
        const std::int64_t stored = folder->Count("from " + PartsTableName(folder->workgroupID));
        if (stored != HeaderLines()) {
            state.SkipWithError(("only " + std::to_string(stored) + " of the lines were stored").c_str());
            return;
        }
        seconds += s;
        fetch += fetched;
        storedSeconds += storedAt > 0 ? storedAt : s;
        headers += folder->Count("from wgheaders");
        parts += stored;
        LastHeaders() = std::move(folder);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lines/s"] = benchmark::Counter(HeaderLines() * n / seconds);
    state.counters["fetch_s"] = benchmark::Counter(fetch / n);
    state.counters["stored_s"] = benchmark::Counter(storedSeconds / n);
    state.counters["stored_lines/s"] = benchmark::Counter(HeaderLines() * n / storedSeconds);
    state.counters["import_s"] = benchmark::Counter((seconds - fetch) / n);
    // The workgroup passes (grouping) and the quit.
    state.counters["after_stored_s"] = benchmark::Counter((seconds - storedSeconds) / n);
    state.counters["headers"] = benchmark::Counter(static_cast<double>(headers) / n);
    state.counters["parts"] = benchmark::Counter(static_cast<double>(parts) / n);
    state.counters["raw_lines/s"] = benchmark::Counter(raw);
    state.counters["idle_run_s"] = benchmark::Counter(idle / n);
    state.counters["spool_left"] = benchmark::Counter(static_cast<double>(left) / n);
    state.SetLabel("load " + LoadAverage());
}
BENCHMARK(Headers)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// ---- List -----------------------------------------------------------------

// The list measured in a child process (this program again, --road-list):
// its figures, one line "ms cpu_ms rows rss_MB bytes_per_row".
bool MeasureListInChild(const fs::path& database, int workgroupID, std::string& line) {
    std::string err;
    const int rc = test::RunProgram({fs::read_symlink("/proc/self/exe").string(), "--road-list", database.string(),
                                     std::to_string(workgroupID)},
                                    {}, line, err);
    return rc == 0 && !line.empty();
}

void List(benchmark::State& state) {
    RoadFolder* folder = LastHeaders().get();
    if (!folder) {
        state.SkipWithError("the headers case made no workgroup (run it first)");
        return;
    }
    double rss = 0, cpu = 0, rows = 0, perRow = 0;
    for (auto _ : state) {
        std::string line;
        if (!MeasureListInChild(folder->DatabaseFile(), folder->workgroupID, line)) {
            state.SkipWithError("the list process failed");
            return;
        }
        double ms = 0, c = 0, r = 0, m = 0, b = 0;
        std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &ms, &c, &r, &m, &b);
        state.SetIterationTime(ms / 1000.0);
        rss = std::max(rss, m);
        cpu += c;
        rows = r;
        perRow = b;
    }
    state.counters["peak_rss_MB"] = rss;
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["bytes_per_row"] = perRow;
    state.SetLabel("load " + LoadAverage());
}
BENCHMARK(List)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// ---- Download -------------------------------------------------------------

constexpr char kBinaryGroup[] = "alt.binaries.road.files";

struct PostedFile {
    std::string Name, Sha256, Subject;
    std::size_t Size = 0;
    std::vector<std::pair<std::string, std::size_t>> Segments;  // Message-ID without brackets, bytes
};

// The road's files of `parts` parts in all (20 parts of 700 KiB a file, or
// of `partBytes`; random bytes) as multi-part yEnc articles, posted one a
// second, file after file, as a poster's uploads come: the queue's
// oldest-first order then fetches the files one after another, as it does
// for a real post set. `take` gets each article in posting order (numbered
// from 1); `idTag` makes the Message-IDs of a set unique on a server that
// keeps earlier sets.
std::vector<PostedFile> MakeRoadFiles(std::size_t parts, const std::string& idTag,
                                      const std::function<void(test::NntpTestArticle&&)>& take,
                                      std::size_t partBytes = kPartBytes) {
    std::vector<PostedFile> files;
    std::mt19937 rnd(29);
    std::uint64_t number = 0;
    const TDateTime postedFrom = Now() - 1;
    for (std::size_t first = 0, f = 0; first < parts; first += kFileParts, ++f) {
        const int total = static_cast<int>(std::min<std::size_t>(kFileParts, parts - first));
        PostedFile file;
        file.Name = "road" + std::to_string(f) + ".dat";
        std::string data(static_cast<std::size_t>(total) * partBytes - std::min(f * 1000, partBytes / 2), '\0');
        for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
            const std::uint32_t v = rnd();
            std::memcpy(&data[i], &v, 4);
        }
        file.Size = data.size();
        file.Sha256 = test::Sha256Hex(data);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        for (int p = 1; p <= total; ++p) {
            const std::size_t begin = static_cast<std::size_t>(p - 1) * partBytes;
            const std::string piece = data.substr(begin, std::min(partBytes, data.size() - begin));
            const uLong pcrc = crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
            char trailer[128];
            std::snprintf(trailer, sizeof trailer, " pcrc32=%08lx%s", pcrc, "");
            std::string end = "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(p) + trailer;
            if (p == total) {
                std::snprintf(trailer, sizeof trailer, " crc32=%08lx", crc);
                end += trailer;
            }
            test::NntpTestArticle a;
            a.Number = ++number;
            a.MessageID = "<road" + std::to_string(f) + ".p" + std::to_string(p) + idTag + "@bench.invalid>";
            a.Subject = "Road file " + std::to_string(f) + " - \"" + file.Name + "\" yEnc (" + std::to_string(p) + "/" +
                        std::to_string(total) + ")";
            a.From = "Poster <poster@bench.invalid>";
            a.Date = Rfc822(postedFrom + static_cast<double>(number) / 86400);
            a.Body = "=ybegin part=" + std::to_string(p) + " total=" + std::to_string(total) +
                     " line=128 size=" + std::to_string(data.size()) + " name=" + file.Name +
                     "\r\n=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(begin + piece.size()) +
                     "\r\n" + test::YencEncode(piece) + end + "\r\n";
            if (p == 1)
                file.Subject = a.Subject;
            file.Segments.emplace_back(a.MessageID.substr(1, a.MessageID.size() - 2), a.Body.size());
            take(std::move(a));
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::int64_t TotalBytes(const std::vector<PostedFile>& files) {
    std::int64_t bytes = 0;
    for (const PostedFile& f : files)
        bytes += static_cast<std::int64_t>(f.Size);
    return bytes;
}

// The server with the files; their names, sizes and hashes.
struct FileServer {
    test::NntpTestServer srv;
    std::vector<PostedFile> files;
    std::vector<std::pair<std::string, std::int64_t>> articles;  // for the raw rate
    std::int64_t bytes = 0;

    FileServer() {
        const std::size_t parts = DownloadParts();
        srv.AddGroup(kBinaryGroup, 1, parts);
        files = MakeRoadFiles(parts, "", [&](test::NntpTestArticle&& a) {
            articles.emplace_back(a.MessageID, static_cast<std::int64_t>(a.Body.size() + 400));
            srv.AddArticle(kBinaryGroup, std::move(a));
        });
        bytes = TotalBytes(files);
    }
};

// Every file saved whole: empty, or the first that is not.
std::string CheckSaved(const std::vector<PostedFile>& files, const fs::path& saves) {
    const auto saved = test::FilesByName(saves);
    for (const PostedFile& f : files) {
        auto it = saved.find(f.Name);
        if (it == saved.end())
            return f.Name + " was not saved";
        if (fs::file_size(it->second) != f.Size)
            return f.Name + " has " + std::to_string(fs::file_size(it->second)) + " bytes";
        if (test::Sha256(it->second) != f.Sha256)
            return f.Name + " differs from the posted file";
    }
    return "";
}

// One run of the program that saves `files`: from its start to every file
// at its full size (Saved; the hashes are checked after the exit) and to its
// exit (Exit). Error is empty when it went well.
struct SaveRun {
    std::chrono::steady_clock::time_point Start;
    double Exit = 0, Saved = 0;
    std::string Error;
};
SaveRun TimedSaveRun(RoadFolder& folder, const std::vector<PostedFile>& files, const std::string& name,
                     const std::vector<std::string>& args) {
    SaveRun r;
    const auto start = r.Start = std::chrono::steady_clock::now();
    const int rc = folder.Run(name, args, 600, [&] {
        if (r.Saved > 0)
            return;
        std::error_code ec;
        for (const PostedFile& f : files)
            if (fs::file_size(folder.saves / f.Name, ec) != f.Size || ec)
                return;
        r.Saved = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    r.Exit = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.Saved == 0)
        r.Saved = r.Exit;
    r.Error = rc != 0 ? "the program ended with " + std::to_string(rc) + ": " + folder.Log(name)
                      : CheckSaved(files, folder.saves);
    if (r.Error.empty() && folder.Count("from queue") != 0)
        r.Error = "jobs were left in the queue";
    if (!r.Error.empty())
        r.Error += " " + folder.ErrorLog();
    return r;
}

// One timed run of the program against the file server: from its start to
// every file at its full size (savedSeconds) and to its exit (seconds).
// False when the run failed (skipped).
bool TimedDownloadRun(benchmark::State& state, const FileServer& server, RoadFolder& folder, const std::string& name,
                      const std::vector<std::string>& args, double& seconds, double& savedSeconds) {
    const SaveRun r = TimedSaveRun(folder, server.files, name, args);
    state.PauseTiming();
    if (!r.Error.empty()) {
        state.SkipWithError(r.Error.c_str());
        return false;
    }
    seconds += r.Exit;
    savedSeconds += r.Saved;
    state.ResumeTiming();
    return true;
}

// The commands the server has received so far: group selections, article
// requests, connections.
struct WireCounts {
    double Groups = 0, Articles = 0, Connections = 0;
};
WireCounts CountWire(const FileServer& server) {
    WireCounts c;
    for (const std::string& line : server.srv.Commands()) {
        const std::string verb = line.substr(0, line.find(' '));
        c.Groups += verb == "GROUP" ? 1 : 0;
        c.Articles += verb == "ARTICLE" || verb == "BODY" ? 1 : 0;
    }
    c.Connections = server.srv.ConnectionCount();
    return c;
}

// Per run: the GROUP commands (an NZB's articles are asked for by Message-ID
// and need none while the server has them), the article requests (one per
// part when nothing is asked twice) and the connections.
void SetWireCounters(benchmark::State& state, const WireCounts& before, const WireCounts& after) {
    const double n = static_cast<double>(state.iterations());
    state.counters["groups_per_run"] = benchmark::Counter((after.Groups - before.Groups) / n);
    state.counters["articles_per_run"] = benchmark::Counter((after.Articles - before.Articles) / n);
    state.counters["connections_per_run"] = benchmark::Counter((after.Connections - before.Connections) / n);
}

void SetDownloadCounters(benchmark::State& state, const FileServer& server, double seconds, double savedSeconds,
                         double idle, double raw) {
    const double n = static_cast<double>(state.iterations());
    state.counters["saved_MB/s"] = benchmark::Counter(static_cast<double>(server.bytes) * n / savedSeconds / 1048576.0);
    state.counters["saved_s"] = benchmark::Counter(savedSeconds / n);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(server.bytes) * n / seconds / 1048576.0);
    state.counters["idle_run_s"] = benchmark::Counter(idle / n);
    state.counters["MB"] = benchmark::Counter(static_cast<double>(server.bytes) / 1048576.0);
    state.counters["files"] = benchmark::Counter(static_cast<double>(server.files.size()));
    state.counters["raw_MB/s"] = benchmark::Counter(raw);
    state.SetLabel("load " + LoadAverage());
}

void Download(benchmark::State& state) {
    // The headers case's server (a million articles, on threads of this
    // process) and its folder (kept for the list case) are not this case's:
    // left running, they halved this case's rate.
    LastHeaders().reset();
    HeaderServerHolder().reset();
    FileServer server;
    const double raw = bench::ArticleRawRate("127.0.0.1", server.srv.Port(), server.articles);
    double seconds = 0, savedSeconds = 0, idle = 0;
    WireCounts before, after;
    for (auto _ : state) {
        state.PauseTiming();
        RoadFolder folder;
        if (const std::string e = folder.Prepare(server.srv.Port(), kBinaryGroup, 8); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        if (folder.Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 120) != 0) {
            state.SkipWithError(("headers: " + folder.Log("headers")).c_str());
            return;
        }
        // Before the request: a run of the program turns requests into jobs.
        idle += folder.IdleRun();
        int incomplete = 0;
        const auto queued = test::QueueSubscriptionRows(*folder.gui, folder.options, folder.workgroupID,
                                                        folder.newsgroupID, incomplete);
        if (queued.size() != server.files.size() || incomplete != 0) {
            state.SkipWithError(("queued " + std::to_string(queued.size()) + " of " +
                                 std::to_string(server.files.size()) + " files")
                                    .c_str());
            return;
        }
        const WireCounts start = CountWire(server);
        state.ResumeTiming();
        if (!TimedDownloadRun(state, server, folder, "download", {"-autostart", "-autoquitwhenidle"}, seconds,
                              savedSeconds))
            return;
        const WireCounts end = CountWire(server);
        before.Groups += start.Groups, before.Articles += start.Articles, before.Connections += start.Connections;
        after.Groups += end.Groups, after.Articles += end.Articles, after.Connections += end.Connections;
    }
    SetDownloadCounters(state, server, seconds, savedSeconds, idle, raw);
    SetWireCounters(state, before, after);
}
BENCHMARK(Download)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// ---- Download from an NZB --------------------------------------------------

std::string XmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// An NZB naming every posted file's articles by Message-ID.
void WriteNzbFile(const fs::path& to, const std::vector<PostedFile>& files, const std::string& group = kBinaryGroup) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n";
    const std::string date = std::to_string(static_cast<long long>(std::time(nullptr)) - 3600);
    for (const PostedFile& f : files) {
        x += " <file poster=\"Poster &lt;poster@bench.invalid&gt;\" date=\"" + date + "\" subject=\"" +
             XmlEscaped(f.Subject) + "\">\n  <groups><group>" + group + "</group></groups>\n  <segments>\n";
        for (std::size_t i = 0; i < f.Segments.size(); ++i)
            x += "   <segment bytes=\"" + std::to_string(f.Segments[i].second) + "\" number=\"" +
                 std::to_string(i + 1) + "\">" + XmlEscaped(f.Segments[i].first) + "</segment>\n";
        x += "  </segments>\n </file>\n";
    }
    x += "</nzb>\n";
    std::ofstream(to, std::ios::binary) << x;
}

// The same files as Download, queued by the NZB given on the command line of
// the unattended run (-autostart -autoquitwhenidle file.nzb): the import, the
// 8 connections' fetch, the decoding and the saves, timed from the program's
// start to every file saved (saved_MB/s) and to its exit (MB/s).
void NzbDownload(benchmark::State& state) {
    LastHeaders().reset();
    HeaderServerHolder().reset();
    FileServer server;
    const double raw = bench::ArticleRawRate("127.0.0.1", server.srv.Port(), server.articles);
    double seconds = 0, savedSeconds = 0, idle = 0;
    WireCounts before, after;
    for (auto _ : state) {
        state.PauseTiming();
        RoadFolder folder;
        if (const std::string e = folder.Prepare(server.srv.Port(), kBinaryGroup, 8); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        idle += folder.IdleRun();
        const fs::path nzb = folder.dir / "road.nzb";
        WriteNzbFile(nzb, server.files);
        IniFile(folder.data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.saves.string());
        const WireCounts start = CountWire(server);
        state.ResumeTiming();
        if (!TimedDownloadRun(state, server, folder, "nzb", {"-autostart", "-autoquitwhenidle", nzb.string()},
                              seconds, savedSeconds))
            return;
        const WireCounts end = CountWire(server);
        before.Groups += start.Groups, before.Articles += start.Articles, before.Connections += start.Connections;
        after.Groups += end.Groups, after.Articles += end.Articles, after.Connections += end.Connections;
    }
    SetDownloadCounters(state, server, seconds, savedSeconds, idle, raw);
    SetWireCounters(state, before, after);
}
BENCHMARK(NzbDownload)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// ---- From the test INN -----------------------------------------------------
//
// The same roads against the INN of the test set-up (CVP_TEST_INN_*: source
// /work/svc/env.sh), beside a bare client on plain sockets (BareNntp.h):
//  - InnHeaders: 500,000 overview lines of one group (the overview mix above,
//    a cross-post among every 25 single posts), the program's unattended
//    "Get New Headers" through a relay that tells when the first XOVER went
//    out and when the last overview line came, against the bare client's
//    one XOVER of the same range through the same relay, and its XOVERs of
//    the program's batches (a GROUP before each), one after the other and
//    each sent while the previous reply is read (batched_ahead).
//  - Startup: the program on an empty embedded database: launch to the main
//    window's first paint and to the exit of an idle unattended run, against
//    a bare Qt window's start (this program, --bare-window); launch to the
//    first connection of a queued download.
//  - The downloads from INN with NZBGet beside them: bench/nzb/peer_compare.py,
//    with this program's --inn-files, --bare-fetch and --inn-download.
// The groups (cvp.bench.road.*) and their articles stay on the server: a
// later run finds them complete and feeds nothing. Articles are fed as the
// server's peer (MODE STREAM, TAKETHIS from CVP_TEST_INN_PEER).

struct InnSetup {
    std::string Host, Peer, Conf, Ctlinnd;
    int Port = 0;
    bool Ok() const { return !Host.empty() && Port > 0 && !Conf.empty() && !Ctlinnd.empty(); }
};

InnSetup Inn() {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    InnSetup inn;
    inn.Host = env("CVP_TEST_INN_HOST");
    inn.Port = std::atoi(env("CVP_TEST_INN_PORT").c_str());
    inn.Peer = env("CVP_TEST_INN_PEER").empty() ? "127.0.0.2" : env("CVP_TEST_INN_PEER");
    inn.Conf = env("CVP_TEST_INN_CONF");
    inn.Ctlinnd = env("CVP_TEST_INN_CTLINND");
    return inn;
}

bool Ctlinnd(const InnSetup& inn, const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argv{inn.Ctlinnd, "-s"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    return test::RunProgram(argv, {"INNCONF=" + inn.Conf}, out, error) == 0;
}

// The groups whose names start with `prefix`, with GROUP's article counts.
std::vector<std::pair<std::string, std::uint64_t>> InnGroups(const InnSetup& inn, const std::string& prefix) {
    std::vector<std::pair<std::string, std::uint64_t>> groups;
    bench::BareNntp c;
    if (!c.Connect(inn.Host, inn.Port) || c.Command("MODE READER") / 100 != 2 ||
        c.Command("LIST ACTIVE " + prefix + "*") != 215)
        return groups;
    std::vector<std::string> names;
    for (std::string line = c.Line(); !line.empty() && line != "."; line = c.Line())
        names.push_back(line.substr(0, line.find(' ')));
    for (const std::string& name : names) {
        std::string reply;
        if (c.Command("GROUP " + name, &reply) == 211)
            groups.emplace_back(name, std::strtoull(reply.c_str() + 4, nullptr, 10));
    }
    c.Command("QUIT");
    return groups;
}

// The first group of `prefix` holding at least `count` articles, or a new
// one, prefix + a time stamp, filled by `feed(group, tag)` (tag: the stamp
// for unique Message-IDs); groups of a feed that broke off are removed.
// Empty, with `error`, when that fails.
std::string InnGroupFor(const InnSetup& inn, const std::string& prefix, std::uint64_t count,
                        const std::function<std::string(const std::string&, const std::string&)>& feed,
                        std::string& error) {
    for (const auto& [name, n] : InnGroups(inn, prefix)) {
        if (n >= count)
            return name;
        Ctlinnd(inn, {"rmgroup", name}, error);
    }
    const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    const std::string group = prefix + stamp;
    if (!Ctlinnd(inn, {"newgroup", group, "y", "cvp-bench"}, error)) {
        error = "newgroup " + group + ": " + error;
        return "";
    }
    std::fprintf(stderr, "feeding %s to INN...\n", group.c_str());
    error = feed(group, ".t" + stamp);
    if (!error.empty()) {
        std::string e;
        Ctlinnd(inn, {"rmgroup", group}, e);
        return "";
    }
    return group;
}

// The tag of a group InnGroupFor made.
std::string InnGroupTag(const std::string& group) { return ".t" + group.substr(group.rfind(".t") + 2); }

std::string InnArticle(const std::string& from, const std::string& groups, const std::string& subject,
                       const std::string& date, const std::string& id, const std::string& extra,
                       const std::string& body) {
    return "Path: cvp-bench!not-for-mail\r\nFrom: " + from + "\r\nNewsgroups: " + groups + "\r\nSubject: " + subject +
           "\r\nDate: " + date + "\r\nMessage-ID: " + id + "\r\n" + extra + "\r\n" + body;
}

constexpr char kInnCrossGroup[] = "cvp.bench.road.cross";

int InnHeaderLines() { return 500000 / bench::Divisor(); }

// The headers group: a marker article (number 1, before the last update),
// then the overview mix of InnHeaderLines() articles, dated 50 ms
// apart up to the feed.
std::string InnHeaderGroup(const InnSetup& inn, std::string& error) {
    const int total = InnHeaderLines();
    return InnGroupFor(
        inn, "cvp.bench.road.headers" + std::to_string(total) + ".t", static_cast<std::uint64_t>(total) + 1,
        [&](const std::string& group, const std::string& tag) {
            std::string e;
            if (InnGroups(inn, kInnCrossGroup).empty() &&
                !Ctlinnd(inn, {"newgroup", kInnCrossGroup, "y", "cvp-bench"}, e))
                return "newgroup " + std::string(kInnCrossGroup) + ": " + e;
            std::vector<bench::OverviewRecord> records;
            records.reserve(static_cast<std::size_t>(total));
            bench::ForEachOverviewRecord(total, [&](const bench::OverviewRecord& r) { records.push_back(r); });
            const TDateTime last = Now() - 300.0 / 86400;
            bench::TakethisFeed feed;
            if (std::string f = feed.Open(inn.Host, inn.Port, inn.Peer); !f.empty())
                return f;
            if (std::string f = feed.Add("<marker" + tag + "@bench.invalid>",
                                         InnArticle("Bench <bench@bench.invalid>", group, "Marker", Rfc822(last - 1),
                                                    "<marker" + tag + "@bench.invalid>", "", "marker\r\n"));
                !f.empty())
                return f;
            for (std::size_t i = 0; i < records.size(); ++i) {
                const bench::OverviewRecord& r = records[i];
                std::string id = r.messageID;
                id.insert(id.find('@'), tag);
                const bool cross = r.parts == 1 && i % 25 == 0;
                const TDateTime date = last - static_cast<double>(records.size() - i) * 0.05 / 86400;
                if (std::string f = feed.Add(id, InnArticle(r.sender, cross ? group + "," + kInnCrossGroup : group,
                                                            r.subject, Rfc822(date), id,
                                                            "Lines: " + std::to_string(r.lines) + "\r\n", "bench\r\n"));
                    !f.empty())
                    return f;
            }
            return feed.Finish();
        },
        error);
}

// The road's files on INN (`parts` articles of `partBytes`), and the posts'
// names, sizes, hashes and Message-IDs.
struct InnFiles {
    std::string Group;
    std::vector<PostedFile> Files;
};
InnFiles InnFileSet(const InnSetup& inn, std::size_t parts, std::size_t partBytes, std::string& error) {
    InnFiles set;
    const std::string prefix = partBytes == kPartBytes ? "cvp.bench.road.files" + std::to_string(parts) + ".t"
                                                       : "cvp.bench.road.files" + std::to_string(parts) + "x" +
                                                             std::to_string(partBytes >> 10) + ".t";
    set.Group = InnGroupFor(
        inn, prefix, parts,
        [&](const std::string& group, const std::string& tag) {
            bench::TakethisFeed feed;
            std::string failure = feed.Open(inn.Host, inn.Port, inn.Peer);
            if (!failure.empty())
                return failure;
            set.Files = MakeRoadFiles(
                parts, tag,
                [&](test::NntpTestArticle&& a) {
                    if (failure.empty())
                        failure = feed.Add(a.MessageID,
                                           InnArticle(a.From, group, a.Subject, a.Date, a.MessageID, "", a.Body));
                },
                partBytes);
            return failure.empty() ? feed.Finish() : failure;
        },
        error);
    // Found on the server: the same files again (only their Message-IDs
    // depend on the feed).
    if (!set.Group.empty() && set.Files.empty())
        set.Files = MakeRoadFiles(
            parts, InnGroupTag(set.Group), [](test::NntpTestArticle&&) {}, partBytes);
    return set;
}

// ---- The bandwidth limiter on the wire -------------------------------------

// LimitedOnTheWire: the program (-autostart -autoquitwhenidle file.nzb)
// downloads the parts of a few files through a relay that times what it
// hands to the program's sockets (tests/support/WireRelay.h), the limiter
// on ("On" as the program starts, the limit its saved default
// MaxKBitsPerSecond), from the test server or (server 1) from the test INN
// (CVP_TEST_INN_*: source /work/svc/env.sh), until every file is saved,
// each checked byte for byte. Args: the limit (kilobits a second), the part
// size (KB), the connections, the seconds the parts take at the limit, the
// server. Counters, on the wire: first, the first 5-second window from the
// first byte over the limit; hi and lo, the fullest and the emptiest
// 5-second window (one every half second) from when every connection's
// transfer began (more than 8 KB on each) to the last byte; rate, the whole
// of it over the limit; burst_s, the most it ran above the limit in any
// stretch of time, in seconds of the limit; spread, the most one connection
// got over the least one did, less one, among those of the middle of the
// run, from every one's transfer's start to the first one's last byte. CVP_BENCH_WIRE=FILE: the run's samples
// (seconds, bytes, then each connection's bytes) there.
void LimitedOnTheWire(benchmark::State& state) {
    LastHeaders().reset();
    HeaderServerHolder().reset();
    const int limit = static_cast<int>(state.range(0));
    const std::size_t partBytes = static_cast<std::size_t>(state.range(1)) << 10;
    const int connections = static_cast<int>(state.range(2));
    const int seconds = static_cast<int>(state.range(3));
    const bool fromInn = state.range(4) == 1;
    const double perSecond = limit * 1000.0 / 8.0;
    // What the limit takes in the time, and a part for each connection.
    const std::size_t parts = std::max<std::size_t>(static_cast<std::size_t>(perSecond * seconds) / partBytes,
                                                    static_cast<std::size_t>(connections));
    std::unique_ptr<test::NntpTestServer> srv;
    std::vector<PostedFile> files;
    std::string group = kBinaryGroup, host = "127.0.0.1";
    int port = 0;
    if (fromInn) {
        const InnSetup inn = Inn();
        if (!inn.Ok()) {
            state.SkipWithError("no INN test server (source /work/svc/env.sh)");
            return;
        }
        std::string error;
        InnFiles set = InnFileSet(inn, parts, partBytes, error);
        if (set.Group.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        group = set.Group;
        files = std::move(set.Files);
        host = inn.Host;
        port = inn.Port;
    } else {
        srv = std::make_unique<test::NntpTestServer>();
        srv->AddGroup(kBinaryGroup, 1, parts);
        files = MakeRoadFiles(
            parts, "", [&](test::NntpTestArticle&& a) { srv->AddArticle(kBinaryGroup, std::move(a)); }, partBytes);
        port = srv->Port();
    }
    test::WireRelay relay(host, static_cast<std::uint16_t>(port));
    double first = 0, hi = 0, lo = 0, rate = 0, burst = 0, spread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RoadFolder folder;
        if (const std::string e = folder.Prepare(relay.Port(), group, connections); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        folder.gui->ExecRaw("delete from settings where SettingName='MaxKBitsPerSecond'");
        folder.gui->ExecRaw("insert into settings (SettingName, SettingValue) values ('MaxKBitsPerSecond', '" +
                            std::to_string(limit) + "')");
        const fs::path nzb = folder.dir / "road.nzb";
        WriteNzbFile(nzb, files, group);
        IniFile(folder.data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.saves.string());
        const double from = relay.Samples().back().Seconds;
        const std::size_t linksBefore = relay.Samples().back().Links.size();
        state.ResumeTiming();
        const SaveRun saved = TimedSaveRun(folder, files, "limited", {"-autostart", "-autoquitwhenidle", nzb.string()});
        state.PauseTiming();
        if (!saved.Error.empty()) {
            state.SkipWithError(saved.Error.c_str());
            return;
        }
        // The run's samples and its own connections.
        test::WireRelay::Run run;
        for (auto s : relay.Samples())
            if (s.Seconds > from) {
                s.Links.erase(s.Links.begin(),
                              s.Links.begin() + static_cast<std::ptrdiff_t>(std::min(linksBefore, s.Links.size())));
                // This run's connections only: the last bytes of the group
                // list's, which closes as the run starts, are not its first.
                s.Bytes = std::accumulate(s.Links.begin(), s.Links.end(), std::int64_t{0});
                run.Samples.push_back(std::move(s));
            }
        if (run.Samples.empty()) {
            state.SkipWithError("no samples");
            return;
        }
        const std::size_t links = run.Links();
        if (const char* to = std::getenv("CVP_BENCH_WIRE")) {
            std::ofstream out(to);
            for (const auto& s : run.Samples) {
                out << s.Seconds << ' ' << s.Bytes - run.Samples.front().Bytes;
                for (const std::int64_t b : s.Links)
                    out << ' ' << b;
                out << '\n';
            }
        }
        const double start = run.FirstAbove(0), end = run.End();
        // The connections of the middle of the run (one made anew at a job
        // in between ends before it, its successor begins after it).
        const double middle = (start + end) / 2;
        double begun = start, firstDone = end;
        std::vector<int> held;
        std::vector<double> begins;
        for (std::size_t l = 0; l < links; ++l) {
            const int link = static_cast<int>(l);
            const double from = run.FirstAbove(8192, link), to = run.End(link);
            begins.push_back(from);
            if (from > middle || to < middle)
                continue;
            held.push_back(link);
            begun = std::max(begun, from);
            firstDone = std::min(firstDone, to);
        }
        first += run.Windows(start, start + 5, perSecond).front();
        // Every connection's transfer began: the last of the first ones.
        std::sort(begins.begin(), begins.end());
        const double allBegun =
            begins.empty() ? start : begins[std::min(begins.size(), static_cast<std::size_t>(connections)) - 1];
        const std::vector<double> windows = run.Windows(allBegun, end, perSecond);
        hi += windows.empty() ? 0 : *std::max_element(windows.begin(), windows.end());
        lo += windows.empty() ? 0 : *std::min_element(windows.begin(), windows.end());
        rate += static_cast<double>(run.At(end) - run.At(start)) / (end - start) / perSecond;
        double lowest = 0, above = 0;
        for (const auto& s : run.Samples) {
            const double level = static_cast<double>(run.At(s.Seconds)) - perSecond * s.Seconds;
            lowest = &s == &run.Samples.front() ? level : std::min(lowest, level);
            above = std::max(above, level - lowest);
        }
        burst += above / perSecond;
        std::int64_t fewest = INT64_MAX, mostBytes = 0;
        for (const int link : held) {
            const std::int64_t b = firstDone > begun ? run.At(firstDone, link) - run.At(begun, link) : 0;
            fewest = std::min(fewest, b);
            mostBytes = std::max(mostBytes, b);
        }
        spread += fewest > 0 && fewest < INT64_MAX ? static_cast<double>(mostBytes) / fewest - 1 : 1;
        state.counters["connections_made"] = static_cast<double>(links);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first"] = first / n;
    state.counters["hi"] = hi / n;
    state.counters["lo"] = lo / n;
    state.counters["rate"] = rate / n;
    state.counters["burst_s"] = burst / n;
    state.counters["spread"] = spread / n;
    state.SetLabel("load " + LoadAverage());
}
// The limits of a slow line to a fast one over 1, 4 and 8 connections,
// parts of 100 KB at the slowest and 700 KB above it, from the test server
// and from INN; parts of 50 KB; one connection at 64 kilobits.
BENCHMARK(LimitedOnTheWire)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int server : {0, 1})
            for (const int limit : {800, 4000, 8000, 40000})
                for (const int connections : {1, 4, 8})
                    b->Args({limit, limit == 800 ? 100 : 700, connections, 20, server});
    })
    ->Args({40000, 50, 8, 20, 0})
    ->Args({64, 50, 1, 30, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// LimitedOnAFarLine: the same unattended run, from the test INN, through a
// line with a real round trip (tests/support/FarLine.h: the program runs at
// its near end, a relay at its far end times what it hands to the program's
// sockets), over plain TCP or TLS (the test INN's authority given to the
// program as SSL_CERT_FILE). Args: the limit (kilobits a second; 0: the
// limiter off, with the files of 40,000 kilobits), the part size (KB), the
// connections, the seconds the parts take at the limit, the one-way delay
// (ms), TLS. Counters over the limit, on the wire: first, the first 5-second
// window from the first byte; hi and lo, the fullest and the emptiest
// 5-second window (one every half second) from the parts' first byte (past
// every connection's greeting, login and handshake) up to the last full one;
// rate, the whole transfer, first byte to last; MBps, the same in MB a
// second. CVP_BENCH_WIRE=FILE: the run's samples there.
void LimitedOnAFarLine(benchmark::State& state) {
    const int limit = static_cast<int>(state.range(0));
    const std::size_t partBytes = static_cast<std::size_t>(state.range(1)) << 10;
    const int connections = static_cast<int>(state.range(2));
    const int seconds = static_cast<int>(state.range(3));
    const int delayMs = static_cast<int>(state.range(4));
    const bool tls = state.range(5) == 1;
    const double perSecond = (limit > 0 ? limit : 40000) * 1000.0 / 8.0;
    const std::size_t parts = std::max<std::size_t>(static_cast<std::size_t>(perSecond * seconds) / partBytes,
                                                    static_cast<std::size_t>(connections));
    const InnSetup inn = Inn();
    const char* tlsPort = std::getenv("CVP_TEST_INN_TLS_PORT");
    const char* ca = std::getenv("CVP_TEST_INN_CA");
    if (!inn.Ok() || (tls && (!tlsPort || !ca))) {
        state.SkipWithError("no INN test server (source its env.sh)");
        return;
    }
    test::FarLine line(delayMs);
    if (!line.Ok()) {
        state.SkipWithError(line.Why().c_str());
        return;
    }
    std::string error;
    const InnFiles set = InnFileSet(inn, parts, partBytes, error);
    if (set.Group.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint16_t port = 0;
    test::WireRelay relay(line.ListenFar(port), inn.Host,
                          tls ? static_cast<std::uint16_t>(std::atoi(tlsPort)) : static_cast<std::uint16_t>(inn.Port));
    double first = 0, hi = 0, lo = 0, rate = 0, mbps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RoadFolder folder;
        if (tls)
            folder.extraEnv.push_back(std::string("SSL_CERT_FILE=") + ca);
        std::string failure;
        SaveRun saved;
        double from = 0;
        std::size_t linksBefore = 0;
        line.Inside([&] {
            failure = folder.Prepare(port, set.Group, connections, test::FarLine::kFarAddress, tls);
            if (!failure.empty())
                return;
            folder.gui->ExecRaw("delete from settings where SettingName='MaxKBitsPerSecond'");
            folder.gui->ExecRaw("insert into settings (SettingName, SettingValue) values ('MaxKBitsPerSecond', '" +
                                std::to_string(limit) + "')");
            const fs::path nzb = folder.dir / "road.nzb";
            WriteNzbFile(nzb, set.Files, set.Group);
            IniFile(folder.data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.saves.string());
            from = relay.Samples().back().Seconds;
            linksBefore = relay.Samples().back().Links.size();
            saved = TimedSaveRun(folder, set.Files, "limited", {"-autostart", "-autoquitwhenidle", nzb.string()});
        });
        if (failure.empty())
            failure = saved.Error;
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        test::WireRelay::Run run;
        for (auto s : relay.Samples())
            if (s.Seconds > from) {
                s.Links.erase(s.Links.begin(),
                              s.Links.begin() + static_cast<std::ptrdiff_t>(std::min(linksBefore, s.Links.size())));
                // This run's connections only: the last bytes of the group
                // list's, which closes as the run starts, are not its first.
                s.Bytes = std::accumulate(s.Links.begin(), s.Links.end(), std::int64_t{0});
                run.Samples.push_back(std::move(s));
            }
        if (const char* to = std::getenv("CVP_BENCH_WIRE")) {
            std::ofstream out(to);
            for (const auto& s : run.Samples) {
                out << s.Seconds << ' ' << s.Bytes - run.Samples.front().Bytes;
                for (const std::int64_t b : s.Links)
                    out << ' ' << b;
                out << '\n';
            }
        }
        // The parts' first bytes: past the greetings, logins and TLS
        // handshakes of all the connections.
        const double start = run.FirstAbove(0), end = run.End();
        const double parts = run.FirstAbove(8192 * static_cast<std::int64_t>(connections));
        const std::vector<double> windows = run.Windows(parts, end, perSecond);
        first += run.Windows(start, start + 5, perSecond).front();
        hi += windows.empty() ? 0 : *std::max_element(windows.begin(), windows.end());
        lo += windows.empty() ? 0 : *std::min_element(windows.begin(), windows.end());
        const double bytes = static_cast<double>(run.At(end) - run.At(start));
        rate += bytes / (end - start) / perSecond;
        mbps += bytes / (end - start) / 1e6;
        state.counters["connections_made"] = static_cast<double>(run.Links());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first"] = first / n;
    state.counters["hi"] = hi / n;
    state.counters["lo"] = lo / n;
    state.counters["rate"] = rate / n;
    state.counters["MBps"] = mbps / n;
    state.SetLabel("load " + LoadAverage());
}
// 800, 8000 and 40,000 kilobits over 1, 4 and 8 connections, 25 to 150 ms
// each way, plain and over TLS; the limiter off on each line.
BENCHMARK(LimitedOnAFarLine)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int delay : {25, 50, 75, 150})
            for (const int tls : {0, 1})
                for (const int limit : {800, 8000, 40000, 0})
                    for (const int connections : {1, 4, 8})
                        b->Args({limit, limit == 800 ? 100 : 700, connections, 15, delay, tls});
    })
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// A workgroup of the folder caught up: the next "Get New Headers" starts
// at article `lastHeader`.
void CatchUp(RoadFolder& folder, std::uint64_t lastHeader) {
    Query q(*folder.gui);
    q.SQL.Add("update workgrpdtl set LastHeader=:L, LastUpdate=:D where WorkgroupID=:W");
    q.ParamByName("L").SetString(std::to_string(lastHeader));
    q.ParamByName("D").SetDateTime(Now() - 365);
    q.ParamByName("W").SetInt(folder.workgroupID);
    q.ExecSQL();
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return to == std::chrono::steady_clock::time_point{} ? 0 : std::chrono::duration<double>(to - from).count();
}

void InnHeaders(benchmark::State& state) {
    const InnSetup inn = Inn();
    if (!inn.Ok()) {
        state.SkipWithError("no INN test server (source /work/svc/env.sh)");
        return;
    }
    std::string error;
    const std::string group = InnHeaderGroup(inn, error);
    if (group.empty()) {
        state.SkipWithError(("the INN group: " + error).c_str());
        return;
    }
    const std::uint64_t high = static_cast<std::uint64_t>(InnHeaderLines()) + 1;
    bench::NntpRelay relay(inn.Host, inn.Port);
    // INN's overview read once, untimed, into the page cache.
    bench::BareXoverRun(inn.Host, inn.Port, group, 2, high);
    double rows = 0, bare = 0, bareXover = 0, bareDirect = 0, firstXover = 0, fetchSpan = 0, afterLastLine = 0,
           exitSeconds = 0, idle = 0, peak = 0, bareBatched = 0, bareAhead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bench::BareXover b = bench::BareXoverRun("127.0.0.1", relay.Port(), group, 2, high);
        const bench::BareXover d = bench::BareXoverRun(inn.Host, inn.Port, group, 2, high);
        // The program's batches (GROUP and XOVER of 10,000), one after the
        // other and each sent ahead: the server's own cost of a batch.
        const bench::BareXover batched = bench::BareXoverRun("127.0.0.1", relay.Port(), group, 2, high, 10000, false);
        const bench::BareXover batchedAhead =
            bench::BareXoverRun("127.0.0.1", relay.Port(), group, 2, high, 10000, true);
        if (!b.Ok || !d.Ok || b.Lines != InnHeaderLines() || batched.Lines != b.Lines ||
            batchedAhead.Lines != b.Lines) {
            state.SkipWithError("the bare client's XOVER failed");
            return;
        }
        RoadFolder folder;
        folder.extraEnv.clear();
        if (const std::string e = folder.Prepare(static_cast<std::uint16_t>(relay.Port()), group, 4); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        CatchUp(folder, 2);
        idle += folder.IdleRun();
        relay.Reset();
        state.ResumeTiming();
        const HeaderRun run = TimedHeaderRun(folder);
        state.PauseTiming();
        const std::int64_t stored = folder.Count("from " + PartsTableName(folder.workgroupID));
        if (run.Rc != 0 || stored != InnHeaderLines()) {
            state.SkipWithError(("the program ended with " + std::to_string(run.Rc) + " after storing " +
                                 std::to_string(stored) + " lines: " + folder.Log("headers") + folder.ErrorLog())
                                    .c_str());
            return;
        }
        const double first = Seconds(run.Start, relay.FirstCommand("XOVER"));
        const double lastLine = Seconds(run.Start, relay.LastReply("XOVER"));
        rows += run.Stored;
        bare += b.Seconds;
        bareXover += b.XoverSeconds;
        bareDirect += d.Seconds;
        bareBatched += batched.XoverSeconds;
        bareAhead += batchedAhead.XoverSeconds;
        firstXover += first;
        fetchSpan += lastLine - first;
        afterLastLine += run.Stored - lastLine;
        exitSeconds += run.Exit;
        peak = std::max(peak, folder.peakMB);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows_s"] = rows / n;
    state.counters["bare_s"] = bare / n;
    state.counters["rows/bare"] = rows / bare;                   // goal <= 1.25
    state.counters["first_xover_s"] = firstXover / n;            // goal <= 0.3
    state.counters["fetch/bare_xover"] = fetchSpan / bareXover;  // goal <= 1.05
    state.counters["batched/bare_xover"] = bareBatched / bareXover;
    state.counters["batched_ahead/bare_xover"] = bareAhead / bareXover;
    state.counters["fetch/batched_ahead"] = fetchSpan / bareAhead;
    state.counters["after_last_line_s"] = afterLastLine / n;  // goal <= 0.3
    state.counters["peak_MB"] = peak;                         // goal <= 400
    state.counters["exit_s"] = exitSeconds / n;
    state.counters["idle_run_s"] = idle / n;
    state.counters["bare_direct_s"] = bareDirect / n;
    state.counters["lines/s"] = InnHeaderLines() * n / rows;
    state.SetLabel("load " + LoadAverage());
}
BENCHMARK(InnHeaders)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// ---- Start-up ---------------------------------------------------------------

// The monotonic clock of a "CVP: <what> [<ms> ms]" line of the program's
// trace; 0 when there is none.
double TraceMs(const std::string& log, const std::string& what) {
    const std::size_t at = log.find("CVP: " + what + " [");
    return at == std::string::npos ? 0 : std::atof(log.c_str() + at + what.size() + 7);
}

double SinceMs(std::chrono::steady_clock::time_point from, double ms) {
    return ms <= 0 ? 0 : ms / 1000.0 - std::chrono::duration<double>(from.time_since_epoch()).count();
}

// The bare window's start, in a process of its own: from the launch to its
// first paint and to its exit (seconds).
bool BareWindowStart(double& paint, double& exit) {
    const auto start = std::chrono::steady_clock::now();
    std::string out, err;
    const int rc = test::RunProgram({fs::read_symlink("/proc/self/exe").string(), "--bare-window"},
                                    {"QT_QPA_PLATFORM=offscreen"}, out, err);
    exit = Seconds(start, std::chrono::steady_clock::now());
    paint = SinceMs(start, std::atof(out.c_str()));
    return rc == 0 && paint > 0;
}

void Startup(benchmark::State& state) {
    // One file of one part, queued for download.
    test::NntpTestServer srv;
    srv.AddGroup(kBinaryGroup, 1, 1);
    const std::vector<PostedFile> files =
        MakeRoadFiles(1, "", [&](test::NntpTestArticle&& a) { srv.AddArticle(kBinaryGroup, std::move(a)); });
    bench::NntpRelay relay("127.0.0.1", srv.Port());
    double paint = 0, idleExit = 0, bareTotal = 0, barePaintTotal = 0, connect = 0, saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RoadFolder folder;
        folder.extraEnv = {"CVP_TRACE=1"};
        if (const std::string e = folder.Prepare(static_cast<std::uint16_t>(relay.Port()), kBinaryGroup, 8);
            !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        if (folder.Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 120) != 0) {
            state.SkipWithError(("headers: " + folder.Log("headers")).c_str());
            return;
        }
        double barePaint = 0, bareExit = 0;
        if (!BareWindowStart(barePaint, bareExit)) {
            state.SkipWithError("the bare window did not paint");
            return;
        }
        state.ResumeTiming();
        // The idle run: its first paint and its exit.
        const auto start = std::chrono::steady_clock::now();
        const int rc = folder.Run("idle", {"-autoquitwhenidle"}, 60);
        const double exit = Seconds(start, std::chrono::steady_clock::now());
        state.PauseTiming();
        const double painted = SinceMs(start, TraceMs(ReadFile(folder.dir / "idle.log"), "Main window painted"));
        if (rc != 0 || painted <= 0) {
            state.SkipWithError(("the idle run: " + folder.Log("idle")).c_str());
            return;
        }
        // The queued download: the first connection it opens.
        int incomplete = 0;
        if (test::QueueSubscriptionRows(*folder.gui, folder.options, folder.workgroupID, folder.newsgroupID, incomplete)
                .size() != files.size()) {
            state.SkipWithError("the download was not queued");
            return;
        }
        relay.Reset();
        const SaveRun download = TimedSaveRun(folder, files, "download", {"-autostart", "-autoquitwhenidle"});
        if (!download.Error.empty()) {
            state.SkipWithError(download.Error.c_str());
            return;
        }
        paint += painted;
        idleExit += exit;
        barePaintTotal += barePaint;
        bareTotal += bareExit;
        connect += Seconds(download.Start, relay.FirstConnect());
        saved += download.Saved;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_paint_s"] = paint / n;         // goal <= 0.3
    state.counters["first_connection_s"] = connect / n;  // goal <= 0.3
    state.counters["idle_exit_s"] = idleExit / n;        // goal <= 0.4
    state.counters["bare_paint_s"] = barePaintTotal / n;
    state.counters["bare_exit_s"] = bareTotal / n;
    state.counters["paint/bare"] = paint / barePaintTotal;
    state.counters["idle_exit/bare"] = idleExit / bareTotal;
    state.counters["download_saved_s"] = saved / n;
    state.SetLabel("load " + LoadAverage());
}
BENCHMARK(Startup)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The peer of the start-up: a Qt main window shown, painted once, and the
// application ended. Prints the monotonic clock (ms) of the first paint.
int BareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1000, 700);
    struct PaintNote final : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && !painted) {
                timespec t{};
                clock_gettime(CLOCK_MONOTONIC, &t);
                std::printf("%.1f\n", static_cast<double>(t.tv_sec) * 1e3 + t.tv_nsec / 1e6);
                painted = true;
                QTimer::singleShot(0, qApp, &QApplication::quit);
            }
            return false;
        }
        bool painted = false;
    } note;
    window.installEventFilter(&note);
    window.show();
    return app.exec();
}

// ---- The downloads' peer comparison (bench/nzb/peer_compare.py) --------------

// --inn-files DIR: the road's files on INN (fed when missing); writes
// DIR/road.nzb, DIR/ids.txt (the Message-IDs, in posting order),
// DIR/files.tsv (name, size, sha256) and DIR/group.txt, and prints the group.
int InnFilesCommand(const fs::path& dir) {
    const InnSetup inn = Inn();
    if (!inn.Ok()) {
        std::fprintf(stderr, "no INN test server (source /work/svc/env.sh)\n");
        return 2;
    }
    std::string error;
    const InnFiles set = InnFileSet(inn, DownloadParts(), kPartBytes, error);
    if (set.Group.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    fs::create_directories(dir);
    WriteNzbFile(dir / "road.nzb", set.Files, set.Group);
    std::ofstream(dir / "group.txt") << set.Group << '\n';
    std::ofstream ids(dir / "ids.txt"), tsv(dir / "files.tsv");
    for (const PostedFile& f : set.Files) {
        tsv << f.Name << '\t' << f.Size << '\t' << f.Sha256 << '\n';
        for (const auto& segment : f.Segments)
            ids << '<' << segment.first << ">\n";
    }
    std::printf("%s\n", set.Group.c_str());
    return 0;
}

// --bare-fetch DIR: the bare client reads every article of DIR/ids.txt from
// INN over 8 connections, then the program's NNTP client alone; prints
// "bare_seconds bytes client_seconds".
int BareFetchCommand(const fs::path& dir) {
    const InnSetup inn = Inn();
    std::vector<std::string> ids;
    std::ifstream in(dir / "ids.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            ids.push_back(line);
    const bench::BareFetch f = bench::BareArticleFetch(inn.Host, inn.Port, ids);
    std::vector<std::pair<std::string, std::int64_t>> articles;
    for (const std::string& id : ids)
        articles.emplace_back(id, 800000);
    const bench::BareFetch c = bench::ClientArticleFetch(inn.Host, inn.Port, articles);
    if (!f.Ok || !c.Ok) {
        std::fprintf(stderr, "the bare fetch failed\n");
        return 1;
    }
    std::printf("%.3f %lld %.3f\n", f.Seconds, static_cast<long long>(f.Bytes), c.Seconds);
    return 0;
}

// --inn-download nzb|workgroup DIR SAVES: a fresh data folder with INN (8
// connections) subscribed to the files' group, then the unattended run that
// saves them to SAVES: from DIR/road.nzb on its command line, or queued from
// the workgroup's rows (their headers fetched by an untimed run first), the
// files those of DIR (--inn-files). Prints "exit_seconds saved_seconds";
// checks every file byte for byte. CVP_BENCH_RELAY=1 adds the times of the
// first connection, the first article request and the last article's end.
int InnDownloadCommand(const std::string& mode, const fs::path& dir, const fs::path& saves) {
    const InnSetup inn = Inn();
    InnFiles set;
    std::ifstream(dir / "group.txt") >> set.Group;
    std::ifstream tsv(dir / "files.tsv");
    for (PostedFile f; tsv >> f.Name >> f.Size >> f.Sha256;)
        set.Files.push_back(f);
    if (set.Group.empty() || set.Files.empty()) {
        std::fprintf(stderr, "no files in %s (road_bench --inn-files)\n", dir.c_str());
        return 2;
    }
    // CVP_BENCH_RELAY=1: through the relay, for the times of the first
    // connection, the first article request and the last article's end.
    std::unique_ptr<bench::NntpRelay> relay;
    if (const char* r = std::getenv("CVP_BENCH_RELAY"); r && *r == '1')
        relay = std::make_unique<bench::NntpRelay>(inn.Host, inn.Port);
    RoadFolder folder;
    folder.extraEnv.clear();
    folder.saves = saves;
    if (const std::string e =
            folder.Prepare(static_cast<std::uint16_t>(relay ? relay->Port() : inn.Port), set.Group, 8);
        !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 2;
    }
    std::vector<std::string> args{"-autostart", "-autoquitwhenidle"};
    if (mode == "nzb") {
        IniFile(folder.data / "cvp.ini").WriteString("NZBImport", "SaveDir", saves.string());
        args.push_back((dir / "road.nzb").string());
    } else {
        if (folder.Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 300) != 0) {
            std::fprintf(stderr, "headers: %s\n", folder.Log("headers").c_str());
            return 2;
        }
        int incomplete = 0;
        if (test::QueueSubscriptionRows(*folder.gui, folder.options, folder.workgroupID, folder.newsgroupID, incomplete)
                .size() != set.Files.size()) {
            std::fprintf(stderr, "not every file was queued\n");
            return 2;
        }
    }
    if (relay)
        relay->Reset();
    const SaveRun r = TimedSaveRun(folder, set.Files, mode, args);
    if (!r.Error.empty()) {
        std::fprintf(stderr, "%s\n", r.Error.c_str());
        return 1;
    }
    std::printf("%.3f %.3f", r.Exit, r.Saved);
    if (relay) {
        const auto article = std::min(relay->FirstCommand("ARTICLE"), relay->FirstCommand("BODY"), [](auto a, auto b) {
            return a != decltype(a){} && (b == decltype(b){} || a < b);
        });
        const auto last = std::max(relay->LastReply("ARTICLE"), relay->LastReply("BODY"));
        std::printf(" first_connection %.3f first_article %.3f last_article_end %.3f",
                    Seconds(r.Start, relay->FirstConnect()), Seconds(r.Start, article), Seconds(r.Start, last));
    }
    std::printf("\n");
    return 0;
}

// For profiling by hand: the Download case's server and a prepared data
// folder with the NZB beside it, copied to KEEP (its data folder also as
// data.orig, to restore between runs); prints the command line and serves
// until stopped.
int NzbServe(const fs::path& keep) {
    FileServer server;
    RoadFolder folder;
    if (const std::string e = folder.Prepare(server.srv.Port(), kBinaryGroup, 8); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 2;
    }
    folder.gui.reset();
    std::error_code ec;
    fs::remove_all(keep, ec);
    fs::create_directories(keep / "saves");
    fs::copy(folder.data, keep / "data", fs::copy_options::recursive);
    fs::copy(folder.data, keep / "data.orig", fs::copy_options::recursive);
    WriteNzbFile(keep / "road.nzb", server.files);
    IniFile(keep / "data" / "cvp.ini").WriteString("NZBImport", "SaveDir", (keep / "saves").string());
    IniFile(keep / "data.orig" / "cvp.ini").WriteString("NZBImport", "SaveDir", (keep / "saves").string());
    std::printf("%s -ini:%s -autostart -autoquitwhenidle %s\n", ProgramPath().c_str(), (keep / "data").c_str(),
                (keep / "road.nzb").c_str());
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(60));
}

// For runs by hand through a far line (the program in the window, its
// limiter driven in the dialog): the files on INN (PARTS of PART_KB), a far
// line of DELAY_MS each way and its relay, and a prepared data folder in
// KEEP whose server (CONNECTIONS, TLS with "tls") lies at the line's far end,
// with a backup server of lower priority there too with "backup" (one of
// the same priority with "second"), the
// limit LIMIT as its default and the NZB beside it (and the files' sha256
// sums, files.sha256, for sha256sum -c in KEEP/saves); prints the command
// line, runs at the line's near end (nsenter --net=), and writes the wire
// (seconds, bytes, each connection's) to KEEP/wire.txt every half second
// until stopped.
int FarServe(int argc, char** argv) {
    const int delayMs = std::atoi(argv[2]), limit = std::atoi(argv[3]), connections = std::atoi(argv[4]);
    const std::size_t partBytes = static_cast<std::size_t>(std::atoi(argv[5])) << 10;
    const std::size_t parts = static_cast<std::size_t>(std::atoi(argv[6]));
    const fs::path keep = argv[7];
    bool tls = false, backup = false, second = false;
    for (int i = 8; i < argc; ++i) {
        tls = tls || std::string(argv[i]) == "tls";
        backup = backup || std::string(argv[i]) == "backup";
        second = second || std::string(argv[i]) == "second";
    }
    const InnSetup inn = Inn();
    const char* tlsPort = std::getenv("CVP_TEST_INN_TLS_PORT");
    const char* ca = std::getenv("CVP_TEST_INN_CA");
    if (!inn.Ok() || (tls && (!tlsPort || !ca))) {
        std::fprintf(stderr, "no INN test server (source its env.sh)\n");
        return 2;
    }
    test::FarLine line(delayMs);
    if (!line.Ok()) {
        std::fprintf(stderr, "%s\n", line.Why().c_str());
        return 2;
    }
    std::string error;
    const InnFiles set = InnFileSet(inn, parts, partBytes, error);
    if (set.Group.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::uint16_t port = 0;
    test::WireRelay relay(line.ListenFar(port), inn.Host,
                          static_cast<std::uint16_t>(tls ? std::atoi(tlsPort) : inn.Port));
    RoadFolder folder;
    folder.extraEnv.clear();
    if (tls)
        folder.extraEnv.push_back(std::string("SSL_CERT_FILE=") + ca);
    line.Inside([&] { error = folder.Prepare(port, set.Group, connections, test::FarLine::kFarAddress, tls); });
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (backup || second) {
        TServerRecord s;
        s.ServerName = backup ? "Backup" : "Second";
        s.ServerAddr = test::FarLine::kFarAddress;
        s.Port = std::to_string(port);
        s.UseSSL = tls;
        s.MaxConnections = connections;
        s.Priority = backup ? 2 : 1;
        s.RetryLimit = 1;
        s.RetryTimer = 1;
        InsertServer(*folder.gui, s, Now());
    }
    folder.gui->ExecRaw("delete from settings where SettingName='MaxKBitsPerSecond'");
    folder.gui->ExecRaw("insert into settings (SettingName, SettingValue) values ('MaxKBitsPerSecond', '" +
                        std::to_string(limit) + "')");
    folder.gui.reset();
    std::error_code ec;
    fs::remove_all(keep, ec);
    fs::create_directories(keep / "saves");
    fs::copy(folder.data, keep / "data", fs::copy_options::recursive);
    fs::copy(folder.data, keep / "data.orig", fs::copy_options::recursive);
    WriteNzbFile(keep / "road.nzb", set.Files, set.Group);
    {
        // For sha256sum -c in the saves' folder.
        std::ofstream sums(keep / "files.sha256");
        for (const PostedFile& f : set.Files)
            sums << f.Sha256 << "  " << f.Name << '\n';
    }
    for (const char* d : {"data", "data.orig"})
        IniFile(keep / d / "cvp.ini").WriteString("NZBImport", "SaveDir", (keep / "saves").string());
    std::printf("nsenter --net=%s %s%s -ini:%s -autostart %s\n", line.NearNamespace().c_str(),
                tls ? (std::string("env SSL_CERT_FILE=") + ca + " ").c_str() : "", ProgramPath().c_str(),
                (keep / "data").c_str(), (keep / "road.nzb").c_str());
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::ofstream out(keep / "wire.txt.new");
        double written = -1;
        for (const auto& smp : relay.Samples()) {
            if (smp.Seconds < written + 0.1)
                continue;
            written = smp.Seconds;
            out << smp.Seconds << ' ' << smp.Bytes;
            for (const std::int64_t b : smp.Links)
                out << ' ' << b;
            out << '\n';
        }
        out.close();
        fs::rename(keep / "wire.txt.new", keep / "wire.txt", ec);
    }
}

}  // namespace

// --road-list DATABASE WORKGROUP: the list case's child; --bare-window: the
// start-up's peer; --inn-files, --bare-fetch, --inn-download: the pieces of
// bench/nzb/peer_compare.py; --nzb-serve KEEP: the server and a folder for
// runs by hand; --far-serve (FarServe): the same through a far line;
// anything else runs the benchmarks.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--nzb-serve")
        return NzbServe(argv[2]);
    if (argc >= 8 && std::string(argv[1]) == "--far-serve")
        return FarServe(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--bare-window")
        return BareWindow(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--inn-files")
        return InnFilesCommand(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--bare-fetch")
        return BareFetchCommand(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "--inn-download")
        return InnDownloadCommand(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--road-list") {
        const bench::FirstPaint f = bench::LoadToFirstPaint(argv[2], std::atoi(argv[3]));
        std::printf("%.1f %.1f %zu %.1f %.1f\n", f.Ms, f.CpuMs, f.Rows, bench::PeakRssMB(), f.BytesPerRow);
        return f.Rows > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
