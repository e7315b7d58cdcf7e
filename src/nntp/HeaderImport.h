#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace cvp
