#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"

// Reading the stored parts of a message back: their lines, the header block
// of the first part, the readable text, and the attachment names found in
// every part with the message's file type. Shared by the scheduler's
// combining, the queue's Finalize and the reparse of stored messages; the
// attachment save finds the files it lists again through the same lister.

namespace cvp {

// An extraction whose result breaks a bound.
class MessageTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a stored part (body file) into `bytes`. False when the file cannot
// be read or is larger than `maxBytes`.
bool LoadPartFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& bytes);

// The functions below read a stored part's lines as they go (as stored
// text is split, see LineSplit.h), with no list of every line: a part of
// millions of short lines costs no more memory than its text. Texts they
// build hold one line after the other, each ended by CR LF.

// Appends the header lines of `part` (from the first line up to, not
// including, the first line that is blank after trimming) to `headerText`
// and sets `mime` when they hold a MIME-Version field and `base64` when the
// body is single-part Base64 (BodyLeftInBase64: the text extraction gives
// its lines as they stand, for DecodeBase64Lines). The fields are read by
// MimeFieldReader. Returns their count.
std::size_t ReadHeaderBlock(std::string_view part, std::string& headerText, bool& mime, bool& base64);

// Appends the readable text of `part` (its header block `headerCount`
// lines long) to `text`: the text parts of a MIME article, else the lines
// before the first encoded block. Throws MessageTextError, `text` as it
// was, as soon as the text would grow beyond `maxBytes`. `notes` learns
// what was left out.
void ExtractMessageText(std::string_view part, std::size_t headerCount, bool mime, std::size_t maxBytes,
                        std::string& text, TextExtractNotes* notes = nullptr);

// The Error Log text for a message whose text lay deeper than the MIME
// reader goes (TextExtractNotes::TooDeep).
std::string NestedTooDeepText();

// How MIME names are read. `SkipName20`: a part whose header block holds
// "NAME=20" (a quoted-printable blank after the tag) names no file by its
// fields; only its uuencode or yEnc blocks can still name one. The re-parse
// of stored messages on SQLite reads names so; combining never does.
enum class NameScan { Standard, SkipName20 };

// Names taken from one part's lines, and kept for one message: an article
// body is outside data, and every name costs a look-up and a row.
inline constexpr std::size_t kMaxNamesPerPart = 64;
inline constexpr std::size_t kMaxNamesPerMessage = 1000;

// A name as wgattach stores it, listed, shown and saved under: control
// bytes dropped, read as every file's name is read (FileNameText: an 8-bit
// name becomes the UTF-8 the windows show), then cut as
// StoredAttachmentName cuts it (at most 255 bytes, the ending kept).
std::string StoredName(std::string_view cleanedName);

// A file of a message where it starts, as AttachmentLister finds it.
struct ListedFile {
    enum class Kind { MimePart, Uuencode, Yenc };
    Kind What = Kind::MimePart;
    // The name it is listed under (wgattach.FileName), and the name as the
    // article gives it (trimmed, without quotes; a MIME name decoded).
    std::string Listed, Written;
    // The line of the part read where it starts: a block's begin line, a
    // MIME part's first body line.
    std::size_t Line = 0;
    // A MIME part: its entity. A block inside a MIME body: its leaf.
    const MimeEntity* Part = nullptr;
    std::size_t Levels = 0;  // the multiparts around it (MimeWalker::Boundary)
};

// Lists the files of a message from its stored parts, fed in part order:
// every MIME part that names a file by its fields (its filename, else its
// name; an AppleDouble header part is none), the one walk of the MIME tree
// going on from part to part in a multipart message; and the uuencoded and
// yEnc blocks of the parts' body lines. Each MIME part is a file of its
// own: a second one of the same name is listed under the next free numbered
// name ("image-1.png"). A block that names a file listed already is that
// file again (a yEnc post names its file in every part). The attachment
// list of the combining, the queue's Finalize and the re-parse, and the
// save that finds a listed file again, all read the parts through it.
class AttachmentLister {
public:
    explicit AttachmentLister(NameScan scan = NameScan::Standard);
    ~AttachmentLister();
    AttachmentLister(const AttachmentLister&) = delete;
    AttachmentLister& operator=(const AttachmentLister&) = delete;

    // Called for each file as it starts (a file named again too); false
    // stops the reading there.
    using FoundFile = std::function<bool(const ListedFile& file, const MimeWalker* walk)>;
    // Reads the next stored part of the message (the first one fed gives
    // the header block). False when `found` stopped it.
    bool Feed(ArticleLines& lines, const FoundFile& found = {});
    bool Feed(std::string_view part, const FoundFile& found = {});
    // Whether a part after the first gives only what BlockNames reads of it
    // on its own (the message is no multipart), so that names read before
    // may stand in for reading it (AddBlockNames).
    bool LaterPartsStandAlone() const;
    void AddBlockNames(const std::vector<std::string>& names);

    // The names listed so far, each once, in the order the parts give them.
    const std::vector<std::string>& Names() const { return names_; }
    // For each of Names(), the name a row stored before 8-bit names were
    // read as the windows show them holds it under: its bytes as written
    // ("" where that is the name itself). Such a row lists the same file:
    // the file is listed, and no second row is wanted.
    const std::vector<std::string>& FormerNames() const { return formerNames_; }
    // The header block of the first part fed.
    const MimeFields& Top() const { return top_; }

private:
    struct Entry;
    bool Began(std::size_t line, const FoundFile& found);
    bool Found(ListedFile& file, bool mimePart, const FoundFile& found);
    bool ScanBlock(ArticleLines& lines, std::size_t i, const MimeEntity* leaf, std::size_t levels,
                   const FoundFile& found);
    std::string NextFreeName(const std::string& name) const;

    NameScan scan_;
    bool first_ = true;
    MimeFields top_;
    std::unique_ptr<MimeWalker> walk_;  // a MIME message's walk, while it goes on
    bool continues_ = false;            // the walk goes on into the next part
    MimeEntity leaf_;                   // the leaf whose body lines the walk gives
    bool inLeaf_ = false;
    bool name20_ = false;  // the header block being read holds "NAME=20"
    std::size_t partNames_ = 0;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;  // entries_ by listed name
    std::vector<std::string> names_;
    std::vector<std::string> formerNames_;
};

// The written names of the uuencoded and yEnc blocks of an article's body
// lines, as a part after the first gives them when it stands alone
// (AttachmentLister::LaterPartsStandAlone); at most kMaxNamesPerPart.
void BlockNames(std::string_view article, std::vector<std::string>& names);

// Trims each name and drops one leading and one trailing double quote.
void CleanAttachmentNames(std::vector<std::string>& names);

// The extension of a name from its last "." (dot included); "" when no dot
// follows the last "/", "\" or ":".
std::string FileExtension(std::string_view name);

// The common extension of the names without its dot, upper case, at most 3
// characters ("rar" gives "RAR", "jpeg" "JPE"); "***" when the names have
// different extensions (case counts); "" when there is none.
std::string MessageFileType(const std::vector<std::string>& names);

// Sorts names without regard to ASCII case.
void SortAttachmentNames(std::vector<std::string>& names);

// Replaces a text built above (the Base64 lines of a MIME article, each
// ended by CR LF) by the decoding of the Base64 stream they hold together:
// the decoded text's own line breaks, as they are, are its only ones. The
// data end at the "=" that completes their last group of four.
void DecodeBase64Lines(std::string& text);

// Writes the lines of a part that could not be read (each ended by CR LF)
// into `folder` under
// the first free name of "MSGERR.TXT", "MSGERR-1.TXT", "MSGERR-2.TXT", ...;
// each name is claimed by an exclusive create, so no file is overwritten.
// Returns the name used. Throws std::system_error when nothing can be written.
std::string SaveMessageError(const std::filesystem::path& folder, std::string_view part);

}  // namespace cvp
