// The line format of the configuration text files: what the writer puts on
// the lines for each kind of value, that the reader gives every value back
// byte for byte, and how it treats files that are cut off or malformed.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>

#include "backup/BackupTables.h"
#include "backup/CvpFormat.h"
#include "core/base/DateTime.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

// Commit has to come before the read, since the target gets its new contents only there. Each call
// works in a TempDir of its own, so no bytes of another case can mix in.
std::string Written(const std::function<void(CvpWriter&)>& write) {
    test::TempDir dir("cvpfmt");
    CvpWriter w(dir / "out.cvp");
    write(w);
    w.Commit();
    return test::ReadFile(dir / "out.cvp");
}

// Reads one record of a section ("NewSection=T" ... "EndSection=T") from
// the bytes; `blocks` names the block columns.
std::vector<CvpRecord> Records(const std::string& bytes, std::vector<std::string> blocks = {}, bool skipping = true) {
    test::TempDir dir("cvpfmt");
    test::WriteFile(dir / "in.cvp", bytes);
    CvpReader in(dir / "in.cvp", "in.cvp");
    std::string line;
    // Taking the NewSection line here leaves the reader at the first StartRecord, where
    // ReadCvpRecords begins. EXPECT is used because gtest's ASSERT macros return without a value
    // and do not compile in a function that returns a vector.
    EXPECT_TRUE(in.NextSectionLine(line));
    std::vector<CvpRecord> out;
    ReadCvpRecords(in, CvpSectionKind{skipping, std::move(blocks)}, [&](const CvpRecord& r) { out.push_back(r); });
    return out;
}

// Pairs a value with the exact bytes the writer must produce for it. The value is a std::string
// because one case holds a NUL byte, at which a C string would end.
struct ValueCase {
    const char* what;
    std::string field;
    std::string value;
    bool block;
    bool null;
    std::string lines;  // what the writer must put in the file
};

class CvpValues : public ::testing::TestWithParam<ValueCase> {};

// Checks the bytes against c.lines first and then the value read from those same bytes. A mistake
// shared by writer and reader would survive a round trip alone, but not the comparison with
// c.lines.
TEST_P(CvpValues, WrittenAsExpectedAndReadBackExactly) {
    const ValueCase& c = GetParam();
    const std::string bytes = Written([&](CvpWriter& w) {
        if (c.block)
            w.Block(c.field, c.value, c.null);
        else
            w.Field(c.field, c.value, c.null);
    });
    EXPECT_EQ(bytes, c.lines);
    // The column is declared a block column even when Field wrote it, so the reader must tell the
    // plain, base64 and block forms apart by the line itself.
    const auto recs = Records("NewSection=T\r\nStartRecord\r\n" + bytes + "EndRecord\r\nEndSection=T\r\n",
                              {UpperName(c.field)});
    ASSERT_EQ(recs.size(), 1u);
    const CvpField* f = recs[0].Get(UpperName(c.field));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nullMarker, c.null);
    if (!c.null) {
        EXPECT_EQ(f->value, c.value);
    }
}

// A plain value stays on its line unless it holds a line break or a NUL byte, or equals a marker
// such as NULL or StartBase64; then it goes as base64. A memo is a block of lines joined by CRLF:
// "A\r\n" is the two lines "A" and "", so an empty line follows A, and the empty memo is one empty
// line. A lone LF would come back as CRLF, and a line equal to the end marker would close the
// block early, so those memos go as base64 too.
INSTANTIATE_TEST_SUITE_P(
    Cases, CvpValues,
    ::testing::Values(
        ValueCase{"null", "UserID", "", false, true, "UserID=NULL\r\n"},
        ValueCase{"the text NULL", "UserID", "NULL", false, false, "UserID=StartBase64\r\nTlVMTA==\r\nUserID=EndBase64\r\n"},
        ValueCase{"equals sign", "Subject", "a=b", false, false, "Subject=a=b\r\n"},
        ValueCase{"empty text", "Subject", "", false, false, "Subject=\r\n"},
        ValueCase{"leading blanks", "Subject", "  x ", false, false, "Subject=  x \r\n"},
        ValueCase{"line break in a plain column", "Description", "a\r\nb", false, false,
                  "Description=StartBase64\r\nYQ0KYg==\r\nDescription=EndBase64\r\n"},
        ValueCase{"NUL byte", "Description", std::string("a\0b", 3), false, false,
                  "Description=StartBase64\r\nYQBi\r\nDescription=EndBase64\r\n"},
        ValueCase{"a value reading StartBase64", "Description", "StartBase64", false, false,
                  "Description=StartBase64\r\nU3RhcnRCYXNlNjQ=\r\nDescription=EndBase64\r\n"},
        ValueCase{"memo of two lines", "Signature", "A\r\nB", true, false,
                  "Signature=StartBlock\r\nA\r\nB\r\nSignature=EndBlock\r\n"},
        ValueCase{"empty memo", "Signature", "", true, false, "Signature=StartBlock\r\n\r\nSignature=EndBlock\r\n"},
        ValueCase{"memo ending in a line break", "Signature", "A\r\n", true, false,
                  "Signature=StartBlock\r\nA\r\n\r\nSignature=EndBlock\r\n"},
        ValueCase{"memo with a lone LF", "Signature", "A\nB", true, false,
                  "Signature=StartBase64\r\nQQpC\r\nSignature=EndBase64\r\n"},
        ValueCase{"memo holding its own end line", "Signature", "x\r\nSignature=EndBlock\r\ny", true, false,
                  "Signature=StartBase64\r\neA0KU2lnbmF0dXJlPUVuZEJsb2NrDQp5\r\nSignature=EndBase64\r\n"},
        ValueCase{"memo with Ctrl-Z and blanks", "Signature", "\x1a\r\n  indented\r\n\r\nend", true, false,
                  "Signature=StartBlock\r\n\x1a\r\n  indented\r\n\r\nend\r\nSignature=EndBlock\r\n"},
        ValueCase{"null memo", "XFace", "", true, true, "XFace=NULL\r\n"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        // gtest accepts only letters, digits and underscores in a case name, so "NUL byte" becomes
        // NUL_byte. Descriptions must still differ after this, as names have to be unique. The
        // cast is needed because isalnum is undefined for negative char values.
        std::string n;
        for (const char* p = info.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(CvpValues, NullMemoStartsNoBlockAndLeavesLaterColumnsAlone) {
    const auto recs = Records(
        "NewSection=Profiles\r\nStartRecord\r\nSignature=NULL\r\nXNoArchive=1\r\nEndRecord\r\n"
        "StartRecord\r\nSignature=StartBlock\r\nEndRecord\r\nSignature=EndBlock\r\nEndRecord\r\nEndSection=Profiles\r\n",
        {"SIGNATURE"});
    // Had "Signature=NULL" opened a block, everything up to the EndBlock line of the second record
    // would be its text, and one record would come out instead of two.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(recs[0].Get("SIGNATURE")->nullMarker);
    EXPECT_EQ(recs[0].Get("XNOARCHIVE")->value, "1");
    // A line "EndRecord" inside a block is text of the block.
    EXPECT_EQ(recs[1].Get("SIGNATURE")->value, "EndRecord");
}

TEST(CvpDayNumbers, WrittenWithSixDecimalsReadWithEitherSeparatorToTheSecond) {
    DateParts p;
    p.year = 2010;
    p.month = 6;
    p.day = 15;
    p.hour = 10;
    p.minute = 30;
    const TDateTime t = EncodeDateTime(p);
    // 40344 is the day number of 15 June 2010, and 10:30 is 10.5 / 24 = 0.4375 of a day.
    EXPECT_EQ(CvpDayNumber(t), "40344.437500");
    EXPECT_EQ(CvpDayNumber(EncodeDateTime({2009, 1, 1, 12, 0, 0, 0})), "39814.500000");
    struct {
        const char* text;
        std::optional<double> days;
    } cases[] = {
        {"40344.4375", t},
        {"40344,4375", t},
        {"40344.437500", t},
        {" 40344.437500 ", t},
        {"-1.5", -1.5},
        {"", std::nullopt},
        {"NULL", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = ParseCvpDayNumber(c.text);
        ASSERT_EQ(v.has_value(), c.days.has_value()) << c.text;
        if (v) {
            EXPECT_NEAR(*v, *c.days, 1e-9) << c.text;
        }
    }
    // Six decimals keep a time to the second: every second of a day comes back.
    for (int s = 0; s < 86400; s += 7) {
        // Rounding to six decimals moves a day number by at most 0.0000005 day, which is 0.0432
        // seconds. The result would have to be off by half a second before lround gave another
        // second.
        const double day = 40000 + s / 86400.0;
        const auto back = ParseCvpDayNumber(CvpDayNumber(day));
        ASSERT_TRUE(back);
        ASSERT_EQ(std::lround((*back - 40000) * 86400), s);
    }
}

TEST(CvpReader, CutOffAndMalformedSectionsAreRefusedWithTheirLine) {
    struct {
        const char* what;
        std::string text;
        std::size_t line;
        const char* reason;
    } cases[] = {
        {"missing end line", "NewSection=T\r\nStartRecord\r\nA=1\r\nEndRecord\r\n", 4, "no end line"},
        {"record cut off by the end line", "NewSection=T\r\nStartRecord\r\nA=1\r\nEndSection=T\r\n", 4, "cut off"},
        {"record cut off by the next record", "NewSection=T\r\nStartRecord\r\nStartRecord\r\n", 3, "cut off"},
        {"block without end", "NewSection=T\r\nStartRecord\r\nB=StartBlock\r\nx\r\n", 4, "inside the block"},
        {"bad base64", "NewSection=T\r\nStartRecord\r\nA=StartBase64\r\n@@@@\r\nA=EndBase64\r\n", 5, "no base64"},
        {"EndRecord alone", "NewSection=T\r\nEndRecord\r\n", 2, "without StartRecord"},
    };
    for (const auto& c : cases) {
        try {
            Records(c.text, {"B"});
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const CvpFormatError& e) {
            EXPECT_NE(e.Reason().find(c.reason), std::string::npos) << c.what << ": " << e.what();
            EXPECT_EQ(e.Line(), c.line) << c.what << ": " << e.what();
            EXPECT_EQ(e.File(), "in.cvp");
        }
    }
}

TEST(CvpReader, SectionLinesSkipBlanksAndStopAtCtrlZ) {
    test::TempDir dir("cvpfmt");
    // The escape \x1a ends before N, which is no hex digit. A letter from A to F right after it
    // would be taken into the number.
    test::WriteFile(dir / "f.cvp", "\r\n  \tNewSection=A\r\nEndSection=A\r\n\x1aNewSection=B\r\n");
    CvpReader in(dir / "f.cvp", "f.cvp");
    std::string line;
    ASSERT_TRUE(in.NextSectionLine(line));
    EXPECT_EQ(line, "NewSection=A");
    ASSERT_TRUE(in.ReadExact(line));
    EXPECT_EQ(line, "EndSection=A");
    EXPECT_FALSE(in.NextSectionLine(line));  // Ctrl-Z: the end of the file
}

TEST(CvpReader, ALineLongerThanTheLimitIsRefused) {
    test::TempDir dir("cvpfmt");
    test::WriteFile(dir / "f.cvp", "NewSection=T\r\n" + std::string(kCvpMaxLine + 1, 'x') + "\r\n");
    CvpReader in(dir / "f.cvp", "f.cvp");
    std::string line;
    ASSERT_TRUE(in.NextSectionLine(line));
    EXPECT_THROW(in.ReadExact(line), CvpFormatError);
}

TEST(CvpWriter, FileIsPrivateAndAppearsOnlyWhenComplete) {
    test::TempDir dir("cvpfmt");
    test::WriteFile(dir / "Groups.cvp", "old");
    {
        // The writer must be destroyed at the end of this inner block, before the folder is looked
        // at, because dropping the unfinished file is left to its destructor.
        CvpWriter w(dir / "Groups.cvp");
        w.Line("NewSection=Servers");
        // No Commit: the old file stays, no temporary file is left.
    }
    EXPECT_EQ(test::ReadFile(dir / "Groups.cvp"), "old");
    // One entry means Groups.cvp alone; a temporary file would raise the count whatever its name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    {
        CvpWriter w(dir / "Groups.cvp");
        w.Field("Password", "secret");
        w.Commit();
    }
    EXPECT_EQ(test::ReadFile(dir / "Groups.cvp"), "Password=secret\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Groups.cvp").c_str(), &st), 0);
    // The mask drops the file type bits. 0600 lets the owner read and write and gives nothing to
    // group or others, as the file can carry a password.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CvpWriter, AWriteErrorGivesItsReasonAndKeepsTheOldFile) {
    test::TempDir dir("cvpfmt");
    test::WriteFile(dir / "Settings.cvp", "old");
    // A file size limit stands in for a full volume: every write past it fails.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error, where the signal would by
    // default end the process. The old limit is kept to be put back, since it applies to the whole
    // process and so to the tests run after this one.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered: a process without privileges may raise that again up to the
    // hard limit, but may not raise a hard limit it has lowered.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    try {
        CvpWriter w(dir / "Settings.cvp");
        // Each line takes more than 100 bytes, so the loop writes over 100,000 bytes against a
        // limit of 4096. Whether Field or Commit meets the error first does not matter, as both
        // stand inside the try.
        for (int i = 0; i < 1000; ++i)
            w.Field("Setting" + std::to_string(i), std::string(100, 'v'));
        w.Commit();
    } catch (const CvpWriteError& e) {
        reason = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(test::ReadFile(dir / "Settings.cvp"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// In a child process with a mount namespace of its own: a 64 KiB tmpfs
// holding an old file, then a new file too large for it. Exit 0 when the
// writer reported the full volume and the old file stayed whole and alone;
// 77 when no tmpfs can be mounted here.
int FullVolumeChild(const fs::path& mountPoint) {
    // The order matters: mount runs only after the private namespace has been entered, so the
    // tmpfs does not show up outside this child.
    if (!test::EnterPrivateMounts() || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        return 77;
    test::WriteFile(mountPoint / "Groups.cvp", "old");
    std::string reason;
    try {
        CvpWriter w(mountPoint / "Groups.cvp");
        // 2000 lines of more than 200 bytes make over 400,000 bytes, against the 65,536 the volume
        // holds.
        for (int i = 0; i < 2000; ++i)
            w.Field("Value" + std::to_string(i), std::string(200, 'v'));
        w.Commit();
    } catch (const CvpWriteError& e) {
        reason = e.what();
    }
    if (reason.find("No space left") == std::string::npos)
        return 1;
    if (test::ReadFile(mountPoint / "Groups.cvp") != "old")
        return 2;
    if (std::distance(fs::directory_iterator(mountPoint), fs::directory_iterator()) != 1)
        return 3;
    return 0;
}

TEST(CvpWriter, AFullVolumeKeepsTheOldFile) {
    test::TempDir dir("cvpfull");
    // A process that enters another mount namespace would take the later tests along, so a child
    // does it. The child leaves through _exit, which runs no destructors or exit handlers and does
    // not flush output buffers copied from the parent.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(FullVolumeChild(dir.Path()));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit test stands in";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no disk-full error, 2: old file changed, 3: a file left behind";
}

TEST(CvpFiles, FoundInAnyLetterCase) {
    test::TempDir dir("cvpfmt");
    test::WriteFile(dir / "SETTINGS.CVP", "x");
    ASSERT_TRUE(FindFileAnyCase(dir.Path(), "Settings.cvp"));
    EXPECT_EQ(FindFileAnyCase(dir.Path(), "Settings.cvp")->filename(), "SETTINGS.CVP");
    EXPECT_FALSE(FindFileAnyCase(dir.Path(), "Groups.cvp"));
    // With both spellings in the folder the exact one must win, whatever order the folder lists
    // them in.
    test::WriteFile(dir / "Settings.cvp", "y");
    EXPECT_EQ(FindFileAnyCase(dir.Path(), "Settings.cvp")->filename(), "Settings.cvp");
}

}  // namespace
}  // namespace cvp
