#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// The data of the Downloaded Files view: the saved-attachment rows in the
// view's sort order, and saving chosen messages' attachments again.

namespace cvp {

struct DownloadedFile {
    std::string FileName, Extension, SavePath, HeaderID;  // as stored (NULL gives "")
    std::optional<TDateTime> SaveDate;
};

// The view's sort columns.
enum class DownloadedFilesSort { FileName = 0, Extension = 1, SavePath = 2, SaveDate = 3 };

std::int64_t CountDownloadedFiles(Connection& gui);
// Every wgattach row, one call a row, sorted by the column (the extension
// sort breaks ties by file name), descending when asked.
void ReadDownloadedFiles(Connection& gui, DownloadedFilesSort sort, bool descending,
                         const std::function<void(const DownloadedFile&)>& each);
// "Save Again": an attachqueue row for each message, into `folder`, in one
// transaction; then the attachment thread is woken.
void QueueAttachmentsAgain(Connection& gui, const std::string& folder, const std::vector<std::string>& headerIDs,
                           int priority);

}  // namespace cvp
