#include "attachments/yDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "attachments/Crc32.h"
#include "core/base/Ascii.h"
#include "core/base/Paths.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

std::string Hex8(std::optional<std::uint32_t> v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.8x", v ? *v : 0xFFFFFFFFu);
    return buf;
}

}  // namespace

struct TyDecoder::FileRecord {
    std::string Name;
    std::int64_t Total = 0;
    // Parts are counted once each: a part seen twice must not make a whole
    // file look incomplete.
    std::set<std::int64_t> partsSeen;
    std::int64_t unnumbered = 0;
    std::int64_t Corrupt = 0;
    bool LastProcessed = false;
    bool Reported = false;
    std::int64_t Size = -1;  // size= of the file's own =ybegin line
    std::int64_t Bound = 0;  // the most it may be (FileBound); 0: unbounded
    std::string RawName;
    std::string Path;  // the output file its parts went to (empty: none opened)
    // Each part's bytes by their offset in the file, their length and CRC:
    // where parts give no CRC of their own, the file's crc32= (from any of
    // its =yend lines) checks them together.
    struct Span {
        std::uint64_t Length = 0;
        std::uint32_t Crc = 0;
    };
    std::map<std::uint64_t, Span> Spans;
    bool SpansLost = false;        // a part whose bytes cannot be told
    bool Unchecked = false;        // a part without a CRC of its own
    bool UncheckedPlaced = false;  // one of them placed by its =ypart line
    std::optional<std::uint32_t> FileCrc;
    // Parts without =ypart lines, joined one after the other: the number
    // of the latest, and whether one came out of its turn.
    bool Joined = false;
    std::int64_t LastJoined = 0;
    bool OutOfTurn = false;
    std::int64_t Processed() const { return static_cast<std::int64_t>(partsSeen.size()) + unnumbered; }
};

struct TyDecoder::OutputFile {
    int fd = -1;
    std::uint64_t pos = 0;
    std::uint64_t handedEnd = 0;  // the end of every block handed to the writer
    ~OutputFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// Writes buf[0, len) at `pos` of `fd`; 0, or the errno of the failure.
int WriteAt(int fd, const std::uint8_t* buf, std::size_t len, std::uint64_t pos) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t w = ::pwrite(fd, buf + done, len - done, static_cast<off_t>(pos + done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

// Blocks at least this large are written behind the decoding.
constexpr std::size_t kWriteBehindBytes = 64 * 1024;

}  // namespace

// One block at a time written on a thread of its own. The decoder hands a
// block over, goes on decoding into its other buffer, and waits for the
// write before it hands over the next block, closes or measures the file,
// or reports a file done.
class TyDecoder::WriteBehind {
public:
    WriteBehind() : thread_([this] { Run(); }) {}
    ~WriteBehind() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // buf stays untouched until Wait has returned.
    void Start(int fd, const std::uint8_t* buf, std::size_t len, std::uint64_t pos) {
        {
            std::lock_guard lock(m_);
            fd_ = fd;
            buf_ = buf;
            len_ = len;
            pos_ = pos;
            busy_ = true;
        }
        cv_.notify_all();
    }
    // The errno of the write handed over last (0: written, or none).
    int Wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !busy_; });
        const int e = error_;
        error_ = 0;
        return e;
    }

private:
    void Run() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || busy_; });
            if (!busy_)
                return;
            const int fd = fd_;
            const std::uint8_t* buf = buf_;
            const std::size_t len = len_;
            const std::uint64_t pos = pos_;
            lock.unlock();
            const int e = WriteAt(fd, buf, len, pos);
            // The disk starts on the block now, beside the decoding of the
            // next ones: the sync before the file gets its name then waits
            // for the last blocks only, not for the whole file at once.
            // A failure here is not one: that sync still reports it.
            if (e == 0)
                ::sync_file_range(fd, static_cast<off_t>(pos), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
            lock.lock();
            error_ = e;
            busy_ = false;
            cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false, busy_ = false;
    int fd_ = -1, error_ = 0;
    const std::uint8_t* buf_ = nullptr;
    std::size_t len_ = 0;
    std::uint64_t pos_ = 0;
    std::thread thread_;
};

namespace {

struct InputFile {
    int fd = -1;
    ~InputFile() {
        if (fd >= 0)
            ::close(fd);
    }
    // Reads until `len` bytes or the end of the file.
    std::size_t Read(std::uint8_t* dst, std::size_t len, const std::string& name) {
        std::size_t got = 0;
        while (got < len) {
            ssize_t r = ::read(fd, dst + got, len - got);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw std::system_error(errno, std::generic_category(), "read " + name);
            }
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }
};

}  // namespace

TyDecoder::TyDecoder() : kernel_(YencKernelCrcFunction(BestYencKernel())) {}

TyDecoder::~TyDecoder() = default;

void TyDecoder::SetBlockSize(std::size_t bytes) {
    bytes = std::max<std::size_t>(bytes, 2);
    if (bytes != blockSize_) {
        blockSize_ = bytes;
        inBuf_.clear();
        inBuf_.shrink_to_fit();
    }
}

void TyDecoder::SetKernel(YencKernel kernel) {
    if (auto fn = YencKernelCrcFunction(kernel))
        kernel_ = fn;
}

void TyDecoder::Trace(const char* fmt, ...) {
    if (!OnDebugMessage)
        return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    OnDebugMessage(buf);
}

void TyDecoder::SetActive(bool value) {
    if (!value || active_)
        return;
    active_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{active_};
    Trace("activated");
    DecodeFile();
    Trace("done");
}

TKeyword TyDecoder::ParseKeywordLine(const std::string& line) {
    TKeywordNotes notes;
    TKeyword kw = ParseYencKeywordLine(line, &notes);
    if (notes.UnknownLine)
        Trace("Unknown keyword line: %s", line.c_str());
    if (!notes.UnknownKeywords.empty())
        Trace("Unknown keywords: %s", notes.UnknownKeywords.c_str());
    if (notes.InvalidBegin)
        Trace("Invalid ybegin line: %s", line.c_str());
    // A name of which no character a file name can hold is left ("???",
    // "/") still names a file: it is decoded and checked like any other.
    if (kw.Kind == TKeywordKind::Begin && kw.Name.empty() && !kw.RawName.empty())
        kw.Name = "attachment";
    return kw;
}

void TyDecoder::DecodeFile() {
    partNo_ = totalParts_ = partSize_ = fileSize_ = -1;
    partCRC32_.reset();
    calcPartCRC32_.reset();
    fileCRC32_.reset();
    calcFileCRC32_.reset();
    multiPart_ = fileCorrupt_ = false;
    corruptReason_.clear();
    filename_.clear();
    abort_ = false;
    partRefused_ = false;
    outputCut_ = false;
    partCut_ = false;
    partLimit_ = -1;
    current_ = nullptr;
    lastPartEnd_ = -1;
    for (auto& s : slots_)
        s.reset();
    Trace("DecodeFile() init");
    // The buffers live with the object and serve every run.
    try {
        if (inBuf_.size() < blockSize_ + kMaxKeywordLine + kYencDecodeSlack)
            inBuf_.resize(blockSize_ + kMaxKeywordLine + kYencDecodeSlack);
        if (outBuf_.size() < kOutputBufferSize + kYencDecodeSlack)
            outBuf_.resize(kOutputBufferSize + kYencDecodeSlack);
    } catch (const std::bad_alloc&) {
        throw EyDecoder("Insufficient memory to allocate buffers");
    }
    Trace("ibs=(%zu) obs=(%zu)", blockSize_, kOutputBufferSize);
    outLen_ = 0;
    outCrc_ = 0;

    // Whatever way the run ends, the next one starts afresh.
    struct RunEnd {
        TyDecoder& d;
        ~RunEnd() {
            // The file is closed only once no write of it is under way.
            if (d.writer_)
                d.writer_->Wait();
            d.output_.reset();
            d.currentOutputName_.clear();
            d.records_.clear();
            d.recordIndex_.clear();
            d.nextNumber_.clear();
            d.stagedOpened_.clear();
            d.stagedByName_.clear();
            d.current_ = nullptr;
            d.outLen_ = 0;
            d.outCrc_ = 0;
        }
    } runEnd{*this};

    inputsWithoutEnd_.clear();
    inputsDone_ = 0;
    try {
        for (const std::string& entry : inputFileList_)
            DecodeInput(entry, nullptr);
        for (std::size_t i = 0; i < inputBufferList_.size(); ++i)
            DecodeInput("<buffer " + std::to_string(i + 1) + ">", &inputBufferList_[i]);
        for (std::size_t i = 0; i < providedCount_ && provider_; ++i) {
            std::optional<std::string_view> bytes = provider_(i);
            if (!bytes) {
                ++inputsDone_;
                continue;
            }
            DecodeInput("<input " + std::to_string(i + 1) + ">", &*bytes);
        }
    } catch (const RunAborted&) {
        return;
    }

    Trace("close output file");
    CloseOutput();
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        FileRecord& r = **it;
        if (!r.Reported)
            PadToDeclaredSize(r);
        if (OnDoneDecode && !r.Reported) {
            CheckWholeFile(r);
            doneRawName_ = r.RawName;
            SelectStaged(r.Name);
            OnDoneDecode(*this, r.Name, r.Size, r.Corrupt > 0, r.LastProcessed && r.Processed() == r.Total);
        }
    }
    Trace("end decode");
}

void TyDecoder::DecodeInput(const std::string& entry, const std::string_view* memory) {
    inputFileName_ = entry;
    InputFile in;
    struct stat st {};
    if (memory) {
        st.st_size = static_cast<off_t>(memory->size());
    } else {
        if (entry.empty() || ::stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw EyDecoder("Input file not found: " + entry);
        in.fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
        if (in.fd < 0)
            throw EyDecoder("Input file not found: " + entry);
        if (decodeToInputFolder_)
            outputPath_ = fs::path(entry).parent_path().string();
    }
    Trace("if=(%s)", entry.c_str());
    inputSize_ = static_cast<std::uint64_t>(st.st_size);
    inputRead_ = scanned_ = 0;
    nextProgress_ = kProgressInterval;
    Trace("ifs=(%" PRIu64 ")", inputSize_);
    bool yencSeen = false;
    inputEndSeen_ = false;
    escape_ = false;
    bool searching = true;
    bool skipLine = false;  // the rest of a keyword line longer than a block

    if (OnProgress) {
        bool abort = false;
        OnProgress(*this, 0, abort);
        if (abort) {
            abort_ = true;
            throw RunAborted{};
        }
    }

    // Bytes in memory are decoded where they are, as one block that ends
    // the input: copying them into the block buffer cost as much as
    // decoding them.
    const std::uint8_t* buf = inBuf_.data();
    std::size_t len = 0, pos = 0;
    bool eof = false;
    if (memory) {
        buf = reinterpret_cast<const std::uint8_t*>(memory->data());
        len = memory->size();
        eof = true;
        Trace("read %zu bytes, fp@%zu", len, len);
    }
    block_ = buf;
    memoryInput_ = memory != nullptr;
    // Keeps buf[keep, len) at the front and reads after it, up to a block
    // (or, to complete a keyword line that fills a whole block, up to the
    // spare room kept for that).
    const std::size_t capacity = blockSize_ + kMaxKeywordLine;
    auto refill = [&](std::size_t keep) {
        std::uint8_t* b = inBuf_.data();
        std::size_t kept = len - keep;
        if (kept > 0 && keep > 0)
            std::memmove(b, b + keep, kept);
        std::size_t want = (kept < blockSize_ ? blockSize_ : capacity) - kept;
        std::size_t got = want ? in.Read(b + kept, want, entry) : 0;
        inputRead_ += got;
        Trace("read %zu bytes, fp@%" PRIu64, got, inputRead_);
        eof = got < want;
        len = kept + got;
        pos = 0;
        return got;
    };

    Trace("enter decode loop");
    for (;;) {
        if (pos >= len) {
            if (eof || refill(len) == 0) {
                Trace("eof detected, bailing");
                break;
            }
        }
        if (skipLine) {
            auto* lf = static_cast<const std::uint8_t*>(std::memchr(buf + pos, '\n', len - pos));
            pos = lf ? static_cast<std::size_t>(lf - buf) + 1 : len;
            skipLine = lf == nullptr;
            continue;
        }
        if (!searching) {
            // Hold back an "=" at the end of the block: it may start a
            // keyword line whose "y" is in the next block.
            std::size_t end = len;
            if (!eof && buf[len - 1] == '=')
                --end;
            if (DecodeData(pos, end)) {
                searching = true;
            } else if (end < len) {
                refill(end);
                if (len == 1 && eof)  // the file ends with that "=": let the data decoder have it
                    DecodeData(pos, len);
            }
            continue;
        }
        // Searching for "=y".
        std::size_t k = pos;
        bool found = false;
        while (k < len) {
            auto* eq = static_cast<const std::uint8_t*>(std::memchr(buf + k, '=', len - k));
            if (!eq)
                break;
            k = static_cast<std::size_t>(eq - buf);
            if (k + 1 >= len)
                break;
            if (buf[k + 1] == 'y') {
                found = true;
                break;
            }
            ++k;
        }
        if (!found) {
            if (k < len && buf[k] == '=' && k + 1 == len && !eof && k > 0) {
                refill(k);
                continue;
            }
            Trace("no kwd this buf, next");
            pos = len;
            continue;
        }
        Trace("FindNextKeyword ret 1");
        // A keyword line is read up to a block and its spare room, as long
        // as a block read from a file can hold, wherever the bytes are.
        const std::size_t span = std::min(len - k, capacity);
        auto* lf = static_cast<const std::uint8_t*>(std::memchr(buf + k, '\n', span));
        std::size_t textEnd, resume;
        if (lf) {
            textEnd = static_cast<std::size_t>(lf - buf);
            resume = textEnd + 1;
        } else if (!eof && (k > 0 || len < capacity)) {
            Trace("buf ends mid-keyword");
            Trace("reposition to fp@%" PRIu64, inputRead_ - (len - k));
            refill(k);
            continue;
        } else {
            // At the end of the file, or a line longer than a whole block:
            // take what the block holds and drop the rest of the line.
            textEnd = resume = k + span;
            skipLine = !eof || resume < len;
        }
        if (textEnd > k + 1 && buf[textEnd - 1] == '\r' && lf)
            --textEnd;
        std::string text(reinterpret_cast<const char*>(buf + k + 1), textEnd - (k + 1));
        TKeyword kw = ParseKeywordLine(text);
        if (kw.Kind == TKeywordKind::Begin)
            yencSeen = true;
        pos = resume;
        HandleLine(kw, searching);
        if (skipLine)
            searching = true;
    }

    FlushOutputBuffer();
    Trace("close input file");
    if (!inputEndSeen_)
        inputsWithoutEnd_.push_back(inputsDone_);
    ++inputsDone_;
    if (!yencSeen) {
        if (OnNotice)
            OnNotice(*this, "No yEncoded data found in input file: " + inputFileName_);
    } else if (!searching) {
        SetCorrupt("Missing end-of-encoded-data marker");
        if (current_ == nullptr)
            throw EyDecoder("Missing end-of-encoded-data marker in " + inputFileName_);
        ++current_->Corrupt;
    }
}

void TyDecoder::HandleLine(const TKeyword& kw, bool& searching) {
    if (kw.Kind == TKeywordKind::Begin)
        for (auto& s : slots_)
            s.reset();
    slots_[static_cast<std::size_t>(kw.Kind)] = kw;
    switch (kw.Kind) {
    case TKeywordKind::Begin:
        filename_ = kw.Name;
        rawFilename_ = kw.RawName;
        partNo_ = kw.Part;
        totalParts_ = kw.Total;
        fileSize_ = kw.Size;
        calcFileCRC32_ = 0;
        // A part is checked from here when no =ypart line follows.
        if (kw.Part >= 0)
            calcPartCRC32_ = 0;
        partBytes_ = 0;
        // Offsets given here are bounded like those of a =ypart line.
        partRefused_ = PartOffsetsRefused(kw);
        // The data end where the line says, or with the file's size.
        partLimit_ = kw.End >= 0 ? kw.End : fileSize_;
        Trace("ybegin - Size: %" PRId64 " / Part: %" PRId64 " / Total: %" PRId64 " / Line: %" PRId64 " / File: %s",
              kw.Size, kw.Part, kw.Total, kw.Line, kw.Name.c_str());
        break;
    case TKeywordKind::Part: {
        Trace("ypart - Begin: %" PRId64 " / End: %" PRId64, kw.Begin, kw.End);
        partRefused_ = PartOffsetsRefused(kw);
        partLimit_ = kw.End >= 0 ? kw.End : fileSize_;
        FileRecord* r = FindRecord(filename_);
        if (!r)
            r = AddRecord();
        current_ = r;
        r->Size = fileSize_;
        r->Bound = FileBound();
        if (partNo_ > r->Total)
            r->Total = partNo_;
        if (!partRefused_) {
            if (partNo_ >= 0)
                r->partsSeen.insert(partNo_);
            else
                ++r->unnumbered;
        }
        calcPartCRC32_ = 0;
        partBytes_ = 0;
        if (OnStartPart && partNo_ >= 0)
            OnStartPart(*this, filename_, partNo_);
        break;
    }
    case TKeywordKind::End:
        inputEndSeen_ = true;
        Trace("yend - Size: %" PRId64 " / Part: %" PRId64 " / PCRC: %s / CRC: %s", kw.Size, kw.Part,
              Hex8(kw.PCrc32).c_str(), Hex8(kw.Crc32).c_str());
        CheckKeywords();
        EndOfPart();
        searching = true;
        return;
    case TKeywordKind::Unknown:
        // An unrecognised line never opens a file: its data go to the open
        // output file, if any.
        searching = false;
        return;
    }
    if (partRefused_) {
        Trace("ypart refused: begin %" PRId64 " end %" PRId64 " size %" PRId64, kw.Begin, kw.End, fileSize_);
        searching = true;
        return;
    }
    try {
        OpenOutputFile(kw);
        if (kw.Kind == TKeywordKind::Part && current_ && current_->Path.empty())
            current_->Path = outputFileName_;
        searching = false;
    } catch (const std::exception& e) {
        Trace("%s", e.what());
        refDecodeFailed_ = true;
        searching = true;
    }
}

// A part must lie inside its file: a begin= far beyond the size would
// otherwise have the gap filled up to any length.
bool TyDecoder::PartOffsetsRefused(const TKeyword& kw) const {
    if (kw.Begin < 0 && kw.End < 0)
        return false;
    const std::int64_t bound = FileBound();
    return kw.Begin < 1 || kw.End < kw.Begin || fileSize_ < 0 || kw.End > fileSize_ || (bound > 0 && kw.End > bound);
}

std::int64_t TyDecoder::FileBound() const {
    if (expectedSize_ <= 0 || largestPart_ <= 0 || fileSize_ <= expectedSize_)
        return expectedSize_;
    const std::int64_t parts = std::max(totalParts_, partNo_);
    if (parts <= 0 || parts > kMaxDeclaredParts)
        return expectedSize_;
    const std::int64_t each = std::max(largestPart_, LastPartsDeclaredLength());
    const std::int64_t carried = each > std::numeric_limits<std::int64_t>::max() / parts ? fileSize_ : parts * each;
    return std::max(expectedSize_, std::min(fileSize_, carried));
}

std::int64_t TyDecoder::LastPartsDeclaredLength() const {
    const std::optional<TKeyword>& part = slots_[static_cast<std::size_t>(TKeywordKind::Part)];
    return part ? YencLastPartsLength(partNo_, totalParts_, part->Begin, part->End, fileSize_) : 0;
}

TyDecoder::FileRecord* TyDecoder::AddRecord() {
    records_.push_back(std::make_unique<FileRecord>());
    FileRecord* r = records_.back().get();
    r->Name = filename_;
    r->RawName = rawFilename_;
    recordIndex_[LowerCaseAscii(filename_)] = r;
    return r;
}

TyDecoder::FileRecord* TyDecoder::FindRecord(const std::string& name) {
    auto it = recordIndex_.find(LowerCaseAscii(name));
    return it == recordIndex_.end() ? nullptr : it->second;
}

void TyDecoder::SetCorrupt(const std::string& reason) {
    fileCorrupt_ = true;
    corruptReason_ = reason;
}

// A multi-part file whose parts carry no =ypart line: the parts, given in
// their order, follow one another in the file's one output file, and the
// file is whole when its last part ends at its size. A file placed by its
// =ypart lines is never joined so.
void TyDecoder::JoinUnplacedPart() {
    const std::optional<TKeyword>& begin = slots_[static_cast<std::size_t>(TKeywordKind::Begin)];
    if (!begin || slots_[static_cast<std::size_t>(TKeywordKind::Part)] || begin->Part < 1 || begin->Total == 1 ||
        !output_ || begin->Name.empty() || begin->Name != currentOutputName_) {
        // No other file's part counts as one of a joined file.
        if (current_ && current_->Joined && !slots_[static_cast<std::size_t>(TKeywordKind::Part)])
            current_ = nullptr;
        return;
    }
    FileRecord* r = FindRecord(filename_);
    if (r && !r->Joined)
        return;
    if (!r) {
        r = AddRecord();
        r->Joined = true;
        r->Path = outputFileName_;
    }
    current_ = r;
    r->Size = fileSize_;
    r->Bound = FileBound();
    r->Total = std::max({r->Total, partNo_, totalParts_});
    if (partNo_ != r->LastJoined + 1)
        r->OutOfTurn = true;
    r->LastJoined = partNo_;
    r->partsSeen.insert(partNo_);
    lastPartEnd_ = r->OutOfTurn ? -1 : static_cast<std::int64_t>(output_->pos);
    if (OnStartPart)
        OnStartPart(*this, filename_, partNo_);
}

void TyDecoder::EndOfPart() {
    JoinUnplacedPart();
    const std::optional<TKeyword>& end = slots_[static_cast<std::size_t>(TKeywordKind::End)];
    if (current_ == nullptr) {
        // A part that is its file's only one and names no CRC of its own is
        // the file: its crc32= checks it, or where none is given, its size.
        if (partUnchecked_ && totalParts_ == 1) {
            if (end && end->Crc32 ? calcFileCRC32_ != end->Crc32 : !AllBytesCame())
                SetCorrupt(end && end->Crc32 ? "Bad CRC" : "Missing bytes");
        }
        doneRawName_ = rawFilename_;
        if (OnDoneDecode) {
            // A file is reported done once its bytes are written.
            AwaitWrites();
            CloseStagedBeforeDone();
            OnDoneDecode(*this, filename_, fileSize_, fileCorrupt_, true);
        }
        return;
    }
    FileRecord& r = *current_;
    if (fileCorrupt_)
        ++r.Corrupt;
    if (partUnchecked_) {
        r.Unchecked = true;
        r.UncheckedPlaced = r.UncheckedPlaced || !r.Joined;
    }
    if (end && end->Crc32 && !partCrcAsCrc32_)
        r.FileCrc = end->Crc32;
    if (output_ && !partRefused_ && calcPartCRC32_ && partBytes_ <= output_->pos)
        r.Spans[output_->pos - partBytes_] = {partBytes_, *calcPartCRC32_};
    else
        r.SpansLost = true;
    if (lastPartEnd_ >= 0 && lastPartEnd_ == fileSize_ && !partRefused_) {
        r.LastProcessed = true;
        Trace("this part end (%" PRId64 ") = total file size (%" PRId64 ")", lastPartEnd_, fileSize_);
    }
    Trace("FILE: %s Part#%" PRId64 " Total: %" PRId64 " Processed: %" PRId64 " Corrupt: %" PRId64
          " LastProcessed: %s  PartEnd: %" PRId64 " FileSize: %" PRId64,
          r.Name.c_str(), partNo_, r.Total, r.Processed(), r.Corrupt, r.LastProcessed ? "Yes" : "No", lastPartEnd_,
          fileSize_);
    Trace("%s", "");
    Trace("orig PCRC32: (%s) / calc PCRC32=(%s)  partsize=%" PRId64, Hex8(partCRC32_).c_str(),
          Hex8(calcPartCRC32_).c_str(), partSize_);
    if (OnDonePart)
        OnDonePart(*this, filename_, partNo_, fileCorrupt_);
    if (OnDoneDecode && r.LastProcessed && r.Processed() == r.Total && !r.Reported) {
        Trace("processed %" PRId64 " parts, assuming done", r.Processed());
        CheckWholeFile(r);
        doneRawName_ = r.RawName;
        AwaitWrites();
        CloseStagedBeforeDone();
        OnDoneDecode(*this, filename_, fileSize_, r.Corrupt > 0, true);
        r.Reported = true;
    }
}

void TyDecoder::CheckWholeFile(FileRecord& r) {
    // Parts that each have a CRC of their own are checked by their file's
    // as well where its lines give one: parts of two files posted under one
    // name and part count are each sound, and make a file nobody posted.
    if (!r.Unchecked && !r.FileCrc)
        return;
    // The parts, in the order of their offsets, must lie end to end from
    // the file's first byte to its size for their CRCs to make the file's.
    std::optional<std::uint32_t> whole;
    if (!r.SpansLost && r.Size >= 0) {
        std::uint64_t next = 0;
        std::uint32_t crc = 0;
        bool tiled = true;
        for (const auto& [offset, span] : r.Spans) {
            if (offset != next) {
                tiled = false;
                break;
            }
            crc = Crc32Combine(crc, span.Crc, span.Length);
            next = offset + span.Length;
        }
        if (tiled && next == static_cast<std::uint64_t>(r.Size))
            whole = crc;
    }
    Trace("CheckWholeFile(%s): calc %s, given %s", r.Name.c_str(), Hex8(whole).c_str(), Hex8(r.FileCrc).c_str());
    if (whole) {
        // Every byte came: only a CRC given can fail the file.
        if (r.FileCrc && *whole != *r.FileCrc) {
            ++r.Corrupt;
            SetCorrupt("Bad file CRC");
        }
        return;
    }
    // A placed part without a CRC of its own in a file whose parts leave
    // bytes out (or cannot be told): nothing vouches for it.
    if (r.UncheckedPlaced) {
        ++r.Corrupt;
        SetCorrupt("No CRC for a part");
        return;
    }
    // Every part came, each sound, yet they leave bytes out or lie over one
    // another: they are not the parts of the one file the CRC names.
    if (!r.Unchecked && !r.SpansLost && r.Processed() >= r.Total) {
        ++r.Corrupt;
        SetCorrupt("Parts that do not make their file");
    }
}

bool TyDecoder::AllBytesCame() const { return fileSize_ >= 0 && partBytes_ == static_cast<std::uint64_t>(fileSize_); }

void TyDecoder::CheckKeywords() {
    corruptReason_.clear();
    fileCorrupt_ = false;
    for (const auto& slot : slots_) {
        if (!slot)
            continue;
        const TKeyword& k = *slot;
        if (!k.Name.empty())
            filename_ = k.Name;
        if (k.Part >= 0) {
            multiPart_ = true;
            partNo_ = k.Part;
        }
        if (k.Total >= 0) {
            multiPart_ = true;
            totalParts_ = k.Total;
        }
        if (k.PCrc32)
            partCRC32_ = k.PCrc32;
        if (k.Crc32)
            fileCRC32_ = k.Crc32;
        if (k.Begin >= 0 && k.End >= 0)
            partSize_ = k.End - k.Begin + 1;
        if (k.Size >= 0 && k.Kind == TKeywordKind::Begin)
            fileSize_ = k.Size;
        if (k.End >= 0)
            lastPartEnd_ = k.End;
    }
    for (const auto& slot : slots_) {
        if (!slot)
            continue;
        const TKeyword& k = *slot;
        if (k.PCrc32 && k.PCrc32 != calcPartCRC32_)
            SetCorrupt("Inconsistent CRC in part " + std::to_string(partNo_));
        if (!multiPart_ && k.Crc32 && k.Crc32 != fileCRC32_)
            SetCorrupt("Inconsistent file CRC");
        if (k.Begin >= 0 && k.End >= 0 && k.End - k.Begin + 1 != partSize_)
            SetCorrupt("Invalid part length");
        if (partNo_ < 0 && k.Size >= 0 && k.Size != fileSize_)
            SetCorrupt("Invalid file size");
    }
    Trace("CheckKeywords(): FCalcPartCRC32=(%s)", Hex8(calcPartCRC32_).c_str());
    // A file of one part is checked by the crc32= its own lines give; where
    // they give none, by its size: it is whole when every byte came.
    const bool crcGiven =
        std::any_of(std::begin(slots_), std::end(slots_), [](const auto& k) { return k && k->Crc32; });
    if (!multiPart_ && (crcGiven ? fileCRC32_ != calcFileCRC32_ : !AllBytesCame()))
        SetCorrupt(crcGiven ? "Bad CRC" : "Missing bytes");
    // A part is checked against the part CRC its own =yend line gives. Many
    // posts give the file's CRC alone (on the last part, or on every one):
    // a part without its own is checked with its file's other parts by
    // that (CheckWholeFile), or, the only part of its file, by it at once.
    const std::optional<TKeyword>& end = slots_[static_cast<std::size_t>(TKeywordKind::End)];
    // Some posters write each part's own CRC as its crc32= (beside pcrc32=
    // or in its place): a crc32= that is this part's CRC, of a part that is
    // not the whole file, checks the part and names no file's CRC.
    partCrcAsCrc32_ = partNo_ >= 0 && end && end->Crc32 && calcPartCRC32_ && *end->Crc32 == *calcPartCRC32_ &&
                      !(fileSize_ >= 0 && partBytes_ == static_cast<std::uint64_t>(fileSize_));
    partUnchecked_ = partNo_ >= 0 && !(end && end->PCrc32) && !partCrcAsCrc32_;
    if (partNo_ >= 0 && end && end->PCrc32 && calcPartCRC32_ != partCRC32_)
        SetCorrupt("Bad CRC in part " + std::to_string(partNo_));
    if (partRefused_)
        SetCorrupt("Invalid part offsets");
    if (partCut_)
        SetCorrupt("Invalid part length");
    partCut_ = false;
    // A part whose bytes the bound cut off or refused is not whole. A file
    // that announces more than its parts can fill is incomplete, and that
    // is the file's report: its parts that arrived whole are sound.
    if (const std::int64_t bound = FileBound(); bound > 0 && (outputCut_ || (partRefused_ && fileSize_ > bound)))
        SetCorrupt("File size exceeds the expected size");
    outputCut_ = false;
    if (fileCorrupt_)
        Trace("CheckKeywords(): setting corrupt (%s)", corruptReason_.c_str());
}

void TyDecoder::OpenOutputFile(const TKeyword& kw) {
    if (!kw.Name.empty() && kw.Name != currentOutputName_) {
        if (!currentOutputName_.empty()) {
            Trace("OpenOutputFile: preclosing %s", currentOutputName_.c_str());
            CloseOutput();
        }
        currentOutputName_ = kw.Name;
        // The name comes from the article: one safe component under OutputPath,
        // cut as every saved name is (its ending kept). Staged output is
        // numbered by whoever names it finally, who makes room for that.
        const std::size_t numbers = temporaryNamer_ ? 0 : 16;  // for "-n" numbers
        std::string file = SanitizeOutsideName(kw.Name, kMaxNameBytes - numbers);
        // Nothing of the name is left ("." or ".."): the file is saved
        // under a name of its own, decoded and checked like any other.
        if (file.empty())
            file = "attachment";
        if (maxPathBytes_ > 0 && outputPath_.size() + 1 + numbers + 24 < maxPathBytes_) {
            const std::size_t room = maxPathBytes_ - outputPath_.size() - 1 - numbers;
            if (file.size() > room)
                file = SanitizeOutsideName(file, room);
            if (file.empty())
                file = "attachment";
        }
        auto out = std::make_unique<OutputFile>();
        fs::path path;
        if (temporaryNamer_) {
            auto joined = SafeJoin(outputPath_, temporaryNamer_(file));
            if (!joined)
                throw EyDecoder("Could not create output file: " + kw.Name);
            path = *joined;
            if (stagedOpened_.count(path.string()))
                // Its parts came apart: the file goes on where it was (unless
                // it was done and has its final name already).
                out->fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
            if (out->fd < 0) {
                struct stat st {};
                if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    ::unlink(path.c_str());  // left by a run that was cut short
                out->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
                if (out->fd >= 0)
                    stagedOpened_[path.string()] = file;
            }
            stagedByName_[kw.Name] = {path.string(), file};
            outputFileName_ = path.string();
            outputComponent_ = file;
            Trace("OpenOutputFile(%s)", outputFileName_.c_str());
            if (out->fd < 0)
                throw EyDecoder("Could not create output file: " + outputFileName_);
            output_ = std::move(out);
            if (kw.Begin >= 0)
                SeekOutput(kw.Begin);
            return;
        }
        // The first free name of name, name-1, name-2...; numbers tried in
        // this run are not tried again, so a name that keeps coming back
        // costs no more each time. A name the joiner refuses (a link planted
        // under it that leads out of the folder) counts as taken.
        int& next = nextNumber_[(fs::path(outputPath_) / file).string()];
        for (int tries = 0; tries < 100000; ++tries, ++next) {
            auto joined =
                SafeJoin(outputPath_,
                         next == 0 ? file : NumberedFileName(file, static_cast<std::uint64_t>(next), kMaxNameBytes));
            if (!joined)
                continue;
            path = *joined;
            out->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (out->fd >= 0 || errno != EEXIST)
                break;
        }
        outputFileName_ = path.string();
        Trace("OpenOutputFile(%s)", outputFileName_.c_str());
        if (out->fd < 0)
            throw EyDecoder("Could not create output file: " + outputFileName_);
        output_ = std::move(out);
    } else {
        Trace("OpenOutputFile(): no action");
    }
    if (kw.Begin >= 0)
        SeekOutput(kw.Begin);
}

void TyDecoder::SeekOutput(std::int64_t begin) {
    Trace("SeekOutput(%" PRId64 ")", begin);
    if (!output_)
        return;
    auto target = static_cast<std::uint64_t>(begin - 1);
    struct stat st {};
    if (::fstat(output_->fd, &st) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + outputFileName_);
    // A block still being written makes the file at least that long.
    auto size = std::max(static_cast<std::uint64_t>(st.st_size), output_->handedEnd);
    if (size >= target) {
        output_->pos = target;
        Trace("seek: %" PRIu64, target);
        return;
    }
    // The gap before an earlier part that has not come yet reads as zeros;
    // the file is extended (sparse where the file system allows).
    std::error_code ec;
    auto space = fs::space(fs::path(outputFileName_).parent_path(), ec);
    if (!ec && target - size > space.available)
        throw EyDecoder("Not enough free space to place part at " + std::to_string(begin));
    if (::ftruncate(output_->fd, static_cast<off_t>(target)) != 0)
        throw std::system_error(errno, std::generic_category(), "extend " + outputFileName_);
    Trace("pad %" PRIu64 " : %" PRIu64 " (%" PRIu64 " bytes)", size, target, target - size);
    output_->pos = target;
}

// A file whose last parts never came still gets its declared size: the
// missing end reads as zeros, like any other gap, and whatever repairs the
// file finds every present part at its offset in a file of the right size.
void TyDecoder::PadToDeclaredSize(const FileRecord& r) {
    if (r.Path.empty() || r.Size <= 0 || (r.Bound > 0 && r.Size > r.Bound))
        return;
    const int fd = ::open(r.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;  // given its final name already, or gone: nothing to pad
    struct stat st {};
    const auto target = static_cast<std::uint64_t>(r.Size);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < target) {
        std::error_code ec;
        auto space = fs::space(fs::path(r.Path).parent_path(), ec);
        if (ec || target - static_cast<std::uint64_t>(st.st_size) <= space.available) {
            if (::ftruncate(fd, static_cast<off_t>(target)) == 0)
                Trace("pad end %" PRIu64 " : %" PRIu64, static_cast<std::uint64_t>(st.st_size), target);
        }
    }
    ::close(fd);
}

void TyDecoder::FlushOutputBuffer() {
    if (outLen_ == 0)
        return;
    const std::size_t decoded = outLen_;
    if (output_ && partLimit_ >= 0 && output_->pos + outLen_ > static_cast<std::uint64_t>(partLimit_)) {
        // A part's data end where its lines say: more would overwrite the
        // next part, or run past the file's size.
        const auto room = static_cast<std::uint64_t>(partLimit_);
        outLen_ = output_->pos >= room ? 0 : static_cast<std::size_t>(room - output_->pos);
        partCut_ = true;
    }
    if (const std::int64_t bound = FileBound();
        output_ && bound > 0 && output_->pos + outLen_ > static_cast<std::uint64_t>(bound)) {
        // Data beyond the size the caller allows go nowhere.
        const auto room = static_cast<std::uint64_t>(bound);
        outLen_ = output_->pos >= room ? 0 : static_cast<std::size_t>(room - output_->pos);
        outputCut_ = true;
    }
    if (output_ && outLen_ > 0) {
        Trace("FlushOutputBuffer() before write: fp@%" PRIu64, output_->pos);
        AwaitWrites();
        // The kernel gave the CRC of the bytes; the part and file values
        // are combined. Bytes cut off above are taken out of it anew.
        const std::uint32_t crc = outLen_ == decoded ? outCrc_ : Crc32Update(0, outBuf_.data(), outLen_);
        if (calcPartCRC32_)
            calcPartCRC32_ = Crc32Combine(*calcPartCRC32_, crc, outLen_);
        if (calcFileCRC32_)
            calcFileCRC32_ = Crc32Combine(*calcFileCRC32_, crc, outLen_);
        if (outLen_ >= kWriteBehindBytes) {
            if (!writer_)
                writer_ = std::make_unique<WriteBehind>();
            if (spareBuf_.size() < outBuf_.size())
                spareBuf_.resize(outBuf_.size());
            writer_->Start(output_->fd, outBuf_.data(), outLen_, output_->pos);
            output_->handedEnd = std::max(output_->handedEnd, output_->pos + outLen_);
            outBuf_.swap(spareBuf_);
        } else if (const int e = WriteAt(output_->fd, outBuf_.data(), outLen_, output_->pos); e != 0) {
            throw std::system_error(e, std::generic_category(), "write " + outputFileName_);
        }
        output_->pos += outLen_;
        partBytes_ += outLen_;
        Trace("FlushOutputBuffer() wrote %zu bytes: fp@%" PRIu64, outLen_, output_->pos);
    }
    outLen_ = 0;
    outCrc_ = 0;
}

void TyDecoder::AwaitWrites() {
    if (!writer_)
        return;
    if (const int e = writer_->Wait(); e != 0)
        throw std::system_error(e, std::generic_category(), "write " + outputFileName_);
}

void TyDecoder::CloseStagedBeforeDone() {
    if (!temporaryNamer_)
        return;
    if (output_) {
        CloseOutput();
        currentOutputName_.clear();
    }
    SelectStaged(filename_);
}

void TyDecoder::SelectStaged(const std::string& name) {
    if (!temporaryNamer_)
        return;
    if (auto it = stagedByName_.find(name); it != stagedByName_.end()) {
        outputFileName_ = it->second.first;
        outputComponent_ = it->second.second;
    } else {
        // No file was opened under this name in this run.
        outputFileName_.clear();
        outputComponent_.clear();
    }
}

void TyDecoder::CloseOutput() {
    FlushOutputBuffer();
    AwaitWrites();
    output_.reset();
}

// Decodes buf[pos, end) of the input block; true when it stopped at "=y"
// (pos is then at the "=").
bool TyDecoder::DecodeData(std::size_t& pos, std::size_t end) {
    Trace("decodeBuffer(%zu,%zu)", pos, end);
    const std::uint8_t* buf = block_;
    while (pos < end) {
        std::size_t room = kOutputBufferSize - outLen_;
        if (room == 0) {
            FlushOutputBuffer();
            room = kOutputBufferSize;
        }
        std::size_t n = std::min(end - pos, room);
        if (OnProgress)
            n = std::min<std::size_t>(n, static_cast<std::size_t>(nextProgress_ - scanned_));
        // The CRC of the new bytes is taken while they are still cached.
        YencDecodeResult r = kernel_(buf + pos, n, outBuf_.data() + outLen_, escape_, outCrc_);
        outLen_ += r.produced;
        std::size_t used = r.keyword ? r.consumed : n;
        scanned_ += used;
        if (r.keyword) {
            // The "=" of the keyword may lie before this call (an escape
            // mark carried over the end of the previous call or over
            // CR/LF): step back to it, so that the search finds the line.
            pos += r.consumed;
            if (buf[pos] != '=') {
                std::size_t at = pos;
                while (at > 0 && (buf[at - 1] == '\r' || buf[at - 1] == '\n'))
                    --at;
                if (at > 0 && buf[at - 1] == '=')
                    pos = at - 1;
            }
            escape_ = false;
            FlushOutputBuffer();
            return true;
        }
        pos += n;
        if (OnProgress && scanned_ >= nextProgress_) {
            while (nextProgress_ <= scanned_)
                nextProgress_ += kProgressInterval;
            // Bytes in memory count as read a block at a time, as a file's.
            const std::uint64_t blocks = pos / blockSize_ + 1;
            std::uint64_t read = std::min(memoryInput_ ? blocks * blockSize_ : inputRead_, inputSize_);
            auto percent = static_cast<std::uint16_t>(inputSize_ ? read * 100 / inputSize_ : 100);
            bool abort = false;
            OnProgress(*this, percent, abort);
            if (abort) {
                Trace("user abort");
                for (auto& s : slots_)
                    s.reset();
                outLen_ = 0;
                outCrc_ = 0;
                abort_ = true;
                throw RunAborted{};
            }
        }
    }
    FlushOutputBuffer();
    return false;
}

}  // namespace cvp
