#pragma once
#include <filesystem>
#include <string>

#include "core/db/Connection.h"

namespace cvp {

// Deletes one message at once, bypassing the Trash: its body folder (body
// files, only inside `bodiesPath`) or its wgbodies rows, its wgmessage and
// wgattach rows, its parts and its header, in one transaction. A message
// that no longer exists deletes nothing and raises no error.
void DirectDelete(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
                  const std::filesystem::path& bodiesPath);

}  // namespace cvp
