#include "engine/MessageParts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/base/Ascii.h"
#include "core/base/Paths.h"
#include "core/text/CodePages.h"
#include "core/text/LineDecoders.h"
#include "core/text/TextUtils.h"
#include "engine/AttachmentUtility.h"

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

namespace {

bool StartsCI(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// The position of "NAME=" in any case, or npos.
std::size_t FindNameTag(std::string_view line) {
    for (std::size_t i = line.find('='); i != std::string_view::npos; i = line.find('=', i + 1))
        if (i >= 4 && SameTextAscii(line.substr(i - 4, 4), "NAME"))
            return i - 4;
    return std::string_view::npos;
}

// Whether "NAME=20" stands anywhere in the line, in any case.
bool HasName20(std::string_view line) {
    for (std::size_t at = FindNameTag(line); at != std::string_view::npos;) {
        if (line.substr(at + 5, 2) == "20")
            return true;
        const std::size_t next = FindNameTag(line.substr(at + 5));
        at = next == std::string_view::npos ? next : at + 5 + next;
    }
    return false;
}

// Trimmed, one leading and one trailing double quote off.
std::string CleanName(std::string_view text) {
    std::string n = Trim(text);
    if (!n.empty() && n.front() == '"')
        n.erase(0, 1);
    if (!n.empty() && n.back() == '"')
        n.pop_back();
    return n;
}

// The name of the uuencoded or yEnc block that `line` opens (`next`: the
// line after it), cleaned; "" when it opens none.
std::string BlockNameOfLine(std::string_view line, std::string_view next, ListedFile::Kind& kind) {
    // Most lines start with neither letter a block line starts with.
    const char c = line.empty() ? '\0' : line[0];
    if (c != '=' && c != 'b' && c != 'B')
        return {};
    if (StartsCI(line, "=YBEGIN")) {
        // A =ybegin line without a name names nothing.
        const std::size_t tag = FindNameTag(line);
        kind = ListedFile::Kind::Yenc;
        return tag == std::string_view::npos ? std::string() : CleanName(line.substr(tag + 5));
    }
    kind = ListedFile::Kind::Uuencode;
    return OpensUuFile(line, next) ? CleanName(line.substr(10)) : std::string();
}

// A name to list: something is left of it once stored. Every name here is
// one the article declares (a MIME part's name, a begin line), so its
// extension may be of any length ("report.torrent", "notes.markdown").
bool Listable(const std::string& name) { return !name.empty() && !StoredName(name).empty(); }

std::string WithoutControlBytes(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (char ch : t)
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f)
            out += ch;
    return out;
}

}  // namespace

std::string StoredName(std::string_view t) { return StoredAttachmentName(FileNameText(WithoutControlBytes(t))); }

struct AttachmentLister::Entry {
    bool MimePart = false;  // a MIME part named it
};

AttachmentLister::AttachmentLister(NameScan scan) : scan_(scan) {}

AttachmentLister::~AttachmentLister() = default;

bool AttachmentLister::Feed(std::string_view part, const FoundFile& found) {
    ArticleLines lines;
    lines.Reset(part);
    return Feed(lines, found);
}

bool AttachmentLister::Feed(ArticleLines& lines, const FoundFile& found) {
    const std::size_t n = lines.size();
    partNames_ = 0;
    std::size_t i = 0;
    const bool first = std::exchange(first_, false);
    if (first) {
        MimeFieldReader reader;
        for (; i < n && !IsBlankText(lines[i]); ++i) {
            reader.Add(lines[i]);
            name20_ = name20_ || (scan_ == NameScan::SkipName20 && HasName20(lines[i]));
        }
        top_ = reader.Fields();
    } else {
        while (i < n && !IsBlankText(lines[i]))
            ++i;
    }
    if (first && top_.MimeVersion) {
        walk_ = std::make_unique<MimeWalker>(top_);
        continues_ = TextFromParts(top_);
        // The article itself, its body after the line that ends its header block.
        if (!Began(i, found))
            return false;
    } else if (!continues_) {
        walk_.reset();
    }
    for (++i; i < n; ++i) {
        if (!walk_) {
            if (!ScanBlock(lines, i, nullptr, 0, found))
                return false;
            continue;
        }
        const std::string_view line = lines[i];
        const MimeWalker::Step step = walk_->Take(line);
        if (step == MimeWalker::Step::Delimiter) {
            inLeaf_ = false;
            name20_ = false;
        } else if (step == MimeWalker::Step::Header) {
            name20_ = name20_ || (scan_ == NameScan::SkipName20 && HasName20(line));
        }
        if (!walk_->Began().empty() && !Began(i, found))
            return false;
        if (step == MimeWalker::Step::Body && inLeaf_ && !ScanBlock(lines, i, &leaf_, walk_->Levels(), found))
            return false;
    }
    return true;
}

bool AttachmentLister::Began(std::size_t line, const FoundFile& found) {
    for (const MimeEntity& e : walk_->Began()) {
        const bool named = !name20_;
        name20_ = false;
        inLeaf_ = e.What == MimeEntity::Kind::Leaf;
        if (inLeaf_)
            leaf_ = e;
        // An AppleDouble header part carries the name of the file beside it.
        if (!named || e.What == MimeEntity::Kind::Multipart || e.Fields.Type == "application/applefile")
            continue;
        ListedFile f;
        f.What = ListedFile::Kind::MimePart;
        f.Written = Trim(e.Fields.FileName());
        f.Line = e.BodyOnThisLine ? line : line + 1;
        f.Part = &e;
        f.Levels = e.Levels;
        if (!Found(f, true, found))
            return false;
    }
    return true;
}

bool AttachmentLister::ScanBlock(ArticleLines& lines, std::size_t i, const MimeEntity* leaf, std::size_t levels,
                                 const FoundFile& found) {
    if (partNames_ >= kMaxNamesPerPart)
        return true;
    ListedFile f;
    f.Written = BlockNameOfLine(lines[i], i + 1 < lines.size() ? lines[i + 1] : std::string_view(), f.What);
    if (f.Written.empty())
        return true;
    f.Line = i;
    f.Part = leaf;
    f.Levels = levels;
    return Found(f, false, found);
}

bool AttachmentLister::Found(ListedFile& f, bool mimePart, const FoundFile& found) {
    if (partNames_ >= kMaxNamesPerPart || !Listable(f.Written))
        return true;
    ++partNames_;
    f.Listed = StoredName(f.Written);
    auto same = index_.find(f.Listed);
    bool numbered = false;
    if (same != index_.end() && mimePart && entries_[same->second].MimePart) {
        // Another part of the same name: a file of its own.
        f.Listed = NextFreeName(f.Listed);
        same = index_.end();
        numbered = true;
    }
    if (same != index_.end()) {
        entries_[same->second].MimePart = entries_[same->second].MimePart || mimePart;
    } else {
        if (names_.size() >= kMaxNamesPerMessage)
            return true;
        index_.emplace(f.Listed, entries_.size());
        entries_.push_back({mimePart});
        names_.push_back(f.Listed);
        // An 8-bit name was listed in its bytes before it was read as shown.
        std::string former;
        if (!numbered) {
            std::string plain = WithoutControlBytes(f.Written);
            if (!IsValidUtf8(plain))
                former = StoredAttachmentName(plain);
        }
        formerNames_.push_back(std::move(former));
    }
    return !found || found(f, walk_.get());
}

std::string AttachmentLister::NextFreeName(const std::string& name) const {
    // As a second copy of a file is saved, the whole within the column's
    // 255 bytes.
    for (std::uint64_t k = 1;; ++k) {
        std::string candidate = NumberedFileName(name, k, kMaxNameBytes);
        if (index_.find(candidate) == index_.end())
            return candidate;
    }
}

bool AttachmentLister::LaterPartsStandAlone() const { return !first_ && !continues_; }

void AttachmentLister::AddBlockNames(const std::vector<std::string>& names) {
    partNames_ = 0;
    for (const std::string& name : names) {
        ListedFile f;
        f.What = ListedFile::Kind::Yenc;
        f.Written = name;
        Found(f, false, {});
    }
}

void BlockNames(std::string_view article, std::vector<std::string>& names) {
    ArticleLines lines;
    lines.Reset(article);
    const std::size_t n = lines.size();
    std::size_t i = 0;
    while (i < n && !IsBlankText(lines[i]))
        ++i;
    std::size_t count = 0;
    for (++i; i < n && count < kMaxNamesPerPart; ++i) {
        ListedFile::Kind kind = ListedFile::Kind::Uuencode;
        std::string name = BlockNameOfLine(lines[i], i + 1 < n ? lines[i + 1] : std::string_view(), kind);
        if (!Listable(name))
            continue;
        names.push_back(std::move(name));
        ++count;
    }
}

void CleanAttachmentNames(std::vector<std::string>& names) {
    for (auto& name : names)
        name = CleanName(name);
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
