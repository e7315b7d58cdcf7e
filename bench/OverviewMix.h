#pragma once
// The overview records of a large binaries group, the same for every
// benchmark that reads or imports them: 70 % parts of 20-100-part posts,
// the rest single posts, random Message-IDs.
#include <cstdint>
#include <random>
#include <string>

#include "core/base/DateTime.h"

namespace cvp::bench {

struct OverviewRecord {
    std::string subject, sender, messageID, headerID;
    std::uint64_t number = 0;
    TDateTime date = 0;
    int bytes = 0, lines = 0, part = 1, parts = 1;
};

// Calls fn(const OverviewRecord&) for `total` records, numbered from 1000001.
template <typename Fn>
void ForEachOverviewRecord(int total, Fn&& fn) {
    std::mt19937_64 rng(20261214);
    auto randomId = [&] {
        static const char k[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string id = "<";
        for (int i = 0; i < 20; ++i)
            id += k[rng() % 62];
        return id + "@news.example.com>";
    };
    int written = 0, partLines = 0, post = 0;
    OverviewRecord r;
    r.number = 1000000;
    r.date = 45000;
    auto write = [&] {
        ++r.number;
        r.date += 0.0001;
        r.messageID = randomId();
        if (r.part == 1)
            r.headerID = r.messageID;
        fn(static_cast<const OverviewRecord&>(r));
        ++written;
    };
    while (written < total) {
        r.sender = "Poster " + std::to_string(rng() % 50) + " <poster@example.com>";
        ++post;
        if (partLines < total * 7 / 10 && partLines <= written * 7 / 10) {
            const int k = 20 + static_cast<int>(rng() % 81);
            r.parts = k;
            r.bytes = 390000;
            r.lines = 3000;
            for (int p = 1; p <= k && written < total; ++p, ++partLines) {
                r.part = p;
                r.subject = "[" + std::to_string(post) + "] Holiday set - \"set" + std::to_string(post) +
                            ".rar\" yEnc (" + std::to_string(p) + "/" + std::to_string(k) + ")";
                write();
            }
        } else {
            r.part = r.parts = 1;
            r.bytes = 2000;
            r.lines = 40;
            r.subject = "Single post number " + std::to_string(post);
            write();
        }
    }
}

}  // namespace cvp::bench
