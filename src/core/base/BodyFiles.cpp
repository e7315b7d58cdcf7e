#include "core/base/BodyFiles.h"

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"

namespace cvp {

namespace fs = std::filesystem;

fs::path BodyFolder(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef) {
    return bodiesPath / std::to_string(workgroupID) / MD5Hex(headerRef);
}

fs::path BodyFilePath(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef,
                      std::string_view partMessageID) {
    // The part key is the two texts joined, trimmed as a whole.
    std::string key(headerRef);
    key.append(partMessageID);
    return BodyFolder(bodiesPath, workgroupID, headerRef) / (MD5Hex(key) + ".cvb");
}

fs::path OldBodyFilePath(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef,
                         std::string_view partMessageID) {
    return BodyFolder(bodiesPath, workgroupID, headerRef) / (MD5Hex(partMessageID) + ".cvb");
}

fs::path ExistingBodyFilePath(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef,
                              std::string_view partMessageID) {
    fs::path current = BodyFilePath(bodiesPath, workgroupID, headerRef, partMessageID);
    std::error_code ec;
    if (fs::exists(current, ec))
        return current;
    fs::path old = OldBodyFilePath(bodiesPath, workgroupID, headerRef, partMessageID);
    if (fs::exists(old, ec))
        return old;
    return current;
}

}  // namespace cvp
