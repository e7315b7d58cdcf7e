#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"

namespace cvp {

// Reads a header spool file line by line through a 1 MiB buffer; a line ends
// at LF (a CR before it is dropped). A line longer than 1 MiB keeps only its
// first MiB (the line handed out may be that long, the rest is skipped), so
// memory stays bounded whatever the file holds.
class SpoolLineReader {
public:
    explicit SpoolLineReader(const std::filesystem::path& path);
    ~SpoolLineReader();
    SpoolLineReader(const SpoolLineReader&) = delete;
    SpoolLineReader& operator=(const SpoolLineReader&) = delete;

    bool Ok() const { return file_ != nullptr; }
    // The next line (valid until the next call); false at the end.
    bool Next(std::string_view& line);

private:
    std::FILE* file_;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool skipping_ = false;
};

// One record of a spool file after the drop rules that need no database
// (the tracking of own posts and the cross-post filter come later, in the
// parser thread). A dropped record keeps only its place.
struct SpoolRecord {
    bool Keep = false;
    bool HasDate = false;  // without a "Date:" line the record takes the time it is stored
    TDateTime MsgDate = 0;
    std::int32_t Size = 0, Lines = 0;
    int TotalParts = 1, PartNumber = 1;
    // MessageID trimmed; subjects decoded, parsed and cut; Reference cut.
    std::string ArticleIndex = "0", Sender, MessageID, Reference, XRef, BaseSubject, NormSubject;
};

struct ParsedSpool {
    bool Opened = false;
    std::vector<SpoolRecord> Records;
};

// Reads and parses a whole spool file; `subjectMax` is the byte width of the
// Subject column.
ParsedSpool ParseSpoolRecords(const std::filesystem::path& path, std::size_t subjectMax);

// Parses the next spool file on a thread of its own while the parser stores
// the current one. A parse is handed out only for the same file, unchanged
// since (device, inode, size and time of change); otherwise the file is
// parsed again in the caller's thread.
class SpoolPrefetch {
public:
    SpoolPrefetch() = default;
    ~SpoolPrefetch();
    SpoolPrefetch(const SpoolPrefetch&) = delete;
    SpoolPrefetch& operator=(const SpoolPrefetch&) = delete;

    // Starts parsing `path`, dropping a parse not taken.
    void Start(const std::filesystem::path& path, std::size_t subjectMax);
    // The records of `path`.
    ParsedSpool Take(const std::filesystem::path& path, std::size_t subjectMax);
    // What the caller is done with (a file's records and rows): freed by the
    // next Start's thread, before it parses, where most of it was allocated,
    // instead of in the storing thread.
    void Release(std::shared_ptr<void> done) { done_ = std::move(done); }

    struct Identity {
        std::uint64_t Device = 0, Inode = 0, Size = 0;
        std::int64_t ChangeSec = 0, ChangeNsec = 0;
        bool operator==(const Identity&) const = default;
    };

private:
    void Drop();

    std::filesystem::path path_;
    std::size_t subjectMax_ = 0;
    Identity identity_;
    std::future<ParsedSpool> result_;
    std::shared_ptr<void> done_;
};

}  // namespace cvp
