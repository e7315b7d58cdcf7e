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

bool LoadPartFile(const fs::path& file, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return false;
    const auto size = fs::file_size(file, ec);
    if (ec || size > maxBytes)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<std::size_t>(in.gcount()) == bytes.size();
}

std::size_t ReadHeaderBlock(std::string_view part, std::string& headerText, bool& mime, bool& base64) {
    std::size_t n = 0;
    // The fields are read as the text extraction reads them, so that a
    // Base64 body it leaves as it stands is the one decoded here.
    MimeFieldReader fields;
    LineCursor lines(part);
    for (std::string_view line; lines.Next(line);) {
        if (IsBlankText(line))
            break;
        fields.Add(line);
        headerText.append(line).append("\r\n");
        ++n;
    }
    if (fields.Fields().MimeVersion)
        mime = true;
    if (BodyLeftInBase64(fields.Fields()))
        base64 = true;
    return n;
}

void ExtractMessageText(std::string_view part, std::size_t headerCount, bool mime, std::size_t maxBytes,
                        std::string& text, TextExtractNotes* notes) {
    const std::size_t before = text.size();
    ArticleLines lines;
    lines.Reset(part);
    // Each line is appended as it comes; the first that goes over the bound
    // ends the extraction.
    const TextLineSink append = [&](std::string&& line) {
        if (text.size() + line.size() + 2 > maxBytes)
            return false;
        text.append(line).append("\r\n");
        return true;
    };
    const int start = static_cast<int>(headerCount);
    const bool whole =
        mime ? ExtractArticleText(lines, start, append, notes) : ExtractTextBeforeEncoded(lines, start, append);
    if (!whole) {
        text.resize(before);
        throw MessageTextError("The message text is larger than " + std::to_string(maxBytes) + " bytes");
    }
}

std::string NestedTooDeepText() {
    return "Text nested deeper than " + std::to_string(kMaxMimeNesting) + " MIME levels was left out of the message";
}

void ScanAttachmentNames(std::string_view part, bool mime, std::vector<std::string>& names, NameScan scan) {
    LineCursor lines(part);
    std::string_view previous;
    for (std::string_view line; lines.Next(line); previous = line)
        if (auto name =
                AttachmentNameOfLine(line, previous, mime, scan,
                                     part.substr(static_cast<std::size_t>(line.data() + line.size() - part.data()))))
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

void DecodeBase64Lines(std::string& text) {
    // The Base64 stream runs across the lines, which are cut every 76
    // characters whatever the text holds: decoded line by line, the text
    // would get a break wherever the encoder cut it. The text's own line
    // breaks are in the stream. A "=" that completes a group of four ends the
    // data (RFC 2045); what follows it, a footer a server added, is no part
    // of the text.
    std::size_t end = 0, group = 0, pads = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '=') {
            if (group >= 2 && group + ++pads >= 4) {
                ++end;
                break;
            }
        } else if (IsBase64Char(c)) {
            group = (group + 1) % 4;
            pads = 0;
        }
    }
    text = DecodeBase64Text(std::string_view(text).substr(0, end));
}

std::string SaveMessageError(const fs::path& folder, std::string_view part) {
    std::string text;
    ForEachArticleLine(part, [&](std::string_view line) { text.append(line).append("\r\n"); });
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
