/*
 * Turns names and folders that come from messages and settings into ones a save can use.
 * SaveComponent reduces a written name to one path component, SaveNameCandidates shortens and
 * numbers it, and CreateUniqueFile tries the candidates in turn until one can be created as a new
 * file. ChooseTargetFolder and the macro functions settle where a file goes. After a save,
 * UpdateIonFile keeps the file's line in descript.ion, and SavedRowPatch describes how the
 * message's row changes.
 */
#include "attachments/SaveNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/Paths.h"
#include "core/text/CodePages.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

// Replaces the first occurrence of `macro` (any case) in `text`.
void ReplaceFirstCI(std::string& text, std::string_view macro, const std::string& value) {
    // Upper-casing ASCII letters keeps the length, so a position found in the copy is also right
    // in the text itself.
    std::string upper = UpperCaseAscii(text);
    std::size_t at = upper.find(UpperCaseAscii(macro));
    if (at != std::string::npos)
        text.replace(at, macro.size(), value);
}

void ReplaceAllCI(std::string& text, std::string_view macro, const std::string& value) {
    std::string upperMacro = UpperCaseAscii(macro);
    std::size_t from = 0;
    for (;;) {
        std::string upper = UpperCaseAscii(text);
        std::size_t at = upper.find(upperMacro, from);
        if (at == std::string::npos)
            return;
        text.replace(at, macro.size(), value);
        // Continues behind the inserted value, so a value that holds the macro itself is not
        // expanded again and the loop ends.
        from = at + value.size();
    }
}

// 16 MiB, the size above which UpdateIonFile appends to the description file instead of rewriting
// it.
constexpr off_t kMaxIonFileBytes = 16 << 20;

std::string JoinFolder(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    // Leaves exactly one slash at the joint: "/a/" and "/b" give "/a/b". The root is reduced to an
    // empty text first, so "/" and "b" give "/b".
    std::string out = a;
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    std::size_t start = 0;
    while (start < b.size() && b[start] == '/')
        ++start;
    return out + "/" + b.substr(start);
}

}  // namespace

std::string SaveComponent(std::string_view written, std::string_view fallback, LeadingDots leading) {
    const std::string name = FileNameText(written);
    // Cuts at Windows separators and drive colons as well as at "/", so "C:\pics\a.jpg" is left as
    // "a.jpg". When nothing remains after the cleaning, the fallback is returned.
    std::size_t cut = name.find_last_of("/\\:");
    std::string_view last = cut == std::string::npos ? std::string_view(name) : std::string_view(name).substr(cut + 1);
    std::string clean = CleanFileName(last, leading);
    return clean.empty() ? std::string(fallback) : clean;
}

std::string ExtractFileExt(std::string_view name) {
    std::size_t dot = name.rfind('.');
    std::size_t sep = name.find_last_of("/\\:");
    // A dot in front of the last separator belongs to a folder: "a.b/c" has no extension, while
    // "x.tar.gz" gives ".gz".
    if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot))
        return {};
    return std::string(name.substr(dot));
}

SaveNameCandidates::SaveNameCandidates(const std::string& folder, const std::string& component)
    : component_(component) {
    std::size_t dot = component.rfind('.');
    // A name whose only dot comes first, such as ".profile", counts as having no extension;
    // ExtractFileExt would return all of it.
    ext_ = dot == std::string::npos || dot == 0 ? std::string() : component.substr(dot);
    // The saved path is recorded in a 255-byte column: where the folder
    // leaves room, the name is shortened so that the whole path fits.
    maxName_ = kMaxNameBytes;
    // The 1 is for the slash, and the comparison keeps the unsigned subtraction from wrapping.
    // With the 255 bytes of the column, a folder of 200 leaves 54, enough for ".jpg" plus 16, so
    // 54 becomes the limit if it is the lower one. A folder of 240 leaves 14, fewer than 20, so
    // the limit stays and the path may exceed the column.
    const std::size_t room = folder.size() + 1 < kMaxSavePathBytes ? kMaxSavePathBytes - folder.size() - 1 : 0;
    if (room < maxName_ && room >= ext_.size() + 16)
        maxName_ = room;
}

std::string SaveNameCandidates::Name(int n) const {
    // Numbers must not push the name past what the file system takes.
    if (n > 0)
        return NumberedFileName(component_, static_cast<std::uint64_t>(n), maxName_);
    // Number 0 is the plain name, so the first try is unnumbered and numbers appear only after a
    // collision.
    return CutFileName(component_, maxName_);
}

UniqueFile CreateUniqueFile(const std::string& folder, const std::string& component) {
    UniqueFile f;
    SaveNameCandidates names(folder, component);
    f.ext = names.Ext();
    for (int n = 0; n < SaveNameCandidates::kMaxTries; ++n) {
        std::string name = names.Name(n);
        auto joined = SafeJoin(folder, name);
        if (!joined)
            continue;  // refused (a link leading out of the folder): as if taken
        // O_EXCL makes the test for an existing file and its creation one step, so two saves at
        // the same time cannot get the same name. The open descriptor passes to the caller.
        int fd = ::open(joined->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            f.fd = fd;
            f.path = joined->string();
            f.name = std::move(name);
            return f;
        }
        // A taken name or a link is cured by the next number. Other errors, such as a missing
        // permission or a full disk, would meet the next name too, so the search ends.
        if (errno != EEXIST && errno != ELOOP)
            return f;
    }
    return f;
}

UniqueFile UniqueSaveName(const std::string& folder, std::string_view attachmentName) {
    return CreateUniqueFile(folder, SaveComponent(attachmentName));
}

std::string CleanRecordedName(std::string_view text) {
    std::string s = Trim(text);
    if (!s.empty() && s.front() == '"')
        s.erase(0, 1);
    // The test for an empty text is repeated because a lone quote was already removed above. Each
    // end is treated by itself, so a name with just one quote loses it as well.
    if (!s.empty() && s.back() == '"')
        s.pop_back();
    return s;
}

std::string ExpandSaveDirMacros(std::string_view saveDir, std::string_view subject, std::string_view groupName,
                                TDateTime today) {
    std::string text(saveDir);
    std::string upper = UpperCaseAscii(text);
    if (upper.find("%SUBJECT%") != std::string::npos)
        ReplaceFirstCI(text, "%SUBJECT%", SaveComponent(CutToBytes(subject, 25), "subject", LeadingDots::Drop));
    upper = UpperCaseAscii(text);
    // A group name that leaves nothing after sanitizing becomes "group", so that the folder does
    // not lose this level.
    if (upper.find("%GROUP%") != std::string::npos)
        ReplaceFirstCI(text, "%GROUP%", SanitizeOutsideName(groupName).empty() ? std::string("group")
                                                                                : SanitizeOutsideName(groupName));
    return ExpandDateMacros(text, today);
}

bool IsAbsoluteFolder(std::string_view folder) { return !folder.empty() && folder.front() == '/'; }

std::string ChooseTargetFolder(const std::string& jobFolder, bool jobGaveFolder, const std::string& category,
                               bool saveToNG, std::int64_t workgroupID, const std::string& groupName) {
    const std::string F = ToStoredPath(jobFolder);
    const std::string C = ToStoredPath(category);
    // The group becomes one component of its own, whatever its name holds.
    std::string group = SanitizeOutsideName(Trim(groupName));
    const bool byGroup = saveToNG && workgroupID > 0 && !group.empty();
    // Looks for the group name as written, not the sanitized one, anywhere in the job's folder. If
    // it is there, no group level is added.
    const bool contains = !F.empty() && !groupName.empty() && F.find(groupName) != std::string::npos;
    // With the category "/dl" and the group "g" in use, an empty job folder gives "/dl/g", "x"
    // gives "/dl/g/x" and "/s" gives "/s/g". An absolute folder that the job itself gave stays
    // "/s"; for relative ones jobGaveFolder makes no difference.
    if (IsAbsoluteFolder(F)) {
        if (jobGaveFolder || !byGroup || contains)
            return F;
        return JoinFolder(F, group);
    }
    if (!F.empty()) {
        if (byGroup && !contains)
            return JoinFolder(JoinFolder(C, group), F);
        return JoinFolder(C, F);
    }
    return byGroup ? JoinFolder(C, group) : C;
}

std::string DateTimeDisplayText(TDateTime value) {
    DateParts p = DecodeDateTime(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return buf;
}

std::string ExpandIonFormat(const std::string& format, const IonValues& v, TDateTime savedAt) {
    if (format.empty())
        return v.subject;
    // Without a header the macros for subject, sender, date and group become empty, while the save
    // time is still filled in.
    std::string out = format;
    ReplaceAllCI(out, "%v%", DateTimeDisplayText(savedAt));
    ReplaceAllCI(out, "%s%", v.haveHeader ? v.subject : std::string());
    ReplaceAllCI(out, "%p%", v.haveHeader ? v.sender : std::string());
    ReplaceAllCI(out, "%d%", v.haveHeader ? DateTimeDisplayText(v.msgDate) : std::string());
    std::string group;
    if (v.haveHeader)
        group = v.newsgroupID == 0 ? std::string("Imported Messages") : v.newsgroupID > 0 ? v.groupName : "";
    ReplaceAllCI(out, "%n%", group);
    return out;
}

void UpdateIonFile(const std::string& folder, const std::string& fileName, const std::string& description,
                   const std::string& globalIonPath) {
    // A global path gathers the lines of all folders in one file. The lines hold names without
    // folders, so a later save of the same name replaces the earlier line there.
    std::string dir = IsBlankText(globalIonPath) ? folder : ToStoredPath(Trim(globalIonPath));
    if (dir.empty())
        return;
    // A line per file: control characters (a decoded subject may hold line
    // breaks or tabs) become blanks in the name and the description.
    auto clean = [](const std::string& text) {
        std::string out = text;
        for (char& c : out)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = ' ';
        return out;
    };
    const std::string name = clean(fileName);
    // Names with blanks are quoted so that their end can be found. The closing blank belongs to
    // the prefix, so that "a.jp" does not match the line of "a.jpg".
    const std::string prefix = (name.find(' ') != std::string::npos ? "\"" + name + "\"" : name) + ' ';
    std::string line = prefix + clean(description) + "\r\n";
    std::string path = JoinFolder(dir, "descript.ion");
    // The file is rewritten whole under a temporary name and renamed, so a
    // kill leaves the old one or the new one; a line already naming this
    // file (a save repeated after a kill) is replaced, not doubled.
    std::string text;
    bool rewrite = true;
    int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in >= 0) {
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxIonFileBytes) {
            rewrite = false;  // too large to rewrite: appended to instead
        } else {
            text.resize(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            while (got < text.size()) {
                ssize_t r = ::read(in, text.data() + got, text.size() - got);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                got += static_cast<std::size_t>(r);
            }
            // The file may have become shorter since fstat; cutting the text to what was read
            // keeps zero bytes out of the new file.
            text.resize(got);
        }
        ::close(in);
    } else if (errno != ENOENT) {
        // Only a missing file goes on, with an empty text, and is created below. Other failures,
        // such as a symbolic link at this name, end the update.
        return;
    }
    auto writeAll = [](int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += static_cast<std::size_t>(w);
        }
        return true;
    };
    if (!rewrite) {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            writeAll(fd, line);
            ::close(fd);
        }
        return;
    }
    std::string out;
    out.reserve(text.size() + line.size());
    // Copies each line with its own line end, except those for this file. "a.jpg x" and an
    // unfinished last line "b.jpg y", updated with "a.jpg z", become "b.jpg y" and "a.jpg z": the
    // missing line end is added first, and the new line goes last.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t eol = text.find('\n', pos);
        std::size_t next = eol == std::string::npos ? text.size() : eol + 1;
        std::string_view l(text.data() + pos, next - pos);
        if (l.compare(0, prefix.size(), prefix) != 0) {
            out.append(l);
            if (eol == std::string::npos)
                out += "\r\n";
        }
        pos = next;
    }
    out += line;
    // No error is asked for, so a failed write goes unreported and the saved attachment stands
    // without its line.
    WriteWholeFile(path, out, nullptr, {.newFileMode = 0644, .replaceReadOnly = true});
}

RowPatch SavedRowPatch(const std::string& headerID, std::int64_t workgroupID, bool textOnly, bool markSavedRead,
                       bool corrupt, bool disposal) {
    RowPatch p;
    p.MessageRef = headerID;
    p.WorkgroupID = workgroupID;
    p.RaiseRead = markSavedRead;
    // A text-only save changes nothing but the read state, so the flags keep the values that
    // RowPatch starts with.
    if (textOnly)
        return p;
    p.Flags[2] = '1';
    // Corruption and disposal each select '2' in place of '1', independently of each other.
    p.Flags[4] = corrupt ? '2' : '1';
    p.Flags[5] = disposal ? '2' : '1';
    p.Flags[6] = '0';
    p.MarkGroupReadIfAllRead = markSavedRead;
    // The viewer read the attachment lines when the parts were combined,
    // before this save: a message on show is rendered again with its path.
    p.ViewAfter = true;
    return p;
}

}  // namespace cvp
