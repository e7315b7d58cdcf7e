#include "core/base/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

namespace cvp {

namespace {

// Length of `s` cut to at most `max` bytes without splitting a UTF-8
// sequence. A name in a single-byte charset (an 8-bit yEnc name) is cut at
// the width, as the stored names always were: only a lead byte within a
// sequence's reach moves the cut.
std::size_t Utf8Cut(std::string_view s, std::size_t max) {
    if (s.size() <= max)
        return s.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t lead = max;
    while (lead > 0 && max - lead < 3 && (byte(lead) & 0xC0) == 0x80)
        --lead;
    return lead < max && byte(lead) >= 0xC0 ? lead : max;
}

}  // namespace

std::string CutFileName(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes)
        return std::string(name);
    // The extension tells the file's type: it stays when it has at most
    // 20 bytes after its dot (what its column, wgattach.Extension, shows).
    constexpr std::size_t kExtensionBytes = 20, kSegmentBytes = 10, kEndingBytes = 32;
    const std::size_t last = name.find_last_of(".\\/:");
    if (last == std::string_view::npos || last == 0 || name[last] != '.' || name.size() - last - 1 > kExtensionBytes)
        return std::string(name.substr(0, Utf8Cut(name, maxBytes)));
    // Short dot segments before it stay too (".part01.rar", ".7z.001",
    // ".vol00+01.par2", ".tar.gz"): they tell volumes of one set apart.
    std::vector<std::size_t> starts{last};
    for (std::size_t at = last; name.size() - at < kEndingBytes;) {
        const std::size_t dot = name.substr(0, at).find_last_of(".\\/:");
        if (dot == std::string_view::npos || dot == 0 || name[dot] != '.' || at - dot - 1 == 0 ||
            at - dot - 1 > kSegmentBytes || name.size() - dot > kEndingBytes)
            break;
        starts.push_back(at = dot);
    }
    // Where the room is short the first segments of the ending go first.
    while (!starts.empty() && name.size() - starts.back() >= maxBytes)
        starts.pop_back();
    if (starts.empty())
        return std::string(name.substr(0, Utf8Cut(name, maxBytes)));
    const std::size_t ending = name.size() - starts.back();
    return std::string(name.substr(0, Utf8Cut(name.substr(0, starts.back()), maxBytes - ending))) +
           std::string(name.substr(starts.back()));
}

std::string NumberedFileName(std::string_view name, std::uint64_t n, std::size_t maxBytes) {
    const std::string suffix = "-" + std::to_string(n);
    std::string out = CutFileName(name, maxBytes > suffix.size() ? maxBytes - suffix.size() : 0);
    const std::size_t dot = out.find_last_of(".\\/:");
    const std::size_t at = dot == std::string::npos || dot == 0 || out[dot] != '.' ? out.size() : dot;
    return out.insert(at, suffix);
}

std::string SanitizeOutsideName(std::string_view name, std::size_t maxBytes) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\')
            continue;
        out.push_back(c);
    }
    auto first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    auto last = out.find_last_not_of(' ');
    out = out.substr(first, last - first + 1);
    if (maxBytes > 0 && out.size() > maxBytes)
        out = CutFileName(out, maxBytes);
    if (out.empty() || out == "." || out == "..")
        return {};
    return out;
}

bool IsInside(const fs::path& root, const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec)
        return false;
    fs::path q = fs::absolute(p, ec);
    if (ec)
        return false;
    // A dangling symbolic link is not resolved by weakly_canonical, yet a
    // file created through it lands at its target: follow it here.
    for (int hops = 0;; ++hops) {
        std::error_code e2;
        if (!fs::is_symlink(fs::symlink_status(q, e2)) || fs::exists(q, e2))
            break;
        if (hops == 40)
            return false;
        fs::path target = fs::read_symlink(q, e2);
        if (e2)
            return false;
        q = target.is_absolute() ? target : q.parent_path() / target;
    }
    q = fs::weakly_canonical(q, ec);
    if (ec)
        return false;
    auto ri = r.begin(), qi = q.begin();
    for (; ri != r.end(); ++ri, ++qi) {
        if (ri->empty())  // trailing separator of root
            continue;
        if (qi == q.end() || *ri != *qi)
            return false;
    }
    return true;
}

std::optional<fs::path> SafeJoin(const fs::path& root, std::string_view outsideName) {
    std::string clean = SanitizeOutsideName(outsideName);
    if (clean.empty())
        return std::nullopt;
    fs::path joined = root / clean;
    if (!IsInside(root, joined))
        return std::nullopt;
    return joined;
}

std::string ToStoredPath(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

struct TempFiles::Impl {
    std::mutex mutex;
    std::vector<fs::path> made;
};

TempFiles::TempFiles(fs::path tempFolder) : impl_(std::make_shared<Impl>()) {
    std::error_code ec;
    fs::create_directories(tempFolder, ec);
    std::string pattern = (tempFolder / "cvp-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))  // mode 0700
        throw std::system_error(errno, std::generic_category(), "cannot create a private temporary folder in " + tempFolder.string());
    folder_ = buf.data();
}

fs::path TempFiles::MakeTempFile(std::string_view prefix, std::string_view suffix) {
    std::string pattern = (folder_ / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder_.string());
    ::close(fd);
    fs::path made(buf.data());
    std::lock_guard lock(impl_->mutex);
    impl_->made.push_back(made);
    return made;
}

void TempFiles::Adopt(const fs::path& file) {
    if (file.parent_path() != folder_)
        return;  // only what lies in the private folder itself
    std::lock_guard lock(impl_->mutex);
    impl_->made.push_back(file);
}

std::size_t TempFiles::RemoveMadeFiles() {
    std::lock_guard lock(impl_->mutex);
    std::size_t removed = 0;
    for (const auto& p : impl_->made) {
        std::error_code ec;
        if (fs::remove(p, ec))
            ++removed;
    }
    impl_->made.clear();
    return removed;
}

}  // namespace cvp
