#pragma once
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"

// Reading the stored parts of a message back: their lines, the header block
// of the first part, the readable text, and the attachment names found in
// every part with the message's file type. Shared by the scheduler's
// combining, the queue's Finalize and the reparse of stored messages.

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

// How a line's "NAME=" is read. `SkipName20`: a line holding "NAME=20" (a
// quoted-printable blank after the tag) is no MIME name line; only its
// uuencode or yEnc form can still name a file. The re-parse of stored
// messages on SQLite reads names so; combining never does.
enum class NameScan { Standard, SkipName20 };

// Appends the attachment names that the lines of one part announce: MIME
// name/filename parameters (with `mime`), uuencode begin lines and yEnc
// =ybegin lines. Names whose extension is longer than 6 characters are
// dropped; duplicates are kept.
void ScanAttachmentNames(std::string_view part, bool mime, std::vector<std::string>& names,
                         NameScan scan = NameScan::Standard);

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
