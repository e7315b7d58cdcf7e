#include "nntp/HeaderSpool.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/text/TextUtils.h"
#include "nntp/NntpParsers.h"

namespace cvp {

namespace {

constexpr std::size_t kFlushAt = 1 << 20;
constexpr std::uint64_t kMegabyte = 1048576;  // the unit of LowDisk

// A field longer than any column or reader of it needs is cut when spooled:
// the parser keeps less of each, and one line near the reply's line cap must
// not become megabytes of every record on disk.
std::string_view Cut(std::string_view text, std::size_t max) { return CutToBytes(text, max); }

std::uint64_t FolderFreeBytes(const std::filesystem::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;  // unknown: the write itself will tell
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

template <typename T>
void AppendNumber(std::string& out, T v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

HeaderSpoolFile::HeaderSpoolFile(std::filesystem::path headerPath, int headerBatchSize, Event* parserEvent)
    : HeaderBatchSize(headerBatchSize), folder_(std::move(headerPath)), parserEvent_(parserEvent) {}

HeaderSpoolFile::~HeaderSpoolFile() { CloseSpoolFile(); }

void HeaderSpoolFile::StartJob(const TJobInfo& job, TDateTime allCutoff) {
    CloseSpoolFile();
    newsgroupID_ = job.NewsgroupID;
    mode_ = job.HeaderMode;
    msgDate_ = job.MsgDate;
    toDate_ = job.ToDate;
    AllCutoff = allCutoff;
    SpoolFirst = 1;
    SpoolTotal = 0;
    SpoolCount = 0;
    failed_ = false;
}

bool HeaderSpoolFile::OpenSpoolFile() {
    CloseSpoolFile();
    LastError.clear();
    // Checked at every new file: a full disk ends the job with its reason
    // instead of a file cut short.
    const std::uint64_t free = FreeBytes ? FreeBytes(folder_) : FolderFreeBytes(folder_);
    const bool aboveLowDisk = FreeSpaceIsEnough(free, LowDisk);
    if (!aboveLowDisk || free < MaxFileBytes) {
        const std::string needed =
            aboveLowDisk ? std::to_string((MaxFileBytes + kMegabyte - 1) / kMegabyte) + " MB needed for a header file"
                         : "more than " + std::to_string(LowDisk) + " MB needed";
        LastError = "Not enough free disk space for header files in " + folder_.string() + " (" +
                    std::to_string(free / kMegabyte) + " MB free, " + needed + ")";
        return false;
    }
    SpoolBaseName = "NG" + std::to_string(newsgroupID_);
    SpoolName = SpoolBaseName;
    // The name is taken by creating it: two workers on one group never share a file.
    for (int n = 1; n < 100000; ++n) {
        std::string path = (folder_ / (SpoolName + ".tmp")).string();
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            // Held while the file is open: the cleanup pass leaves a locked
            // spool file alone however long it has been idle.
            ::flock(fd_, LOCK_EX | LOCK_NB);
            failed_ = false;
            buf_.clear();
            fileBytes_ = 0;
            return true;
        }
        if (errno != EEXIST) break;
        SpoolName = SpoolBaseName + "-" + std::to_string(n);
    }
    SpoolName.clear();
    return false;
}

bool HeaderSpoolFile::Flush() {
    const char* p = buf_.data();
    std::size_t left = buf_.size();
    while (left > 0 && !failed_) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    buf_.clear();
    return !failed_;
}

void HeaderSpoolFile::CloseSpoolFile() {
    if (fd_ >= 0) {
        Flush();
        ::close(fd_);
        fd_ = -1;
    }
    if (!SpoolName.empty()) {
        const std::string tmp = (folder_ / (SpoolName + ".tmp")).string();
        std::string tail;
        tail.append("-").append(std::to_string(SpoolFirst)).append("-").append(std::to_string(SpoolTotal)).append(".hdr");
        // A finished file of an earlier job may still wait for the parser
        // under the same name: never replace it, take the next free number.
        std::string name = SpoolName + tail;
        int n = 0;
        if (SpoolName != SpoolBaseName) n = std::atoi(SpoolName.c_str() + SpoolBaseName.size() + 1);
        for (int tries = 0; tries < 100000; ++tries) {
            const std::string target = (folder_ / name).string();
            if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) break;
            if (errno == EINVAL || errno == ENOSYS) {  // file systems without no-replace renames
                if (::link(tmp.c_str(), target.c_str()) == 0) {
                    ::unlink(tmp.c_str());
                    break;
                }
            }
            if (errno != EEXIST) {
                name.clear();
                break;
            }
            name = SpoolBaseName + "-" + std::to_string(++n) + tail;
        }
        // The rename is visible to the parser at once; after a crash a file
        // still named ".tmp" is recovered by the cleanup thread.
        if (!name.empty()) LastCompleted = name;
        if (parserEvent_) parserEvent_->Set();
    }
    SpoolName.clear();
    SpoolFirst += SpoolCount;
    SpoolCount = 0;
}

bool HeaderSpoolFile::Keep(TDateTime date) const {
    switch (mode_) {
        case THeaderMode::hmAll: return !(AllCutoff > 0 && date < AllCutoff);
        case THeaderMode::hmSince: return !(date < msgDate_ || date > toDate_);
        case THeaderMode::hmNew: return !(date < msgDate_ - 1.0);
        default: return true;
    }
}

bool HeaderSpoolFile::WriteRecord(std::uint64_t number, std::string_view from, std::string_view subject,
                                  TDateTime date, std::string_view messageID, std::string_view references,
                                  std::int32_t bytes, std::int32_t lines, std::string_view xref) {
    if (fd_ < 0 || failed_) return false;
    std::string& b = buf_;
    const std::size_t before = b.size();
    from = Cut(from, kMaxFromBytes);
    subject = Cut(subject, kMaxSubjectBytes);
    references = Cut(references, kMaxReferencesBytes);
    messageID = Cut(messageID, kMaxMessageIDBytes);
    xref = CutSpoolXref(xref);
    for (const SpoolFieldFormat& f : kSpoolFields) {
        b.append(f.Label);
        switch (f.Field) {
            case SpoolField::ArticleIndex: AppendNumber(b, number); break;
            case SpoolField::From: b.append(from); break;
            case SpoolField::Subject: b.append(subject); break;
            case SpoolField::Date: {
                char num[64];
                auto r = std::to_chars(num, num + sizeof num, date, std::chars_format::fixed, 4);
                b.append(num, r.ptr);
                break;
            }
            case SpoolField::MessageID: b.append(messageID); break;
            case SpoolField::Reference: b.append(references); break;
            case SpoolField::Size: AppendNumber(b, bytes); break;
            case SpoolField::Lines: AppendNumber(b, lines); break;
            case SpoolField::XRef: b.append(xref); break;
        }
        b.append(kSpoolLineEnd);
    }
    b.append(kSpoolRecordEnd).append(kSpoolLineEnd);
    fileBytes_ += b.size() - before;
    if (b.size() >= kFlushAt && !Flush()) return false;
    return true;
}

bool HeaderSpoolFile::WriteOverviewHeader(int workgroupID, int newsgroupID, std::uint64_t number,
                                          std::string_view subject, std::string_view from, TDateTime date,
                                          std::string_view messageID, std::string_view references,
                                          std::int32_t bytes, std::int32_t lines, std::string_view extra) {
    std::string_view xref;
    if (extra.size() >= 5 && SameTextAscii(extra.substr(0, 5), "XREF:")) xref = TrimView(extra.substr(5));
    LastHeaderDate = date;
    if (workgroupID == 0) return true;
    if (!Keep(date)) return true;
    if (!WriteRecord(number, from, subject, date, messageID, references, bytes, lines, xref)) return false;
    ++SpoolCount;
    ++SpoolTotal;
    if (SpoolCount >= HeaderBatchSize || fileBytes_ >= MaxFileBytes) return OpenSpoolFile();
    return true;
}

TDateTime HeaderSpoolFile::HeaderDate(const TIdMessage& message) { return Rfc822ToLocal(message.Value("Date")); }

bool HeaderSpoolFile::WriteHeadHeader(int workgroupID, int newsgroupID, std::uint64_t number,
                                      const TIdMessage& message) {
    TDateTime date = HeaderDate(message);
    LastHeaderDate = date;
    if (workgroupID == 0) return true;
    if (!Keep(date)) return true;
    // A count that is not a number reads as 0.
    auto count = [&](const char* name) { return static_cast<std::int32_t>(ParseCount32(message.Value(name))); };
    if (!WriteRecord(number, message.Value("From"), message.Value("Subject"), date, message.Value("Message-ID"),
                     message.Value("References"), count("Bytes"), count("Lines"), TrimView(message.Value("Xref"))))
        return false;
    ++SpoolCount;
    ++SpoolTotal;
    if (SpoolCount >= HeaderBatchSize || fileBytes_ >= MaxFileBytes)
        return OpenSpoolFile();
    return true;
}

}  // namespace cvp
