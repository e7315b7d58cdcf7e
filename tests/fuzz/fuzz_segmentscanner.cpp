// Runs the attachment thread's segment scanner (MIME, uuencode, the yEnc
// hand-over) on arbitrary segments, and checks the lazy line reader against
// the plain split of every segment, read in an order the input chooses.
//
// Input: byte 0 the mode and part count, then the attachment's name up to
// the first LF, then segments separated by "\xff\xfe".
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "attachments/ArticleDecode.h"

namespace {

void CheckLines(std::string_view text, std::uint8_t pattern) {
    std::vector<std::string_view> all;
    cvp::SplitArticleLines(text, all);
    static cvp::ArticleLines lazy;
    lazy.Reset(text);
    if (lazy.size() != all.size())
        __builtin_trap();
    const std::size_t n = all.size();
    if (n == 0)
        return;
    // Forward, backward from the end, and jumps both ways.
    std::size_t i = pattern % n;
    for (std::size_t step = 0; step < 3 * n + 8 && step < 4096; ++step) {
        if (lazy[i] != all[i])
            __builtin_trap();
        switch ((pattern >> (step % 8)) & 3) {
        case 0: i = i + 1 < n ? i + 1 : 0; break;
        case 1: i = i > 0 ? i - 1 : n - 1; break;
        case 2: i = (i * 7 + 3) % n; break;
        default: i = n - 1 - (i % n); break;
        }
    }
    std::size_t count = 0;
    cvp::LineCursor c(text);
    for (std::string_view l; c.Next(l); ++count)
        if (count >= n || l != all[count])
            __builtin_trap();
    if (count != n)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t control = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t eol = rest.find('\n');
    std::string name(rest.substr(0, std::min<std::size_t>(eol == std::string_view::npos ? rest.size() : eol, 128)));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    std::vector<std::string_view> segments;
    while (!rest.empty() && segments.size() < 16) {
        const std::size_t cut = rest.find("\xff\xfe");
        segments.push_back(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
    }
    static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    static cvp::ScanBuffers buffers;  // kept from run to run, as the thread keeps them
    const cvp::ScanMode mode = control % 3 == 0 ? cvp::ScanMode::Thread
                               : control % 3 == 1 ? cvp::ScanMode::Alternate
                                                  : cvp::ScanMode::OnDemand;
    {
        cvp::BlockWriter out(::dup(devNull), buffers.block);
        cvp::SegmentScanner scan(mode, name, 1 + (control >> 2) % 4, buffers.lines);
        for (std::string_view s : segments) {
            buffers.body.Assign(s);
            if (!scan.Feed(buffers.body.View(), out))
                break;
        }
        scan.Finish(out);
        out.Close();
    }
    for (std::string_view s : segments)
        CheckLines(s, control);
    return 0;
}
