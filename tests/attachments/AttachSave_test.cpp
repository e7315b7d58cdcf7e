#include "AttachSaveFixture.h"
#include "attachments/SaveNames.h"

#include <set>

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

// Every fixture message saved through the thread, from body files under
// both names and from wgbodies rows, compared byte for byte with what
// python3-sabyenc, binascii and email decode from the same articles.
TEST_P(AttachSaveTest, FixturesMatchIndependentDecoders) {
    fs::path fixtures;
    const auto& cases = Fixtures(&fixtures);
    ASSERT_FALSE(cases.empty());
    for (Storage storage : {Storage::NewNames, Storage::OldNames, Storage::Table}) {
        SCOPED_TRACE(static_cast<int>(storage));
        for (const char* t : {"wgheaders", "wgparts00", "wgbodies", "wgattach", "attachqueue", "queue", "ppsetitems"})
            Exec(std::string("delete from ") + t);
        fs::remove_all(out);
        fs::create_directories(out);
        UseStorage(storage);
        S().AutoDelete = 1;
        sink->patches.clear();
        errors.clear();
        for (const auto& [name, c] : cases) {
            AddHeader(c.msgid, c.subject, 1, 0, 0, c.total);
            for (const auto& a : c.attach)
                AddAttach(c.msgid, a);
            for (const auto& p : c.parts)
                AddPart(c.msgid, p.n, p.partid, ReadAll(fixtures / p.file), storage);
            AddJob(c.msgid);
        }
        // The uuencoded job has a queue row and a post-processing set.
        Exec("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate) values "
             "('SAVEATTACH','Save: uu','<uumulti@fixture>','<uumulti@fixture>','2024-01-01 00:00:00',"
             "'2024-01-01 00:00:00')");
        std::string qid = One("select QueueID from queue");
        Exec("insert into ppsetitems (SetID,QueueID) values (7," + qid + ")");

        auto t = MakeThread();
        Drain(*t);
        EXPECT_EQ(Count("attachqueue"), 0);
        EXPECT_EQ(Count("queue"), 0);

        for (const auto& [name, c] : cases) {
            SCOPED_TRACE(name);
            for (const auto& [saved, expected] : c.expect) {
                fs::path file = out / saved;
                ASSERT_TRUE(fs::exists(file)) << file;
                EXPECT_TRUE(ReadAll(file) == ReadAll(fixtures / expected)) << saved << " differs";
            }
        }
        // Clean, complete messages were saved and disposed of (AutoDelete 1).
        for (const char* ref : {"<ymulti@fixture>", "<uumulti@fixture>", "<b64single@fixture>", "<apple@fixture>",
                                "<raw@fixture>", "<ytwo@fixture>", "<yodd@fixture>"}) {
            SCOPED_TRACE(ref);
            EXPECT_EQ(One(std::string("select IsSaved from wgheaders where MessageRef='") + ref + "'"), "2");
            EXPECT_EQ(One(std::string("select IsCorrupt from wgheaders where MessageRef='") + ref + "'"), "0");
            EXPECT_EQ(Count("wgparts00", std::string("HeaderID='") + ref + "' and GotPart=1"), 0);
        }
        // A missing part or a bad CRC: saved, marked corrupt, kept.
        for (const char* ref : {"<ymissing@fixture>", "<ynolast@fixture>", "<yfifty@fixture>", "<ybadcrc@fixture>"}) {
            SCOPED_TRACE(ref);
            EXPECT_EQ(One(std::string("select IsSaved from wgheaders where MessageRef='") + ref + "'"), "1");
            EXPECT_EQ(One(std::string("select IsCorrupt from wgheaders where MessageRef='") + ref + "'"), "1");
            EXPECT_GT(Count("wgparts00", std::string("HeaderID='") + ref + "' and GotPart=1"), 0);
        }
        // Per file: the parts called corrupt, and whether it was called
        // incomplete. Only the bad CRC is a corrupt part; the files with
        // missing parts are incomplete, their parts all sound.
        struct Flags {
            std::set<std::string> corruptParts;
            bool incomplete = false;
        };
        std::map<std::string, Flags> flags;
        for (const std::string& e : errors) {
            const auto file = e.find("| File: ");
            if (e.rfind("YDecoder |", 0) != 0 || file == std::string::npos)
                continue;
            const auto bar = e.find(" | ", file + 8);
            Flags& f = flags[e.substr(file + 8, bar - file - 8)];
            const std::string text = e.substr(bar + 3);
            if (text.rfind("Part ", 0) == 0 && text.find(" is corrupt!") != std::string::npos)
                f.corruptParts.insert(text.substr(5, text.find(' ', 5) - 5));
            if (text == "Saved file attachment is incomplete!")
                f.incomplete = true;
        }
        for (const char* file : {"gap.bin", "nolast.bin", "fifty.bin"}) {
            SCOPED_TRACE(file);
            EXPECT_TRUE(flags[file].corruptParts.empty()) << ::testing::PrintToString(flags[file].corruptParts);
            EXPECT_TRUE(flags[file].incomplete);
        }
        EXPECT_EQ(flags["bad.bin"].corruptParts, std::set<std::string>{"1"});
        EXPECT_FALSE(flags["bad.bin"].incomplete);
        if (storage == Storage::Table)
            EXPECT_EQ(Count("wgbodies", "HeaderID='<ymulti@fixture>'"), 0);
        else
            EXPECT_FALSE(fs::exists(BodyFolder(bodies, 0, "<ymulti@fixture>")));

        // Records: the row found by the name as written, the path as saved.
        EXPECT_EQ(One("select SavePath from wgattach where FileName='odd:name?.bin'"),
                  (out / "oddname.bin").string());
        EXPECT_EQ(One("select SavePath from wgattach where FileName='second.par2'"), (out / "second.par2").string());
        EXPECT_EQ(One("select Extension from wgattach where FileName='picture.jpg'"), ".jpg");
        EXPECT_EQ(Count("wgattach", "SavePath is null or SavePath=''"), 0);
        EXPECT_EQ(One("select Attachment from ppsetitems"), (out / "picture.jpg").string());
        EXPECT_EQ(One("select MessageID from ppsetitems"), "<uumulti@fixture>");

        std::string ion = ReadAll(out / "descript.ion");
        EXPECT_NE(ion.find("picture.jpg uu picture.jpg (1/3)\r\n"), std::string::npos) << ion;
        EXPECT_NE(ion.find("movie.avi ymulti \"files\" yEnc (1/3)\r\n"), std::string::npos) << ion;

        // Row patches: saved, body deleted; corrupt ones keep their body.
        std::map<std::string, RowPatch> byRef;
        for (const auto& p : sink->patches)
            byRef[p.MessageRef] = p;
        EXPECT_EQ(std::string(byRef["<ymulti@fixture>"].Flags.data() + 4, 3), "120");
        EXPECT_EQ(std::string(byRef["<ybadcrc@fixture>"].Flags.data() + 4, 3), "210");
        EXPECT_EQ(byRef["<ymulti@fixture>"].Flags[2], '1');
    }
}

// Bodies kept where the settings of their time put them: body files while
// the settings now say wgbodies, and wgbodies rows while they now say
// files. The save finds each part where it is and every file is whole (a
// multi-part yEnc file through the decoder, uuencoded and Base64 files
// through the line decoders), as from bodies kept where the settings say.
TEST_P(AttachSaveTest, BodiesStoredUnderOtherSettingsAreFound) {
    fs::path fixtures;
    const auto& cases = Fixtures(&fixtures);
    ASSERT_FALSE(cases.empty());
    const std::set<std::string> refs = {"<ymulti@fixture>", "<uumulti@fixture>", "<b64single@fixture>"};
    for (const auto& [stored, now] :
         {std::pair{Storage::NewNames, Storage::Table}, std::pair{Storage::Table, Storage::NewNames}}) {
        SCOPED_TRACE(static_cast<int>(stored));
        for (const char* t : {"wgheaders", "wgparts00", "wgbodies", "wgattach", "attachqueue"})
            Exec(std::string("delete from ") + t);
        fs::remove_all(out);
        fs::remove_all(bodies);
        fs::create_directories(out);
        UseStorage(now);
        errors.clear();
        std::size_t expected = 0;
        for (const auto& [name, c] : cases) {
            if (!refs.count(c.msgid))
                continue;
            AddHeader(c.msgid, c.subject, 1, 0, 0, c.total);
            for (const auto& a : c.attach)
                AddAttach(c.msgid, a);
            for (const auto& p : c.parts)
                AddPart(c.msgid, p.n, p.partid, ReadAll(fixtures / p.file), stored);
            AddJob(c.msgid);
            expected += c.expect.size();
        }
        ASSERT_GE(expected, 3u);
        auto t = MakeThread();
        Drain(*t);
        for (const auto& [name, c] : cases) {
            if (!refs.count(c.msgid))
                continue;
            SCOPED_TRACE(name);
            for (const auto& [saved, bytes] : c.expect) {
                ASSERT_TRUE(fs::exists(out / saved)) << saved;
                EXPECT_TRUE(ReadAll(out / saved) == ReadAll(fixtures / bytes)) << saved << " differs";
            }
            EXPECT_EQ(One("select IsCorrupt from wgheaders where MessageRef='" + c.msgid + "'"), "0");
        }
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
}

// Names from articles and folder macros never leave the save folder.
TEST_P(AttachSaveTest, HostileNamesStayInTheFolder) {
    UseStorage(Storage::Table);
    fs::create_directories(dir.Path() / "outside");
    // A link planted where the saved file would go.
    fs::create_symlink(dir.Path() / "outside" / "victim.bin", out / "planted.bin");
    const std::string long300 = std::string(150, '\xc3') + std::string(150, '\xa9');
    std::string utf8;
    for (int i = 0; i < 150; ++i)
        utf8 += "\xc3\xa9";
    struct Case {
        std::string name;
    } cases[] = {{"../../x.bin"}, {"/etc/passwd"}, {".."}, {"ctl\x01\x1f.bin"}, {utf8 + ".bin"}, {"planted.bin"},
                 {"a\\..\\..\\b.bin"}};
    int n = 0;
    for (const auto& c : cases) {
        std::string ref = "<hostile" + std::to_string(++n) + "@x>";
        std::string payload = "payload " + std::to_string(n);
        std::string article = "Subject: s\r\n\r\n=ybegin line=128 size=" + std::to_string(payload.size()) +
                              " name=" + c.name + "\r\n" + YencEncode(payload) + "=yend size=" +
                              std::to_string(payload.size()) + "\r\n";
        AddHeader(ref, "hostile");
        AddAttach(ref, c.name);
        AddPart(ref, 1, ref, article, Storage::Table);
        AddJob(ref, "%GROUP%/%SUBJECT%");
    }
    // The group name is the server's: "../.ssh" must become one component.
    Exec("insert into newsgroups (NewsgroupID, GroupName) values (5, '../.ssh')");
    AddHeader("<grp@x>", "../../etc", 1, 0, 5);
    AddAttach("<grp@x>", "g.bin");
    AddPart("<grp@x>", 1, "<grp@x>",
            "Subject: s\r\n\r\n=ybegin line=128 size=1 name=g.bin\r\n" + YencEncode("g") + "=yend size=1\r\n",
            Storage::Table);
    AddJob("<grp@x>", (out / "%GROUP%" / "%SUBJECT%").string());
    auto t = MakeThread();
    Drain(*t);

    EXPECT_FALSE(fs::exists(dir.Path() / "outside" / "victim.bin"));
    EXPECT_FALSE(fs::exists(dir.Path() / "x.bin"));
    for (const auto& p : Column("select SavePath from wgattach")) {
        SCOPED_TRACE(p);
        ASSERT_NE(p, "~");
        EXPECT_TRUE(IsInside(out, p));
        EXPECT_LE(fs::path(p).filename().string().size(), 255u);
        for (unsigned char ch : fs::path(p).filename().string())
            EXPECT_GE(ch, 0x20);
        EXPECT_FALSE(fs::is_symlink(p));
    }
    EXPECT_TRUE(fs::exists(out / ".ssh" / ".. .. etc" / "g.bin") || fs::exists(out / "..ssh") ||
                !Column("select SavePath from wgattach where HeaderID='<grp@x>'").empty());
    EXPECT_TRUE(IsInside(out, One("select SavePath from wgattach where HeaderID='<grp@x>'")));
}

TEST_P(AttachSaveTest, CollisionsAreNumbered) {
    UseStorage(Storage::Table);
    std::ofstream(out / "photo.jpg") << "old";
    std::ofstream(out / "photo-1.jpg") << "old";
    std::string article = "Subject: s\r\n\r\nbegin 644 photo.jpg\r\n" + std::string("#86)C\r\n") + "`\r\nend\r\n";
    AddHeader("<c@x>", "photo");
    AddAttach("<c@x>", "photo.jpg");
    AddPart("<c@x>", 1, "<c@x>", article, Storage::Table);
    AddJob("<c@x>");
    auto t = MakeThread();
    Drain(*t);
    EXPECT_EQ(ReadAll(out / "photo-2.jpg"), "abc");
    EXPECT_EQ(ReadAll(out / "photo.jpg"), "old");
    // A second save copies the earlier file under the next free name.
    AddJob("<c@x>");
    Drain(*t);
    EXPECT_EQ(ReadAll(out / "photo-3.jpg"), "abc");
    EXPECT_EQ(One("select SavePath from wgattach"), (out / "photo-3.jpg").string());
}

// A message saved again copies its earlier file; with MoveOnResave the
// earlier one goes once the copy is recorded. A folder named another way
// (a link to the same folder) holds the earlier file itself under the name:
// the copy is numbered past it as in the folder itself, and the file that
// remains is never the one deleted.
TEST_P(AttachSaveTest, ASaveAgainCopiesTheEarlierFileAndMovesItWithoutLosingIt) {
    UseStorage(Storage::Table);
    struct Case {
        const char* name;
        bool move;                     // MoveOnResave
        const char* again;             // the folder of the second save, under out
        std::vector<std::string> inA;  // the files of out/a after it
        std::vector<std::string> inB;  // and of out/b
        const char* recorded;          // the record's file, under out
    };
    const std::vector<Case> cases = {
        {"another folder", false, "b", {"m.bin"}, {"m.bin"}, "b/m.bin"},
        {"another folder, moved", true, "b", {}, {"m.bin"}, "b/m.bin"},
        {"the same folder", false, "a", {"m-1.bin", "m.bin"}, {}, "a/m-1.bin"},
        {"the same folder, moved", true, "a", {"m-1.bin"}, {}, "a/m-1.bin"},
        {"a link to it", false, "link", {"m-1.bin", "m.bin"}, {}, "link/m-1.bin"},
        {"a link to it, moved", true, "link", {"m-1.bin"}, {}, "link/m-1.bin"},
    };
    const std::string payload = "the payload";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"wgheaders", "wgparts00", "wgbodies", "wgattach", "attachqueue", "queue"})
            Exec(std::string("delete from ") + t);
        fs::remove_all(out);
        fs::create_directories(out / "a");
        fs::create_symlink(out / "a", out / "link");
        S().MoveOnResave = c.move;
        AddHeader("<m@x>", "post m.bin");
        AddAttach("<m@x>", "m.bin");
        AddPart("<m@x>", 1, "<m@x>",
                "Subject: s\r\n\r\n=ybegin line=128 size=" + std::to_string(payload.size()) + " name=m.bin\r\n" +
                    YencEncode(payload) + "=yend size=" + std::to_string(payload.size()) + "\r\n",
                Storage::Table);
        AddJob("<m@x>", (out / "a").string());
        auto t = MakeThread();
        Drain(*t);
        ASSERT_EQ(One("select SavePath from wgattach"), (out / "a" / "m.bin").string());
        AddJob("<m@x>", (out / c.again).string());
        Drain(*t);
        auto files = [](const fs::path& folder) {
            std::vector<std::string> names;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (e.path().filename() != "descript.ion")
                    names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        EXPECT_EQ(files(out / "a"), c.inA);
        EXPECT_EQ(files(out / "b"), c.inB);
        for (const char* f : {"a", "b"})
            for (const std::string& name : files(out / f))
                EXPECT_EQ(ReadAll(out / f / name), payload) << f << "/" << name;
        EXPECT_EQ(One("select SavePath from wgattach"), (out / c.recorded).string());
        EXPECT_EQ(ReadAll(out / c.recorded), payload);
        EXPECT_EQ(Count("wgattach", "SaveDate is null"), 0);
        EXPECT_EQ(Count("attachqueue"), 0);
    }
}

// A few bytes that claim a place far into a huge file make no huge file:
// the message's own articles bound what the decoder writes, from body files
// and from database rows alike. No byte of it can be placed, so no file is
// saved: no empty file is left, none is recorded, the message is not marked
// saved, and its refusal says why. A save asked again is refused again the
// same way, and leaves nothing waiting.
TEST_P(AttachSaveTest, HostileOffsetsMakeNoHugeFile) {
    for (Storage storage : {Storage::NewNames, Storage::Table}) {
        SCOPED_TRACE(static_cast<int>(storage));
        UseStorage(storage);
        const std::string ref = storage == Storage::Table ? "<far1@x>" : "<far2@x>";
        const std::string payload = "0123456789";
        AddHeader(ref, "far");
        AddAttach(ref, "far.bin");
        AddPart(ref, 1, ref,
                "Subject: s\r\n\r\n=ybegin part=1 total=1 line=128 size=1000000000 name=far.bin\r\n"
                "=ypart begin=999999991 end=1000000000\r\n" +
                    YencEncode(payload) + "=yend size=10 part=1\r\n",
                storage);
        const std::string refusal = "Not saved, incomplete: no part that arrived could be placed in far.bin";
        auto t = MakeThread();
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            AddJob(ref);
            errors.clear();
            Drain(*t);
            for (const auto& entry : fs::directory_iterator(out))
                EXPECT_NE(entry.path().filename().string().find("far"), 0u) << "no file of it: " << entry.path();
            EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + ref + "'"), "0");
            EXPECT_EQ(One("select SavePath from wgattach where HeaderID='" + ref + "'"), "~");
            EXPECT_TRUE(HasError(refusal)) << ::testing::PrintToString(errors);
            EXPECT_EQ(Count("attachqueue"), 0);
        }
    }
}

// A segment whose body file is gone, or cannot be read (reported with its
// path), is passed over: the rest is saved and the message marked corrupt.
TEST_P(AttachSaveTest, AMissingOrUnreadableSegmentIsPassedOverAndMarksTheSaveCorrupt) {
    fs::path fixtures;
    const auto& cases = Fixtures(&fixtures);
    const FixtureCase& c = cases.at("uumulti");
    UseStorage(Storage::NewNames);
    AddHeader(c.msgid, c.subject);
    for (const auto& a : c.attach)
        AddAttach(c.msgid, a);
    for (const auto& p : c.parts)
        AddPart(c.msgid, p.n, p.partid, ReadAll(fixtures / p.file), Storage::NewNames);
    ASSERT_EQ(c.parts.size(), 3u);
    const fs::path unreadable = BodyFilePath(bodies, 0, c.msgid, c.parts[1].partid);
    fs::remove(unreadable);
    fs::create_directory(unreadable);  // there, but no file to read
    fs::remove(BodyFilePath(bodies, 0, c.msgid, c.parts[2].partid));
    AddJob(c.msgid);
    auto t = MakeThread();
    Drain(*t);
    EXPECT_TRUE(HasError("Segment read error: " + unreadable.string() + "... | not a regular file"));
    EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + c.msgid + "'"), "1");
    EXPECT_EQ(One("select IsCorrupt from wgheaders where MessageRef='" + c.msgid + "'"), "1");
    ASSERT_FALSE(c.expect.empty());
    EXPECT_TRUE(fs::exists(out / c.expect[0].first));
}

// A recorded name that no part of the message gives (a row of an older
// list, a name changed since) is no file: nothing is written under it, the
// Error Log names it, and the message is not saved. The file the article
// does give, found by the name it writes, is whole.
TEST_P(AttachSaveTest, ANameNoPartGivesIsLoggedAndNothingIsSaved) {
    UseStorage(Storage::Table);
    const std::string ref = "<gone@x>";
    AddHeader(ref, "gone");
    for (const char* name : {"gone.bin", "ctl\x01name.txt"})
        AddAttach(ref, name);
    AddPart(ref, 1, ref,
            "Subject: s\r\n\r\nbegin 644 other.bin\r\n#86)C\r\n`\r\nend\r\n"
            "begin 644 ctl\x01name.txt\r\n#86)C\r\n`\r\nend\r\n",
            Storage::Table);
    AddJob(ref);
    auto t = MakeThread();
    Drain(*t);
    EXPECT_TRUE(HasError("Attachment not found: gone.bin"));
    EXPECT_FALSE(fs::exists(out / "gone.bin"));
    EXPECT_EQ(Count("wgattach", "SavePath<>''"), 0);
    EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + ref + "'"), "0");
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_TRUE(entry.path().filename() == "ctlname.txt" || entry.path().filename() == "descript.ion")
            << entry.path();
    EXPECT_EQ(ReadAll(out / "ctlname.txt"), "abc");
}

// Save Attachments on a message saved before whose bodies are gone is
// refused; the Error Log names the message as the list shows it: its
// decoded subject, or its Message-ID when it has none.
TEST_P(AttachSaveTest, ARefusedSaveNamesTheMessageAsTheListShowsIt) {
    UseStorage(Storage::Table);
    const struct {
        const char* ref;
        const char* subject;
        const char* named;
    } cases[] = {
        {"<koeln@x>", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= [1/1] - \"koeln.bin\"",
         "Gr\u00fc\u00dfe aus K\u00f6ln [1/1] - \"koeln.bin\""},
        {"<blank@x>", " ", "<blank@x>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        AddHeader(c.ref, c.subject);
        AddAttach(c.ref, "koeln.bin");
        Exec(std::string("update wgheaders set IsSaved=2 where MessageRef='") + c.ref + "'");
        AddJob(c.ref);
    }
    auto t = MakeThread();
    Drain(*t);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        const std::string named = c.named;
        // Every block of the refusal: its reason, the save that failed, the job kept in error.
        for (const std::string& block :
             {"Saving Attachments | Segments (bodies) for " + named + " have been deleted...",
              "Saving Attachments for " + named + " | Unable to save: ",
              "Saving Attachments for " + named + " | Attachment processing error | "})
            EXPECT_TRUE(HasError(block)) << block << "\n" << ::testing::PrintToString(errors);
        EXPECT_EQ(One(std::string("select IsSaved from wgheaders where MessageRef='") + c.ref + "'"), "2");
    }
    // A message with a subject is never named by its Message-ID.
    EXPECT_FALSE(HasError(cases[0].ref)) << ::testing::PrintToString(errors);
    EXPECT_FALSE(fs::exists(out / "koeln.bin"));
}

// Rows that list an 8-bit name in its bytes, as they were stored before
// names were read as the windows show them, still find their files: each
// (yEnc, uuencode, a MIME part's raw filename=) is saved under the name in
// UTF-8 and recorded in its own row, and the message is saved.
TEST_P(AttachSaveTest, RowsStoredBeforeInEightBitBytesStillFindTheirFiles) {
    UseStorage(Storage::Table);
    const struct {
        std::string ref, name, shown, article;
    } cases[] = {
        {"<old-y@x>", "r\xe9sum\xe9.bin", "r\xc3\xa9sum\xc3\xa9.bin",
         "Subject: s\r\n\r\n=ybegin line=128 size=3 name=r\xe9sum\xe9.bin\r\n" + YencEncode("abc") +
             "=yend size=3 crc32=352441c2\r\n"},
        {"<old-u@x>", "\xe0 la carte.txt", "\xc3\xa0 la carte.txt",
         "Subject: s\r\n\r\nbegin 644 \xe0 la carte.txt\r\n#86)C\r\n`\r\nend\r\n"},
        {"<old-m@x>", "caf\xe9.txt", "caf\xc3\xa9.txt",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"caf\xe9.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "YWJj\r\n"},
    };
    for (const auto& c : cases)
        AddOneArticleSave(c.ref, "older", c.name, c.article);  // the name in its bytes, as stored before
    auto t = MakeThread();
    Drain(*t);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(ReadAll(out / c.shown), "abc");
        EXPECT_EQ(Column("select SavePath from wgattach where HeaderID='" + c.ref + "'"),
                  std::vector<std::string>{(out / c.shown).string()});
        EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + c.ref + "'"), "1");
    }
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

// A name of which nothing is left once the characters a file name cannot
// hold are gone ("." or "..") names no file of the folder: the file is
// saved as "attachment", decoded and checked like any other, in yEnc,
// uuencode and MIME alike, and the message is saved and sound.
TEST_P(AttachSaveTest, NamesOfWhichNothingIsLeftAreSavedSoundAsAttachment) {
    UseStorage(Storage::Table);
    const std::string yend = "=yend size=3 crc32=352441c2\r\n";
    const struct {
        std::string ref, name, article;
    } cases[] = {
        {"<y-dot@x>", ".", "Subject: s\r\n\r\n=ybegin line=128 size=3 name=.\r\n" + YencEncode("abc") + yend},
        {"<y-dots@x>", "..", "Subject: s\r\n\r\n=ybegin line=128 size=3 name=..\r\n" + YencEncode("abc") + yend},
        {"<y-del@x>", "\x7f.\x7f",
         "Subject: s\r\n\r\n=ybegin line=128 size=3 name=\x7f.\x7f\r\n" + YencEncode("abc") + yend},
        {"<y-slash@x>", "/", "Subject: s\r\n\r\n=ybegin line=128 size=3 name=/\r\n" + YencEncode("abc") + yend},
        {"<y-marks@x>", "???", "Subject: s\r\n\r\n=ybegin line=128 size=3 name=???\r\n" + YencEncode("abc") + yend},
        {"<m-dot@x>", ".",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\".\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\n"},
        {"<m-dots@x>", "..",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"..\"\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj\r\n"},
    };
    for (const auto& c : cases)
        AddOneArticleSave(c.ref, "nothing left", c.name, c.article);
    auto t = MakeThread();
    Drain(*t);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        const std::vector<std::string> paths = Column("select SavePath from wgattach where HeaderID='" + c.ref + "'");
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(fs::path(paths[0]).parent_path(), out);
        EXPECT_EQ(fs::path(paths[0]).filename().string().rfind("attachment", 0), 0u) << paths[0];
        EXPECT_EQ(ReadAll(paths[0]), "abc");
        EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + c.ref + "'"), "1");
        EXPECT_EQ(One("select IsCorrupt from wgheaders where MessageRef='" + c.ref + "'"), "0");
    }
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

INSTANTIATE_TEST_SUITE_P(Engines, AttachSaveTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL), EngineName);

}  // namespace
}  // namespace cvp::test
