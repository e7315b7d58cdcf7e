#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/Paths.h"

namespace cvp {

// The class letter of a file name: P picture, V video, M audio, Z archive or
// repair set, T text or document, E executable, U unknown or no extension,
// * several types (the caller passes "***" as the extension).
// The attachment name as wgattach stores it: its column holds 255 bytes, so
// every writer and every look-up by name uses this same cut, the one every
// saved file's name is cut by too (CutFileName): a saved file keeps the
// ending of the name its row records.
std::string StoredAttachmentName(std::string_view name);

void FileTypeCategory(const std::string& FileName, std::string& Category);

// One uuencoded group: three bytes into four characters.
void UUEncodeGroup(std::array<char, 4>& Chars, const std::uint8_t Group[3]);

// uuencodes the file at FileName into a new temporary file made through
// `tempFiles`; TempFile receives its path. The "begin" line carries only the
// file's base name. Errors of opening, reading or writing leave as exceptions.
void UUEncodeFile(const std::string& FileName, std::string& TempFile, TempFiles& tempFiles);

}  // namespace cvp
