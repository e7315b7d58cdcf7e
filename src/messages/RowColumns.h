#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/base/DateTime.h"
#include "core/base/ByteArena.h"
#include "engine/StatusFlags.h"

namespace cvp {

// The hash by which rows are found by Message-ID: a word at a time, since a
// million Message-IDs are hashed while a large group loads.
inline std::uint32_t RefHash(std::string_view s) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = kMul ^ s.size();
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// The stored columns of rows, indexed by row id: what the loader reads for
// each header, and what the list keeps of it. The loader's records and the
// list share this form, so the finished list takes the loader's columns over
// without copying them.
struct RowColumns {
    using TextRef = ByteArena::Ref;
    ByteArena keep;  // subject, sender and Message-ID bytes
    RowVector<TextRef> messageRef, subject, sender;
    RowVector<TDateTime> msgDate;
    RowVector<double> expiry;
    RowVector<std::int64_t> totalLines, totalBytes, score;
    RowVector<std::int32_t> availParts, totalParts;
    RowVector<StatusFlags> flags;
    RowVector<std::uint32_t> refHash;  // RefHash of the Message-ID

    std::size_t Count() const { return flags.size(); }
};

}  // namespace cvp
