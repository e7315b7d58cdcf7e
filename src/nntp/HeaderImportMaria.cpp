// MariaDB: a spool file's rows stored over several sessions at once.
//
// Inserting random Message-IDs into the wide keys of the header and parts
// tables keeps one server thread busy per session; the client waits on it.
// InnoDB inserts from several sessions into the same tables side by side,
// but the more sessions write into one table, the more each row costs the
// server (its latches on the table's indexes): so the sessions store runs of
// headers and runs of parts at the same time. Rows of equal keys go to the
// same run in their sorted order, so the first of them is the one stored, as
// on one session. The file stays all or nothing: every session commits only
// when all of them stored their rows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/SessionState.h"
#include "nntp/HeaderImport.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

// Six sessions stored 1M lines about a fifth faster than three, eight no
// faster than six (and four about as fast as six, with less server work).
constexpr std::size_t kSessions = 6;
// Rows of one table a session stores at a time.
constexpr std::size_t kRunRows = 400;
// Below this a file goes through the parser's own session: the others' set-up
// and commits would cost more than they save.
constexpr std::size_t kMinRows = 2000;
// Two sessions can wait on each other only through the gap lock that a
// duplicate key takes; neither commits before the other ends, so such a wait
// ends the attempt soon, and the parser's own session stores the file alone.
constexpr const char* kLockWait = "SET SESSION innodb_lock_wait_timeout=3";

// A key as the server's case-blind collation takes it (the import's keys are
// printable ASCII), hashed. Two keys of one hash only share a run.
std::uint64_t KeyHash(std::string_view key) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : key) {
        h ^= (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
        h *= 1099511628211ULL;
    }
    return h;
}

// The parts of each post go to one of `runs` runs, the largest posts first to
// the run with the fewest rows: a session then writes a post's entries of the
// HeaderID index one after the other (in part order), instead of every
// session writing into the same few pages of that index at once. A key seen
// before in the file goes where its first row went, right after it; `parts`
// is in key order, so the first of equal keys stays the first stored.
std::vector<std::vector<const ImportPartRow*>> SplitParts(const std::vector<const ImportPartRow*>& parts,
                                                          std::size_t runs) {
    struct Post {
        std::size_t rows = 0, run = 0;
    };
    std::unordered_map<std::uint64_t, Post> posts;
    std::vector<std::uint64_t> postOf(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        postOf[i] = KeyHash(parts[i]->HeaderID);
        ++posts[postOf[i]].rows;
    }
    std::vector<std::pair<std::uint64_t, Post*>> bySize;
    bySize.reserve(posts.size());
    for (auto& [key, post] : posts)
        bySize.emplace_back(key, &post);
    std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) {
        return a.second->rows != b.second->rows ? a.second->rows > b.second->rows : a.first < b.first;
    });
    std::vector<std::size_t> load(runs);
    for (auto& [key, post] : bySize) {
        post->run = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        load[post->run] += post->rows;
    }
    // Each row's place: (post, part) of the first row of its key, then the
    // row's own position.
    std::unordered_map<std::uint64_t, std::size_t> first;
    first.reserve(parts.size());
    std::vector<std::vector<std::tuple<std::uint64_t, std::int32_t, std::size_t>>> order(runs);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t lead = first.emplace(KeyHash(parts[i]->MessageRef), i).first->second;
        order[posts[postOf[lead]].run].emplace_back(postOf[lead], parts[lead]->Part, i);
    }
    std::vector<std::vector<const ImportPartRow*>> split(runs);
    for (std::size_t k = 0; k < runs; ++k) {
        std::sort(order[k].begin(), order[k].end());
        split[k].reserve(order[k].size());
        for (const auto& e : order[k])
            split[k].push_back(parts[std::get<2>(e)]);
    }
    return split;
}

// The headers in file order (their article numbers rising), cut into `runs`
// runs: each session appends to its own stretch of the article index. Rows of
// one key follow the first of them, in `sorted` (key) order.
std::vector<std::vector<const ImportHeaderRow*>> SplitHeaders(const std::vector<ImportHeaderRow>& headers,
                                                              const std::vector<const ImportHeaderRow*>& sorted,
                                                              std::size_t runs) {
    std::unordered_map<std::uint64_t, std::size_t> first;
    first.reserve(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i)
        first.emplace(KeyHash(headers[i].MessageRef), i);
    std::vector<std::pair<std::size_t, std::size_t>> order;  // first row's place, place in `sorted`
    order.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        order.emplace_back(first[KeyHash(sorted[i]->MessageRef)], i);
    std::sort(order.begin(), order.end());
    std::vector<std::vector<const ImportHeaderRow*>> split(runs);
    for (const auto& [place, i] : order)
        split[place * runs / headers.size()].push_back(sorted[i]);
    return split;
}

struct SessionResult {
    bool ok = true;
    // The run it stored last was one of headers (else of parts).
    bool headersFailed = false;
    DbErrorKind kind = DbErrorKind::Other;
    std::string text;
};

}  // namespace

bool HeaderImporter::StoreRowsParallel(std::vector<ImportHeaderRow>& headers,
                                       const std::vector<const ImportPartRow*>& parts, std::vector<NewPost>& posts,
                                       const std::string& fileName, const std::string& table, bool& failed) {
    failed = false;
    if (headers.size() + parts.size() < kMinRows || insertConnsFailed_)
        return false;
    Connection& conn = ctx_.Conn();
    auto* own = dynamic_cast<MariaDbConnection*>(&conn);
    if (!own)
        return false;
    if (insertConns_.empty()) {
        try {
            for (std::size_t k = 0; k < kSessions; ++k) {
                auto c = std::make_unique<MariaDbConnection>("ParserStore" + std::to_string(k + 1), own->Params());
                c->Connect();
                lockWaits_.push_back(std::make_unique<SessionState>(*c, std::vector<std::string>{kLockWait}));
                insertConns_.push_back(std::move(c));
            }
        } catch (const std::exception&) {
            // Only speed depends on them.
            insertConns_.clear();
            lockWaits_.clear();
            insertConnsFailed_ = true;
            return false;
        }
    }

    // No lock of the parser's own session (the earlier files' passes) may
    // stand in the way of the others: commit it, which ends those files.
    if (conn.InTransaction() && !batch_.Commit()) {
        failed = true;
        return true;
    }

    // The rows in runs of a few hundred; the sessions take the runs in
    // turn, parts and headers mixed in proportion, so that both tables are
    // written at once and every session stays busy to the end.
    const auto runs = [](std::size_t rows) { return (rows + kRunRows - 1) / kRunRows; };
    const std::vector<std::vector<const ImportPartRow*>> p = SplitParts(parts, runs(parts.size()));
    std::vector<std::vector<const ImportHeaderRow*>> h;
    struct Task {
        bool headers;
        std::size_t run;
    };
    std::vector<Task> partTasks, headerTasks, mixed;
    for (std::size_t i = 0; i < p.size(); ++i)
        partTasks.push_back({false, i});
    for (std::size_t i = 0; i < runs(headers.size()); ++i)
        headerTasks.push_back({true, i});
    for (std::size_t i = 0, j = 0; i < partTasks.size() || j < headerTasks.size();) {
        if (j < headerTasks.size() && (i == partTasks.size() || j * partTasks.size() <= i * headerTasks.size()))
            mixed.push_back(headerTasks[j++]);
        else
            mixed.push_back(partTasks[i++]);
    }
    // Each run marks the posts it could not store whole in a copy of its
    // own; the marks are joined after each step.
    std::vector<std::vector<NewPost>> partMarks(partTasks.size(), posts), headerMarks(headerTasks.size(), posts);
    // What a fall-back to the parser's own session starts from again: the
    // posts' marks and their headers' totals as parsed.
    struct Parsed {
        bool combine;
        std::int32_t lines, avail;
        int complete;
        std::string bytes;
    };
    std::vector<Parsed> parsed;
    parsed.reserve(posts.size());
    for (const NewPost& np : posts) {
        const ImportHeaderRow& r = headers[static_cast<std::size_t>(np.Header)];
        parsed.push_back({np.Combine, r.TotalLines, r.AvailParts, r.Complete, r.TotalBytes});
    }
    auto restoreParsed = [&] {
        for (std::size_t i = 0; i < posts.size(); ++i) {
            ImportHeaderRow& r = headers[static_cast<std::size_t>(posts[i].Header)];
            posts[i].Combine = parsed[i].combine;
            r.TotalLines = parsed[i].lines;
            r.AvailParts = parsed[i].avail;
            r.Complete = parsed[i].complete;
            r.TotalBytes = parsed[i].bytes;
        }
    };
    auto joinMarks = [&](const std::vector<std::vector<NewPost>>& marks) {
        for (const auto& m : marks)
            for (std::size_t i = 0; i < posts.size(); ++i)
                posts[i].Combine = posts[i].Combine || m[i].Combine;
    };

    ctx_.WaitForListAndPurge();
    ctx_.SetImporting();
    std::vector<SessionResult> results(kSessions);
    // Runs `step(k)` for every session at once, the first session's on this
    // thread; a thread that cannot be started leaves its step to this one.
    // A step's failure is its session's result.
    auto onAll = [&](auto step) {
        auto guarded = [&](std::size_t k) {
            SessionResult& res = results[k];
            try {
                step(k);
            } catch (const DatabaseError& e) {
                res.ok = false;
                res.kind = e.Kind();
                res.text = e.what();
            } catch (const std::exception& e) {
                res.ok = false;
                res.text = e.what();
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t k = 1; k < kSessions; ++k) {
            try {
                threads.emplace_back(guarded, k);
            } catch (const std::system_error&) {
                guarded(k);
            }
        }
        guarded(0);
        for (auto& t : threads)
            t.join();
        return std::all_of(results.begin(), results.end(), [](const SessionResult& r) { return r.ok; });
    };
    // Runs `tasks` on all sessions, each session taking the next one left.
    // `begin`: each session starts its transaction afresh.
    auto runTasks = [&](const std::vector<Task>& tasks, bool begin) {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        return onAll([&](std::size_t k) {
            SessionResult& res = results[k];
            Connection& c = *insertConns_[k];
            try {
                if (begin) {
                    c.Rollback();
                    // A session lost in an earlier file opens again here.
                    c.Connect();
                    c.StartTransaction();
                    // Set on the session the transaction runs on (which no
                    // longer changes under it), again on a new one.
                    lockWaits_[k]->Ensure();
                }
                for (std::size_t i; !stop && (i = next++) < tasks.size();) {
                    const Task& t = tasks[i];
                    res.headersFailed = t.headers;
                    if (t.headers)
                        InsertHeaders(c, h[t.run], headerMarks[t.run]);
                    else
                        InsertParts(c, table, p[t.run], partMarks[t.run]);
                }
            } catch (...) {
                stop = true;
                throw;
            }
        });
    };

    // Parts and headers at once. The headers' totals of the posts begun in
    // this file count every part; a part not stored (its key already there)
    // sends its post to the combining pass with the header row an earlier
    // file's post would get: then the file is stored again, parts first.
    h = SplitHeaders(headers, FinalHeaders(headers, posts), headerTasks.size());
    bool ok = runTasks(mixed, true);
    if (ok) {
        bool partMissing = false;
        for (std::size_t r = 0; r < partMarks.size() && !partMissing; ++r)
            for (std::size_t i = 0; i < posts.size() && !partMissing; ++i)
                partMissing = partMarks[r][i].Combine && !parsed[i].combine;
        if (!partMissing) {
            joinMarks(partMarks);
            joinMarks(headerMarks);
        } else {
            restoreParsed();
            for (auto& m : partMarks)
                m = posts;
            ok = runTasks(partTasks, true);
            if (ok) {
                joinMarks(partMarks);
                for (auto& m : headerMarks)
                    m = posts;
                h = SplitHeaders(headers, FinalHeaders(headers, posts), headerTasks.size());
                ok = runTasks(headerTasks, false);
                joinMarks(headerMarks);
            }
        }
    }
    // A session failing its commit while others committed leaves the file,
    // which is read again and adds only what is missing.
    if (ok)
        ok = onAll([&](std::size_t k) {
            results[k].headersFailed = false;
            insertConns_[k]->Commit();
        });
    if (!ok) {
        for (auto& c : insertConns_) {
            try {
                c->Rollback();
            } catch (...) {
            }
        }
        ctx_.ClearImporting();
        // A lock conflict, or a session the server closed while it idled:
        // the parser's own session stores the file, with its own handling.
        const bool conflict = std::all_of(results.begin(), results.end(), [](const SessionResult& r) {
            return r.ok || r.kind == DbErrorKind::Busy || r.kind == DbErrorKind::TransactionRolledBack ||
                   r.kind == DbErrorKind::ConnectionLost;
        });
        if (conflict) {
            restoreParsed();
            return false;
        }
        failed = true;
        const auto bad = std::find_if(results.begin(), results.end(), [](const SessionResult& r) { return !r.ok; });
        if (bad->headersFailed)
            ctx_.StoreFailure("Storing headers: " + fileName,
                              "Unable to insert into WGHEADERS - possible corruption detected", bad->text, "WGHEADERS");
        else
            ctx_.StoreFailure("Storing headers: " + fileName,
                              "Unable to insert into " + table + " - possible corruption detected", bad->text, table);
        return true;
    }

    // The passes run in a transaction of the parser's session again, so that
    // the file is deleted only when they commit.
    try {
        batch_.Begin();
    } catch (const std::exception& e) {
        ctx_.ClearImporting();
        failed = true;
        ctx_.StoreFailure("Storing headers: " + fileName,
                          "Unable to insert into WGHEADERS - possible corruption detected", e.what(), "WGHEADERS");
        return true;
    }
    batch_.AddRows(headers.size() + parts.size());
    ctx_.ClearImporting();
    return true;
}

}  // namespace cvp
