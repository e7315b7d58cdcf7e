#include "posting/AttachmentSplit.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "posting/ComposeText.h"

namespace cvp {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenRead(const std::string& path) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        throw std::runtime_error("Unable to read " + path);
    return f;
}

// The next line without its end; false at the end of the file.
bool ReadLine(std::FILE* f, std::string& line, std::size_t maxLine, const std::string& path) {
    line.clear();
    int c;
    bool any = false;
    while ((c = getc_unlocked(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
        if (line.size() > maxLine)
            throw std::runtime_error("Line too long in " + path);
    }
    if (std::ferror(f))
        throw std::runtime_error("Unable to read " + path);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

}  // namespace

std::size_t CountFileLines(const std::string& path, std::size_t maxLine) {
    File f = OpenRead(path);
    std::size_t n = 0;
    std::string line;
    while (ReadLine(f.get(), line, maxLine, path))
        ++n;
    return n;
}

PartPlan PlanParts(const std::vector<std::string>& textLines, std::size_t encodedLines) {
    PartPlan p;
    p.Head = textLines;
    p.Head.emplace_back();
    p.EncodedLines = encodedLines;
    p.Total = PartCount(p.Head.size() + encodedLines);
    return p;
}

void SplitParts(const PartPlan& plan, const std::string& encodedPath,
                const std::function<void(std::size_t, const std::vector<std::string>&)>& store,
                const std::function<void(std::size_t, std::size_t)>& progress, std::size_t maxLine) {
    std::vector<std::string> part;
    part.reserve(kPartLineLimit);
    std::size_t number = 1;
    auto add = [&](std::string line) {
        if (part.size() >= kPartLineLimit) {
            store(number++, part);
            part.clear();
        }
        part.push_back(std::move(line));
    };
    for (const auto& line : plan.Head)
        add(line);
    File f = OpenRead(encodedPath);
    std::string line;
    std::size_t read = 0;
    for (;;) {
        if (progress)
            progress(number, read);
        if (!ReadLine(f.get(), line, maxLine, encodedPath))
            break;
        ++read;
        add(line);
    }
    if (!part.empty())
        store(number, part);
}

}  // namespace cvp
