#pragma once
// Runs jobs (group lists, headers, any kind) on a real worker thread the way
// the scheduler hands them over: the job is given, the worker connects, runs it
// and hands the result (or the error) over; the runner takes it, reads the
// published spool files and lets the worker go idle again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nntp/WorkerThread.h"
#include "support/TempDir.h"

namespace cvp::test {

struct StatusHost : TWorkerHost {
    std::mutex m;
    std::vector<std::string> statuses;
    void UpdateConnStatus(std::uint64_t, int progress, const std::string& text) override {
        std::lock_guard lock(m);
        statuses.push_back(std::to_string(progress) + ":" + text);
    }
};

// One record of a ".hdr" file.
struct SpoolRecord {
    std::map<std::string, std::string> Fields;  // "ArticleIndex", "From", ...
    std::uint64_t Number() const { return std::stoull(Fields.at("ArticleIndex")); }
};

inline std::vector<SpoolRecord> ReadSpoolFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<SpoolRecord> out;
    SpoolRecord cur;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        if (line == "=EOH") {
            out.push_back(std::move(cur));
            cur = {};
            continue;
        }
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) cur.Fields[line.substr(0, colon)] = line.substr(colon + 2);
        else if (!line.empty() && line.back() == ':') cur.Fields[line.substr(0, line.size() - 1)] = "";
    }
    return out;
}

struct JobResult {
    TWorkerState State = TWorkerState::wsNone;
    int ErrorCode = 0;
    std::string ErrorText;
    std::uint64_t LastHeader = 0, GroupLow = 0, GroupHigh = 0;
    std::int64_t GroupCount = 0, BytesRead = 0;
    bool NewHeaders = false;
    int Retries = 0;
    TJobInfo Job;
    TDateTime OldestHeaderDate = 0;
    std::vector<std::string> ResultLines, NewMissingHeaders, RefetchedHeaders, Comm, JobLog;
    std::string ArticleText;
    std::vector<std::string> Files;       // published spool files, in name order
    std::vector<SpoolRecord> Records;     // their records, in file order (unless not read)
    int SpoolTotal = 0;                   // records the job spooled
    bool HasComm(const std::string& prefix) const {
        return std::any_of(Comm.begin(), Comm.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::vector<std::uint64_t> Numbers() const {
        std::vector<std::uint64_t> n;
        for (const auto& r : Records) n.push_back(r.Number());
        return n;
    }
};

class JobRunner {
public:
    // `steps`: the worker's job steps (null: its own); `shared`: the meters
    // and limiter of several runners (null: the runner's own).
    explicit JobRunner(std::uint16_t port, std::string host = "127.0.0.1", TWorkerTimings t = {},
                       std::shared_ptr<TWorkerKindSteps> steps = nullptr, TBWMeters* shared = nullptr) {
        control.ThreadManagerRunning = true;
        meters.LoggingEnabled = true;
        t.ErrorHandOverMs = 0;
        // Counted on the meters before its thread starts, as the thread
        // manager counts its workers.
        counted_ = shared ? shared : &meters;
        ++counted_->Workers;
        w = std::make_unique<TWorkerThread>(&statusHost, counted_, &control, std::move(steps), t);
        w->Server.ServerName = "Test";
        w->Server.ServerAddr = std::move(host);
        w->Server.Port = port;
        w->Server.RetryTimer = 0;
        w->Server.RetryLimit = 3;
        Set([](TWorkerSettings&) {});
        w->MissingHeadersSource = [this] { return missingHeaders; };
        w->Start();
    }
    ~JobRunner() {
        control.ThreadManagerRunning = false;
        w->RequestStop();
        w->Join();
        --counted_->Workers;
    }
    void Set(const std::function<void(TWorkerSettings&)>& change) {
        auto s = std::make_shared<TWorkerSettings>(*w->Settings);
        s->CTimeout = 3000;
        s->RTimeout = 3000;
        s->HeaderPath = dir.Path().string();
        change(*s);
        w->Settings = s;
    }

    JobResult Run(TJobInfo job, int timeoutMs = 60000) {
        control.ThreadManagerEvent.Reset();
        {
            std::lock_guard lock(w->JobMutex);
            job.QueueID = ++queueId;
            w->Job = job;
        }
        w->HandOver();
        JobResult r;
        if (!control.ThreadManagerEvent.WaitFor(timeoutMs)) {
            ADD_FAILURE() << "the job did not end";
            return r;
        }
        r.State = w->State;
        r.ErrorCode = w->Error.StoredCode();
        r.ErrorText = w->Error.Text;
        r.LastHeader = w->LastHeader;
        r.GroupLow = w->GroupLow;
        r.GroupHigh = w->GroupHigh;
        r.GroupCount = w->GroupCount;
        r.BytesRead = w->Job.BytesRead;
        r.NewHeaders = w->NewHeaders;
        r.Retries = w->Job.Retries;
        r.Job = w->Job;
        r.OldestHeaderDate = w->OldestHeaderDate;
        r.ResultLines = w->ResultLines;
        r.ArticleText = w->ArticleText;
        r.NewMissingHeaders = w->NewMissingHeaders;
        r.RefetchedHeaders = w->RefetchedHeaders;
        r.SpoolTotal = w->Spool ? w->Spool->SpoolTotal : 0;
        for (auto& l : w->TakeCommLogLines()) r.Comm.push_back(l.substr(l.find(':') + 1));
        for (auto& l : w->TakeJobLogLines()) r.JobLog.push_back(l.substr(l.rfind('|') + 1));
        // Hand the result back: the worker goes idle.
        {
            std::lock_guard lock(w->JobMutex);
            w->Job.QueueID = 0;
            w->ResultTaken = true;
            w->Error = {};
        }
        w->WakeEvent.Set();
        CollectFiles(r);
        return r;
    }

    // The ".hdr" files published since the last call (they are removed, as
    // the parser would).
    void CollectFiles(JobResult& r) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().extension() == ".hdr") files.push_back(e.path());
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b) ||
                   (std::filesystem::last_write_time(a) == std::filesystem::last_write_time(b) && a < b);
        });
        for (const auto& f : files) {
            r.Files.push_back(f.filename().string());
            if (readRecords)
                for (auto& rec : ReadSpoolFile(f)) r.Records.push_back(std::move(rec));
            std::filesystem::remove(f);
        }
    }

    TempDir dir{"cvp-hjob"};
    ThreadControl control;
    TBWMeters meters;
    StatusHost statusHost;
    std::unique_ptr<TWorkerThread> w;
    bool missingHeaders = false;
    bool readRecords = true;  // benchmarks only count them
    int queueId = 0;

private:
    TBWMeters* counted_ = nullptr;
};

// A header job of group `group` (ids 7 and 70).
inline TJobInfo HeaderJob(const std::string& group, THeaderMode mode, std::uint64_t first = 0,
                          std::uint64_t last = 0) {
    TJobInfo j;
    j.Kind = TJobKind::jkHeaders;
    j.WorkgroupID = 7;
    j.NewsgroupID = 70;
    j.GroupName = group;
    j.HeaderMode = mode;
    j.FirstArticle = first;
    j.LastArticle = last;
    j.MsgDate = Now() - 1;
    j.SinceDate = 0;
    j.Description = "Headers of " + group;
    return j;
}

}  // namespace cvp::test
