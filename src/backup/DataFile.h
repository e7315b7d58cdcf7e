// Data.cvp: the message store (headers, parts, bodies, message texts and
// attachment names) as five record sections, linked by Message-ID texts;
// workgroup, newsgroup and folder ids written as names.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "backup/BackupTables.h"
#include "backup/CvpFormat.h"
#include "core/db/Connection.h"

namespace cvp {

inline constexpr const char* kDelinkedName = "~~DELINKED~~";
inline constexpr const char* kImportedName = "~~IMPORTED~~";
inline constexpr const char* kNoFolderName = "<NONE>";

struct DataFileOptions {
    // Where bodies kept as files live (the export adds them to the bodies
    // section; the import writes there when bodiesAsFiles is set).
    std::filesystem::path bodiesPath;
    bool bodiesAsFiles = false;
};

// Writes the five sections. Headers marked deleted are left out, and so
// are the parts, bodies, texts and attachment rows of headers left out.
void ExportDataFile(Connection& conn, CvpWriter& out, const DataFileOptions& options);

// Replaces the message store with the file's records, the body files of
// the store it replaces included (pass.replacedBodies). Records whose
// header the file lacks are skipped and counted (pass.Skip).
void ImportDataFile(ImportPass& pass, CvpReader& in, const DataFileOptions& options);

// The extension of an attachment's file name: from the last "." after the
// last "/", "\" or ":", empty when there is none.
std::string AttachmentExtension(std::string_view fileName);

}  // namespace cvp
