#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cvp {

// Where the stored parts of a message live when bodies are kept as files:
// one folder per message, BodiesPath/<WorkgroupID>/<md5 of the message's
// reference>, and one ".cvb" file per part, named by the md5 of the message's
// reference followed by the part's Message-ID. Files of older versions are
// named by the md5 of the part's Message-ID alone: read, never written.
// Messages kept after their subscription went have WorkgroupID -1.

std::filesystem::path BodyFolder(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                 std::string_view headerRef);
// The name every writer uses.
std::filesystem::path BodyFilePath(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                   std::string_view headerRef, std::string_view partMessageID);
// The older name of the same part.
std::filesystem::path OldBodyFilePath(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                      std::string_view headerRef, std::string_view partMessageID);
// The file a reader opens: the current name when it exists, else the older
// name when that exists, else the current name (which does not exist).
std::filesystem::path ExistingBodyFilePath(const std::filesystem::path& bodiesPath, std::int64_t workgroupID,
                                           std::string_view headerRef, std::string_view partMessageID);

}  // namespace cvp
