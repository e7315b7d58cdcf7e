// The database and folders of the attachment-save tests: a schema database
// of either engine, a settings snapshot whose folders lie in a temporary
// folder, the thread's hooks recording what they are told, and the articles
// of make_fixtures.py.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "YencTestUtil.h"
#include "attachments/AutoSaveThread.h"
#include "engine/AttachmentUtility.h"
#include "core/base/BodyFiles.h"
#include "engine/RowPatches.h"
#include "settings/SettingsCatalogue.h"
#include "services/ShellServices.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp::test {

// Binary mode keeps every byte as stored, so line endings compare exactly. A file that cannot be
// opened gives an empty string, the same as an empty file, so a test that must tell the two apart
// has to check that the file exists.
inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One case of the manifest, gathered from all the rows that carry its name. A part takes its
// number, its id and a file name from its row, and the vectors keep the order of the rows.
struct FixtureCase {
    std::string msgid, subject;
    int total = 1;  // the parts its subject counts
    struct Part {
        std::int64_t n;
        std::string partid, file;
    };
    std::vector<Part> parts;
    std::vector<std::string> attach;
    std::vector<std::pair<std::string, std::string>> expect;  // saved name, expected bytes file
};

// The articles of make_fixtures.py, made once per test program.
inline const std::map<std::string, FixtureCase>& Fixtures(std::filesystem::path* folder = nullptr) {
    // Declared before the map because the map's initializer runs the script into this folder. Both
    // are static, so they are built on the first call and last until the program ends.
    static TempDir dir("cvpfix");
    static std::map<std::string, FixtureCase> cases = [] {
        std::string script = std::string(CVP_TEST_SOURCE_DIR) + "/make_fixtures.py";
        std::string cmd = "/usr/bin/python3 " + script + " " + dir.Path().string();
        // A non-zero status marks the test that called first as failed but does not stop here.
        // Reading goes on, and a manifest that was not written leaves the map empty; later calls
        // return that same map without running the script again.
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "make_fixtures.py failed (python3-yenc and python3-sabyenc are needed)";
        std::map<std::string, FixtureCase> out;
        std::ifstream in(dir.Path() / "manifest.tsv");
        std::string line;
        while (std::getline(in, line)) {
            // Cells are split at tabs: the row kind, the case name, then the values of that kind.
            // An empty cell at the end of a row is not produced by getline, so a row ending in a
            // tab is one cell short and f.at throws if that cell is needed.
            std::vector<std::string> f;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, '\t'))
                f.push_back(cell);
            // The first row that names a case creates it, so its rows may come in any order.
            // Because at(1) throws on a row of fewer than two cells, f[0] below is never read from
            // an empty vector.
            FixtureCase& c = out[f.at(1)];
            if (f[0] == "message") {
                c.msgid = f.at(2);
                c.subject = f.at(3);
                c.total = std::stoi(f.at(4));
            } else if (f[0] == "part") {
                c.parts.push_back({std::stoll(f.at(2)), f.at(3), f.at(4)});
            } else if (f[0] == "attach") {
                c.attach.push_back(f.at(2));
            } else if (f[0] == "expect") {
                c.expect.emplace_back(f.at(2), f.at(3));
            }
        }
        return out;
    }();
    // Filled on every call that passes a pointer, not only on the one that builds the cases.
    if (folder)
        *folder = dir.Path();
    return cases;
}

// Keeps a copy of each patch in the order of arrival. The lock lets Apply be called from several
// threads; a test reading patches while a thread still runs must take m as well.
struct CapturingSink : RowPatchSink {
    std::mutex m;
    std::vector<RowPatch> patches;
    void Apply(const RowPatch& p) override {
        std::lock_guard l(m);
        patches.push_back(p);
    }
};

// Where AddPart puts an article: the first two values write files and differ only in how these are
// named, while Table writes a row of wgbodies.
enum class Storage { NewNames, OldNames, Table };

class AttachSaveTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal failure in the base leaves only the base's SetUp, so it must be checked here
        // before the database is used.
        if (HasFatalFailure())
            return;
        // Rows already in these tables would otherwise take part in the tests; after this only
        // what a test adds itself is there.
        Exec("delete from ppscripts");
        Exec("delete from ppsetprofiles");
        Exec("delete from attachexec");
        Exec("delete from settings where SettingName like 'EXEC%'");
        out = dir.Path() / "out";
        bodies = dir.Path() / "bodies";
        std::filesystem::create_directories(out);
        std::filesystem::create_directories(bodies);
        auto s = std::make_shared<Settings>(DefaultSettings());
        // All four folders are the same one, so a test finds a saved file under out whichever
        // folder was chosen for it.
        s->PicFolder = s->AudFolder = s->VidFolder = s->GenFolder = out.string();
        s->BodiesPath = bodies.string();
        s->BodiesAsFiles = true;
        s->UseIonFile = true;
        s->IonFormat = "%s%";
        s->GlobalIonPath = "";
        s->AutoDelete = 0;
        s->MarkSavedRead = false;
        s->LowDisk = 0;
        s->DiskFullAutoStop = false;
        s->AttachQueueEmptySound = "queue-empty.wav";
        settings = s;
        sink = std::make_shared<CapturingSink>();
        SetRowPatchSink(sink);
        // Each sink writes into a vector of this fixture under logMutex, and captures this, which
        // is why TearDown has to replace them.
        ShellSinks sinks;
        sinks.LogError = [this](const std::string&, const std::string& source, const std::string& description,
                                const std::string& text) {
            std::lock_guard l(logMutex);
            errors.push_back(source + " | " + description + " | " + text);
        };
        sinks.LogEvent = [this](const std::string& e, const std::string& d) {
            std::lock_guard l(logMutex);
            events.push_back(e + " | " + d);
        };
        sinks.PlayEVSound = [this](const std::string& w) {
            std::lock_guard l(logMutex);
            sounds.push_back(w);
        };
        sinks.EndRun = [this](const std::string& reason) {
            std::lock_guard l(logMutex);
            endRuns.push_back(reason);
        };
        SetShellSinks(sinks);
        // The thread gets a connection of its own, apart from conn, which the Add helpers use.
        threadConn = db->Open("attachsave");
        control.PauseAllThreads = false;
        control.TerminateThreads = false;
        control.ShuttingDown = false;
    }
    void TearDown() override {
        // The installed sinks outlive a single test, and the shell callbacks point into this
        // fixture, so both are cleared before it is destroyed.
        SetRowPatchSink(nullptr);
        SetShellSinks({});
    }

    AutoSaveHooks Hooks() {
        AutoSaveHooks h;
        // Hands out the fixture's own object, not a copy, so a change made through S() shows in
        // snapshots already taken. Nothing locks it, so change settings between passes rather than
        // during one.
        h.CurrentSettings = [this] { return std::shared_ptr<const Settings>(settings); };
        h.UpdateQueue = [this](std::int64_t id, const std::string& key, int, const std::string& cmd,
                               const std::string& text) {
            std::lock_guard l(logMutex);
            queueUpdates.push_back(std::to_string(id) + " " + key + " " + cmd + " " + text);
        };
        h.DecrementJobCount = [this](bool) { ++decrements; };
        h.UpdateDownloadedRow = [this](const std::string& id, const std::string& path) {
            std::lock_guard l(logMutex);
            downloadedRows.push_back(id + " " + path);
        };
        h.DBMaintRequest = [this](const std::string& line) {
            std::lock_guard l(logMutex);
            maint.push_back(line);
        };
        h.PollMs = 10;
        return h;
    }
    // Needs SetUp to have opened threadConn. Threads made in the same test share that connection
    // and control, and their hooks point into the fixture, so they must not outlive it.
    std::unique_ptr<TAutoSaveThread> MakeThread() {
        return std::make_unique<TAutoSaveThread>(*threadConn, control, Hooks());
    }
    Settings& S() { return *settings; }

    // TotalParts and AvailParts both get totalParts, so the header counts no part as missing. The
    // newsgroup and workgroup are only stored here; AddPart takes its own wg, which has to match.
    void AddHeader(const std::string& ref, const std::string& subject, int complete = 1, int wg = 0, int newsgroup = 0,
                   int totalParts = 1) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef,ThreadSubject,Sender,Subject,WorkgroupID,NewsgroupID,");
        q.SQL.Add("Complete,MsgDate,TotalParts,AvailParts,Retrieved,HasAttachment)");
        q.SQL.Add("values (:Ref,:Subject,'poster@example.com',:Subject,:WG,:NG,:Complete,:Date,:Total,:Avail,1,1)");
        q.ParamByName("Ref").SetString(ref);
        q.ParamByName("Subject").SetString(subject);
        q.ParamByName("WG").SetInt(wg);
        q.ParamByName("NG").SetInt(newsgroup);
        q.ParamByName("Complete").SetInt(complete);
        q.ParamByName("Date").SetDateTime(45000.5);
        q.ParamByName("Total").SetInt(totalParts);
        q.ParamByName("Avail").SetInt(totalParts);
        q.ExecSQL();
    }
    void AddAttach(const std::string& ref, const std::string& name) {
        Query q(*conn);
        q.SQL.Add("insert into wgattach (HeaderID,FileName,Extension) values (:H,:F,:E)");
        q.ParamByName("H").SetString(ref);
        q.ParamByName("F").SetString(StoredAttachmentName(name));  // as the writers store it
        q.ParamByName("E").SetString("");
        q.ExecSQL();
    }
    void AddJob(const std::string& ref, const std::string& saveDir = "", int priority = 0, int queueID = 0) {
        Query q(*conn);
        q.SQL.Add("insert into attachqueue (HeaderID,QueueID,SaveDir,Priority) values (:H,:Q,:D,:P)");
        q.ParamByName("H").SetString(ref);
        q.ParamByName("Q").SetInt(queueID);
        q.ParamByName("D").SetString(saveDir);
        q.ParamByName("P").SetInt(priority);
        q.ExecSQL();
    }
    // Stores one part of a message as the scheduler would.
    void AddPart(const std::string& ref, std::int64_t n, const std::string& partid, const std::string& article,
                 Storage storage, int wg = 0) {
        // The row in the parts table is written for every storage kind; only the place of the
        // article differs. The table name depends on wg and is joined into the text because a
        // table name cannot be a bound parameter.
        Query q(*conn);
        q.SQL.Add("insert into " + PartsTableName(wg) +
                  " (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID)");
        q.SQL.Add("values (:H,'1',:P,:B,10,:N,1,0)");
        q.ParamByName("H").SetString(ref);
        q.ParamByName("P").SetString(partid);
        q.ParamByName("B").SetInt(static_cast<std::int64_t>(article.size()));
        q.ParamByName("N").SetInt(n);
        q.ExecSQL();
        if (storage == Storage::Table) {
            Query b(*conn);
            b.SQL.Add("insert into wgbodies (PartID,Article,HeaderID) values (:P,:A,:H)");
            b.ParamByName("P").SetString(partid);
            b.ParamByName("A").SetBlob(article);
            b.ParamByName("H").SetString(ref);
            b.ExecSQL();
            return;
        }
        // Older versions named part files by the part alone: every other part keeps that name.
        auto path = storage == Storage::OldNames && n % 2 == 0 ? OldBodyFilePath(bodies, wg, ref, partid)
                                                               : BodyFilePath(bodies, wg, ref, partid);
        // With OldNames, parts 1 to 4 get new, old, new, old names, so one message mixes both. The
        // folder is made first because ofstream does not create it.
        std::filesystem::create_directories(path.parent_path());
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the helper returns.
        std::ofstream(path, std::ios::binary) << article;
    }
    // A message of one article in the table, its one file `name` listed,
    // and its save job.
    void AddOneArticleSave(const std::string& ref, const std::string& subject, const std::string& name,
                           const std::string& article) {
        // The message's reference also serves as the id of its only part. The article goes to the
        // table, but BodiesAsFiles stays as it was, and SetUp leaves it true.
        AddHeader(ref, subject);
        AddAttach(ref, name);
        AddPart(ref, 1, ref, article, Storage::Table);
        AddJob(ref);
    }
    // Changes only the setting; the storage given to AddPart is chosen separately.
    void UseStorage(Storage storage) { S().BodiesAsFiles = storage != Storage::Table; }
    // Runs passes until the queue is empty.
    void Drain(TAutoSaveThread& t, int max = 20) {
        // The pass that returns Idle counts too: with max 20, up to 19 working passes may come
        // before it. The limit turns a queue that never empties into a failure instead of an
        // endless loop.
        for (int i = 0; i < max; ++i)
            if (t.RunPass(false) == TAutoSaveThread::PassResult::Idle)
                return;
        ADD_FAILURE() << "the queue did not drain";
    }
    // Searches the joined "source | description | text" entries for a substring, case-sensitively.
    // It takes logMutex, so the caller must not already hold it.
    bool HasError(const std::string& text) {
        std::lock_guard l(logMutex);
        for (const auto& e : errors)
            if (e.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so threadConn goes before this folder, and before
    // anything the base class holds.
    TempDir dir{"cvpattach"};
    std::filesystem::path out, bodies;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<CapturingSink> sink;
    std::unique_ptr<Connection> threadConn;
    ThreadControl control;
    // Guards the vectors of strings below, which the callbacks fill; decrements is atomic and
    // needs no lock.
    std::mutex logMutex;
    std::vector<std::string> errors, events, sounds, queueUpdates, downloadedRows, maint, endRuns;
    std::atomic<int> decrements{0};
};

}  // namespace cvp::test
