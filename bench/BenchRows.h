#pragma once
// The list rows of a large binary collection, as the command benchmarks
// load them into the list core.
#include <cstddef>
#include <string>

#include "messages/MessageList.h"

namespace cvp::bench {

inline std::string CollectionRef(std::size_t i) {
    return "<part" + std::to_string(i) + ".Xk3vQ2pL8mZ@powerpost2000AA.local>";
}

inline void AppendCollectionRows(MessageList& rows, std::size_t count) {
    rows.Reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string ref = CollectionRef(i);
        const std::string subject = "[Some.Collection] - \"archive.part" + std::to_string(i) + ".rar\" yEnc (1/20)";
        MessageList::RowData d;
        d.Subject = subject;
        d.Sender = "poster@example.com";
        d.MessageRef = ref;
        d.Flags = {'1', '1', '0', '0', '0', '0', '0', '0', 'Z'};
        rows.Append(d);
    }
    rows.Finish();
}

}  // namespace cvp::bench
