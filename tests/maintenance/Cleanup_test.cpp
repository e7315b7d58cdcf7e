/*
 * Drives one TCleanup against the database of the base fixture and reads the outcome back from the
 * tables, the spool and save folders, the log texts and the control object. Most tests call
 * RunPass on the test's own thread, so a pass has ended when the call returns; a few start the
 * real thread and poll its pass counter or its status. The clock, the retry switch and the spool
 * folder are fixture fields which the pass reads through callbacks, so a test changes them between
 * passes instead of waiting. Settings, body search sinks and the search request are shared by the
 * whole process, and tests that replace the settings or sinks put them back at their end.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

#include "FoundTexts.h"
#include "MaintFixture.h"
#include "attachments/StagedSave.h"
#include "maintenance/BodySearch.h"
#include "maintenance/Cleanup.h"
#include "maintenance/Sweep.h"
#include "settings/SettingsCatalogue.h"
#include "support/StopAtWait.h"
#include "support/TempDir.h"

namespace cvp::test {
namespace {

// Each test gets a fresh TCleanup that has not been started and has not run a pass yet. That
// matters for pruning, which the first pass leaves out unless FirstPass is cleared.
class CleanupTest : public MaintTest {
protected:
    void SetUp() override {
        MaintTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the lines below would go on with a control or module that was not fully set up.
        if (HasFatalFailure())
            return;
        now = cvp::Now();
        spool = std::make_unique<TempDir>("cvpspool");
        CleanupOptions o;
        // The callbacks capture the fixture, not the values, so a later change to now, autoRetry
        // or headerPath is seen by a TCleanup that already exists.
        o.Now = [this] { return now; };
        o.AutoRetry = [this] { return autoRetry; };
        o.HeaderPath = [this] { return headerPath.empty() ? spool->Path().string() : headerPath; };
        o.HeaderRequestSize = [] { return 10000; };
        o.ShowStatusImage = [this](int image) {
            // The callback runs on the cleanup's thread once a test has started it, hence the lock
            // around the shared list.
            std::lock_guard l(mutex);
            images.push_back(image);
        };
        o.LoggingEnabled = true;
        // Kept for the tests that build further TCleanup objects with the same callbacks.
        options = o;
        cleanup = std::make_unique<TCleanup>(control, module->Conn(Role::T5), o);
    }
    // The flag and Terminate come before Join, which would otherwise wait for a thread that has
    // not been told to end.
    void StopCleanup() {
        control.TerminateThreads = true;
        cleanup->Terminate();
        cleanup->Join();
    }
    void TearDown() override {
        // Destroyed before the base tears down, because it was built on the control object and on
        // a connection of the module.
        cleanup.reset();
        MaintTest::TearDown();
    }

    // Puts one row with the given date and text into a table; any table name other than trackmsgs
    // and commlog goes to logfile. The column argument has no effect.
    void Row(const std::string& table, const std::string& column, TDateTime when, const std::string& text) {
        Query q(*conn);
        if (table == "trackmsgs") {
            // Here the date is the time from which the row may be deleted, not the time it was
            // written, and the text becomes the MessageID.
            q.SQL.Add("insert into trackmsgs (MessageID, DeleteDate, OfInterest) values (:T, :D, 0)");
        } else if (table == "commlog") {
            q.SQL.Add("insert into commlog (ServerID, EventDate, EventText) values (1, :D, :T)");
        } else {
            q.SQL.Add("insert into logfile (EventDate, ThreadID, EventText) values (:D, 'Test', :T)");
        }
        q.ParamByName("D").SetDateTime(when);
        q.ParamByName("T").SetString(text);
        q.ExecSQL();
        (void)column;
    }
    std::vector<std::string> Texts(const std::string& sql) { return FirstColumn(*conn, sql); }
    // What the body search lists, and how often it says it has completed.
    std::vector<FoundRow> found;
    int completed = 0;
    // Appends every page to found, so a test that runs several searches clears the list itself.
    // The sinks point into the fixture and must be replaced with empty ones before the test ends.
    void CollectFound() {
        BodySearchSinks sinks;
        sinks.AddRows = [this](const std::vector<FoundRow>& page) {
            found.insert(found.end(), page.begin(), page.end());
        };
        sinks.Complete = [this](const std::string&) { ++completed; };
        SetBodySearchSinks(sinks);
    }

    // Adds a download job that looks used: three retries behind it and a server list of [21][22].
    // A test can then tell a reset job from an untouched one by those columns. Returns the new
    // QueueID.
    std::int64_t AddJob(int error, int onHold, const std::string& reason, int serverPriority) {
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, "
                  "JobParams, Error, ErrCondition, OnHold, HoldReason, InProcess, ServerPriority, ServerList, "
                  "NextServerID, Retries) values ('GETBODY', 'job', 5, 1, 1, '1', 'p', :E, :EC, :O, :HR, 0, :SP, "
                  "'[21][22]', 0, 3)");
        q.ParamByName("E").SetInt(error);
        // The error text follows the error flag: "failed" with a nonzero error, NULL without one,
        // so a reset that leaves the text behind shows up.
        if (error)
            q.ParamByName("EC").SetString("failed");
        else
            q.ParamByName("EC").SetNull();
        q.ParamByName("O").SetInt(onHold);
        if (reason.empty())
            q.ParamByName("HR").SetNull();
        else
            q.ParamByName("HR").SetString(reason);
        q.ParamByName("SP").SetInt(serverPriority);
        q.ExecSQL();
        return conn->LastInsertId();
    }
    void AddServer(int id, int priority, int disabled) {
        Query q(*conn);
        q.SQL.Add("insert into servers (ServerID, ServerName, ServerAddr, Priority, UseMsgID, Disabled) "
                  "values (:I, :N, 'localhost', :P, 0, :D)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString("s" + std::to_string(id));
        q.ParamByName("P").SetInt(priority);
        q.ParamByName("D").SetInt(disabled);
        q.ExecSQL();
    }
    // Returns the asked columns of one job in a single string, joined by a bar, with a tilde for
    // NULL. Error 0, Retries 0 and a NULL ErrCondition read "0|0|~", which keeps NULL apart from
    // an empty text.
    std::string Job(std::int64_t id, const std::string& columns) {
        auto q = std::make_unique<Query>(*conn);
        q->SQL.Add("select " + columns + " from queue where QueueID=" + std::to_string(id));
        q->Open();
        std::string out;
        for (int i = 0; i < q->FieldCount(); ++i)
            out += (i ? "|" : "") + (q->Fields(i).IsNull() ? std::string("~") : q->Fields(i).AsString());
        return out;
    }

    // Counted in days, so hours are added as n / 24 and minutes as n / 1440.
    TDateTime now = 0;
    bool autoRetry = true;
    // Empty stands for the temporary spool folder.
    std::string headerPath;
    std::unique_ptr<TempDir> spool;
    CleanupOptions options;
    std::unique_ptr<TCleanup> cleanup;
    // Guarded by the mutex while the cleanup thread runs.
    std::vector<int> images;
};

// The ages lie an hour on either side of each limit: 47 and 49 hours for logfile, 11 and 13 for
// commlog. For trackmsgs it is whether the delete date has passed.
TEST_P(CleanupTest, PruningKeepsWhatIsYoungEnoughAndSkipsTheFirstPass) {
    struct Case {
        const char* table;
        double ageHours;  // positive: in the past
        bool kept;
    } cases[] = {{"logfile", 47, true},  {"logfile", 49, false}, {"commlog", 11, true},
                 {"commlog", 13, false}, {"trackmsgs", 1, false}, {"trackmsgs", -1, true}};
    // The age is part of the text, as in "logfile-47.000000", so a surviving row names its own
    // case. A negative age gives a date in the future.
    for (const auto& c : cases)
        Row(c.table, "", now - c.ageHours / 24, std::string(c.table) + "-" + std::to_string(c.ageHours));
    auto survivors = [&] {
        std::vector<std::string> out;
        // The pattern leaves out the rows that the cleanup itself writes to the log tables. The
        // result is sorted so that it can be compared whole, whatever order the engine returns.
        for (const char* t : {"logfile", "commlog"})
            for (auto& s : Texts(std::string("select EventText from ") + t + " where EventText like '" + t + "-%'"))
                out.push_back(s);
        for (auto& s : Texts("select MessageID from trackmsgs"))
            out.push_back(s);
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto all = survivors();
    // Without all six rows at the start, the later comparisons could pass because an insert had
    // failed.
    ASSERT_EQ(all.size(), 6u);
    cleanup->RunPass();  // the first pass after start-up prunes nothing
    EXPECT_EQ(survivors(), all);
    EXPECT_TRUE(Texts("select EventText from logfile where ThreadID='Cleanup'").size() == 1u);
    // The parser reads "RUNNING": trackmsgs waits (not on SQL Server).
    control.HeaderParserStatus.Set(kStatusRunning);
    cleanup->RunPass();
    std::vector<std::string> kept;
    for (const auto& c : cases)
        if (c.kept || std::string(c.table) == "trackmsgs")
            kept.push_back(std::string(c.table) + "-" + std::to_string(c.ageHours));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(survivors(), kept);
    // With the parser paused, the same rows are pruned by their dates alone, and the overdue
    // trackmsgs row goes at last.
    control.HeaderParserStatus.Set(kStatusPaused);
    cleanup->RunPass();
    kept.clear();
    for (const auto& c : cases)
        if (c.kept)
            kept.push_back(std::string(c.table) + "-" + std::to_string(c.ageHours));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(survivors(), kept);
    // The two engines log different wordings. They are compared letter for letter, so the spelling
    // here has to match what the cleanup writes.
    const bool sqlite = GetParam().engine == Engine::ADS;
    const auto events = EventTexts();
    EXPECT_TRUE(std::find(events.begin(), events.end(),
                          sqlite ? "Scheduler | Finshed: Prune old Tracked Messages"
                                 : "Scheduler | Finished: Prune old tracked messages.") != events.end());
    EXPECT_TRUE(std::find(events.begin(), events.end(),
                          sqlite ? "Scheduler | Starting: Prune Communications Log."
                                 : "Scheduler | Starting: Prune server communications log.") != events.end());
    EXPECT_TRUE(ErrorTexts().empty()) << ::testing::PrintToString(ErrorTexts());
    // Image 7 while a pass runs, none after.
    ASSERT_GE(images.size(), 2u);
    EXPECT_EQ(images[images.size() - 2], 7);
    EXPECT_EQ(images.back(), -1);
}

// 25 rows with a batch of 10 need three rounds, of 10, 10 and 5 rows. A prune that stopped after
// one batch would leave 15, and one that stopped before a partial batch would leave 5.
TEST_P(CleanupTest, PruningDeletesInBatchesUntilDone) {
    for (int i = 0; i < 25; ++i)
        Row("commlog", "", now - 1, "old");
    CleanupOptions o;
    o.Now = [this] { return now; };
    o.PruneBatch = 10;
    o.HeaderPath = [] { return std::string(); };
    // Shares its connection with the fixture's cleanup. This works because neither thread is
    // started and only this one is used.
    TCleanup small(control, module->Conn(Role::T5), o);
    // Cleared by hand, because no pass has run on this object and the prune step is called
    // directly.
    small.FirstPass = false;
    small.PruneTables();
    EXPECT_EQ(Count("commlog"), 0);
}

// Runs three passes over the same failed jobs: with a job still waiting, with automatic retry off,
// and with neither in the way. Only the last may reset them.
TEST_P(CleanupTest, FailedJobsAreResetOnlyWhenNothingWaitsAndGoBackToTheFirstGroup) {
    AddServer(11, 1, 0);
    AddServer(12, 1, 1);  // disabled
    AddServer(21, 2, 0);
    AddServer(22, 2, 0);
    // Neither failed nor held, so this is the one active job that the log line counts and that
    // blocks the reset.
    const auto waiting = AddJob(0, 0, "", 0);
    const auto failedInGroup = AddJob(1, 0, "", 2);
    const auto failedPlain = AddJob(1, 0, "", 0);
    const auto failedHeld = AddJob(1, 1, "Held by user", 0);
    // The counter is shared by the process and may have been raised by earlier tests, so only its
    // difference is checked.
    const int cycles = CleanupCycles().load();
    cleanup->RunPass();
    EXPECT_EQ(Job(failedPlain, "Error"), "1");
    const auto events = EventTexts();
    EXPECT_TRUE(std::find(events.begin(), events.end(), "Scheduler | There are 1 active jobs...") != events.end());
    EXPECT_EQ(CleanupCycles().load(), cycles);

    // With the waiting job deleted, the retry switch is the only thing left that can hold the
    // reset back.
    autoRetry = false;
    Exec("delete from queue where QueueID=" + std::to_string(waiting));
    cleanup->RunPass();
    EXPECT_EQ(Job(failedPlain, "Error"), "1");

    autoRetry = true;
    // Cleared first, so that a set event afterwards can only come from this pass. Other tests
    // reset their events for the same reason.
    control.QueueEvent.Reset();
    cleanup->RunPass();
    EXPECT_EQ(Job(failedPlain, "Error, Retries, ErrCondition"), "0|0|~");
    // The job had reached group 2 with the list [21][22]. It goes back to priority 1, where server
    // 12 is disabled and only 11 remains, so the list becomes [11] and 11 is also the next server.
    EXPECT_EQ(Job(failedInGroup, "Error, ServerPriority, ServerList, NextServerID, InProcess"), "0|1|[11]|11|0");
    // Failed too, but held by the user: the reset passes it by.
    EXPECT_EQ(Job(failedHeld, "Error"), "1");
    // Three passes have run since the counter was read, yet it has risen by one in all.
    EXPECT_EQ(CleanupCycles().load(), cycles + 1);
    EXPECT_TRUE(control.QueueEvent.IsSet());
}

// A failed save lost its place in the save queue when it failed: reset, it
// gets it back (the thread is woken for it); a download job gets none.
TEST_P(CleanupTest, AResetSaveJobGoesBackToTheSaveQueue) {
    // A download job that fails and is reset in the same pass, for comparison: it must leave no
    // row in attachqueue.
    const auto part = AddJob(1, 0, "", 0);
    // Written out here because AddJob fills in neither HeaderID nor SaveDir, the two values the
    // save queue row is checked for.
    Exec("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, JobParams, "
         "HeaderID, SaveDir, Error, ErrCondition, OnHold, InProcess, ServerPriority) values ('SAVEATTACH', "
         "'Save: s', 0, 0, 0, '0', '<s@x>', '<s@x>', '/tmp/s', 1, 'Unable to save', 0, 0, 0)");
    control.AutoSaveEvent.Reset();
    cleanup->RunPass();
    EXPECT_EQ(Job(part, "Error"), "0");
    EXPECT_EQ(Texts("select Error from queue where HeaderID='<s@x>'"), std::vector<std::string>{"0"});
    // Comparing the whole column proves both that the save job has its row and that the download
    // job has none.
    EXPECT_EQ(Texts("select HeaderID from attachqueue"), std::vector<std::string>{"<s@x>"});
    EXPECT_EQ(Texts("select QueueID from attachqueue"), std::vector<std::string>{"0"});
    EXPECT_EQ(Texts("select SaveDir from attachqueue"), std::vector<std::string>{"/tmp/s"});
    EXPECT_TRUE(control.AutoSaveEvent.IsSet());
}

TEST_P(CleanupTest, GroupOfTwoServersGivesNoSingleNextServer) {
    AddServer(31, 1, 0);
    AddServer(32, 1, 0);
    // Starts at priority 3, where no server exists, so the expected list can only come from
    // looking up the first group again.
    const auto job = AddJob(1, 0, "", 3);
    // Called directly, without a pass. With two enabled servers in the group, both are listed and
    // NextServerID is 0; a single one would have been named there.
    cleanup->ResetServerGroups(job);
    EXPECT_EQ(Job(job, "ServerPriority, ServerList, NextServerID"), "1|[31][32]|0");
}

TEST_P(CleanupTest, TimedHoldsAreReleasedWhenTheirTimeHasCome) {
    // Builds a hold reason that ends in a day number with four decimals, such as 46000.5000. One
    // step of the last decimal is about nine seconds, far finer than the hours used here.
    auto reason = [](TDateTime t, bool comma) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f", t);
        std::string s = buf;
        // The same number with a decimal comma, 46000,5000, must be read as the same time.
        if (comma)
            std::replace(s.begin(), s.end(), '.', ',');
        return "NZB: Retry after " + s;
    };
    const auto later = AddJob(0, 1, reason(now + 2.0 / 24, false), 0);
    const auto laterComma = AddJob(0, 1, reason(now + 2.0 / 24, true), 0);
    const auto unreadable = AddJob(0, 1, "NZB: Retry after soon", 0);
    // Has no retry time in its reason, so it must outlast both passes, even after the clock has
    // moved.
    const auto byUser = AddJob(0, 1, "Held by user", 0);
    cleanup->RunPass();
    EXPECT_EQ(Job(later, "OnHold"), "1");
    EXPECT_EQ(Job(laterComma, "OnHold"), "1");
    // A time that cannot be read would never come, so the job is released at once and its reason
    // cleared.
    EXPECT_EQ(Job(unreadable, "OnHold, HoldReason"), "0|~");
    const auto events = EventTexts();
    EXPECT_TRUE(std::find(events.begin(), events.end(),
                          "Scheduler | Released a held job whose retry time cannot be read: NZB: Retry after soon") !=
                events.end());
    // Three hours on, the two holds of two hours are over.
    now += 3.0 / 24;
    control.QueueEvent.Reset();
    cleanup->RunPass();
    EXPECT_EQ(Job(later, "OnHold, HoldReason"), "0|~");
    EXPECT_EQ(Job(laterComma, "OnHold"), "0");
    EXPECT_EQ(Job(byUser, "OnHold"), "1");
    EXPECT_TRUE(control.QueueEvent.IsSet());
}

// Creates or overwrites a file and sets both its access and its modification time to the given
// moment, in whole seconds. The folder must exist.
void Touch(const std::filesystem::path& p, TDateTime when) {
    // The temporary stream closes the file at the end of this statement. The times are set only
    // afterwards, since a later write would bring them back to the present.
    std::ofstream(p) << "221 0 head\r\n";
    const auto tp = ToTimePointLocal(when);
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = std::chrono::system_clock::to_time_t(tp);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

// The last part of each new name is the request size of 10000 from the fixture's options. The
// number before it is the first one free, and the idle limit lies between 10 and 16.5 minutes.
TEST_P(CleanupTest, IdleSpoolFilesGetTheirHeaderNames) {
    const auto dir = spool->Path();
    struct Case {
        const char* name;
        double minutesIdle;
        const char* becomes;  // "" = left alone
    } cases[] = {{"NG17.tmp", 10, ""},
                 {"NG18.tmp", 20, "NG18-1-10000.hdr"},
                 {"NG19.tmp", 20, "NG19-2-10000.hdr"},  // "-1-" is taken
                 {"NG20-3.tmp", 16.5, "NG20-3-1-10000.hdr"},
                 {"notes.tmp", 60, ""},
                 {"NG21.tmp", 60, ""}};  // locked by its worker
    // Takes the first choice for NG19, so that the rename has to move on to 2 instead of
    // overwriting this file.
    std::ofstream(dir / "NG19-1-10000.hdr") << "x";
    for (const auto& c : cases)
        Touch(dir / c.name, now - c.minutesIdle / 1440);
    // An flock belongs to the open file, not to the process, so this lock also holds against a
    // separate open by the cleanup in the same process. It must last until the pass has ended.
    const int fd = ::open((dir / "NG21.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    control.HeaderParserEvent.Reset();
    cleanup->RunPass();
    ::close(fd);
    for (const auto& c : cases) {
        // Looks at the first character: an empty string starts with its terminating zero and so
        // means that the file keeps its name.
        if (*c.becomes) {
            EXPECT_FALSE(std::filesystem::exists(dir / c.name)) << c.name;
            EXPECT_TRUE(std::filesystem::exists(dir / c.becomes)) << c.becomes;
        } else {
            EXPECT_TRUE(std::filesystem::exists(dir / c.name)) << c.name;
        }
    }
    EXPECT_TRUE(control.HeaderParserEvent.IsSet());
    // A relative folder is never scanned.
    headerPath = "relative/spool";
    // A day idle in the folder used before: a pass that still went there, instead of following the
    // changed setting, would rename it.
    Touch(dir / "NG30.tmp", now - 1);
    cleanup->RunPass();
    EXPECT_TRUE(std::filesystem::exists(dir / "NG30.tmp"));
}

// The folders come from three sources: the settings, the SaveFolder of a workgroup and the history
// in MRUList.txt. Each gets a file old enough to go, save for gen, which holds only names that
// must stay.
TEST_P(CleanupTest, StaleSaveTemporariesGoFromEveryFolderTheProgramSavedTo) {
    TempDir root("cvpsaves");
    const auto folder = [&](const char* name) {
        std::filesystem::create_directories(root.Path() / name);
        return root.Path() / name;
    };
    auto settings = std::make_shared<Settings>(DefaultSettings());
    settings->PicFolder = folder("pic").string();
    settings->VidFolder = folder("vid").string() + "/";
    settings->GenFolder = folder("gen").string();
    // The settings are shared by the process, so the current ones are kept for the end of the
    // test.
    const auto before = CurrentSettings();
    PublishSettings(settings);
    const auto data = folder("data");
    SetDataFolder(data);
    // One folder to a line with CRLF ends; the carriage return must not become part of the path.
    // The second line is a relative path.
    std::ofstream(data / "MRUList.txt") << folder("history").string() << "\r\nrelative/folder\r\n";
    {
        Query q(*conn);
        q.SQL.Add("insert into workgroups (WorkgroupID, Description, SaveFolder) values (7, 'Saves', :F)");
        q.ParamByName("F").SetString(folder("wg").string());
        q.ExecSQL();
    }
    // Exists on disk but is named by no setting, workgroup or history line.
    folder("other");
    // The names come from the program's own functions, once tagged by a job number and once by a
    // message reference, so the test follows any change to their form.
    const std::string temp = TemporarySaveName("film.mkv", SaveJobTag(17, "")),
                      temp2 = TemporarySaveName("pic.jpg", SaveJobTag(0, "<a@b>"));
    struct Case {
        const char* folder;
        std::string name;
        double hoursOld;
        bool goes;
    } cases[] = {
        {"pic", temp, 25, true},
        {"pic", temp2, 23, false},   // a save may still run
        {"vid", temp2, 48, true},    // a folder given with its trailing slash
        {"gen", "film.mkv", 100, false},  // a final name
        {"gen", "film.mkv.17.part", 100, false},  // no leading dot: a name a post chose
        {"wg", temp, 30, true},
        {"history", temp2, 30, true},
        {"other", temp, 100, false},  // never saved to
    };
    for (const auto& c : cases)
        Touch(root.Path() / c.folder / c.name, now - c.hoursOld / 24);
    // A link under a temporary's name is never followed nor removed.
    Touch(root.Path() / "target", now - 5);
    std::filesystem::create_symlink(root.Path() / "target", root.Path() / "wg" / ("." + std::string("x.bin.9.part")));
    // Makes sure that the name alone would qualify for removal. Otherwise the link could survive
    // merely because its name did not match.
    ASSERT_TRUE(IsTemporarySaveName(".x.bin.9.part"));
    cleanup->RunPass();
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(root.Path() / c.folder / c.name), !c.goes) << c.folder << "/" << c.name;
    // A plain exists() follows links, so the link and its target are each checked on their own.
    EXPECT_TRUE(std::filesystem::is_symlink(root.Path() / "wg" / ".x.bin.9.part"));
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "target"));
    // The cleanup's clock decides: two more hours make the young one stale.
    now += 2.0 / 24;
    cleanup->RunPass();
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "pic" / temp2));
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "other" / temp));
    PublishSettings(before);
    SetDataFolder({});
}

// The log row is three days old and the job has failed, so both steps have work to do. The second
// pass, with the editor closed, proves that the row was only waiting.
TEST_P(CleanupTest, WhileTheWorkgroupEditorIsOpenOnlyTheJobStepsRun) {
    Row("logfile", "", now - 3, "logfile-old");
    const auto failed = AddJob(1, 0, "", 0);
    // Otherwise the row would stay because of the first pass, and the editor flag would go
    // untested.
    cleanup->FirstPass = false;
    control.WorkgroupEditorOpen = true;
    cleanup->RunPass();
    EXPECT_EQ(Texts("select EventText from logfile where EventText='logfile-old'").size(), 1u);
    EXPECT_EQ(Job(failed, "Error"), "0");
    control.WorkgroupEditorOpen = false;
    cleanup->RunPass();
    EXPECT_TRUE(Texts("select EventText from logfile where EventText='logfile-old'").empty());
}

TEST_P(CleanupTest, TheConnectionIsRenewedOnMariaDbOnly) {
    cleanup->Start();
    // Waits up to about ten seconds, in steps of five milliseconds, and ends as soon as the pass
    // is counted.
    for (int i = 0; i < 2000 && cleanup->Passes.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Connection& t5 = module->Conn(Role::T5);
    // Read after the first pass, so that a connection made at the start is not mistaken for a
    // renewal.
    const auto generation = t5.Generation();
    // Long enough for the renewal to be due at the next pass.
    now += 3.5 / 24;
    // Wakes the thread for its second pass instead of waiting out its cycle.
    control.CleanupEvent.Set();
    for (int i = 0; i < 2000 && cleanup->Passes.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cleanup->Passes.load(), 2);
    if (GetParam().engine == Engine::MySQL)
        EXPECT_NE(t5.Generation(), generation);
    else
        EXPECT_EQ(t5.Generation(), generation);
    StopCleanup();
}

// A scope is a workgroup and a newsgroup joined by a colon, where 0 stands for any. "3:0" finds
// <a@x> and <b@x>, while "3:12" leaves out <b@x>, which is in newsgroup 13.
TEST_P(CleanupTest, BodySearchListsTheMessagesOfItsScope) {
    struct Msg {
        const char* ref;
        int wg, ng;
        const char* text;
        int isRead;
    } msgs[] = {{"<a@x>", 3, 12, "The quick Brown fox", 0},
                {"<b@x>", 3, 13, "a brown\xE9 bear", 1},
                {"<c@x>", 4, 20, "BROWN paper", 0},
                {"<d@x>", 3, 12, "nothing here", 0}};
    for (const auto& m : msgs) {
        Query h(*conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender,");
        h.SQL.Add(" Subject, MsgDate, Reference, TotalParts, AvailParts, Complete, Retrieved, IsRead, IsAvailable,");
        h.SQL.Add(" Keep, HasAttachment, IsSaved, IsQueued, IsNew, FileType, TotalLines, TotalBytes)");
        h.SQL.Add(" values (:R, '1', :S, :W, :N, 'someone', :S, :D, '', 2, 1, 1, 1, :Read, 1, 1, 0, 2, 0, 1,");
        h.SQL.Add(" 'jpg', 40, 1234)");
        h.ParamByName("R").SetString(m.ref);
        h.ParamByName("S").SetString(std::string("subject ") + m.ref);
        h.ParamByName("W").SetInt(m.wg);
        h.ParamByName("N").SetInt(m.ng);
        h.ParamByName("D").SetDateTime(46000.5);
        h.ParamByName("Read").SetInt(m.isRead);
        h.ExecSQL();
        Query b(*conn);
        b.SQL.Add("insert into wgmessage (HeaderID, MessageTxt) values (:R, :T)");
        b.ParamByName("R").SetString(m.ref);
        b.ParamByName("T").SetString(m.text);
        b.ExecSQL();
    }
    std::vector<FoundRow>& rows = found;
    CollectFound();
    // Runs one search in one pass and returns the references sorted, so the order of the rows is
    // not tested here. Active is set last, once scope and text are in place.
    auto search = [&](const std::string& scope, const std::string& text) {
        rows.clear();
        BodySearch().Scope.Set(scope);
        BodySearch().Text.Set(text);
        BodySearch().Active = true;
        cleanup->RunPass();
        std::vector<std::string> refs;
        for (const auto& r : rows)
            refs.push_back(r.MessageRef);
        std::sort(refs.begin(), refs.end());
        return refs;
    };
    // The bytes E9 and C9 differ by the same bit as a small and a capital ASCII letter, so folding
    // case on every byte would wrongly match them. The quote in "it's" must reach the query
    // without ending its string.
    struct Case {
        const char* scope;
        const char* text;
        std::vector<std::string> found;
    } cases[] = {{"0:0", "brown", {"<a@x>", "<b@x>", "<c@x>"}},
                 {"3:0", "BROWN", {"<a@x>", "<b@x>"}},
                 {"3:12", "Brown", {"<a@x>"}},
                 {"0:0", "brown\xC9", {}},  // bytes outside ASCII compare exactly
                 {"0:0", "brown\xE9", {"<b@x>"}},
                 {"0:0", "it's", {}}};
    int expectCompleted = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.scope, c.text), c.found) << c.scope << " " << c.text;
        // The pass clears the request itself; left set, the same search would run again at the
        // next pass.
        EXPECT_FALSE(BodySearch().Active.load());
        EXPECT_EQ(completed, ++expectCompleted);
    }
    search("3:12", "quick");
    // The row is then read by index, so a missing one must end the test here.
    ASSERT_EQ(rows.size(), 1u);
    const FoundRow& r = rows[0];
    EXPECT_EQ(r.Subject, "subject <a@x>");
    EXPECT_TRUE(r.Bold);
    EXPECT_EQ(r.RowTag, 2);
    EXPECT_EQ(r.Flags, "11120201P");
    // The parts at hand come first: AvailParts 1 of TotalParts 2.
    EXPECT_EQ(r.Parts, "1/2");
    EXPECT_EQ(r.Lines, "40");
    EXPECT_EQ(r.Size, "1234");
    EXPECT_EQ(r.Date, "46000.5000");
    EXPECT_EQ(r.Sender, "someone");
    // Both are texts, so the plus joins them instead of adding.
    EXPECT_EQ(r.Expiry + r.Score, "00");
    // A search cancelled before it starts still reports its end; a pause stops it too.
    control.TakePause(PauseHold::UserStop);
    EXPECT_TRUE(search("0:0", "brown").empty());
    // Two more than after the table of cases: one for the search for "quick" and one for the
    // paused search.
    EXPECT_EQ(completed, expectCompleted + 2);
    control.ClearPause(PauseHold::UserStop);
    SetBodySearchSinks({});
}

// The rows of a long search are listed as its texts are found, a page at a
// time, not once it has read them all. A search cancelled, or replaced by a
// newer one, as its first page arrives keeps that page and hands over
// nothing more, and does not say that it has completed; the newer one runs
// at the next pass.
TEST_P(CleanupTest, ACancelledBodySearchKeepsTheRowsItFound) {
    // Enough texts for more than one page, so a search that ignored the cancel would hand over
    // further pages.
    constexpr int kTexts = 1200;
    // One transaction for all the inserts, which would otherwise be committed one by one.
    conn->StartTransaction();
    for (int i = 0; i < kTexts; ++i) {
        char ref[32];
        std::snprintf(ref, sizeof ref, "<m%04d@x>", i);
        // Text 7 alone holds the other word, which leaves 1199 matches for the long search and
        // exactly one for the newer one.
        AddFoundText(*conn, {ref, i == 7 ? "a short search for the word airship\r\n"
                                         : "a long search for the word zeppelin\r\n"});
    }
    conn->Commit();
    const struct {
        const char* name;
        bool replaced;  // else cancelled
    } cases[] = {{"cancelled", false}, {"replaced by a newer search", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> pages;
        std::vector<std::string> ends;
        bool acted = false;
        BodySearchSinks sinks;
        sinks.AddRows = [&](const std::vector<FoundRow>& page) {
            pages.emplace_back();
            for (const FoundRow& r : page)
                pages.back().push_back(r.MessageRef);
            // Acts on the first page only. Later pages are still recorded above, so one that
            // should not have come is noticed.
            if (std::exchange(acted, true))
                return;
            // The user cancels, or starts another search, as the first page shows.
            if (c.replaced) {
                BodySearch().Text.Set("airship");
                // Active stays set. The changed number is what tells the running search that a
                // newer one has taken its place.
                ++BodySearch().Search;
            } else {
                BodySearch().Active = false;
            }
        };
        sinks.Complete = [&](const std::string& note) { ends.push_back(note); };
        SetBodySearchSinks(sinks);
        BodySearch().Scope.Set("0:0");
        BodySearch().Text.Set("ZEPPELIN");
        BodySearch().FullText = false;
        ++BodySearch().Search;
        BodySearch().Active = true;
        cleanup->RunPass();
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_FALSE(pages[0].empty());
        EXPECT_EQ(pages[0].front(), "<m0000@x>");
        EXPECT_LE(pages[0].size(), kFoundPageRows);
        // Fewer than the 1199 matches, so the search did stop early.
        EXPECT_LT(pages[0].size(), static_cast<std::size_t>(kTexts - 1));
        EXPECT_TRUE(ends.empty());
        // After a replacement the request is still open for the next pass; after a cancel it is
        // closed.
        EXPECT_EQ(BodySearch().Active.load(), c.replaced);
        if (c.replaced) {
            pages.clear();
            // The newer search finds text 7 alone: one page with one row, and this time an end is
            // reported.
            cleanup->RunPass();
            EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"<m0007@x>"}}));
            EXPECT_EQ(ends.size(), 1u);
            EXPECT_FALSE(BodySearch().Active.load());
        }
        // The sinks refer to variables of this loop round and must be gone before these are.
        SetBodySearchSinks({});
    }
}

// The headers of the texts found are read many at once: each row shows its
// own header, in the order found; a text whose header is gone lists
// nothing. A header table that cannot be read stops the search, which is
// told and still says it has completed; the next search lists its rows.
TEST_P(CleanupTest, TheHeadersOfTheTextsFoundAreListedInTheirOrder) {
    constexpr int kTexts = 300;  // more than two statements' worth
    std::vector<std::string> expected;
    conn->StartTransaction();
    for (int i = 0; i < kTexts; ++i) {
        char ref[32];
        std::snprintf(ref, sizeof ref, "<h%04d@x>", i);
        // Texts 3, 10, 17 and so on up to 297 get no header: 43 of the 300, which leaves 257 rows
        // to expect.
        const bool header = i % 7 != 3;
        AddFoundText(*conn,
                     {ref, "the zeppelin", std::string("subject of ") + ref, "poster " + std::to_string(i), i, header});
        if (header)
            expected.push_back(ref);
    }
    conn->Commit();
    std::vector<FoundRow>& rows = found;
    CollectFound();
    auto search = [&] {
        rows.clear();
        completed = 0;
        RequestBodySearch("zeppelin", "0:0", false);
        cleanup->RunPass();
    };
    search();
    std::vector<std::string> refs;
    for (const FoundRow& r : rows) {
        refs.push_back(r.MessageRef);
        EXPECT_EQ(r.Subject, "subject of " + r.MessageRef);
        // Text i has i lines and the sender "poster i", so a row put together from two headers
        // would show here: "poster 12" must come with 12 lines.
        EXPECT_EQ("poster " + r.Lines, r.Sender);
    }
    // Not sorted, unlike in the scope test, because the order is what is being checked.
    EXPECT_EQ(refs, expected);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(ErrorTexts().empty());

    // Renamed, not dropped, so that reading fails but the rows are still there for the third
    // search.
    Exec("alter table wgheaders rename to wgheaders_away");
    search();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(BodySearch().Active.load());
    const std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u);
    // Only the fixed part is looked for, as the rest of the line may hold the engine's own
    // message.
    EXPECT_NE(errors[0].find("Unable to read WGHeaders - possible corruption detected"), std::string::npos)
        << errors[0];
    Exec("alter table wgheaders_away rename to wgheaders");
    search();
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_EQ(completed, 1);
    SetBodySearchSinks({});
}

TEST_P(CleanupTest, TheThreadPausesAndStops) {
    cleanup->Start();
    // Returns the status last seen even when the time runs out, so a failed check prints what it
    // was.
    auto waitStatus = [&](const char* s) {
        for (int i = 0; i < 2000 && control.CleanupStatus.Get() != s; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return control.CleanupStatus.Get();
    };
    for (int i = 0; i < 2000 && cleanup->Passes.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cleanup->Passes.load(), 1);
    control.TakePause(PauseHold::UserStop);
    // The pause alone does not end the thread's wait; the event wakes it to notice.
    control.CleanupEvent.Set();
    EXPECT_EQ(waitStatus(kStatusPaused), kStatusPaused);
    control.ClearPause(PauseHold::UserStop);
    cleanup->AllowWork = false;
    control.CleanupEvent.Set();
    // Nothing is expected to happen, so there is no sign to wait for; the thread just gets time to
    // do the wrong thing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(control.CleanupStatus.Get(), kStatusPaused);
    EXPECT_EQ(cleanup->Passes.load(), 1);
    cleanup->AllowWork = true;
    control.CleanupEvent.Set();
    for (int i = 0; i < 2000 && cleanup->Passes.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cleanup->Passes.load(), 2);
    control.TerminateThreads = true;
    cleanup->Terminate();
    cleanup->Join();
    // Checked after Join, when the thread can no longer change it.
    EXPECT_EQ(control.CleanupStatus.Get(), kStatusStopped);
    EXPECT_FALSE(control.CleanupThreadRunning);
}

TEST_P(CleanupTest, AStopIsNeverLostAtAWait) {
    // Between passes (a long cycle) and paused, stopped at each of the first
    // waits.
    options.SchedulerCycleMs = 600000;
    for (bool paused : {false, true}) {
        control.PauseAllThreads = paused;
        // Each state is stopped at the first, second and third wait, five times each, as a lost
        // wake-up depends on timing. That makes 30 threads in all.
        for (int nth = 1; nth <= 3; ++nth)
            for (int run = 0; run < 5; ++run)
                ASSERT_TRUE(EndsWhenStoppedAtWait(
                    [&] { return std::make_unique<TCleanup>(control, module->Conn(Role::T5), options); }, control, nth))
                    << (paused ? "paused" : "between passes") << ", run " << run;
    }
    control.PauseAllThreads = false;
}

// The program's own thread answers the maintenance windows' switch of its
// passes while it exists; any other thread is left alone.
TEST_P(CleanupTest, OnlyTheProgramsThreadAnswersTheSwitchOfItsPasses) {
    for (const bool answers : {false, true}) {
        CleanupOptions o = options;
        o.AnswersAllowWork = answers;
        auto own = std::make_unique<TCleanup>(control, module->Conn(Role::T5), o);
        CleanupAllowWork(false);
        // The thread starts with its passes allowed, so one that does not answer still reads true
        // after the switch is turned off.
        EXPECT_EQ(own->AllowWork.load(), !answers) << answers;
        CleanupAllowWork(true);
        EXPECT_TRUE(own->AllowWork.load()) << answers;
    }
    // The thread that answered is gone: the switch reaches no other.
    CleanupAllowWork(false);
    // The fixture's own thread was built without AnswersAllowWork and has been there all along,
    // yet it never takes over the switch.
    EXPECT_TRUE(cleanup->AllowWork.load());
}

// Runs every test twice, once per engine; GetParam().engine tells them apart where the results
// differ.
INSTANTIATE_TEST_SUITE_P(Engines, CleanupTest,
                         ::testing::Values(MaintEngine{Engine::ADS, false}, MaintEngine{Engine::MySQL, true}),
                         MaintEngineName);

}  // namespace
}  // namespace cvp::test
