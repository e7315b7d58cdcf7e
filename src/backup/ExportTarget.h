// The file an NZB or mbox export writes to, as typed in its dialog.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace cvp {

enum class TargetRefusal { None, NoName, NoFolder };

struct ExportTarget {
    std::string text;               // the text for the edit box (extension added)
    std::filesystem::path file;
    std::filesystem::path folder;   // without a trailing "/"
    TargetRefusal refusal = TargetRefusal::None;
};

// Empty (after trimming): NoName. A name whose extension is not `extension`
// (in any letter case) gains it. The folder is made with its parents; a
// name without a folder, or a folder that cannot be made: NoFolder.
ExportTarget CheckExportTarget(std::string_view typed, std::string_view extension);

}  // namespace cvp
