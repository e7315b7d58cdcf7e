/*
 * Works on attachment names and contents: it cuts a name to its stored length, sorts a file into a
 * one-letter class by its extension, and rewrites a file as uuencoded text. UUEncodeFile drives
 * the encoding: it reads the source in blocks, splits them into 45-byte lines, has UUEncodeGroup
 * turn each three bytes into four characters, and writes the lines to a temporary file. No state
 * is kept between calls.
 */
#include "engine/AttachmentUtility.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/base/Paths.h"
#include "core/base/Progress.h"

namespace cvp {

std::string StoredAttachmentName(std::string_view name) {
    constexpr std::size_t kColumnBytes = 255;
    return CutFileName(name, kColumnBytes);
}

void FileTypeCategory(const std::string& FileName, std::string& Category) {
    std::size_t dot = FileName.rfind('.');
    // A name that ends in its dot, such as "photo.", counts as having no extension.
    if (dot == std::string::npos || dot + 1 >= FileName.size()) {
        Category = "U";
        return;
    }
    std::string ext = FileName.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // MP3 and M2V are compared before the digits are masked below; afterwards they would read
    // "MP#" and "M#V", which no list holds.
    if (ext == "MP3") {
        Category = "M";
        return;
    }
    if (ext == "M2V") {
        Category = "V";
        return;
    }
    // Masking digits lets one pattern stand for a whole series: "r00" becomes "R##" and "001"
    // becomes "###", both then treated as RAR, while "7z" becomes "#Z" and is found in the archive
    // list.
    for (char& c : ext)
        if (c >= '0' && c <= '9')
            c = '#';
    // Numbered archive volumes and split files.
    if (ext.rfind("R##", 0) == 0 || ext.rfind("P##", 0) == 0 || ext.rfind("###", 0) == 0)
        ext = "RAR";
    // The extension is looked for anywhere in each list, so a short one can
    // match inside a longer name (".c" is found in "PCX"); users know the
    // letters this way.
    static const struct {
        const char* list;
        const char* category;
    } kClasses[] = {
        {"JPG,PNG,JPEG,BMP,PCX,GIF", "P"}, {"MPG,MPEG,AVI,WMV,VOB,RM", "V"}, {"APE,FLAC,WAV,WMA", "M"},
        {"PAR,ZIP,RAR,#Z", "Z"},           {"TXT,NFO,DOC,RTF,PDF", "T"},     {"EXE,COM", "E"},
    };
    // The first list that contains the text wins, so the order of the lists matters: "MP" gives P
    // because "BMP" comes before "MPG".
    for (const auto& c : kClasses) {
        if (std::string(c.list).find(ext) != std::string::npos) {
            Category = c.category;
            return;
        }
    }
    Category = ext == "***" ? "*" : "U";
}

// Splits 24 bits into four 6-bit values and adds 32 to each to make it printable. The bytes of
// "Cat" (67, 97, 116) give 16, 54, 5 and 52, written as "0V%T". Zero becomes a backquote instead
// of a space, which could be lost at the end of a line.
void UUEncodeGroup(std::array<char, 4>& Chars, const std::uint8_t Group[3]) {
    const unsigned v[4] = {
        static_cast<unsigned>(Group[0] >> 2),
        static_cast<unsigned>(((Group[0] & 3) << 4) | (Group[1] >> 4)),
        static_cast<unsigned>(((Group[1] & 15) << 2) | (Group[2] >> 6)),
        static_cast<unsigned>(Group[2] & 63),
    };
    for (int i = 0; i < 4; ++i)
        Chars[static_cast<std::size_t>(i)] = v[i] == 0 ? '`' : static_cast<char>(v[i] + 32);
}

void UUEncodeFile(const std::string& FileName, std::string& TempFile, TempFiles& tempFiles) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "open " + FileName);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0, std::ios::beg);

    fs::path temp = tempFiles.MakeTempFile("CP", ".tmp");
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::system_error(errno, std::generic_category(), "create " + temp.string());
    // Set only after the open check, so a failed open reports its errno; from here on a failed
    // write throws by itself.
    out.exceptions(std::ios::badbit | std::ios::failbit);
    TempFile = temp.string();

    // Only the base name goes into the article, never the local folders.
    out << "begin 644 " << fs::path(FileName).filename().string() << "\r\n";
    // Whole blocks of lines are read, encoded and written at once.
    constexpr std::size_t kLineBytes = 45;
    constexpr std::size_t kBlockLines = 1024;
    // The two spare bytes leave room for the zero padding when a short line is the last one in a
    // full-sized block.
    std::vector<std::uint8_t> buf(kLineBytes * kBlockLines + 2);
    std::string text;
    // A full line takes 63 characters: the length character, 60 for 15 groups, and CR LF.
    text.reserve(kBlockLines * 63);
    std::uint64_t position = 0;
    int lastPercent = -1;
    while (position < size) {
        int percent = static_cast<int>(position * 100 / size);
        if (percent != lastPercent) {
            StepProgress("*", "*", percent);
            lastPercent = percent;
        }
        // Up to the size seen at the start, in whole lines.
        const std::uint64_t lines = std::min<std::uint64_t>(kBlockLines, (size - position + kLineBytes - 1) / kLineBytes);
        // The request is rounded up to whole lines, so the final read may ask for more than is
        // left: with 100 bytes to go it asks for 135 and gcount tells how many came.
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(lines * kLineBytes));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            if (in.bad())
                throw std::system_error(errno, std::generic_category(), "read " + FileName);
            break;  // the file shrank while we read it
        }
        position += got;
        text.clear();
        for (std::size_t at = 0; at < got; at += kLineBytes) {
            const std::size_t n = std::min(kLineBytes, got - at);
            if (n < kLineBytes) {
                // The last group of a short (last) line encodes zero bytes.
                buf[at + n] = 0;
                buf[at + n + 1] = 0;
            }
            // The length character counts the real bytes, so a decoder can drop the padding: 45
            // gives "M", 1 gives "!".
            text += static_cast<char>(n + 32);
            std::array<char, 4> chars{};
            for (std::size_t g = 0; g < (n + 2) / 3; ++g) {
                UUEncodeGroup(chars, buf.data() + at + 3 * g);
                text.append(chars.data(), 4);
            }
            text += "\r\n";
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (in.eof())
            break;
    }
    // The lone backquote is a line of length zero, which ends the data. An empty source yields
    // just the begin line and these two.
    out << "`\r\nend\r\n";
    // Closed explicitly because a failure of the last flush throws here, whereas the destructor
    // would swallow it.
    out.close();
}

}  // namespace cvp
