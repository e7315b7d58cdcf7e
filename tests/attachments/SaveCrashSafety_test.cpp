// The save thread's files and records when a save cannot finish: a folder
// that resolves to the root or to nothing, a full disk, a save cut short
// after its file took its name, a repeated description, and auto-delete's
// body files when its transaction fails. On every engine.
#include <sys/mount.h>
#include <sys/stat.h>

#include "AttachSaveFixture.h"
#include "attachments/SaveNames.h"
#include "attachments/StagedSave.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

class SaveCrashSafetyTest : public AttachSaveTest {
protected:
    // A message of one yEnc part holding `payload`, with a queue row.
    std::string AddYencMessage(const std::string& ref, const std::string& name, const std::string& payload,
                               const std::string& saveDir = "") {
        AddHeader(ref, "post " + name);
        AddAttach(ref, name);
        AddPart(ref, 1, ref,
                "Subject: s\r\n\r\n=ybegin line=128 size=" + std::to_string(payload.size()) + " name=" + name +
                    "\r\n" + YencEncode(payload) + "=yend size=" + std::to_string(payload.size()) + "\r\n",
                Storage::Table);
        Exec("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate) values "
             "('ARTICLE','Save: " + name + "','" + ref + "','" + ref + "','2024-01-01 00:00:00',"
             "'2024-01-01 00:00:00')");
        const std::string qid = One("select QueueID from queue where HeaderID='" + ref + "'");
        AddJob(ref, saveDir, 0, std::stoi(qid));
        return qid;
    }
    std::vector<std::string> FilesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// No folder configured anywhere (or one that is the root): the save is
// refused with a reason the user can act on, nothing is written at "/", and
// the job stays in the queue in error instead of vanishing.
TEST_P(SaveCrashSafetyTest, ASaveWithNoFolderIsRefusedAndItsJobKept) {
    UseStorage(Storage::Table);
    for (const std::string folder : {"", "/", "//", "/tmp/.."}) {
        SCOPED_TRACE("[" + folder + "]");
        for (const char* t : {"wgheaders", "wgparts00", "wgbodies", "wgattach", "attachqueue", "queue"})
            Exec(std::string("delete from ") + t);
        errors.clear();
        S().PicFolder = S().AudFolder = S().VidFolder = S().GenFolder = folder;
        const std::string name = "cvp-root-test-" + std::to_string(::getpid()) + ".bin";
        const std::string qid = AddYencMessage("<root@x>", name, "payload");
        auto t = MakeThread();
        Drain(*t);
        EXPECT_FALSE(fs::exists("/" + name));
        EXPECT_EQ(Count("attachqueue"), 0);
        EXPECT_EQ(One("select Error from queue where QueueID=" + qid), "1");
        EXPECT_NE(One("select ErrCondition from queue where QueueID=" + qid).find("No save folder"),
                  std::string::npos);
        EXPECT_TRUE(HasError("No save folder"));
        EXPECT_EQ(Count("wgheaders", "IsSaved<>0"), 0);
        EXPECT_FALSE(control.PauseAllThreads.load());
    }
}

// The disk fills during the save: the partial file goes, the job waits
// (the low-disk rule: the threads pause) and nothing is recorded. Once
// there is room, the same job saves the file whole.
TEST_P(SaveCrashSafetyTest, AFullDiskLeavesNoPartialFileAndKeepsTheJob) {
    const fs::path small = dir.Path() / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a small file system needs the right to mount one: " << std::strerror(errno);
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{small};
    UseStorage(Storage::Table);
    S().PicFolder = S().AudFolder = S().VidFolder = S().GenFolder = small.string();
    std::string payload(600 * 1024, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string qid = AddYencMessage("<full@x>", "big.bin", payload);
    auto t = MakeThread();
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Kept);
    EXPECT_TRUE(control.PauseAllThreads.load());
    EXPECT_EQ(FilesIn(small), std::vector<std::string>{});
    EXPECT_EQ(Count("attachqueue"), 1);
    EXPECT_EQ(One("select Error from queue where QueueID=" + qid), "0");
    EXPECT_EQ(One("select SavePath from wgattach"), "~");
    EXPECT_TRUE(HasError("Not enough free disk space"));

    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT, "size=4m"), 0) << std::strerror(errno);
    control.PauseAllThreads = false;
    Drain(*t);
    EXPECT_EQ(FilesIn(small), (std::vector<std::string>{"big.bin", "descript.ion"}));
    EXPECT_TRUE(ReadAll(small / "big.bin") == payload);
    EXPECT_EQ(Count("queue"), 0);
}

// Killed after the file took its name and before the save was recorded:
// the next attempt finds the same bytes under the same name and records
// that file, it does not add "-1". A different file of that name is left
// alone and the new one numbered. Stale temporaries of the job go.
TEST_P(SaveCrashSafetyTest, AFileRenamedBeforeAKillIsRecognisedNotCopied) {
    UseStorage(Storage::Table);
    const std::string qid = AddYencMessage("<again@x>", "movie.mkv", "the movie");
    AddYencMessage("<other@x>", "clip.mkv", "the clip");
    WriteFile(out / "movie.mkv", "the movie");  // renamed, never recorded
    WriteFile(out / "clip.mkv", "someone else's clip");
    WriteFile(out / (".movie.mkv." + qid + ".part"), "the mo");  // from an earlier kill
    WriteFile(out / ".stray.bin.99.part", "another job's");
    auto t = MakeThread();
    Drain(*t);
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{".stray.bin.99.part", "clip-1.mkv", "clip.mkv", "descript.ion",
                                                      "movie.mkv"}));
    EXPECT_EQ(ReadAll(out / "movie.mkv"), "the movie");
    EXPECT_EQ(ReadAll(out / "clip.mkv"), "someone else's clip");
    EXPECT_EQ(ReadAll(out / "clip-1.mkv"), "the clip");
    EXPECT_EQ(One("select SavePath from wgattach where HeaderID='<again@x>'"), (out / "movie.mkv").string());
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(Count("attachqueue"), 0);
    // The description was written with the record, once per file, by this thread.
    EXPECT_EQ(ReadAll(out / "descript.ion"), "movie.mkv post movie.mkv\r\nclip-1.mkv post clip.mkv\r\n");
}

// What a save finds of an earlier record of its message, on a table without
// transactions left where a kill or a refusal cut it, or whole. A file whose
// row holds its path without a save date is the file of a save whose record
// was cut: taken as it is (no copy, nothing decoded: its bodies are gone
// here), with the corrupt mark that save gave the header, which keeps its
// bodies too. A whole earlier record is copied under the next free name, but
// a copy renamed before its record (no row names it, the same bytes) is
// taken for it; a different file, or one another message's record names,
// is numbered past.
TEST_P(SaveCrashSafetyTest, ACutRecordsFileIsTakenAndAnEarlierOneCopiedOnce) {
    UseStorage(Storage::Table);
    struct Case {
        const char* name;
        bool dated;           // the earlier record is whole
        int corrupt;          // the header's corrupt mark
        const char* second;   // what m-1.bin holds before the save ("": nothing there)
        bool secondRecorded;  // another message's record names m-1.bin
        const char* savedAs;  // where the save's record ends
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"cut", false, 0, "", false, "m.bin", {"m.bin"}},
        {"cut corrupt", false, 1, "", false, "m.bin", {"m.bin"}},
        {"whole", true, 0, "", false, "m-1.bin", {"m-1.bin", "m.bin"}},
        {"copy renamed", true, 0, "payload", false, "m-1.bin", {"m-1.bin", "m.bin"}},
        {"other bytes", true, 0, "PAYLOAD", false, "m-2.bin", {"m-1.bin", "m-2.bin", "m.bin"}},
        {"other's record", true, 0, "payload", true, "m-2.bin", {"m-1.bin", "m-2.bin", "m.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"wgheaders", "wgparts00", "wgbodies", "wgattach", "attachqueue", "queue"})
            Exec(std::string("delete from ") + t);
        fs::remove_all(out);
        fs::create_directories(out);
        S().AutoDelete = 1;
        AddYencMessage("<m@x>", "m.bin", "payload");
        // Saved before with its bodies dropped: nothing could be decoded again.
        Exec("delete from wgbodies");
        Exec("update wgparts00 set GotPart=0");
        WriteFile(out / "m.bin", "payload");
        Exec("update wgheaders set IsSaved=" + std::string(c.dated ? "2" : "1") +
             ", IsCorrupt=" + std::to_string(c.corrupt));
        Query q(*conn);
        q.SQL.Add("update wgattach set SavePath=:P, SaveDate=:D");
        q.ParamByName("P").SetString((out / "m.bin").string());
        if (c.dated)
            q.ParamByName("D").SetDateTime(45000.5);
        else
            q.ParamByName("D").SetNull();
        q.ExecSQL();
        if (*c.second)
            WriteFile(out / "m-1.bin", c.second);
        if (c.secondRecorded) {
            AddAttach("<other@x>", "m.bin");
            Exec("update wgattach set SavePath='" + (out / "m-1.bin").string() + "' where HeaderID='<other@x>'");
        }
        control.RunFailures = 0;
        auto t = MakeThread();
        Drain(*t);
        std::vector<std::string> files = FilesIn(out);
        std::erase(files, "descript.ion");
        EXPECT_EQ(files, c.files);
        for (const std::string& f : files)
            EXPECT_EQ(ReadAll(out / f), f == "m-1.bin" && *c.second ? c.second : "payload") << f;
        EXPECT_EQ(Column("select SavePath from wgattach where HeaderID='<m@x>'"),
                  std::vector<std::string>{(out / c.savedAs).string()});
        EXPECT_EQ(Count("wgattach", "HeaderID='<m@x>' and SaveDate is null"), 0);
        EXPECT_EQ(One("select IsCorrupt from wgheaders"), std::to_string(c.corrupt));
        // A corrupt file keeps the message's bodies, and the run says so.
        EXPECT_EQ(One("select IsSaved from wgheaders"), c.corrupt ? "1" : "2");
        EXPECT_EQ(control.RunFailures.load(), c.corrupt);
        EXPECT_EQ(Count("attachqueue"), 0);
        EXPECT_EQ(Count("queue"), 0);
    }
}

// A description line written again (a save repeated after a kill before its
// record) replaces its line; the other lines stay as they were.
TEST_P(SaveCrashSafetyTest, ADescriptionIsNeverDoubled) {
    WriteFile(out / "descript.ion", "a.bin first\r\n\"b c.bin\" second\r\nlast-without-break");
    UpdateIonFile(out.string(), "b c.bin", "second, again", "");
    UpdateIonFile(out.string(), "b c.bin", "second, again", "");
    UpdateIonFile(out.string(), "d.bin", "new", "");
    EXPECT_EQ(ReadAll(out / "descript.ion"),
              "a.bin first\r\nlast-without-break\r\n\"b c.bin\" second, again\r\nd.bin new\r\n");
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"descript.ion"});
}

// Auto-delete's transaction fails: the body files of the message stay,
// because the rows that point at them stayed too.
TEST_P(SaveCrashSafetyTest, AutoDeleteKeepsTheBodiesWhenItsTransactionFails) {
    UseStorage(Storage::NewNames);
    S().AutoDelete = 3;
    AddHeader("<ad@x>", "ad");
    AddAttach("<ad@x>", "ad.bin");
    AddPart("<ad@x>", 1, "<ad-1@x>",
            "Subject: s\r\n\r\n=ybegin line=128 size=2 name=ad.bin\r\n" + YencEncode("ad") + "=yend size=2\r\n",
            Storage::NewNames);
    AddJob("<ad@x>");
    const fs::path body = BodyFilePath(bodies, 0, "<ad@x>", "<ad-1@x>");
    ASSERT_TRUE(fs::exists(body));
    // The last statement of the deletion fails.
    Exec("drop table wgmessage");
    auto t = MakeThread();
    t->RunPass(false);
    EXPECT_EQ(ReadAll(out / "ad.bin"), "ad");
    EXPECT_TRUE(fs::exists(body));
    EXPECT_EQ(Count("wgparts00"), 1);
    EXPECT_EQ(Count("wgheaders"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SaveCrashSafetyTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp::test
