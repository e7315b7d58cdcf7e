// Binaries the road tests post to the scripted server as NZB segments, and
// what they look for afterwards in the save folders.
#pragma once
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../attachments/YencTestUtil.h"
#include "shell/ProgramProcess.h"
#include "support/NntpTestServer.h"
#include "support/TempDir.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp::test {

// `name` as `parts` yEnc parts of 3000 bytes in `group` on `server`, their
// Message-IDs in the domain `tag`.test, the articles numbered from `number`
// on (which moves past them), and its NZB entry; its bytes.
inline std::string PostYencParts(NntpTestServer& server, const std::string& group, const std::string& tag,
                                 const std::string& name, int parts, std::uint64_t& number, FileSpec& entry) {
    constexpr std::size_t kPart = 3000;
    const std::string bytes = RandomBytes(kPart * static_cast<std::size_t>(parts), static_cast<std::uint32_t>(number));
    entry = {"p <p@" + tag + ".test>",
             tag + " - \"" + name + "\" yEnc (1/" + std::to_string(parts) + ")",
             "1700000000",
             {group},
             {}};
    auto crc = [](const std::string& b) {
        char text[16];
        std::snprintf(text, sizeof text, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
        return std::string(text);
    };
    for (int k = 1; k <= parts; ++k) {
        const std::string piece = bytes.substr(kPart * static_cast<std::size_t>(k - 1), kPart);
        const std::string id = name + ".p" + std::to_string(k) + "@" + tag + ".test";
        NntpTestArticle a;
        a.Number = number++;
        a.MessageID = "<" + id + ">";
        a.Subject = tag + " - \"" + name + "\" yEnc (" + std::to_string(k) + "/" + std::to_string(parts) + ")";
        a.Body = "=ybegin part=" + std::to_string(k) + " total=" + std::to_string(parts) +
                 " line=128 size=" + std::to_string(bytes.size()) + " name=" + name +
                 "\r\n=ypart begin=" + std::to_string(kPart * static_cast<std::size_t>(k - 1) + 1) +
                 " end=" + std::to_string(kPart * static_cast<std::size_t>(k)) + "\r\n" + YencEncode(piece) +
                 "=yend size=" + std::to_string(kPart) + " part=" + std::to_string(k) + " pcrc32=" + crc(piece) +
                 " crc32=" + crc(bytes) + "\r\n";
        server.AddArticle(group, a);
        entry.segments.push_back({std::to_string(k), "4000", id});
    }
    return bytes;
}

// The run's exit status within `seconds`; a run still going then is ended
// (SIGTERM), so that its logs tell where it waited, and -1 comes back.
inline int EndedWithin(Process& run, int seconds) {
    const int status = run.Wait(seconds);
    if (status == -1) {
        run.Signal(SIGTERM);
        run.Wait(60);
    }
    return status;
}

// Whether `file` was saved with `bytes`.
inline bool SavedAs(const fs::path& file, const std::string& bytes) {
    return fs::exists(file) && ReadFile(file) == bytes;
}

// The names of the files saved in `folder` (the descriptions' file aside).
inline std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    // None saved: a failure of the case, and the next cases still run.
    if (!fs::exists(folder))
        return names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "descript.ion")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace cvp::test
