// Importing NZB files: each posted file of an NZB becomes one message outside
// every workgroup (Imported Messages, WorkgroupID 0), stored as the header
// parser stores a combined post, so the queue and every message command
// serve it unchanged. As for every imported message, its NewsgroupID holds
// the source server of its jobs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "queue/Nzb.h"

namespace cvp {

class Connection;

// What the import window needs of subsystems above the queue.
struct NzbImportHooks {
    // A post-processing set copied from a profile (0: none).
    std::function<std::int64_t(Connection& gui, std::int64_t profileID)> CreatePPSet;
    // Shows Imported Messages in the message list.
    std::function<void()> ShowImportedMessages;
};
NzbImportHooks& NzbWindowHooks();

// What to do with the imported messages: only import, or queue them as the
// message list queues (a download request each) at a priority, held or
// not, with a save folder and a post-processing set.
struct NzbImportOptions {
    bool Queue = false;
    int Priority = 5;  // 1..9
    bool OnHold = false;
    std::string SaveDir{};
    int PPSetID = 0;
    // The files to take, by their position in the NZB (the preview's check
    // boxes); every file when empty.
    std::function<bool(std::size_t index, const NzbFile&)> Include{};
};

struct NzbImportedFile {
    std::string MessageRef;
    std::string Subject;
    bool AlreadyImported = false;  // not stored again: a message with that Message-ID exists
    bool Queued = false;
    // A message that was there already: where it is ("Imported Messages",
    // workgroup "…", Saved Items folder "…", the Trash) and its workgroup;
    // it is queued where it is when a download was asked (unless it is in
    // the Trash, queued already, or retrieved and saved before: a download
    // request would queue nothing for it).
    std::string Place;
    std::int64_t WorkgroupID = 0;
    bool WasQueued = false;
    bool WasSaved = false;
};

struct NzbImportReport {
    std::string Path;
    std::vector<NzbImportedFile> Files;  // every file taken, imported or skipped
    int Imported = 0;
    int AlreadyImported = 0;
    int Queued = 0;
    int QueuedWhereTheyAre = 0;  // of Queued: messages that were there already
    int NotChosen = 0;
    int InvalidSegments = 0;    // not a Message-ID, or no part number
    int DuplicateSegments = 0;  // a part number seen before
    int TakenSegments = 0;      // segments already stored for another message
    // Files of the NZB left out for want of a usable segment (the first
    // kMaxLeftOutListed of them listed), and their number.
    std::vector<NzbSkippedFile> LeftOut;
    int LeftOutCount = 0;
    static constexpr std::size_t kMaxLeftOutListed = 100;
    // The server the messages' jobs start at (kept in their NewsgroupID).
    std::int64_t SourceServerID = 0;

    // One line for the logs and the unattended run; it names the files
    // left out (subject, line, reason).
    std::string Summary() const;
    // The files left out, one line each: "<subject>" (line N): reason.
    std::vector<std::string> LeftOutLines() const;
    // Where the messages that were there already are, each place once with
    // its count: "workgroup "Binaries" (2, queued)".
    std::string KnownPlaces() const;
};

// Imports one NZB file in one transaction on `conn`: a file that fails
// (NzbError for the NZB, DatabaseError for the database) leaves nothing
// behind. Queued messages are announced to the list and the queue thread
// once the transaction has committed.
NzbImportReport ImportNzbFile(Connection& conn, const std::string& path, const NzbImportOptions& options,
                              const NzbLimits& limits = {});

// The key of a file's message: its first segment's Message-ID in brackets.
std::string NzbMessageRef(const NzbFile& file);

}  // namespace cvp
