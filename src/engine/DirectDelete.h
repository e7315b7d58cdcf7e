#pragma once
#include <filesystem>
#include <string>

#include "core/db/Connection.h"

namespace cvp {

// Deletes one message at once, bypassing the Trash: its wgbodies rows (when
// bodies are not kept as files), its wgmessage and wgattach rows, its parts
// (wgparts00 for a workgroup below 1) and its header,
// in one transaction; its body folder goes only after the commit. A message
// without a header is looked for under workgroup 0. A failing statement
// leaves everything as it was and reaches the caller.
void DirectDelete(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
                  const std::filesystem::path& bodiesPath);

// The statements of DirectDelete on the caller's open transaction. Returns
// the body folder to remove once that transaction is committed (empty when
// bodies are not kept as files).
std::filesystem::path DirectDeleteRows(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
                                       const std::filesystem::path& bodiesPath);

// Removes a stored body folder or file of a message, only when it lies under
// `bodiesPath` and its folder is the 32-hex name of a message. False when it
// was refused or failed.
bool DeleteStoredBody(const std::filesystem::path& bodiesPath, const std::filesystem::path& path);

}  // namespace cvp
