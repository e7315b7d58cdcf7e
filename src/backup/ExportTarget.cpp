/*
 * Turns the typed file name into a target path and makes sure its folder exists, or records why it
 * can't be used.
 */
#include "backup/ExportTarget.h"

#include "core/base/Ascii.h"

namespace cvp {

namespace fs = std::filesystem;

ExportTarget CheckExportTarget(std::string_view typed, std::string_view extension) {
    ExportTarget t;
    t.text = std::string(typed);
    if (TrimView(typed).empty()) {
        t.refusal = TargetRefusal::NoName;
        return t;
    }
    if (!SameTextAscii(fs::path(t.text).extension().string(), extension))
        t.text += extension;
    t.file = fs::path(t.text);
    std::string folder = t.file.parent_path().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    t.folder = folder;
    std::error_code ec;
    // The result of create_directories is dropped and ec tested instead, since false may only mean
    // that nothing new was made.
    if (folder.empty() || (!fs::is_directory(t.folder, ec) && (fs::create_directories(t.folder, ec), ec)) ||
        !fs::is_directory(t.folder, ec))
        t.refusal = TargetRefusal::NoFolder;
    return t;
}

}  // namespace cvp
