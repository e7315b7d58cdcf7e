// Reading an mbox file into the message store as imported messages: one
// wgheaders and one wgmessage row each, in workgroup 0 or, on request, in a
// subscription of one of the message's newsgroups.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/db/Connection.h"

namespace cvp {

struct MboxImportOptions {
    bool mapSubscriptions = false;  // "Add messages to subscriptions, if possible"
    std::size_t batch = 1000;       // messages per transaction
    // Called after each message with the part of the file read (0-100).
    std::function<void(int percent)> progress;
};

struct MboxImportResult {
    std::uint64_t stored = 0;
    std::uint64_t alreadyStored = 0;
    std::uint64_t noMessageId = 0;
    std::uint64_t badMessageId = 0;
    std::uint64_t badSender = 0;
    std::uint64_t tooLarge = 0;
    std::uint64_t Skipped() const { return noMessageId + badMessageId + badSender + tooLarge; }
};

// Throws MboxError (file) or DatabaseError; the batch being written is then
// rolled back, earlier batches stay.
MboxImportResult ImportMbox(Connection& conn, const std::filesystem::path& file, const MboxImportOptions& options);

// The subscription of a message: the server by its address, then each group
// left to right (pieces trimmed, empty ones passed over), on that server
// first and then on any. 0 and 0 when nothing matches.
void MBoxGetWGNG(Connection& conn, std::string_view server, std::string_view groups, std::int64_t& workgroupId,
                 std::int64_t& newsgroupId);

// The closing box's text: stored, already stored and skipped by reason.
std::string MboxImportSummary(const MboxImportResult& result);

}  // namespace cvp
