// The NZB export of the message list's selection: the list of Message-IDs
// (collapsed rows and expanded article groups stand for their visible
// descendants), then one <file> per message with its groups and parts,
// written under a temporary name and renamed when complete.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "queue/Nzb.h"

namespace cvp {

class CvpWriter;
class MessageList;
class MessageListController;

// The published NZB 1.0 document type and namespace.
inline constexpr const char* kNzbDoctype =
    "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.0//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.0.dtd\">";
inline constexpr const char* kNzbNamespace = "http://www.newzbin.com/DTD/2003/nzb";

// A value for an attribute or element: stored bytes read as UTF-8 when they
// are valid UTF-8, else as Windows-1252; characters XML 1.0 cannot carry
// dropped; & < > " ' as entities; TAB, CR and LF as character references.
std::string NzbEncode(std::string_view text);
// The `date` attribute: the UTC Unix time of a stored local date-time.
std::int64_t NzbDateTime(TDateTime localValue);

// The Message-IDs to export in row order. A selectable row adds itself
// unless it is DUMMY; a collapsed one, and an expanded article group, add
// every descendant in view and deselect it.
std::vector<std::string> CollectNzbExportList(MessageList& rows, const std::function<bool(std::size_t)>& selectable,
                                              bool hideMode);

// Writes an NZB document line by line (CR LF).
class NzbWriter {
public:
    explicit NzbWriter(CvpWriter& out) : out_(out) {}
    void Begin();
    // One <file>; its subject attribute as given (already with " (1/n)").
    void File(const NzbFile& file);
    void End();

private:
    CvpWriter& out_;
};

struct NzbExportResult {
    std::size_t written = 0;
    std::size_t withoutParts = 0;
    std::size_t withoutGroup = 0;
    std::size_t keptAfterRemoval = 0;  // negative workgroup or newsgroup
    bool cancelled = false;
    std::size_t LeftOut() const { return withoutParts + withoutGroup + keptAfterRemoval; }
};

// Called before each message with the percentage done; false cancels (the
// file is completed with what was written).
using NzbExportStep = std::function<bool(int percent)>;

// Writes `target`. Throws CvpWriteError (the old file stays) or
// DatabaseError.
NzbExportResult ExportNzbFile(Connection& conn, const std::vector<std::string>& messageIds,
                              const std::filesystem::path& target, const NzbExportStep& step);
NzbExportResult ExportNzbSelection(MessageListController& list, Connection& conn,
                                   const std::filesystem::path& target, const NzbExportStep& step);

// The closing box's text for messages left out (empty when none).
std::string NzbLeftOutText(const NzbExportResult& result);

}  // namespace cvp
