#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attachments/YencKernel.h"
#include "core/text/YencKeywords.h"

namespace cvp {

// Raised by the decoder for failures that end a run.
class EyDecoder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes the yEnc blocks of a list of input files into an output folder,
// joining the parts of a file by their byte offsets and checking sizes and
// CRC-32 values. Runs in the caller's thread; reports through the events.
class TyDecoder {
public:
    using ProgressEvent = std::function<void(TyDecoder& sender, std::uint16_t percent, bool& abort)>;
    using NoticeEvent = std::function<void(TyDecoder& sender, const std::string& msg)>;
    using DebugMessageEvent = std::function<void(const std::string& msg)>;
    using StartPartEvent = std::function<void(TyDecoder& sender, const std::string& filename, std::int64_t partNo)>;
    using DonePartEvent =
        std::function<void(TyDecoder& sender, const std::string& filename, std::int64_t partNo, bool corrupt)>;
    using DoneDecodeEvent = std::function<void(TyDecoder& sender, const std::string& filename, std::int64_t filesize,
                                               bool corrupt, bool complete)>;

    TyDecoder();
    ~TyDecoder();
    TyDecoder(const TyDecoder&) = delete;
    TyDecoder& operator=(const TyDecoder&) = delete;

    // Setting True runs the whole decode over InputFileList and returns when
    // it is done; exceptions of the run leave through here.
    bool Active() const { return active_; }
    void SetActive(bool value);

    const std::string& InputFileName() const { return inputFileName_; }
    std::vector<std::string>& InputFileList() { return inputFileList_; }
    // In-memory inputs (articles read from the database), decoded after the
    // files, in list order; the caller keeps the bytes alive during the run.
    std::vector<std::string_view>& InputBufferList() { return inputBufferList_; }
    // Inputs loaded one at a time, after the buffers: the provider is asked
    // for input 0 .. count-1 in order and gives its bytes, valid until it is
    // asked for the next (nullopt skips the input). So a post stored as
    // database rows never needs more memory than one article.
    using InputProvider = std::function<std::optional<std::string_view>(std::size_t index)>;
    void SetInputProvider(std::size_t count, InputProvider provider) {
        providedCount_ = count;
        provider_ = std::move(provider);
    }
    const std::string& OutputFileName() const { return outputFileName_; }
    const std::string& OutputPath() const { return outputPath_; }
    void SetOutputPath(std::string path) { outputPath_ = std::move(path); }
    // Where the output's whole path must stay within a number of bytes (the
    // width of the column that records it), long names are shortened to fit,
    // keeping their extension. 0: no limit beyond the file system's.
    void SetMaxPathBytes(std::size_t bytes) { maxPathBytes_ = bytes; }
    // Staged output: each file is written under the name `namer` gives its
    // final name (a temporary in the same folder), and closed before
    // OnDoneDecode reports it; the caller then gives it its final name.
    // OutputFileName() is then the temporary, OutputComponent() the final
    // name wanted. A temporary left by an earlier run is replaced.
    using TemporaryNamer = std::function<std::string(const std::string& finalName)>;
    void SetTemporaryNamer(TemporaryNamer namer) { temporaryNamer_ = std::move(namer); }
    const std::string& OutputComponent() const { return outputComponent_; }
    bool DecodeToInputFolder() const { return decodeToInputFolder_; }
    void SetDecodeToInputFolder(bool value) { decodeToInputFolder_ = value; }
    bool FileCorrupt() const { return fileCorrupt_; }
    const std::string& CorruptReason() const { return corruptReason_; }
    const std::string& Filename() const { return filename_; }
    std::int64_t TotalParts() const { return totalParts_; }
    std::int64_t PartNo() const { return partNo_; }
    std::optional<std::uint32_t> PartCRC32() const { return partCRC32_; }
    std::optional<std::uint32_t> CalcPartCRC32() const { return calcPartCRC32_; }
    std::int64_t PartSize() const { return partSize_; }
    std::optional<std::uint32_t> FileCRC32() const { return fileCRC32_; }
    std::optional<std::uint32_t> CalcFileCRC32() const { return calcFileCRC32_; }
    std::int64_t FileSize() const { return fileSize_; }
    bool MultiPart() const { return multiPart_; }
    bool RefDecodeFailed() const { return refDecodeFailed_; }
    // After a run: the inputs (by position: the files, the buffers, then the
    // provided inputs; a skipped one counts) that had no "=yend" line.
    const std::vector<std::size_t>& InputsWithoutEnd() const { return inputsWithoutEnd_; }
    // Inside OnDoneDecode: the file's name as its =ybegin line gave it,
    // before the characters a file name cannot hold were removed.
    const std::string& DoneRawName() const { return doneRawName_; }
    void SetRefDecodeFailed(bool value) { refDecodeFailed_ = value; }
    // The most an output file can be, from the caller; 0: not known. A part
    // placed beyond it is refused, nothing is written beyond it, and a file
    // whose size= exceeds it is corrupt: a few bytes of input can never make
    // a file as large as the free disk. Within it a file has the size its
    // =ybegin line declares, and each part's data end at its =ypart end=:
    // the gaps of missing parts count, so the bound must allow for them (a
    // missing part is as large as the largest present one), not only for
    // the bytes of the articles that are there.
    std::int64_t ExpectedSize() const { return expectedSize_; }
    void SetExpectedSize(std::int64_t bytes) { expectedSize_ = bytes > 0 ? bytes : 0; }
    // The most one part can decode to (the largest input); 0: not known.
    // With it a file whose =ybegin line declares more than ExpectedSize()
    // may reach that size where its own count of parts (total=, or its
    // part=; no more than kMaxDeclaredParts) at this much each could fill
    // it: the caller's count may have been lowered since the file was
    // posted (parts renumbered when the user accepted a message with a part
    // missing), and every part that arrived still lies at its offset. A
    // last part that arrived alone counts the parts before it as long as
    // its own offsets say they were, at most 16 MiB each.
    void SetLargestPart(std::int64_t bytes) { largestPart_ = bytes > 0 ? bytes : 0; }

    ProgressEvent OnProgress;
    NoticeEvent OnNotice;
    DebugMessageEvent OnDebugMessage;
    DoneDecodeEvent OnDoneDecode;
    StartPartEvent OnStartPart;
    DonePartEvent OnDonePart;

    // The text of a keyword line without its leading "=".
    TKeyword ParseKeywordLine(const std::string& text);

    // Tuning and test hooks: the input block size (default 2 MiB) and the
    // data kernel (default: the best this machine has).
    void SetBlockSize(std::size_t bytes);
    void SetKernel(YencKernel kernel);

    static constexpr std::size_t kDefaultBlockSize = 2097152;
    static constexpr std::size_t kOutputBufferSize = 2097152;
    static constexpr std::uint64_t kProgressInterval = 150000;
    // Room beyond a block for a keyword line cut by the block's end.
    static constexpr std::size_t kMaxKeywordLine = 8192;

private:
    struct FileRecord;
    struct OutputFile;
    class WriteBehind;
    struct RunAborted {};

    void DecodeFile();
    void DecodeInput(const std::string& entry, const std::string_view* memory);
    void HandleLine(const TKeyword& kw, bool& searching);
    void EndOfPart();
    void JoinUnplacedPart();
    void CheckKeywords();
    // A file some of whose parts gave no CRC of their own: its crc32= over
    // the parts that tile it, before it is reported done.
    void CheckWholeFile(FileRecord& r);
    // Whether the current part wrote as many bytes as its file's size=.
    bool AllBytesCame() const;
    void OpenOutputFile(const TKeyword& kw);
    void SeekOutput(std::int64_t begin);
    void PadToDeclaredSize(const FileRecord& r);
    void FlushOutputBuffer();
    // Waits for the block being written behind the decoding; throws what
    // its write failed with.
    void AwaitWrites();
    void CloseOutput();
    // Staged output: the file is closed before it is reported done.
    void CloseStagedBeforeDone();
    // Staged output: OutputFileName and OutputComponent of the file `name`.
    void SelectStaged(const std::string& name);
    bool DecodeData(std::size_t& pos, std::size_t end);
    bool PartOffsetsRefused(const TKeyword& kw) const;
    // The most the current file may be: ExpectedSize(), or more as
    // SetLargestPart allows; 0: unbounded.
    std::int64_t FileBound() const;
    // The length of the parts before the current one when it is the
    // file's last part, by its own offsets; 0: not believed.
    std::int64_t LastPartsDeclaredLength() const;
    FileRecord* FindRecord(const std::string& name);
    // A new record of the file being decoded, found by its name from now on.
    FileRecord* AddRecord();
    void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void SetCorrupt(const std::string& reason);

    bool active_ = false;
    std::string inputFileName_;
    std::vector<std::string> inputFileList_;
    std::vector<std::string_view> inputBufferList_;
    std::size_t providedCount_ = 0;
    InputProvider provider_;
    std::string rawFilename_;
    std::string doneRawName_;
    std::string outputFileName_;
    std::string outputComponent_;
    TemporaryNamer temporaryNamer_;
    std::unordered_map<std::string, std::string> stagedOpened_;  // temporary path -> final name, this run
    std::unordered_map<std::string, std::pair<std::string, std::string>> stagedByName_;  // name -> both
    std::string outputPath_;
    std::size_t maxPathBytes_ = 0;
    bool decodeToInputFolder_ = false;
    bool fileCorrupt_ = false;
    std::string corruptReason_;
    std::string filename_;
    std::int64_t totalParts_ = -1;
    std::int64_t partNo_ = -1;
    std::optional<std::uint32_t> partCRC32_;
    std::optional<std::uint32_t> calcPartCRC32_;
    std::int64_t partSize_ = -1;
    std::optional<std::uint32_t> fileCRC32_;
    std::optional<std::uint32_t> calcFileCRC32_;
    std::int64_t fileSize_ = -1;
    bool multiPart_ = false;
    bool refDecodeFailed_ = false;
    std::int64_t expectedSize_ = 0;
    std::int64_t largestPart_ = 0;
    bool outputCut_ = false;  // a write of this part stopped at the expected size
    bool partCut_ = false;    // a write of this part stopped at its declared end
    // The bytes the current part wrote, and whether its =yend line gave no
    // CRC of its own (its file's crc32= then checks it with the others).
    std::uint64_t partBytes_ = 0;
    bool partUnchecked_ = false;
    bool partCrcAsCrc32_ = false;  // its crc32= is its own CRC, not its file's
    std::int64_t partLimit_ = -1;  // where the current part's data end (-1: open)
    bool inputEndSeen_ = false;
    std::size_t inputsDone_ = 0;
    std::vector<std::size_t> inputsWithoutEnd_;

    // Run state.
    std::size_t blockSize_ = kDefaultBlockSize;
    YencDecodeCrcFn kernel_;
    std::vector<std::uint8_t> inBuf_;
    const std::uint8_t* block_ = nullptr;  // the block being decoded: inBuf_, or the bytes of a memory input
    bool memoryInput_ = false;
    std::vector<std::uint8_t> outBuf_;
    std::size_t outLen_ = 0;
    std::uint32_t outCrc_ = 0;  // CRC-32 of outBuf_[0, outLen_)
    bool escape_ = false;
    bool abort_ = false;
    bool partRefused_ = false;
    std::optional<TKeyword> slots_[4];
    std::int64_t lastPartEnd_ = -1;
    std::unique_ptr<OutputFile> output_;
    // Large blocks are written by a thread of their own while the next one
    // is decoded (the copy into the page cache costs as much as decoding);
    // spareBuf_ is the block being written, outBuf_ the one being filled.
    std::vector<std::uint8_t> spareBuf_;
    std::unique_ptr<WriteBehind> writer_;
    std::string currentOutputName_;
    std::vector<std::unique_ptr<FileRecord>> records_;
    std::unordered_map<std::string, FileRecord*> recordIndex_;  // by lower-case name
    std::unordered_map<std::string, int> nextNumber_;            // numbered names tried so far, per path
    FileRecord* current_ = nullptr;
    // Progress of the current input file.
    std::uint64_t inputSize_ = 0;
    std::uint64_t inputRead_ = 0;
    std::uint64_t scanned_ = 0;
    std::uint64_t nextProgress_ = 0;
};

}  // namespace cvp
