#include "posting/AttachmentSplit.h"

#include <cstdio>
#include <cstring>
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

// Lines of a file read in large blocks. A line is handed out as a view into
// the block (copied only when it crosses into the next block).
class LineReader {
public:
    LineReader(const std::string& path, std::size_t maxLine) : f_(OpenRead(path)), path_(path), maxLine_(maxLine) {
        buf_.resize(1 << 20);
    }
    // The next line without its end, valid until the next call; false at
    // the end of the file.
    bool Next(std::string_view& line) {
        carry_.clear();
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                len_ = std::fread(buf_.data(), 1, buf_.size(), f_.get());
                pos_ = 0;
                if (len_ == 0) {
                    if (std::ferror(f_.get()))
                        throw std::runtime_error("Unable to read " + path_);
                    break;
                }
            }
            any = true;
            const char* start = buf_.data() + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            const std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : len_ - pos_;
            if (carry_.size() + n > maxLine_ + 1)
                throw std::runtime_error("Line too long in " + path_);
            pos_ += n;
            if (nl) {
                ++pos_;
                if (carry_.empty()) {
                    line = std::string_view(start, n);
                } else {
                    carry_.append(start, n);
                    line = carry_;
                }
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                return true;
            }
            carry_.append(start, n);
        }
        line = carry_;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return any;
    }

private:
    File f_;
    std::string path_;
    std::size_t maxLine_;
    std::vector<char> buf_;
    std::string carry_;
    std::size_t pos_ = 0, len_ = 0;
};

}  // namespace

std::size_t CountFileLines(const std::string& path, std::size_t maxLine) {
    LineReader in(path, maxLine);
    std::size_t n = 0;
    std::string_view line;
    while (in.Next(line))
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
                const std::function<void(std::size_t, std::string_view)>& store,
                const std::function<void(std::size_t, std::size_t)>& progress, std::size_t maxLine) {
    // One part's text, built in place: its lines each followed by CR LF.
    std::string body;
    body.reserve(kPartLineLimit * 64);
    std::size_t lines = 0;
    std::size_t number = 1;
    auto add = [&](std::string_view line) {
        if (lines >= kPartLineLimit) {
            store(number++, body);
            body.clear();
            lines = 0;
        }
        body.append(line);
        body += "\r\n";
        ++lines;
    };
    for (const auto& line : plan.Head)
        add(line);
    LineReader in(encodedPath, maxLine);
    std::string_view line;
    std::size_t read = 0;
    for (;;) {
        if (progress)
            progress(number, read);
        if (!in.Next(line))
            break;
        ++read;
        add(line);
    }
    if (lines > 0)
        store(number, body);
}

}  // namespace cvp
