// Launching a message's attachment and the launch rules on every engine:
// the saved file or an extracted copy started with the recorded argument
// vector, the messages when neither can be had, and the rows the rules
// dialog reads and writes.
#include <chrono>
#include <thread>

#include "AttachSaveFixture.h"
#include "attachments/Launch.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The lines a recording program wrote: its working folder, then its arguments.
std::vector<std::string> WaitForRecord(const fs::path& record) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(record)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class LaunchRulesTest : public AttachSaveTest {
protected:
    void SetUp() override {
        AttachSaveTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        SetProgressSink(std::make_shared<NullProgress>());
        xdg.data = {(dir.Path() / "xdg/data").string()};
        xdg.config = {(dir.Path() / "xdg/config").string()};
        Write(dir.Path() / "xdg/data/mime/globs2", "50:image/jpeg:*.jpg\n50:application/x-shellscript:*.sh\n");
        Write(dir.Path() / "xdg/data/mime/image/jpeg.xml",
              "<mime-type type=\"image/jpeg\"><comment>JPEG image</comment></mime-type>");
        Write(dir.Path() / "xdg/config/mimeapps.list", "[Default Applications]\nimage/jpeg=viewer.desktop\n");
        Write(dir.Path() / "xdg/data/applications/viewer.desktop", "[Desktop Entry]\nExec=viewer %f\n");
        record = dir.Path() / "argv.txt";
        fake = dir.Path() / "fakeopen";
        Write(fake, "#!/bin/sh\npwd > '" + record.string() + "'\nfor a in \"$@\"; do echo \"$a\" >> '" +
                        record.string() + "'; done\n");
        fs::permissions(fake, fs::perms::owner_all);
        temp = dir.Path() / "private";
        fs::create_directories(temp);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        SetProgressSink(nullptr);
        AttachSaveTest::TearDown();
    }
    LaunchContext Context() {
        LaunchContext c;
        c.dirs = xdg;
        c.tempFolder = temp;
        c.adopt = [this](const fs::path& p) { adopted.push_back(p); };
        return c;
    }
    void Override(const std::string& ext, const std::string& program) {
        Exec("insert into attachexec (Extension,FileType,Description,Executable) values ('" + ext +
             "','','User Override','" + program + "')");
    }
    // A message of three yEnc parts whose attachment is m.bin.
    void AddMessage(const std::string& ref, bool withMiddle) {
        AddHeader(ref, "three");
        AddAttach(ref, "m.bin");
        const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
        for (int p = 1; p <= 3; ++p) {
            std::string piece = data.substr(static_cast<std::size_t>((p - 1) * 12), 12);
            std::string art = "Subject: s\r\n\r\n=ybegin part=" + std::to_string(p) +
                              " total=3 line=128 size=36 name=m.bin\r\n=ypart begin=" +
                              std::to_string((p - 1) * 12 + 1) + " end=" + std::to_string(p * 12) + "\r\n" +
                              YencEncode(piece) + "=yend size=12\r\n";
            AddPart(ref, p, ref + std::to_string(p), art, Storage::NewNames);
            if (p == 2 && !withMiddle)  // the part is listed, its body is gone
                fs::remove(BodyFilePath(bodies, 0, ref, ref + std::to_string(p)));
        }
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    XdgDirs xdg;
    fs::path record, fake, temp;
    std::vector<fs::path> adopted;
};

TEST_P(LaunchRulesTest, SavedFileOrAnExtractedCopyIsStarted) {
    Override(".BIN", fake.string() + " --view \"%1\"");
    AddMessage("<l@x>", true);
    // The saved file is there: started in its folder, the path one argument.
    Write(out / "sub dir" / "m.bin", "saved");
    Exec("update wgattach set SavePath='" + (out / "sub dir" / "m.bin").string() + "'");
    EXPECT_EQ(OpenSavedAttachment(*conn, S(), Context(), "m.bin", "<l@x>", 0, false), LaunchOutcome::Launched);
    EXPECT_EQ(WaitForRecord(record),
              (std::vector<std::string>{(out / "sub dir").string(), "--view", (out / "sub dir" / "m.bin").string()}));
    EXPECT_TRUE(prompter->shown.empty());

    // Gone from its folder: extracted again into the private folder, handed
    // to its clean-up and started from there; the record stays as it was.
    fs::remove(out / "sub dir" / "m.bin");
    fs::remove(record);
    EXPECT_EQ(OpenSavedAttachment(*conn, S(), Context(), "m.bin", "<l@x>", 0, true), LaunchOutcome::Launched);
    EXPECT_EQ(WaitForRecord(record), (std::vector<std::string>{temp.string(), "--view", (temp / "m.bin").string()}));
    EXPECT_EQ(ReadAll(temp / "m.bin"), "0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(adopted, std::vector<fs::path>{temp / "m.bin"});
    EXPECT_EQ(One("select SavePath from wgattach"), (out / "sub dir" / "m.bin").string());
}

TEST_P(LaunchRulesTest, WhatCannotBeLaunchedIsToldOnce) {
    AddMessage("<m@x>", false);
    struct Case {
        std::int64_t workgroup;
        int isSaved;
        LaunchOutcome outcome;
        std::string text;
    } cases[] = {
        {-1, 0, LaunchOutcome::BodyUnreachable, "is no longer available..."},
        {0, 2, LaunchOutcome::BodyDeleted, "has already been deleted from the database..."},
        {0, 0, LaunchOutcome::ExtractFailed, "The attachment m.bin was not able to be saved as a temporary file."},
    };
    for (const Case& c : cases) {
        prompter->shown.clear();
        Exec("update wgheaders set IsSaved=" + std::to_string(c.isSaved));
        EXPECT_EQ(OpenSavedAttachment(*conn, S(), Context(), "m.bin", "<m@x>", c.workgroup, false), c.outcome);
        ASSERT_EQ(prompter->shown.size(), 1u);
        const TaskDialog& d = prompter->shown[0];
        EXPECT_NE((d.instruction + d.content).find(c.text), std::string::npos) << d.instruction << d.content;
    }
    // A missing segment leaves no partial copy behind.
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(adopted.empty());
}

TEST_P(LaunchRulesTest, MarksDecideTheQuestion) {
    Exec("insert into settings (SettingName,SettingValue) values ('EXEC.JPG','Yes')");
    Exec("insert into settings (SettingName,SettingValue) values ('EXEC.PNG','yes')");
    Exec("insert into settings (SettingName,SettingValue) values ('EXEC.SH','Yes')");
    EXPECT_FALSE(LaunchNeedsConfirmation(*conn, "a.jpg", xdg));
    EXPECT_TRUE(LaunchNeedsConfirmation(*conn, "a.png", xdg));  // exactly "Yes"
    EXPECT_TRUE(LaunchNeedsConfirmation(*conn, "a.gif", xdg));  // no mark
    EXPECT_TRUE(LaunchNeedsConfirmation(*conn, "a.sh", xdg));   // a script always asks
    LaunchConfirmation c = ConfirmationFor(*conn, ".JPG", xdg);
    EXPECT_EQ(c.FileTypeText, ".JPG: JPEG image");
    EXPECT_EQ(c.Program, "viewer %f");
    EXPECT_TRUE(c.MayAlwaysLaunch);
    EXPECT_FALSE(ConfirmationFor(*conn, ".SH", xdg).MayAlwaysLaunch);
    // A mark's name holds "EXEC" and at most 16 bytes of extension, as the
    // rules dialog takes them: a longer extension a message may name is
    // asked about every time.
    EXPECT_TRUE(ConfirmationFor(*conn, "notes.markdown", xdg).MayAlwaysLaunch);
    EXPECT_TRUE(ConfirmationFor(*conn, "x.exactly-16-byte", xdg).MayAlwaysLaunch);
    EXPECT_FALSE(ConfirmationFor(*conn, "x.exactly-17-bytes", xdg).MayAlwaysLaunch);
    EXPECT_FALSE(ConfirmationFor(*conn, "x.an-extension-of-thirty-bytes", xdg).MayAlwaysLaunch);
    EXPECT_EQ(ConfirmationFor(*conn, ".ZZZ", xdg).FileTypeText, ".ZZZ");
    // The confirmation's tick: an update of a row with another value, else an insert.
    WriteExecSettingYes(*conn, "a.png");
    WriteExecSettingYes(*conn, "a.gif");
    EXPECT_EQ(One("select SettingValue from settings where SettingName='EXEC.PNG'"), "Yes");
    EXPECT_EQ(Count("settings", "SettingName='EXEC.GIF' and SettingValue='Yes'"), 1);
}

TEST_P(LaunchRulesTest, RulesAreListedAddedChangedAndRemoved) {
    Exec("insert into settings (SettingName,SettingValue) values ('EXEC.JPG','Yes')");
    Exec("insert into settings (SettingName,SettingValue) values ('EXEC.PNG','No')");
    Exec("insert into settings (SettingName,SettingValue) values ('EXEC.TXT','Yes')");
    Exec("insert into attachexec (Extension,FileType,Description,Executable) values "
         "('.TXT','Text','User Override','/usr/bin/mousepad')");
    std::vector<FileTypeRow> rows = LoadFileTypes(*conn, xdg);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Extension, ".JPG");
    EXPECT_EQ(rows[0].Type, "JPEG image");
    EXPECT_EQ(rows[0].Application, "viewer %f");
    EXPECT_EQ(rows[0].ExecID, 0);
    EXPECT_EQ(rows[1].Extension, ".TXT");
    EXPECT_EQ(rows[1].Type, "Text");
    EXPECT_EQ(rows[1].Application, "/usr/bin/mousepad");
    EXPECT_GT(rows[1].ExecID, 0);
    // A mark of another value is not listed but still counts as taken.
    EXPECT_TRUE(ExtensionHasMark(*conn, ".png"));
    EXPECT_FALSE(ExtensionHasMark(*conn, ".gif"));

    AddAlwaysLaunch(*conn, ".GIF", "GIF image", "/usr/bin/viewer");
    EXPECT_EQ(Count("settings", "SettingName='EXEC.GIF' and SettingValue='Yes'"), 1);
    EXPECT_EQ(One("select Executable from attachexec where Extension='.GIF'"), "/usr/bin/viewer");
    EXPECT_EQ(One("select Description from attachexec where Extension='.GIF'"), "User Override");

    // Edit: unchanged stores nothing, a row without an override gets one with
    // its type, an override is updated or, on a reset, dropped.
    ChangeOverride(*conn, rows[0], rows[0].Application, rows[0].Application, false);
    EXPECT_EQ(Count("attachexec", "Extension='.JPG'"), 0);
    ChangeOverride(*conn, rows[0], rows[0].Application, "", false);
    EXPECT_EQ(One("select Executable from attachexec where Extension='.JPG'"), "");
    EXPECT_EQ(One("select FileType from attachexec where Extension='.JPG'"), "JPEG image");
    ChangeOverride(*conn, rows[1], rows[1].Application, "/usr/bin/gedit", false);
    EXPECT_EQ(One("select Executable from attachexec where Extension='.TXT'"), "/usr/bin/gedit");
    ChangeOverride(*conn, rows[1], rows[1].Application, rows[1].Application, true);
    EXPECT_EQ(Count("attachexec", "Extension='.TXT'"), 0);

    // Remove keeps the override unless asked; adding the type again reuses it.
    const std::int64_t kept = RemoveAlwaysLaunch(*conn, ".GIF");
    EXPECT_GT(kept, 0);
    EXPECT_EQ(Count("settings", "SettingName='EXEC.GIF'"), 0);
    AddAlwaysLaunch(*conn, ".GIF", "GIF image", "/usr/bin/other");
    EXPECT_EQ(Count("attachexec", "Extension='.GIF'"), 1);
    EXPECT_EQ(One("select Executable from attachexec where Extension='.GIF'"), "/usr/bin/other");
    DeleteOverride(*conn, RemoveAlwaysLaunch(*conn, ".GIF"));
    EXPECT_EQ(Count("attachexec", "Extension='.GIF'"), 0);

    // An extension of two dots is one type: its own mark, never that of
    // its last part.
    Exec("insert into settings (SettingName,SettingValue) values ('EXEC.GZ','Yes')");
    EXPECT_FALSE(ExtensionHasMark(*conn, ".tar.gz"));
    AddAlwaysLaunch(*conn, ".TAR.GZ", "", "/usr/bin/ark");
    EXPECT_EQ(Count("settings", "SettingName='EXEC.TAR.GZ' and SettingValue='Yes'"), 1);
    EXPECT_GT(RemoveAlwaysLaunch(*conn, ".TAR.GZ"), 0);
    EXPECT_EQ(Count("settings", "SettingName='EXEC.TAR.GZ'"), 0);
    EXPECT_EQ(Count("settings", "SettingName='EXEC.GZ'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, LaunchRulesTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         EngineName);

}  // namespace
}  // namespace cvp::test
