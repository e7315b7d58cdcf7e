#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/DateTime.h"
#include "core/base/Event.h"
#include "nntp/IdNNTP.h"
#include "nntp/JobInfo.h"
#include "nntp/SpoolFormat.h"

namespace cvp {

// The header spool files of one worker: records of overview or HEAD headers
// written to "NG<id>[-n].tmp" in the header folder, renamed to
// "<name>-<first>-<total>.hdr" when complete, when the parser may take them.
// Every call that can fail returns false and leaves the reason in LastError
// (empty: an I/O error with nothing more to say).
class HeaderSpoolFile {
public:
    // parserEvent is set after every completed file (may be null).
    HeaderSpoolFile(std::filesystem::path headerPath, int headerBatchSize, Event* parserEvent);
    ~HeaderSpoolFile();
    HeaderSpoolFile(const HeaderSpoolFile&) = delete;
    HeaderSpoolFile& operator=(const HeaderSpoolFile&) = delete;

    // Starts the spool state of a header job (the date filter reads the
    // job's mode and dates; allCutoff is the hmAll limit, 0: none).
    void StartJob(const TJobInfo& job, TDateTime allCutoff);

    // Closes the open file and creates the next one, empty.
    bool OpenSpoolFile();
    // Closes and renames the open file and wakes the parser.
    void CloseSpoolFile();
    bool WriteOverviewHeader(int workgroupID, int newsgroupID, std::uint64_t number, std::string_view subject,
                             std::string_view from, TDateTime date, std::string_view messageID,
                             std::string_view references, std::int32_t bytes, std::int32_t lines,
                             std::string_view extra);
    bool WriteHeadHeader(int workgroupID, int newsgroupID, std::uint64_t number, const TIdMessage& message);
    static TDateTime HeaderDate(const TIdMessage& message);

    int HeaderBatchSize;
    std::string SpoolName;
    std::string SpoolBaseName;
    int SpoolCount = 0;
    int SpoolFirst = 1;
    int SpoolTotal = 0;
    TDateTime AllCutoff = 0;
    TDateTime LastHeaderDate = 0;
    // Name (without folder) of the last completed file.
    std::string LastCompleted;

    // Field caps of a spooled record (bytes). The subject is spooled as
    // sent, before its encoded words are decoded and its part counter is
    // split off: its cap is far above any real header (folded encoded
    // subjects of several KB are posted), so that only the import cuts it,
    // on the decoded text.
    static constexpr std::size_t kMaxSubjectBytes = 64 * 1024;
    static constexpr std::size_t kMaxFromBytes = 1024;
    static constexpr std::size_t kMaxMessageIDBytes = 1024;
    static constexpr std::size_t kMaxXrefBytes = kSpoolMaxXrefBytes;
    static constexpr std::size_t kMaxReferencesBytes = 64 * 1024;
    // A file is also rolled once it holds this many bytes, whatever its count
    // of records: the parser reads one file in one go.
    std::uint64_t MaxFileBytes = 64ull << 20;
    // A new file is refused while its folder's free space is not above this
    // many megabytes (the LowDisk setting: such a folder counts as full, as
    // every folder the program writes to does), or is less than the most a
    // file may take (MaxFileBytes): a file begun without room for it would be
    // cut short by the full disk, and its last records lost without a word.
    long long LowDisk = 0;
    // The free bytes of a folder (tests stand in for the file system).
    std::function<std::uint64_t(const std::filesystem::path&)> FreeBytes;
    // Why the last call failed, when it says more than an I/O error (set by
    // a new file that cannot be made, also one a write rolls to).
    std::string LastError;

private:
    bool Keep(TDateTime date) const;
    bool WriteRecord(std::uint64_t number, std::string_view from, std::string_view subject, TDateTime date,
                     std::string_view messageID, std::string_view references, std::int32_t bytes,
                     std::int32_t lines, std::string_view xref);
    bool Flush();

    std::filesystem::path folder_;
    Event* parserEvent_;
    int newsgroupID_ = 0;
    THeaderMode mode_ = THeaderMode::hmAll;
    TDateTime msgDate_ = 0, toDate_ = 0;
    int fd_ = -1;
    bool failed_ = false;
    std::string buf_;
    std::uint64_t fileBytes_ = 0;
};

}  // namespace cvp
