#include "engine/MessageParts.h"

#include "engine/MessageCombine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/text/LineDecoders.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

bool StartsUpper(std::string_view line, std::string_view upperMarker) {
    if (line.size() < upperMarker.size())
        return false;
    for (std::size_t i = 0; i < upperMarker.size(); ++i)
        if (UpperAscii(line[i]) != upperMarker[i])
            return false;
    return true;
}

std::size_t TextBytes(const TextLines& lines) {
    std::size_t n = 0;
    for (const auto& l : lines)
        n += l.size() + 2;
    return n;
}

}  // namespace

bool LoadPartFile(const fs::path& file, std::size_t maxBytes, TextLines& lines) {
    lines.clear();
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return false;
    const auto size = fs::file_size(file, ec);
    if (ec || size > maxBytes)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(in.gcount()) != bytes.size())
        return false;
    SplitArticleLines(bytes, lines);
    return true;
}

std::size_t ReadHeaderBlock(const TextLines& part, TextLines& headerLines, bool& mime, bool& base64) {
    std::size_t n = 0;
    for (const auto& line : part) {
        if (IsBlankText(line))
            break;
        if (StartsUpper(line, "MIME-VERSION"))
            mime = true;
        if (StartsUpper(line, "CONTENT-TRANSFER-ENCODING: BASE64"))
            base64 = true;
        headerLines.push_back(line);
        ++n;
    }
    return n;
}

void ExtractMessageText(const TextLines& part, std::size_t headerCount, bool mime, std::size_t maxBytes,
                        TextLines& text) {
    TextLines extracted;
    const int start = static_cast<int>(headerCount);
    if (mime)
        ExtractArticleText(part, start, extracted);
    else
        ExtractTextBeforeEncoded(part, start, extracted);
    if (TextBytes(text) + TextBytes(extracted) > maxBytes)
        throw MessageTextError("The message text is larger than " + std::to_string(maxBytes) + " bytes");
    text.insert(text.end(), std::make_move_iterator(extracted.begin()), std::make_move_iterator(extracted.end()));
}

void ScanAttachmentNames(const TextLines& part, bool mime, std::vector<std::string>& names, NameScan scan) {
    for (std::size_t i = 0; i < part.size(); ++i)
        if (auto name = AttachmentNameOfLine(part[i], i > 0 ? std::string_view(part[i - 1]) : std::string_view(), mime,
                                             scan))
            names.push_back(std::move(*name));
}

void CleanAttachmentNames(std::vector<std::string>& names) {
    for (auto& name : names) {
        std::string n = Trim(name);
        if (!n.empty() && n.front() == '"')
            n.erase(0, 1);
        if (!n.empty() && n.back() == '"')
            n.pop_back();
        name = std::move(n);
    }
}

std::string FileExtension(std::string_view name) {
    // A dot inside a folder part ("a.b/c", "x.d\e") starts no extension.
    const std::size_t dot = name.find_last_of(".\\/:");
    if (dot == std::string_view::npos || name[dot] != '.')
        return std::string();
    return std::string(name.substr(dot));
}

std::string MessageFileType(const std::vector<std::string>& names) {
    std::string ext;
    for (const auto& name : names) {
        std::string x = FileExtension(name);
        if (ext.empty())
            ext = x;
        else if (x != ext)
            ext = "***";
    }
    const std::size_t dot = ext.rfind('.');
    if (dot != std::string::npos)
        ext.erase(0, dot + 1);
    ext = UpperCaseAscii(ext);
    if (ext.size() > 3)
        ext.resize(3);
    return ext;
}

void SortAttachmentNames(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
        });
    });
}

void DecodeBase64Lines(TextLines& lines) {
    for (auto& line : lines)
        line = DecodeBase64Text(line);
}

std::string JoinLines(const TextLines& lines) {
    std::string out;
    out.reserve(TextBytes(lines));
    for (const auto& l : lines)
        out.append(l).append("\r\n");
    return out;
}

std::string SaveMessageError(const fs::path& folder, const TextLines& lines) {
    const std::string text = JoinLines(lines);
    for (int n = 0; n < 100000; ++n) {
        const std::string name = n == 0 ? "MSGERR.TXT" : "MSGERR-" + std::to_string(n) + ".TXT";
        const fs::path path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw std::system_error(errno, std::generic_category(), "Cannot create " + path.string());
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int err = errno;
                ::close(fd);
                throw std::system_error(err, std::generic_category(), "Cannot write " + path.string());
            }
            done += static_cast<std::size_t>(w);
        }
        ::close(fd);
        return name;
    }
    throw std::system_error(EEXIST, std::generic_category(), "No free MSGERR file name in " + folder.string());
}

}  // namespace cvp
