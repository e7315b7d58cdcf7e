#pragma once
#include <cstdint>

#include "core/base/DateTime.h"
#include "messages/ByteArena.h"
#include "messages/StatusFlags.h"

namespace cvp {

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

    std::size_t Count() const { return flags.size(); }
};

}  // namespace cvp
