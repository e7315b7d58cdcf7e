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

// The result steps of article and posting jobs: storing, combining, missing
// parts, building posts. Every other step goes to `others` (the defaults
// when none), so that the result steps of other jobs can be chained.
class TArticleResultOps : public TResultOps {
public:
    explicit TArticleResultOps(std::shared_ptr<TResultOps> others = nullptr)
        : others_(others ? std::move(others) : DefaultResultOps()) {}

    void PrepareHeaderJob(TThreadManager& tm, TWorkerThread& w, const THeaderJobRequest& r) override {
        others_->PrepareHeaderJob(tm, w, r);
    }
    void PostGroupStats(TThreadManager& tm, TWorkerThread& w) override { others_->PostGroupStats(tm, w); }
    void AutoExpire(TThreadManager& tm, int ng, bool del, UInt64 low) override { others_->AutoExpire(tm, ng, del, low); }
    void RefreshGroup(TThreadManager& tm, int wg, int ng) override { others_->RefreshGroup(tm, wg, ng); }
    void LengthenJobExpiry(TThreadManager& tm, TWorkerThread& w) override { others_->LengthenJobExpiry(tm, w); }
    void ShortenJobExpiry(TThreadManager& tm, TWorkerThread& w) override { others_->ShortenJobExpiry(tm, w); }
    void UpdateNewsgroups(TThreadManager& tm, TWorkerThread& w) override { others_->UpdateNewsgroups(tm, w); }

    TStoreResult SaveArticle(TThreadManager& tm, TWorkerThread& w) override;
    TArticleFinish ArticleJobFinished(TThreadManager& tm, TWorkerThread& w) override;
    bool MarkUnavailable(TThreadManager& tm, TWorkerThread& w) override;
    bool PreparePostJob(TThreadManager& tm, TWorkerThread& w) override;
    void ClearArticleScratch(TThreadManager& tm) override;

private:
    std::shared_ptr<TResultOps> others_;
    TPartScanCache scans_;
};

// The article steps of the program's workers: a fetched part that goes to a
// body file is also scanned for attachment names there, beside the other
// connections, so that combining its message need not read it again.
class TArticleStoreSteps : public TArticleKindSteps {
public:
    using TArticleKindSteps::TArticleKindSteps;
    TKindStepEnd RunArticleJob(TWorkerThread& w) override;
};

}  // namespace cvp
