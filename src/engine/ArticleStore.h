#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/BodyFiles.h"
#include "engine/MessageCombine.h"
#include "engine/ThreadManager.h"
#include "nntp/ArticleJob.h"

namespace cvp {

// Article storage: a fetched part goes to its body file (or to a
// `wgbodies` row when bodies are not kept as files), then its parts-table
// row gets GotPart 1. Failed: the part was not stored; the caller moves the
// job on or marks the part unavailable. Gone: the job's row went, or moved
// to another workgroup, meanwhile; what was written for it is taken back.
// `scans` keeps the names the worker found in the stored file.
TStoreResult SaveArticle(TThreadManager& tm, TWorkerThread& worker, TPartScanCache* scans = nullptr);

// The body file of a part: the one name every writer uses (see BodyFiles.h).
std::filesystem::path GetBodyPath(const std::filesystem::path& bodiesPath, int workgroupId,
                                  std::string_view headerRef, std::string_view partMessageID);

// One line of the scheduler's job log (`logfile`, thread "ThreadMgr") when
// logging is on; failures are ignored.
void LogJobLine(TThreadManager& tm, const std::string& text);

// The worker steps of the scheduler's workers: the real steps, and a
// fetched part that goes to a body file is also scanned for attachment names
// on its worker, beside the other connections, so that combining its message
// need not read it again.
std::shared_ptr<TWorkerKindSteps> MakeWorkerSteps();

}  // namespace cvp
