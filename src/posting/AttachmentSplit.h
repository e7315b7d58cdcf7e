#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The parts of an attachment post: the text lines (and one empty line)
// followed by the uuencoded lines of the file, cut into parts of 5000
// lines. The encoded file is read twice (count, then parts) and only one
// part is held at a time.

namespace cvp {

// Lines of a text file (a last line without its line end counts). Throws
// std::runtime_error when the file cannot be read or holds a line longer
// than `maxLine` bytes.
std::size_t CountFileLines(const std::string& path, std::size_t maxLine = 4096);

struct PartPlan {
    std::vector<std::string> Head;  // the text lines and the empty line
    std::size_t EncodedLines = 0;
    std::size_t Total = 0;          // number of parts
};
PartPlan PlanParts(const std::vector<std::string>& textLines, std::size_t encodedLines);

// Calls `store(partNumber, text)` for each part in order (its lines, each
// followed by CR LF; the text is valid during the call); `progress(linesRead)`
// before each encoded line read. Throws as CountFileLines does.
void SplitParts(const PartPlan& plan, const std::string& encodedPath,
                const std::function<void(std::size_t, std::string_view)>& store,
                const std::function<void(std::size_t, std::size_t)>& progress = {}, std::size_t maxLine = 4096);

}  // namespace cvp
