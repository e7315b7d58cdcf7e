#include "attachments/yDecoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "YencTestUtil.h"
#include "engine/AttachmentUtility.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

std::uint32_t Crc(const std::string& s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string SinglePart(const std::string& name, const std::string& data, const std::string& yendExtra = "") {
    return "=ybegin line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n" + test::YencEncode(data) +
           "=yend size=" + std::to_string(data.size()) + " crc32=" + Hex(Crc(data)) + yendExtra + "\r\n";
}

// Part `part` (1-based) of `total` equal slices of `data`.
std::string Part(const std::string& name, const std::string& data, int part, int total, bool withEnd = true,
                 std::string pcrc = "") {
    std::size_t slice = (data.size() + total - 1) / total;
    std::size_t begin = slice * static_cast<std::size_t>(part - 1);
    std::size_t end = std::min(data.size(), begin + slice);
    std::string piece = data.substr(begin, end - begin);
    if (pcrc.empty())
        pcrc = Hex(Crc(piece));
    std::string s = "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(total) +
                    " line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n=ypart begin=" +
                    std::to_string(begin + 1) + " end=" + std::to_string(end) + "\r\n" + test::YencEncode(piece);
    if (withEnd)
        s += "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(part) + " pcrc32=" + pcrc +
             (part == total ? " crc32=" + Hex(Crc(data)) : std::string()) + "\r\n";
    return s;
}

struct Done {
    std::string name;
    std::int64_t size;
    bool corrupt;
    bool complete;
};

struct Runner {
    test::TempDir dir{"ydec"};
    TyDecoder dec;
    std::vector<Done> done;
    std::vector<std::pair<std::int64_t, bool>> parts;
    std::vector<std::string> notices;
    int inputs = 0;

    Runner() {
        fs::create_directories(dir / "out");
        dec.SetOutputPath((dir / "out").string());
        dec.OnDoneDecode = [this](TyDecoder&, const std::string& n, std::int64_t s, bool c, bool k) {
            done.push_back({n, s, c, k});
        };
        dec.OnDonePart = [this](TyDecoder&, const std::string&, std::int64_t p, bool c) { parts.emplace_back(p, c); };
        dec.OnNotice = [this](TyDecoder&, const std::string& m) { notices.push_back(m); };
    }
    void Run(const std::vector<std::string>& articles) {
        dec.InputFileList().clear();
        for (const auto& a : articles) {
            fs::path p = dir / ("AutoPart-" + std::to_string(++inputs) + ".ntx");
            test::WriteFile(p, a);
            dec.InputFileList().push_back(p.string());
        }
        dec.SetActive(true);
    }
    std::string Out(const std::string& name) { return test::ReadFile(dir / "out" / name); }
    std::size_t OutCount() {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()));
    }
};

TEST(yDecoder, SinglePartFile) {
    Runner r;
    std::string data = test::RandomBytes(10000, 1);
    r.Run({SinglePart("file.bin", data)});
    EXPECT_EQ(r.Out("file.bin"), data);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.done[0].name, "file.bin");
    EXPECT_EQ(r.done[0].size, 10000);
    EXPECT_FALSE(r.done[0].corrupt);
    EXPECT_TRUE(r.done[0].complete);
    EXPECT_EQ(r.dec.OutputFileName(), (r.dir / "out" / "file.bin").string());
    EXPECT_EQ(r.dec.CalcFileCRC32(), Crc(data));
    EXPECT_FALSE(r.dec.Active());
}

TEST(yDecoder, SinglePartChecks) {
    std::string data = test::RandomBytes(5000, 2);
    struct Case {
        std::string article;
        bool corrupt;
        std::string reason;
    } cases[] = {
        {SinglePart("a.bin", data), false, ""},
        // The sizes of the two lines disagree.
        {"=ybegin line=128 size=5000 name=a.bin\r\n" + test::YencEncode(data) +
             "=yend size=4999 crc32=" + Hex(Crc(data)) + "\r\n",
         true, "Invalid file size"},
        {"=ybegin line=128 size=5000 name=a.bin\r\n" + test::YencEncode(data) +
             "=yend size=5000 crc32=" + Hex(Crc(data) ^ 1) + "\r\n",
         true, "Bad CRC"},
        // No crc32 at all: every byte came, and no CRC given fails.
        {"=ybegin line=128 size=5000 name=a.bin\r\n" + test::YencEncode(data) + "=yend size=5000\r\n", false, ""},
    };
    for (const auto& c : cases) {
        Runner r;
        r.Run({c.article});
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_EQ(r.done[0].corrupt, c.corrupt) << c.reason;
        EXPECT_EQ(r.dec.CorruptReason(), c.reason);
        EXPECT_EQ(r.Out("a.bin"), data);
    }
    // Four 0xFF bytes have the CRC ffffffff, which is a value like any
    // other and must not read as "no CRC given" (and vice versa): given, it
    // fails other bytes; not given, nothing checks them.
    const std::string ff(4, '\xff'), fe("\xff\xff\xff\xfe", 4);
    ASSERT_EQ(Crc(ff), 0xFFFFFFFFu);
    for (bool given : {true, false}) {
        for (const std::string& bytes : {ff, fe}) {
            Runner r;
            r.Run({"=ybegin line=128 size=4 name=f.bin\r\n" + test::YencEncode(bytes) + "=yend size=4" +
                   (given ? " crc32=ffffffff" : "") + "\r\n"});
            ASSERT_EQ(r.done.size(), 1u);
            EXPECT_EQ(r.done[0].corrupt, given && bytes != ff);
            EXPECT_EQ(r.Out("f.bin"), bytes);
        }
    }
}

TEST(yDecoder, DecodeToInputFolder) {
    Runner r;
    std::string data = test::RandomBytes(500, 15);
    r.dec.SetDecodeToInputFolder(true);
    r.Run({SinglePart("here.bin", data)});
    EXPECT_EQ(test::ReadFile(r.dir / "here.bin"), data);
    EXPECT_EQ(r.dec.OutputPath(), r.dir.Path().string());
}

TEST(yDecoder, MultiPartOutOfOrderAssemblesOneFile) {
    Runner r;
    std::string data = test::RandomBytes(30001, 3);
    r.Run({Part("m.bin", data, 3, 3), Part("m.bin", data, 1, 3), Part("m.bin", data, 2, 3)});
    EXPECT_EQ(r.Out("m.bin"), data);
    EXPECT_EQ(r.OutCount(), 1u);
    ASSERT_EQ(r.parts.size(), 3u);
    for (auto& p : r.parts)
        EXPECT_FALSE(p.second);
    ASSERT_EQ(r.done.size(), 1u);  // at the =yend that completes it, not again at the end
    EXPECT_TRUE(r.done[0].complete);
    EXPECT_FALSE(r.done[0].corrupt);
    EXPECT_EQ(r.done[0].size, 30001);
    EXPECT_TRUE(r.dec.MultiPart());
}

// Parts large enough to be written behind the decoding, out of order (the
// file is extended past blocks still being written): the file is whole and
// already on disk when it is reported done, for each of two files of a run
// (each reported at the end line that completes it).
TEST(yDecoder, LargePartsWrittenBehindAreWholeWhenReported) {
    Runner r;
    // Blocks of up to a whole output buffer: their writes take long enough
    // for a report that does not wait for them to see a short file.
    const std::string a = test::RandomBytes(6 * 2000000 + 17, 31), b = test::RandomBytes(3 * 400000, 32);
    std::vector<std::string> onDisk, firstPartEnd;
    r.dec.OnDoneDecode = [&](TyDecoder& d, const std::string& n, std::int64_t s, bool c, bool k) {
        r.done.push_back({n, s, c, k});
        // The end of the first part (the last one decoded) first: a write
        // under way would have reached it last.
        const std::size_t slice = (static_cast<std::size_t>(s) + (n == "a.bin" ? 5 : 2)) / (n == "a.bin" ? 6 : 3);
        std::string tail(4096, '\0');
        std::FILE* f = std::fopen(d.OutputFileName().c_str(), "rb");
        if (f && fseeko(f, static_cast<off_t>(slice - tail.size()), SEEK_SET) == 0)
            tail.resize(std::fread(tail.data(), 1, tail.size(), f));
        if (f)
            std::fclose(f);
        firstPartEnd.push_back(tail);
        onDisk.push_back(test::ReadFile(d.OutputFileName()));
    };
    // The first part last: a report ahead of its write would read a hole.
    r.Run({Part("a.bin", a, 2, 6), Part("a.bin", a, 6, 6), Part("a.bin", a, 5, 6), Part("a.bin", a, 3, 6),
           Part("a.bin", a, 4, 6), Part("a.bin", a, 1, 6), Part("b.bin", b, 3, 3), Part("b.bin", b, 2, 3),
           Part("b.bin", b, 1, 3)});
    ASSERT_EQ(r.done.size(), 2u);
    for (const Done& d : r.done) {
        EXPECT_TRUE(d.complete) << d.name;
        EXPECT_FALSE(d.corrupt) << d.name;
    }
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_TRUE(firstPartEnd[0] == a.substr(2000003 - 4096, 4096));
    EXPECT_TRUE(firstPartEnd[1] == b.substr(400000 - 4096, 4096));
    EXPECT_TRUE(onDisk[0] == a);
    EXPECT_TRUE(onDisk[1] == b);
    EXPECT_TRUE(r.Out("a.bin") == a);
    EXPECT_TRUE(r.Out("b.bin") == b);
}

// A block written behind that cannot be written ends the run with the
// write's error, and its file is never reported done.
TEST(yDecoder, AFailedWriteBehindEndsTheRun) {
    Runner r;
    const std::string data = test::RandomBytes(3 * 200000, 33);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 300000;  // the second part's block goes beyond it
    // The inputs are written before the limit is set.
    std::vector<std::string> inputs;
    for (int p = 1; p <= 3; ++p) {
        fs::path path = r.dir / ("big-" + std::to_string(p) + ".ntx");
        test::WriteFile(path, Part("f.bin", data, p, 3));
        inputs.push_back(path.string());
    }
    r.dec.InputFileList() = inputs;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        r.dec.SetActive(true);
    } catch (const std::system_error& e) {
        threw = e.code().value() == EFBIG;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(r.done.empty());
}

TEST(yDecoder, MissingDuplicatedAndBadParts) {
    std::string data = test::RandomBytes(40000, 4);
    {
        Runner r;  // part 3 of 4 missing
        r.Run({Part("x.bin", data, 1, 4), Part("x.bin", data, 2, 4), Part("x.bin", data, 4, 4)});
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_FALSE(r.done[0].complete);
        EXPECT_FALSE(r.done[0].corrupt);
    }
    {
        Runner r;  // part 2 twice: still one whole file
        r.Run({Part("x.bin", data, 1, 4), Part("x.bin", data, 2, 4), Part("x.bin", data, 2, 4),
               Part("x.bin", data, 3, 4), Part("x.bin", data, 4, 4)});
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_TRUE(r.done[0].complete);
        EXPECT_FALSE(r.done[0].corrupt);
        EXPECT_EQ(r.Out("x.bin"), data);
    }
    {
        Runner r;  // a wrong pcrc32 on part 2
        r.Run({Part("x.bin", data, 1, 4), Part("x.bin", data, 2, 4, true, "0badc0de"), Part("x.bin", data, 3, 4),
               Part("x.bin", data, 4, 4)});
        ASSERT_EQ(r.parts.size(), 4u);
        EXPECT_TRUE(r.parts[1].second);
        EXPECT_FALSE(r.parts[2].second);
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_TRUE(r.done[0].corrupt);
        EXPECT_TRUE(r.done[0].complete);
    }
}

// A post whose parts carry no =ypart line (part= and total= on =ybegin
// only): its parts, given in order, follow one another in one file, which
// is whole and sound when its last part ends at its size; only a part that
// fails its CRC is corrupt. A part missing, or out of its turn, leaves the
// file incomplete. A single part numbered 1 of 1 is reported as before.
TEST(yDecoder, PartsWithoutPartLinesAreJoinedInTheirOrder) {
    const std::string data = test::RandomBytes(30000, 41);
    // Part `part` of 3 as Part() writes it, without its =ypart line.
    const auto unplaced = [&](int part, const std::string& pcrc = "") {
        std::string s = Part("noyp3-whole.bin", data, part, 3, true, pcrc);
        const std::size_t at = s.find("=ypart");
        return s.erase(at, s.find('\n', at) + 1 - at);
    };
    // The same without its part CRC: the =yend line names the file's alone.
    const auto unchecked = [&](int part) {
        std::string s = unplaced(part);
        const std::size_t at = s.find(" pcrc32=");
        return s.erase(at, s.find_first_of(" \r", at + 1) - at);
    };
    struct Case {
        const char* name;
        std::vector<std::string> articles;
        bool complete, corrupt;
        std::vector<bool> partsCorrupt;
    } cases[] = {
        {"whole", {unplaced(1), unplaced(2), unplaced(3)}, true, false, {false, false, false}},
        {"a part with a wrong CRC",
         {unplaced(1), unplaced(2, "0badc0de"), unplaced(3)},
         true,
         true,
         {false, true, false}},
        {"the middle part missing", {unplaced(1), unplaced(3)}, false, false, {false, false}},
        // Joined in the wrong order: the file's CRC fails them together.
        {"out of its turn", {unplaced(2), unplaced(1), unplaced(3)}, false, true, {false, false, false}},
        {"no part CRCs", {unchecked(1), unchecked(2), unchecked(3)}, true, false, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r;
        r.Run(c.articles);
        EXPECT_EQ(r.OutCount(), 1u);
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_EQ(r.done[0].name, "noyp3-whole.bin");
        EXPECT_EQ(r.done[0].complete, c.complete);
        EXPECT_EQ(r.done[0].corrupt, c.corrupt);
        ASSERT_EQ(r.parts.size(), c.partsCorrupt.size());
        for (std::size_t k = 0; k < r.parts.size(); ++k)
            EXPECT_EQ(r.parts[k].second, c.partsCorrupt[k]) << "part " << r.parts[k].first;
        if (c.complete) {
            EXPECT_TRUE(r.Out("noyp3-whole.bin") == data);
        }
    }
    // One part of one, without =ypart: one sound file, as before.
    std::string one = "=ybegin part=1 total=1 line=128 size=500 name=one.bin\r\n" +
                      test::YencEncode(data.substr(0, 500)) +
                      "=yend size=500 part=1 pcrc32=" + Hex(Crc(data.substr(0, 500))) +
                      " crc32=" + Hex(Crc(data.substr(0, 500))) + "\r\n";
    // The same with the file's CRC alone on its =yend line.
    std::string fileCrcOnly = one;
    fileCrcOnly.erase(fileCrcOnly.find(" part=1 pcrc32="), std::string(" part=1 pcrc32=").size() + 8);
    for (const std::string& article : {one, fileCrcOnly}) {
        SCOPED_TRACE(article.substr(article.rfind("=yend")));
        Runner r;
        r.Run({article});
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_TRUE(r.done[0].complete);
        EXPECT_FALSE(r.done[0].corrupt);
        EXPECT_TRUE(r.Out("one.bin") == data.substr(0, 500));
    }
}

// Parts that give their file's CRC alone (or, as one part of one, only
// crc32=): a whole file whose CRC holds is sound, whatever its =yend lines
// leave out, and one whose given CRC fails, or whose bytes differ, is
// corrupt; a file that no CRC checks at all is sound when every byte came.
// sabyenc3 decodes each article (its bytes are the file's, placed by their
// =ypart lines), and zlib's CRC of those bytes is what the given CRC is
// held against: each mark is that verdict.
// A file's parts are checked together by its crc32=: those without a CRC
// of their own, and those with one too, which can each be sound and still
// make no file that was posted (two files posted under one name, their
// parts combined). A crc32= that is the part's own CRC (some posters write
// it so, with pcrc32= or in its place) checks that part, not the file.
TEST(yDecoder, PartsAreCheckedTogetherByTheirFilesCrc) {
    const std::string data = test::RandomBytes(30000, 43);
    // Another file of the same name and part count: of the same size, and
    // of another size, so that its parts lie elsewhere.
    const std::string other = test::RandomBytes(30000, 47), longer = test::RandomBytes(31000, 48);
    // Part `part` of `total` slices of `of`: with or without =ypart and
    // its own pcrc32=, with `crc32` ("" for none) as its file's CRC ("own":
    // the part's CRC, as some posters write crc32=), its bytes `damaged`
    // (one flipped) after the CRCs were taken.
    const auto piece = [&](std::size_t part, std::size_t total, bool placed, bool pcrc, const std::string& crc32,
                           bool damaged = false, const std::string* of = nullptr) {
        const std::string& file = of ? *of : data;
        const std::size_t slice = (file.size() + total - 1) / total, begin = slice * (part - 1);
        std::string bytes = file.substr(begin, std::min(file.size(), begin + slice) - begin);
        const std::string crc = Hex(Crc(bytes));
        if (damaged)
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
        return "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(total) +
               " line=128 size=" + std::to_string(file.size()) + " name=crc.bin\r\n" +
               (placed ? "=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(begin + bytes.size()) +
                             "\r\n"
                       : std::string()) +
               test::YencEncode(bytes) + "=yend size=" + std::to_string(bytes.size()) +
               " part=" + std::to_string(part) + (pcrc ? " pcrc32=" + crc : std::string()) +
               (crc32.empty() ? std::string() : " crc32=" + (crc32 == "own" ? crc : crc32)) + "\r\n";
    };
    const std::string good = Hex(Crc(data)), bad = Hex(Crc(data) ^ 1), otherCrc = Hex(Crc(other)),
                      longerCrc = Hex(Crc(longer));
    struct Case {
        const char* name;
        std::vector<std::string> articles;
        bool corrupt;
        bool original = true;  // the file is `data`
    } cases[] = {
        {"every part with its own, the file's on the last",
         {piece(1, 3, true, true, ""), piece(2, 3, true, true, ""), piece(3, 3, true, true, good)},
         false},
        {"every part with its own and the file's",
         {piece(3, 3, true, true, good), piece(1, 3, true, true, good), piece(2, 3, true, true, good)},
         false},
        {"every part with its own, no file CRC",
         {piece(1, 3, true, true, ""), piece(2, 3, true, true, ""), piece(3, 3, true, true, "")},
         false},
        {"two files' parts, each with its own",
         {piece(1, 3, true, true, ""), piece(2, 3, true, true, "", false, &other), piece(3, 3, true, true, good)},
         true,
         false},
        {"two files' parts, each with its own and its file's",
         {piece(1, 3, true, true, good), piece(2, 3, true, true, otherCrc, false, &other),
          piece(3, 3, true, true, good)},
         true,
         false},
        {"two files' parts of other offsets, each with its own",
         {piece(1, 3, true, true, ""), piece(2, 3, true, true, "", false, &longer), piece(3, 3, true, true, good)},
         true,
         false},
        {"the other file's last part",
         {piece(1, 3, true, true, ""), piece(2, 3, true, true, ""), piece(3, 3, true, true, longerCrc, false, &longer)},
         true,
         false},
        // The part's own CRC as its crc32=, with pcrc32= or in its place
        // (sabyenc3 reads crc32= so where pcrc32= is missing): no file's.
        {"every part with its own as pcrc32= and crc32=",
         {piece(1, 3, true, true, "own"), piece(2, 3, true, true, "own"), piece(3, 3, true, true, "own")},
         false},
        {"every part with its own as crc32= only",
         {piece(2, 3, true, false, "own"), piece(1, 3, true, false, "own"), piece(3, 3, true, false, "own")},
         false},
        {"every part with its own as crc32= only, without =ypart",
         {piece(1, 3, false, false, "own"), piece(2, 3, false, false, "own"), piece(3, 3, false, false, "own")},
         false},
        {"its own as crc32= only, a part's bytes differ",
         {piece(1, 3, true, false, "own"), piece(2, 3, true, false, "own", true), piece(3, 3, true, false, "own")},
         true,
         false},
        {"its own as pcrc32= and crc32=, a part's bytes differ",
         {piece(1, 3, true, true, "own"), piece(2, 3, true, true, "own"), piece(3, 3, true, true, "own", true)},
         true,
         false},
        {"its own as crc32= only, the file's on the last",
         {piece(1, 3, true, false, "own"), piece(2, 3, true, false, "own"), piece(3, 3, true, false, good)},
         false},
        {"every part with its own, the file's on the first only",
         {piece(1, 3, true, true, good), piece(2, 3, true, true, ""), piece(3, 3, true, true, "")},
         false},
        {"no part CRCs, the file's on the last part",
         {piece(1, 3, true, false, ""), piece(2, 3, true, false, ""), piece(3, 3, true, false, good)},
         false},
        {"the file's CRC on every part",
         {piece(1, 3, true, false, good), piece(2, 3, true, false, good), piece(3, 3, true, false, good)},
         false},
        {"out of order",
         {piece(2, 3, true, false, ""), piece(3, 3, true, false, good), piece(1, 3, true, false, "")},
         false},
        {"some parts with their own",
         {piece(1, 3, true, true, ""), piece(2, 3, true, false, ""), piece(3, 3, true, true, good)},
         false},
        {"one part of one, crc32= only", {piece(1, 1, true, false, good)}, false},
        {"one part of one without =ypart, crc32= only", {piece(1, 1, false, false, good)}, false},
        {"the file's CRC fails",
         {piece(1, 3, true, false, ""), piece(2, 3, true, false, ""), piece(3, 3, true, false, bad)},
         true},
        {"a part's bytes differ",
         {piece(1, 3, true, false, ""), piece(2, 3, true, false, "", true), piece(3, 3, true, false, good)},
         true,
         false},
        {"one part of one, its crc32= fails", {piece(1, 1, true, false, bad)}, true},
        {"one part of one without =ypart, its crc32= fails", {piece(1, 1, false, false, bad)}, true},
        {"no CRC at all", {piece(1, 2, true, false, ""), piece(2, 2, true, false, "")}, false},
        {"one part of one without =ypart, no CRC at all", {piece(1, 1, false, false, "")}, false},
    };
    // sabyenc3's reading: the bytes of each case's file, and whether the
    // CRC a line gives holds for them ("-" where no line gives one).
    test::TempDir dir("ycrc");
    std::string input;
    for (const auto& c : cases) {
        std::string hex;
        for (const std::string& a : c.articles) {
            char b[3];
            for (unsigned char ch : a) {
                std::snprintf(b, sizeof b, "%02x", ch);
                hex += b;
            }
            hex += ' ';
        }
        input += hex + "\n";
    }
    test::WriteFile(dir / "in.txt", input);
    const char* script = R"(
import re, sys, zlib, sabyenc3
for line in open(sys.argv[1]):
    out, given = bytearray(), None
    for art in (bytes.fromhex(a) for a in line.split()):
        at = re.search(rb'=ypart begin=(\d+)', art)
        # Only its bytes are asked for: a line without a CRC gets one.
        fed = re.sub(rb'(=yend[^\r]*)\r', lambda m: m.group(1) + (b'' if b'crc32=' in m.group(1) else b' pcrc32=00000000') + b'\r', art)
        data = sabyenc3.decode_usenet_chunks([fed])[0]
        # A crc32= that is the part's own CRC is the part's (as sabyenc3
        # reads one without pcrc32=), any other the file's.
        for m in re.finditer(rb'[ =]crc32=([0-9a-f]{8})', art):
            if int(m.group(1), 16) != zlib.crc32(data):
                given = int(m.group(1), 16)
        begin = int(at.group(1)) - 1 if at else len(out)
        out.extend(bytes(max(0, begin + len(data) - len(out))))
        out[begin:begin + len(data)] = data
    print(bytes(out).hex(), '-' if given is None else int(zlib.crc32(bytes(out)) == given))
)";
    test::WriteFile(dir / "saby.py", script);
    int status = -1;
    const std::string said = test::RunCommand(std::string(test::SystemPython()) + " " + (dir / "saby.py").string() +
                                                  " " + (dir / "in.txt").string(),
                                              &status);
    ASSERT_EQ(status, 0) << said;
    std::istringstream lines(said);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hex, verdict;
        ASSERT_TRUE(lines >> hex >> verdict);
        Runner r;
        r.Run(c.articles);
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_TRUE(r.done[0].complete);
        EXPECT_EQ(r.done[0].corrupt, c.corrupt) << r.dec.CorruptReason();
        if (verdict != "-") {
            EXPECT_EQ(r.done[0].corrupt, verdict == "0") << "sabyenc3 and zlib say " << verdict;
        }
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        EXPECT_TRUE(r.Out("crc.bin") == bytes) << "the bytes sabyenc3 decodes";
        EXPECT_EQ(bytes == data, c.original);
    }
}

// Where no line gives a CRC, the sizes are the only check: a file (of one
// part, or one part of one, or placed parts) that lacks bytes its lines
// declare is corrupt, although every part arrived.
TEST(yDecoder, FilesWithoutAnyCrcAreCorruptWhenBytesAreMissing) {
    const std::string data = test::RandomBytes(6000, 44);
    const std::string shortData = data.substr(0, data.size() - 7);
    const std::string placed = [&] {
        std::string s;
        for (int part = 1; part <= 3; ++part) {
            const std::size_t begin = 2000 * static_cast<std::size_t>(part - 1);
            // The second part's =ypart line claims bytes that never came.
            const std::string bytes = data.substr(begin, part == 2 ? 1990 : 2000);
            s += "=ybegin part=" + std::to_string(part) +
                 " total=3 line=128 size=6000 name=m.bin\r\n=ypart begin=" + std::to_string(begin + 1) +
                 " end=" + std::to_string(begin + 2000) + "\r\n" + test::YencEncode(bytes) +
                 "=yend size=2000 part=" + std::to_string(part) + "\r\n";
        }
        return s;
    }();
    struct Case {
        const char* name;
        std::string article;
        std::string reason;
    } cases[] = {
        {"a single file",
         "=ybegin line=128 size=6000 name=m.bin\r\n" + test::YencEncode(shortData) + "=yend size=6000\r\n",
         "Missing bytes"},
        {"one part of one without =ypart",
         "=ybegin part=1 total=1 line=128 size=6000 name=m.bin\r\n" + test::YencEncode(shortData) +
             "=yend size=6000 part=1\r\n",
         "Missing bytes"},
        {"placed parts", placed, "No CRC for a part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r;
        r.Run({c.article});
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_TRUE(r.done[0].complete);
        EXPECT_TRUE(r.done[0].corrupt);
        EXPECT_EQ(r.dec.CorruptReason(), c.reason);
    }
}

TEST(yDecoder, MissingEndMarker) {
    std::string data = test::RandomBytes(9000, 5);
    Runner r;
    r.Run({Part("e.bin", data, 1, 2), Part("e.bin", data, 2, 2, false)});
    EXPECT_TRUE(r.dec.FileCorrupt());
    EXPECT_EQ(r.dec.CorruptReason(), "Missing end-of-encoded-data marker");
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_TRUE(r.done[0].corrupt);
    EXPECT_EQ(r.Out("e.bin"), data);  // the data still land

    // Without =ypart lines the run fails.
    Runner s;
    std::string single = SinglePart("s.bin", data);
    single.resize(single.find("=yend"));
    EXPECT_THROW(s.Run({single}), EyDecoder);
    EXPECT_TRUE(s.done.empty());
    EXPECT_FALSE(s.dec.Active());
}

TEST(yDecoder, EscapesAndKeywordsAcrossSmallBlocksWithEveryKernel) {
    std::string data = test::RandomBytes(6000, 6);
    // Escape pairs split over line ends, short lines, and parts in one input.
    std::string article;
    for (int p = 1; p <= 3; ++p) {
        std::size_t slice = 2000, begin = slice * static_cast<std::size_t>(p - 1);
        std::string piece = data.substr(begin, slice);
        article += "=ybegin part=" + std::to_string(p) + " total=3 line=20 size=6000 name=k.bin\r\n=ypart begin=" +
                   std::to_string(begin + 1) + " end=" + std::to_string(begin + slice) + "\r\n" +
                   test::YencEncode(piece, 20, true) + "=yend size=2000 part=" + std::to_string(p) +
                   " pcrc32=" + Hex(Crc(piece)) + "\r\n";
    }
    for (YencKernel k : AllYencKernels()) {
        if (!YencKernelSupported(k))
            continue;
        for (std::size_t block : {2u, 3u, 5u, 16u, 63u, 64u, 100u, 4096u}) {
            Runner r;
            r.dec.SetKernel(k);
            r.dec.SetBlockSize(block);
            r.Run({article});
            ASSERT_EQ(r.Out("k.bin"), data) << YencKernelName(k) << " block " << block;
            ASSERT_EQ(r.done.size(), 1u);
            EXPECT_FALSE(r.done[0].corrupt) << YencKernelName(k) << " block " << block;
            EXPECT_TRUE(r.done[0].complete);
        }
    }
}

// Articles of a few bytes, and a post of parts that lose their last part or
// carry a wrong CRC, from files and from memory, with every kernel: the same
// bytes and the same marks (a vector kernel sees too few bytes for a block
// in some, and its fold of the CRC in others).
TEST(yDecoder, TinyArticlesAndMarksAlikeFromFilesAndMemoryWithEveryKernel) {
    struct Outcome {
        std::string bytes;
        std::vector<std::tuple<std::string, bool, bool>> done;
        bool operator==(const Outcome&) const = default;
    };
    const auto run = [](YencKernel k, const std::vector<std::string>& articles, bool memory) {
        Runner r;
        r.dec.SetKernel(k);
        if (memory) {
            r.dec.InputFileList().clear();
            for (const auto& a : articles)
                r.dec.InputBufferList().push_back(a);
            r.dec.SetActive(true);
        } else {
            r.Run(articles);
        }
        Outcome o;
        if (r.OutCount() == 1)
            o.bytes = test::ReadFile(fs::directory_iterator(r.dir / "out")->path());
        for (const auto& d : r.done)
            o.done.emplace_back(d.name, d.corrupt, d.complete);
        return o;
    };
    std::vector<std::vector<std::string>> cases;
    for (std::size_t n : {0u, 1u, 2u, 3u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 200u})
        cases.push_back({SinglePart("t.bin", test::RandomBytes(n, static_cast<std::uint32_t>(n) + 5))});
    const std::string data = test::RandomBytes(5000, 8);
    cases.push_back({Part("p.bin", data, 1, 3), Part("p.bin", data, 2, 3)});                  // incomplete
    cases.push_back({Part("p.bin", data, 1, 3), Part("p.bin", data, 2, 3, true, "01234567"),  // corrupt
                     Part("p.bin", data, 3, 3)});
    for (const auto& c : cases) {
        const Outcome want = run(YencKernel::Scalar, c, false);
        ASSERT_EQ(want.done.size(), 1u);
        for (YencKernel k : AllYencKernels()) {
            if (!YencKernelSupported(k))
                continue;
            for (bool memory : {false, true})
                EXPECT_EQ(run(k, c, memory), want) << YencKernelName(k) << (memory ? " from memory" : " from files")
                                                   << ", " << c.size() << " articles of " << c[0].size() << " bytes";
        }
    }
    // The marks themselves, as the reference gives them.
    const Outcome incomplete = run(YencKernel::Scalar, cases[cases.size() - 2], false);
    EXPECT_FALSE(std::get<2>(incomplete.done[0]));
    const Outcome corrupt = run(YencKernel::Scalar, cases.back(), false);
    EXPECT_TRUE(std::get<1>(corrupt.done[0]));
    EXPECT_TRUE(std::get<2>(corrupt.done[0]));
}

// A keyword line is read up to a block and its spare room, whether the
// article comes from a file or from memory: a longer one is cut there in
// both, so that the same article saves under the same name either way.
TEST(yDecoder, KeywordLinesLongerThanABlockAreCutAlikeFromFilesAndMemory) {
    const std::string data = test::RandomBytes(3000, 12);
    for (std::size_t block : {std::size_t{64}, std::size_t{1000}}) {
        const std::size_t room = block + TyDecoder::kMaxKeywordLine;
        // Lines that end just within the room, at its end and beyond it.
        for (std::size_t nameLength : {room - 40, room - 20, room, room + 500}) {
            const std::string name = std::string(nameLength, 'n') + ".bin";
            const std::string article = SinglePart(name, data);
            const auto run = [&](bool memory) {
                Runner r;
                r.dec.SetBlockSize(block);
                if (memory) {
                    r.dec.InputFileList().clear();
                    r.dec.InputBufferList().push_back(article);
                    r.dec.SetActive(true);
                } else {
                    r.Run({article});
                }
                std::vector<std::string> files;
                for (const auto& e : fs::directory_iterator(r.dir / "out"))
                    files.push_back(e.path().filename().string() + " " + test::ReadFile(e.path()));
                std::string done;
                for (const auto& d : r.done)
                    done += d.name + (d.corrupt ? " corrupt" : "") + (d.complete ? " complete" : "") + "\n";
                return std::make_pair(done, files);
            };
            const auto fromFile = run(false);
            ASSERT_EQ(fromFile.second.size(), 1u) << nameLength;
            EXPECT_TRUE(fromFile == run(true)) << "block " << block << ", a name of " << nameLength << " bytes";
        }
    }
}

TEST(yDecoder, ExistingNamesAreNeverOverwritten) {
    Runner r;
    std::string data = test::RandomBytes(100, 7);
    test::WriteFile(r.dir / "out" / "n.tar.gz", "old");
    test::WriteFile(r.dir / "out" / "n.tar-1.gz", "old1");
    r.Run({SinglePart("n.tar.gz", data)});
    EXPECT_EQ(r.dec.OutputFileName(), (r.dir / "out" / "n.tar-2.gz").string());
    EXPECT_EQ(r.Out("n.tar-2.gz"), data);
    EXPECT_EQ(r.Out("n.tar.gz"), "old");
    EXPECT_EQ(r.Out("n.tar-1.gz"), "old1");
}

TEST(yDecoder, NamesFromTheArticleStayInTheOutputFolder) {
    std::string data = test::RandomBytes(50, 8);
    {
        Runner r;  // separators and reserved characters are dropped
        r.Run({SinglePart("../../a:b?.bin", data)});
        EXPECT_EQ(r.Out("....ab.bin"), data);
        EXPECT_EQ(r.OutCount(), 1u);
    }
    // A name of which nothing is left is no path: the file is saved as
    // "attachment", decoded and checked like any other, one part or three.
    for (const std::string name : {".", "..", "/", "\\", " . ", "*\x01*", "/..", "???", "\x7f"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        for (int total : {1, 3}) {
            Runner r;
            std::vector<std::string> articles;
            if (total == 1)
                articles.push_back(SinglePart(name, data));
            for (int part = 1; total > 1 && part <= total; ++part)
                articles.push_back(Part(name, data, part, total));
            r.Run(articles);
            EXPECT_FALSE(r.dec.RefDecodeFailed());
            ASSERT_EQ(r.done.size(), 1u);
            EXPECT_FALSE(r.done[0].corrupt);
            EXPECT_TRUE(r.done[0].complete);
            EXPECT_EQ(r.dec.OutputFileName(), (r.dir / "out" / "attachment").string());
            EXPECT_EQ(r.Out("attachment"), data);
            EXPECT_EQ(r.OutCount(), 1u);
        }
    }
    {
        Runner r;  // a link planted under the name is not followed
        fs::create_directories(r.dir / "elsewhere");
        fs::create_symlink(r.dir / "elsewhere" / "t.bin", r.dir / "out" / "t.bin");
        r.Run({SinglePart("t.bin", data)});
        EXPECT_FALSE(fs::exists(r.dir / "elsewhere" / "t.bin"));
        EXPECT_EQ(r.Out("t-1.bin"), data);
    }
}

TEST(yDecoder, HostileOffsetsAreRefused) {
    std::string piece = test::RandomBytes(100, 9);
    std::string enc = test::YencEncode(piece);
    struct Case {
        const char* begin;
        const char* end;
        const char* size;
    } cases[] = {
        {"900000000000", "900000000099", "1000"},  // far beyond the size
        {"0", "99", "1000"},                       // offsets count from 1
        {"50", "40", "1000"},                      // end before begin
        {"1", "100", ""},                          // no size to check against
    };
    for (const auto& c : cases) {
        Runner r;
        std::string size = *c.size ? std::string(" size=") + c.size : "";
        r.Run({"=ybegin part=1 total=1 line=128" + size + " name=h.bin\r\n=ypart begin=" + c.begin + " end=" + c.end +
               "\r\n" + enc + "=yend size=100 part=1 pcrc32=" + Hex(Crc(piece)) + "\r\n"});
        ASSERT_EQ(r.parts.size(), 1u) << c.begin;
        EXPECT_TRUE(r.parts[0].second) << c.begin;
        EXPECT_EQ(r.dec.CorruptReason(), "Invalid part offsets");
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_TRUE(r.done[0].corrupt);
        EXPECT_FALSE(r.done[0].complete);
        std::error_code ec;
        auto sz = fs::file_size(r.dir / "out" / "h.bin", ec);
        EXPECT_TRUE(ec || sz == 0) << c.begin;
    }
}

// Offsets on the =ybegin line itself are held to the same bounds: a begin=
// far beyond the size must not grow the output file.
TEST(yDecoder, HostileOffsetsOnTheBeginLineAreRefused) {
    std::string piece = test::RandomBytes(100, 14);
    Runner r;
    r.Run({"=ybegin line=128 size=100 begin=5000001 end=5000100 name=b.bin\r\n" + test::YencEncode(piece) +
           "=yend size=100 crc32=" + Hex(Crc(piece)) + "\r\n"});
    std::error_code ec;
    auto sz = fs::file_size(r.dir / "out" / "b.bin", ec);
    EXPECT_TRUE(ec || sz == 0) << sz;
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_TRUE(r.done[0].corrupt);
}

// A few bytes of input with a huge size= must not make a file as large as
// the free disk: the caller's expected size bounds every output file, and a
// part that would pass it is corrupt. A sound part of a file that only
// claims more is not: the file is incomplete.
TEST(yDecoder, ExpectedSizeBoundsTheOutput) {
    const std::string piece = test::RandomBytes(100, 15);
    const std::string enc = test::YencEncode(piece);
    const std::string pcrc = Hex(Crc(piece));
    struct Case {
        const char* name;
        std::string article;
        std::uintmax_t fileSize;  // on disk afterwards
        const char* reason;
        bool complete;
    } cases[] = {
        {"a tiny part far out",
         "=ybegin part=2 total=2 line=128 size=3000000000 name=h.bin\r\n=ypart begin=2999999901 "
         "end=3000000000\r\n" +
             enc + "=yend size=100 part=2 pcrc32=" + pcrc + "\r\n",
         0, "File size exceeds the expected size", false},
        {"a huge size= at the start",
         "=ybegin part=1 total=2 line=128 size=3000000000 name=h.bin\r\n=ypart begin=1 "
         "end=100\r\n" +
             enc + "=yend size=100 part=1 pcrc32=" + pcrc + "\r\n",
         100, "", false},
        {"more data than expected", SinglePart("h.bin", piece + piece + piece), 250,
         "File size exceeds the expected size", true},
        {"within the expectation", SinglePart("h.bin", piece), 100, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r;
        r.dec.SetExpectedSize(250);
        r.Run({c.article});
        std::error_code ec;
        const auto size = fs::file_size(r.dir / "out" / "h.bin", ec);
        EXPECT_EQ(ec ? 0 : size, c.fileSize);
        EXPECT_EQ(r.dec.CorruptReason(), c.reason);
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_EQ(r.done[0].corrupt, *c.reason != 0);
        for (const auto& [part, corrupt] : r.parts)
            EXPECT_EQ(corrupt, *c.reason != 0) << "part " << part;
        EXPECT_EQ(r.done[0].complete, c.complete);
    }
}

// An incomplete file keeps the size its =ybegin line declares: every
// present part at its offset, the missing ones zeros, the missing end
// too; its parts are sound and only the file is incomplete. The caller's
// bound allows the gaps (here the declared parts times the largest part).
TEST(yDecoder, MissingPartsLeaveZerosAndTheDeclaredSize) {
    const std::string data = test::RandomBytes(30000, 16);
    struct Case {
        const char* name;
        std::vector<int> present;  // of 3
        std::int64_t bound;        // the caller's; 0: none
    } cases[] = {
        {"the middle part missing", {1, 3}, 30000},
        {"the last part missing", {1, 2}, 30000},
        {"only the last part", {3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r;
        r.dec.SetExpectedSize(c.bound);
        std::vector<std::string> articles;
        std::string expected(data.size(), '\0');
        for (int p : c.present) {
            articles.push_back(Part("g.bin", data, p, 3));
            expected.replace(static_cast<std::size_t>(p - 1) * 10000, 10000, data.substr((p - 1) * 10000, 10000));
        }
        r.Run(articles);
        EXPECT_TRUE(r.Out("g.bin") == expected) << r.Out("g.bin").size();
        ASSERT_EQ(r.parts.size(), c.present.size());
        for (const auto& [part, corrupt] : r.parts)
            EXPECT_FALSE(corrupt) << "part " << part;
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_FALSE(r.done[0].complete);
        EXPECT_FALSE(r.done[0].corrupt);
    }
}

// The caller's bound counts the parts its message lists, which the user
// lowers by accepting a message with a part missing (its parts renumbered).
// Told the largest part, the decoder lets a file reach the size= its own
// lines declare, as far as their count of parts could fill it: every part
// that arrived at its offset, the gaps zeros. A size= that count cannot
// fill, or a count beyond belief, stays bounded; without the largest part
// the caller's bound holds as it is.
TEST(yDecoder, AFilesOwnPartCountLetsItReachItsDeclaredSize) {
    const std::string data = test::RandomBytes(30000, 19);
    const std::string piece = test::RandomBytes(100, 20);
    const std::string enc = test::YencEncode(piece);
    const std::string far =
        "=ypart begin=2999999901 end=3000000000\r\n" + enc + "=yend size=100 part=2 pcrc32=" + Hex(Crc(piece)) + "\r\n";
    constexpr std::int64_t kLargest = 10400;  // an article of 10,000 bytes of data
    // The short last part of a file of 20,100 bytes in parts of 10,000,
    // alone; and the same placed where no equal parts could put it.
    const auto last = [&](int begin, int size) {
        return "=ybegin part=3 total=3 line=128 size=" + std::to_string(size) +
               " name=g.bin\r\n=ypart begin=" + std::to_string(begin) + " end=" + std::to_string(begin + 99) + "\r\n" +
               enc + "=yend size=100 part=3 pcrc32=" + Hex(Crc(piece)) + "\r\n";
    };
    constexpr std::int64_t kShort = 104;  // its article
    struct Case {
        const char* name;
        std::vector<int> present;  // parts of `data`, of 3
        std::string extra;         // one more article
        std::int64_t bound, largest;
        std::size_t size;  // on disk afterwards
        const char* reason;
        std::size_t pieceAt = 0;  // where `extra` holds `piece`; 0: not compared
    } cases[] = {
        {"the middle part missing, two parts listed", {1, 3}, "", 2 * kLargest, kLargest, 30000, ""},
        {"the first part missing, two parts listed", {2, 3}, "", 2 * kLargest, kLargest, 30000, ""},
        {"only the middle part, one listed", {2}, "", kLargest, kLargest, 30000, ""},
        {"the caller's bound alone", {1, 3}, "", 2 * kLargest, 0, 10000, "File size exceeds the expected size"},
        {"only a short last part, one listed", {}, last(20001, 20100), kShort, kShort, 20100, "", 20000},
        {"a short last part after parts of unequal length",
         {},
         last(20002, 20101),
         kShort,
         kShort,
         0,
         "File size exceeds the expected size"},
        {"a size= its count cannot fill",
         {},
         "=ybegin part=2 total=2 line=128 size=3000000000 name=g.bin\r\n" + far,
         250,
         250,
         0,
         "File size exceeds the expected size"},
        {"a count beyond belief",
         {},
         "=ybegin part=2 total=200000 line=128 size=3000000000 name=g.bin\r\n" + far,
         250,
         1000000,
         0,
         "File size exceeds the expected size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r;
        r.dec.SetExpectedSize(c.bound);
        r.dec.SetLargestPart(c.largest);
        std::vector<std::string> articles;
        std::string expected(c.size, '\0');
        for (int p : c.present) {
            articles.push_back(Part("g.bin", data, p, 3));
            const auto at = static_cast<std::size_t>(p - 1) * 10000;
            if (at < c.size)
                expected.replace(at, 10000, data.substr(at, 10000));
        }
        if (!c.extra.empty())
            articles.push_back(c.extra);
        if (c.pieceAt > 0)
            expected.replace(c.pieceAt, piece.size(), piece);
        r.Run(articles);
        std::error_code ec;
        const auto size = fs::file_size(r.dir / "out" / "g.bin", ec);
        EXPECT_EQ(ec ? 0 : size, c.size);
        if (c.size > 0) {
            EXPECT_TRUE(r.Out("g.bin") == expected);
        }
        EXPECT_EQ(r.dec.CorruptReason(), c.reason);
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_FALSE(r.done[0].complete);
    }
}

// A part's data end where its =ypart line says: more data would overwrite
// the next part, already written when the parts come out of order.
TEST(yDecoder, APartsDataEndAtItsDeclaredEnd) {
    const std::string data = test::RandomBytes(20000, 17);
    std::string first = Part("e.bin", data, 1, 2);
    // Part 1 carries 300 bytes more than its lines give room for.
    const std::string extra = test::YencEncode(test::RandomBytes(300, 18));
    first.insert(first.find("=yend"), extra);
    Runner r;
    r.Run({Part("e.bin", data, 2, 2), first});
    EXPECT_TRUE(r.Out("e.bin") == data);
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_FALSE(r.parts[0].second);
    EXPECT_TRUE(r.parts[1].second);
    EXPECT_EQ(r.dec.CorruptReason(), "Invalid part length");
}

TEST(yDecoder, OffsetsBeyondTwoGiB) {
    Runner r;
    std::error_code ec;
    if (fs::space(r.dir.Path(), ec).available < (4ull << 30))
        GTEST_SKIP() << "not enough free space for a sparse 3 GB file";
    std::string piece = test::RandomBytes(1000, 10);
    const std::uint64_t size = 3000000000ull;
    r.Run({"=ybegin part=3 total=3 line=128 size=3000000000 name=big.bin\r\n=ypart begin=2999999001 end=3000000000\r\n" +
           test::YencEncode(piece) + "=yend size=1000 part=3 pcrc32=" + Hex(Crc(piece)) + "\r\n"});
    EXPECT_EQ(fs::file_size(r.dir / "out" / "big.bin"), size);
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_FALSE(r.parts[0].second);
    std::FILE* f = std::fopen((r.dir / "out" / "big.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, static_cast<off_t>(size - 1000), SEEK_SET), 0);
    std::string tail(1000, '\0');
    ASSERT_EQ(std::fread(tail.data(), 1, 1000, f), 1000u);
    std::fclose(f);
    EXPECT_EQ(tail, piece);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_FALSE(r.done[0].complete);  // parts 1 and 2 never came
    EXPECT_EQ(r.done[0].size, 3000000000);
}

TEST(yDecoder, KeywordLines) {
    TyDecoder d;
    TKeyword k = d.ParseKeywordLine("ybegin part=1 total=20 line=128 size=3000000000 name=  My \"File\"?.rar  ");
    EXPECT_EQ(k.Kind, TKeywordKind::Begin);
    EXPECT_EQ(k.Part, 1);
    EXPECT_EQ(k.Total, 20);
    EXPECT_EQ(k.Size, 3000000000);
    EXPECT_EQ(k.Name, "My File.rar");
    k = d.ParseKeywordLine("yend size=10 pcrc32=FFFFFFFF crc32=0");
    EXPECT_EQ(k.Kind, TKeywordKind::End);
    EXPECT_EQ(k.PCrc32, 0xFFFFFFFFu);  // a real CRC, not "none"
    EXPECT_EQ(k.Crc32, 0u);
    k = d.ParseKeywordLine("ypart begin=-5 end=1x");
    EXPECT_EQ(k.Kind, TKeywordKind::Part);
    EXPECT_EQ(k.Begin, -1);
    EXPECT_EQ(k.End, -1);
    EXPECT_EQ(d.ParseKeywordLine("ybegin name=x").Kind, TKeywordKind::Unknown);
    EXPECT_EQ(d.ParseKeywordLine("ybegin foo=1").Kind, TKeywordKind::Unknown);
    EXPECT_FALSE(d.ParseKeywordLine("yend crc32=123456789").Crc32.has_value());
}

TEST(yDecoder, UnknownLinesOpenNoFileAndPlainTextIsNoticed) {
    Runner r;
    r.Run({"=ybegin name=x\r\n" + test::YencEncode("hello") + "=yend size=5\r\n"});
    EXPECT_EQ(r.OutCount(), 0u);
    Runner t;
    t.Run({"just text\r\n= y\r\n"});
    ASSERT_EQ(t.notices.size(), 1u);
    EXPECT_EQ(t.notices[0], "No yEncoded data found in input file: " + t.dec.InputFileName());
    t.dec.InputFileList() = {(t.dir / "missing.ntx").string()};
    EXPECT_THROW(t.dec.SetActive(true), EyDecoder);
}

TEST(yDecoder, TwoFilesInOneRunAndAbort) {
    std::string a = test::RandomBytes(3000, 11), b = test::RandomBytes(4000, 12);
    Runner r;
    r.Run({SinglePart("a.bin", a), SinglePart("b.bin", b), SinglePart("A.bin", b)});
    EXPECT_EQ(r.Out("a.bin"), a);
    EXPECT_EQ(r.Out("b.bin"), b);
    EXPECT_EQ(r.Out("A.bin"), b);  // names differ by case: another file
    ASSERT_EQ(r.done.size(), 3u);
    // A name that comes back after another one gets a new numbered file.
    r.Run({SinglePart("a.bin", b), SinglePart("c.bin", a), SinglePart("a.bin", a)});
    EXPECT_EQ(r.Out("a-1.bin"), b);
    EXPECT_EQ(r.Out("a-2.bin"), a);

    Runner s;
    std::string big = test::RandomBytes(1000000, 13);
    int calls = 0;
    s.dec.OnProgress = [&](TyDecoder&, std::uint16_t, bool& abort) { abort = ++calls == 2; };
    s.Run({SinglePart("big.bin", big)});
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(s.done.empty());
    // The next run is not affected.
    s.dec.OnProgress = nullptr;
    s.Run({SinglePart("big.bin", big)});
    EXPECT_EQ(s.Out("big-1.bin"), big);
    ASSERT_EQ(s.done.size(), 1u);
    EXPECT_FALSE(s.done[0].corrupt);
}

// The decoder works in steps of the progress interval; a keyword whose "="
// ends one step and whose "y" starts the next must still be seen.
TEST(yDecoder, KeywordSplitAtAProgressStep) {
    // Bytes that never need an escape, as many as make the encoded data end
    // exactly one byte before a progress step.
    const std::size_t step = TyDecoder::kProgressInterval;
    std::size_t n = 0;
    for (std::size_t k = step - 4000; k < step; ++k)
        if (k + 2 * ((k + 127) / 128) == step - 1)
            n = k;
    ASSERT_NE(n, 0u);
    std::string data(n, 'A');
    ASSERT_EQ(test::YencEncode(data).size(), step - 1);
    for (YencKernel k : AllYencKernels()) {
        if (!YencKernelSupported(k))
            continue;
        Runner r;
        r.dec.SetKernel(k);
        r.dec.OnProgress = [](TyDecoder&, std::uint16_t, bool&) {};
        ASSERT_NO_THROW(r.Run({SinglePart("step.bin", data)})) << YencKernelName(k);
        EXPECT_EQ(r.Out("step.bin"), data) << YencKernelName(k);
        ASSERT_EQ(r.done.size(), 1u) << YencKernelName(k);
        EXPECT_FALSE(r.done[0].corrupt) << YencKernelName(k);
    }
}

TEST(yDecoder, IndependentEncoderAndSabyencAgree) {
    test::TempDir dir;
    std::string data = test::RandomBytes(300000, 14);
    test::WriteFile(dir / "data.bin", data);
    // The article made by python3-yenc; sabyenc3 decodes the same article.
    const char* script = R"(
import sys, zlib, _yenc, sabyenc3
d = open(sys.argv[1], 'rb').read()
enc = _yenc.encode_string(d, 0, 0)[0]
if not enc.endswith(b'\r\n'):
    enc += b'\r\n'
art = (b'=ybegin part=1 total=1 line=128 size=%d name=py.bin\r\n=ypart begin=1 end=%d\r\n' % (len(d), len(d))
       + enc + b'=yend size=%d part=1 pcrc32=%08x\r\n' % (len(d), zlib.crc32(d)))
open(sys.argv[2], 'wb').write(art)
out = sabyenc3.decode_usenet_chunks([art[i:i + 7777] for i in range(0, len(art), 7777)])
open(sys.argv[3], 'wb').write(out[0])
)";
    test::WriteFile(dir / "mk.py", script);
    int status = -1;
    test::RunCommand(std::string(test::SystemPython()) + " " + (dir / "mk.py").string() + " " +
                         (dir / "data.bin").string() + " " + (dir / "art.ntx").string() + " " +
                         (dir / "saby.bin").string(),
                     &status);
    ASSERT_EQ(status, 0);
    std::string saby = test::ReadFile(dir / "saby.bin");
    ASSERT_EQ(saby, data);
    for (YencKernel k : AllYencKernels()) {
        if (!YencKernelSupported(k))
            continue;
        Runner r;
        r.dec.SetKernel(k);
        r.Run({test::ReadFile(dir / "art.ntx")});
        EXPECT_EQ(r.Out("py.bin"), saby) << YencKernelName(k);
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_FALSE(r.done[0].corrupt);
    }
}

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

// Articles read from the database reach the decoder as memory; they decode
// exactly as the same bytes in files do, and the handler learns the name as
// the =ybegin line wrote it.
TEST(yDecoder, BufferInputsAndRawName) {
    std::string data = test::RandomBytes(30000, 77);
    std::vector<std::string> parts = {Part("a:b?.bin", data, 2, 3), Part("a:b?.bin", data, 1, 3),
                                      Part("a:b?.bin", data, 3, 3)};
    Runner r;
    std::vector<std::string> raw;
    r.dec.OnDoneDecode = [&](TyDecoder& d, const std::string& n, std::int64_t s, bool c, bool k) {
        r.done.push_back({n, s, c, k});
        raw.push_back(d.DoneRawName());
    };
    r.dec.InputFileList().clear();
    for (const auto& p : parts)
        r.dec.InputBufferList().push_back(p);
    r.dec.SetActive(true);
    EXPECT_EQ(r.Out("ab.bin"), data);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.done[0].name, "ab.bin");
    EXPECT_TRUE(r.done[0].complete);
    EXPECT_FALSE(r.done[0].corrupt);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0], "a:b?.bin");
}

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

// The saved path is recorded in a 255-byte column: a long name is shortened
// so that the whole path fits, keeping its extension; a short one stays.
// A name longer than a file name may be is cut as its attachment row
// records it (StoredAttachmentName): the end of its stem goes, never half a
// letter, and the short segments of its ending stay, so that the volumes
// of one set keep names that tell them apart.
TEST(yDecoder, LongNamesKeepTheWholeEndingOfTheirRecordedName) {
    std::string cyrillic, cjk;
    for (int k = 0; k < 130; ++k)
        cyrillic += "\xd0\x96";
    for (int k = 0; k < 90; ++k)
        cjk += "\xe6\xbc\xa2";
    const std::string data = test::RandomBytes(300, 42);
    for (const std::string ending : {".part02.rar", ".7z.001", ".vol00+01.par2"}) {
        for (const std::string& stem : {cyrillic, cjk}) {
            const std::string name = stem + ending;
            SCOPED_TRACE(ending);
            for (const bool staged : {true, false}) {
                Runner r;
                r.dec.SetMaxPathBytes(255);
                if (staged)
                    r.dec.SetTemporaryNamer([](const std::string& n) { return "." + n.substr(0, 200) + ".5.part"; });
                std::string component;
                r.dec.OnDoneDecode = [&](TyDecoder& d, const std::string&, std::int64_t, bool, bool) {
                    component = d.OutputComponent();
                };
                r.Run({SinglePart(name, data)});
                std::vector<std::string> files;
                for (const auto& e : fs::directory_iterator(r.dir / "out"))
                    files.push_back(e.path().filename().string());
                ASSERT_EQ(files.size(), 1u);
                const std::string& got = staged ? component : files[0];
                ASSERT_GT(got.size(), ending.size());
                EXPECT_EQ(got.substr(got.size() - ending.size()), ending) << got;
                const std::string recorded = StoredAttachmentName(name);
                const std::string gotStem = got.substr(0, got.size() - ending.size());
                EXPECT_EQ(recorded.substr(0, gotStem.size()), gotStem) << "a start of the recorded stem";
                EXPECT_EQ(gotStem.size() % (stem == cjk ? 3 : 2), 0u) << "whole letters";
                EXPECT_LE((r.dir / "out").string().size() + 1 + got.size(), 255u);
            }
        }
    }
}

TEST(yDecoder, LongNamesAreShortenedToFitTheRecordedPath) {
    const std::string data = test::RandomBytes(50, 7);
    for (const std::string& name : {std::string(240, 'n') + ".jpg", std::string("short.jpg")}) {
        SCOPED_TRACE(name.size());
        Runner r;
        r.dec.SetMaxPathBytes(255);
        r.Run({SinglePart(name, data)});
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(r.dir / "out"))
            files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_LE(files[0].string().size(), 255u - 16u);
        EXPECT_EQ(files[0].extension(), ".jpg");
        if (name == "short.jpg") {
            EXPECT_EQ(files[0].filename(), "short.jpg");
        }
    }
}

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

// Staged output: each file is written under the temporary its namer gives,
// a stale one of that name replaced, the parts of two files that take turns
// each go on in their own temporary, and a file is closed and whole when it
// is reported, with the name wanted for it; the decoder makes no file
// under a final name.
TEST(yDecoder, StagedOutputIsWholeInItsTemporaryWhenReported) {
    Runner r;
    r.dec.SetTemporaryNamer([](const std::string& name) { return "." + name + ".5.part"; });
    test::WriteFile(r.dir / "out" / ".a.bin.5.part", std::string(100000, 'x'));  // from a run cut short
    const std::string a = test::RandomBytes(90000, 11), b = test::RandomBytes(70000, 12);
    std::vector<std::pair<std::string, std::string>> reported;  // temporary, wanted name
    r.dec.OnDoneDecode = [&](TyDecoder& d, const std::string&, std::int64_t, bool corrupt, bool complete) {
        EXPECT_FALSE(corrupt);
        EXPECT_TRUE(complete);
        reported.emplace_back(d.OutputFileName(), d.OutputComponent());
        // Closed and whole: it can be renamed now.
        const std::string& want = d.OutputComponent() == "a.bin" ? a : b;
        EXPECT_TRUE(test::ReadFile(d.OutputFileName()) == want) << d.OutputComponent();
        fs::rename(d.OutputFileName(), r.dir / "out" / d.OutputComponent());
    };
    r.Run({Part("a.bin", a, 1, 3), Part("b.bin", b, 2, 2), Part("a.bin", a, 2, 3), Part("b.bin", b, 1, 2),
           Part("a.bin", a, 3, 3)});
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].second, "b.bin");
    EXPECT_EQ(fs::path(reported[0].first).filename(), ".b.bin.5.part");
    EXPECT_EQ(reported[1].second, "a.bin");
    EXPECT_TRUE(r.Out("a.bin") == a);
    EXPECT_TRUE(r.Out("b.bin") == b);
    EXPECT_EQ(r.OutCount(), 2u);
}

}  // namespace
}  // namespace cvp
