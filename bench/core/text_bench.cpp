// Hot paths of the header parser and the attachment assembly: subject
// parsing over binary-post subjects, Base64 and uuencode line decoding.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/LineDecoders.h"
#include "core/text/Subject.h"

using namespace cvp;

namespace {

// Subjects in the forms binary groups carry.
std::vector<std::string> MakeSubjects(std::size_t count) {
    static const char* const names[] = {"Holiday.Photos.2010", "ubuntu-22.04-desktop-amd64", "Concert_Live_Recording",
                                        "Some.Series.S02E05.720p.HDTV.x264", "Documents backup", "music collection"};
    static const char* const exts[] = {".part01.rar", ".r17", ".par2", ".vol03+04.par2", ".nfo", ".iso", ".7z.003"};
    // The seed is fixed and mt19937 gives the same sequence on every standard library, so each run
    // parses the same subjects and timings can be compared. Adding, removing or reordering draws
    // below changes the whole set.
    std::mt19937 rnd(42);
    std::vector<std::string> subjects;
    subjects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The moduli here and on the next line are the sizes of the two tables. They must follow a
        // change there: too large reads past the end, too small leaves entries unused.
        const std::string name = names[rnd() % 6];
        const std::string ext = exts[rnd() % 7];
        // A number is drawn from 1 up to its own total, so no counter exceeds it: with files = 12,
        // rnd() % 12 gives 0 to 11 and file becomes 1 to 12. The total has to be declared first.
        const int files = 1 + static_cast<int>(rnd() % 80), file = 1 + static_cast<int>(rnd() % files);
        const int parts = 1 + static_cast<int>(rnd() % 300), part = 1 + static_cast<int>(rnd() % parts);
        char buf[512];
        switch (rnd() % 5) {
            case 0:
                std::snprintf(buf, sizeof buf, "[%02d/%02d] - \"%s%s\" yEnc (%d/%d)", file, files, name.c_str(),
                              ext.c_str(), part, parts);
                break;
            case 1:
                std::snprintf(buf, sizeof buf, "%s - [%03d/%03d] - \"%s%s\" yEnc (%d/%d) %d", name.c_str(), file, files,
                              name.c_str(), ext.c_str(), part, parts, 1000000 + part * 3971);
                break;
            case 2:
                std::snprintf(buf, sizeof buf, "Re: %s%s (%d/%d)", name.c_str(), ext.c_str(), part, parts);
                break;
            case 3:
                std::snprintf(buf, sizeof buf, "(%s) [%d of %d] \"%s%s\" [%d/%d]", name.c_str(), file, files,
                              name.c_str(), ext.c_str(), part, parts);
                break;
            // A subject with no counter at all, so the parser's path without a match is timed too.
            default:
                std::snprintf(buf, sizeof buf, "%s%s", name.c_str(), ext.c_str());
        }
        subjects.emplace_back(buf);
    }
    return subjects;
}

void BM_ParseSubject(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count. Being
    // static, the million strings are built once, and before the timed loop starts.
    static const std::vector<std::string> subjects = MakeSubjects(1000000);
    // Declared outside the loop so that the strings' buffers can be reused from one subject to the
    // next.
    std::string base, norm;
    int total = 0, number = 0;
    for (auto _ : state) {
        for (const auto& s : subjects) {
            ParseSubject(s, base, norm, total, number);
            benchmark::DoNotOptimize(base.data());
            benchmark::DoNotOptimize(number);
        }
    }
    // One iteration is a pass over the whole list, so the items are subjects and the rate reads as
    // subjects per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * subjects.size()));
}
BENCHMARK(BM_ParseSubject)->Unit(benchmark::kMillisecond);

// Hostile subjects of 1 MB, where the counter search once rebuilt the text
// after every group: 0, many groups that are no counters; 1, groups nested
// deep; 2, many unclosed brackets before a counter; 3, counters in square
// brackets inside round ones with digits after them.
void BM_ParseSubject1MB(benchmark::State& state) {
    std::string s;
    switch (state.range(0)) {
        case 0:
            while (s.size() < (1u << 20)) s += "(ab) [c/d] ";
            break;
        case 1:
            // 524288 opening brackets, one letter and as many closing ones: 1048577 bytes.
            s = std::string(1u << 19, '(') + "x" + std::string(1u << 19, ')');
            break;
        case 2:
            s = std::string(1u << 20, '[') + " file (3/10)";
            break;
        default:
            while (s.size() < (1u << 20)) s += "(x [-1/7] 5) ";
    }
    std::string base, norm;
    int total = 0, number = 0;
    for (auto _ : state) {
        ParseSubject(s, base, norm, total, number);
        benchmark::DoNotOptimize(base.data());
    }
    // Uses the real length, as the texts run slightly past 1 MB: case 0 stops at 95326 groups of
    // 11 characters, 1048586 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_ParseSubject1MB)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

std::string RandomBytes(std::size_t n) {
    std::mt19937 rnd(7);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rnd());
    return s;
}

// 4 MB of data as lines of 76 Base64 characters (57 bytes each).
std::vector<std::string> Base64Lines() {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The size must stay a multiple of 57, because the loops below read full lines without a
    // bounds check. 57 bytes are 19 groups of three, so no line needs '=' padding.
    std::string raw = RandomBytes(57 * 73600);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < raw.size(); i += 57) {
        std::string line;
        for (std::size_t j = i; j < i + 57; j += 3) {
            // The casts to unsigned char stop bytes from 0x80 up being sign-extended over their
            // neighbours. Bytes 4D 61 6E give v = 0x4D616E, which splits into 19, 22, 5 and 46,
            // written "TWFu".
            unsigned v = (static_cast<unsigned char>(raw[j]) << 16) | (static_cast<unsigned char>(raw[j + 1]) << 8) |
                         static_cast<unsigned char>(raw[j + 2]);
            line += k[v >> 18];
            line += k[(v >> 12) & 63];
            line += k[(v >> 6) & 63];
            line += k[v & 63];
        }
        lines.push_back(line);
    }
    return lines;
}

// 4 MB of data as uuencoded lines of 45 bytes ("M" lines).
std::vector<std::string> UULines() {
    // A multiple of 45, so that every line is full and the three-byte reads stay inside the data.
    std::string raw = RandomBytes(45 * 93200);
    std::vector<std::string> lines;
    // Zero becomes a backquote instead of a space, so the lines hold no blanks; 1 to 63 become the
    // characters 33 to 95.
    auto enc = [](unsigned v) { return static_cast<char>(v ? v + 32 : '`'); };
    for (std::size_t i = 0; i < raw.size(); i += 45) {
        // The first character carries the count of decoded bytes: 45 + 32 = 77, "M". With the 60
        // data characters a line is 61 long.
        std::string line(1, enc(45));
        for (std::size_t j = i; j < i + 45; j += 3) {
            unsigned v = (static_cast<unsigned char>(raw[j]) << 16) | (static_cast<unsigned char>(raw[j + 1]) << 8) |
                         static_cast<unsigned char>(raw[j + 2]);
            line += enc(v >> 18);
            line += enc((v >> 12) & 63);
            line += enc((v >> 6) & 63);
            line += enc(v & 63);
        }
        lines.push_back(line);
    }
    return lines;
}

// Only the first letter of kind is looked at: 'B' selects Base64, anything else uuencode.
void RunLines(benchmark::State& state, const std::vector<std::string>& lines, const char* kind) {
    // Counts encoded characters, not decoded bytes, so a Base64 line adds 76 although it yields
    // 57.
    std::int64_t bytes = 0;
    for (const auto& l : lines)
        bytes += static_cast<std::int64_t>(l.size());
    std::string out;
    // Room for more than the 4 MB a pass decodes, made before timing so that growth of the buffer
    // is not measured.
    out.reserve(8 << 20);
    for (auto _ : state) {
        // Without this each pass would append to the last one's output and outgrow the reserve.
        out.clear();
        for (const auto& l : lines) {
            if (kind[0] == 'B')
                AppendBase64Line(l, out);
            else
                AppendUULine(l, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Base64Lines(benchmark::State& state) {
    static const auto lines = Base64Lines();
    RunLines(state, lines, "B64");
}
BENCHMARK(BM_Base64Lines);

void BM_UULines(benchmark::State& state) {
    static const auto lines = UULines();
    RunLines(state, lines, "UUE");
}
BENCHMARK(BM_UULines);

// The returning form, one string per line, as DecodeEncodedLine callers use it.
void BM_DecodeEncodedLineB64(benchmark::State& state) {
    static const auto lines = Base64Lines();
    // Counted in encoded characters as in RunLines, so the two rates compare directly and their
    // gap shows the cost of returning a string per line.
    std::int64_t bytes = 0;
    for (const auto& l : lines)
        bytes += static_cast<std::int64_t>(l.size());
    for (auto _ : state)
        for (const auto& l : lines)
            benchmark::DoNotOptimize(DecodeEncodedLine(l, "B64"));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DecodeEncodedLineB64);

void BM_DecodeEncodedLineUU(benchmark::State& state) {
    static const auto lines = UULines();
    std::int64_t bytes = 0;
    for (const auto& l : lines)
        bytes += static_cast<std::int64_t>(l.size());
    for (auto _ : state)
        for (const auto& l : lines)
            benchmark::DoNotOptimize(DecodeEncodedLine(l, "UUE"));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DecodeEncodedLineUU);

}  // namespace
