#pragma once
// The passes over the headers the parser stored: after each spool file
// (combining, partials, headers left without parts, the navigator's new-data
// mark; PostImportPasses.cpp, MultipartCombine.cpp) and, once no file
// waits, over each workgroup that received headers (grouping,
// ArticleGrouping.cpp; Auto-Queue, AutoQueue.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/db/Connection.h"
#include "core/db/Query.h"
#include "nntp/HeaderImport.h"
#include "nntp/ParserContext.h"

namespace cvp {

// A transaction of its own for a pass, unless the import batch holds one
// open (then the pass's rows go with the batch).
class PassTransaction {
public:
    explicit PassTransaction(Connection& conn) : conn_(conn), own_(!conn.InTransaction()) {
        if (own_)
            conn_.StartTransaction();
    }
    ~PassTransaction() {
        if (own_ && !done_)
            try {
                conn_.Rollback();
            } catch (...) {
            }
    }
    PassTransaction(const PassTransaction&) = delete;
    PassTransaction& operator=(const PassTransaction&) = delete;
    void Commit() {
        if (own_ && !done_)
            conn_.Commit();
        done_ = true;
    }
    void Rollback() {
        if (own_ && !done_)
            conn_.Rollback();
        done_ = true;
    }

private:
    Connection& conn_;
    bool own_;
    bool done_ = false;
};

// MariaDB: the combining pass's reads for a run of posts in two statements
// instead of two round trips a post. Keys compare as the server's case-blind
// collation compares them; a key outside printable ASCII is left to the
// reads of one post.
class CombineReads {
public:
    explicit CombineReads(Connection& conn) : conn_(conn) {}
    struct PartRow {
        std::string MessageRef;
        std::int64_t Part = 0, LineCount = 0, ByteCount = 0;
    };
    // Reads the posts from `from` on (a run of them) unless read already.
    void Load(MultipartList::const_iterator from, MultipartList::const_iterator end);
    // Whether the post's rows were read; then the header's state (false:
    // no header row) and its parts.
    bool Has(const MultipartEntry& entry) const;
    bool Header(const std::string& ref, bool& complete, bool& retrieved) const;
    const std::vector<PartRow>& Parts(int workgroupID, const std::string& ref) const;
    // The pass wrote the header's Complete.
    void SetComplete(const std::string& ref, bool complete);

private:
    Connection& conn_;
    std::size_t left_ = 0;
    std::unordered_map<std::string, std::pair<bool, bool>> headers_;
    std::unordered_map<std::string, std::vector<PartRow>> parts_;
    std::unordered_set<std::string> loaded_;
};

// The passes, on the parser's connection. A failed statement is reported as
// a table failure (the repair asked for, the threads paused) and ends its
// pass, never the parser.
class HeaderPasses {
public:
    explicit HeaderPasses(ParserContext& ctx);
    ~HeaderPasses();
    HeaderPasses(const HeaderPasses&) = delete;
    HeaderPasses& operator=(const HeaderPasses&) = delete;

    // The workgroups (their ids as text) due for their workgroup passes;
    // the thread keeps them in WGInProcess.dat from one run to the next.
    std::vector<std::string> Pending;

    // After a spool file of `workgroupID` whose rows were stored: the
    // combining pass and the partials (when the file held parts of
    // multi-part posts: `combine`), the headers left without parts, the
    // workgroup's passes due, the navigator's new-data mark. `multiparts`
    // is emptied.
    void RunFilePasses(int workgroupID, int newsgroupID, const std::string& groupAbbrev, MultipartList& multiparts,
                       bool combine);
    // Grouping and Auto-Queue over the Pending workgroups, which are done
    // then.
    void RunWorkgroupPasses();

    // Counts the parts of the listed posts, writes their totals and
    // completeness, deletes surplus parts. Throws on a failure not its own.
    void CombineMultipart(const MultipartList& multiparts, const std::string& groupAbbrev);
    // Marks the new headers that were retrieved already (when the combining
    // pass updated one).
    void MarkRetrievedPartials(int newsgroupID);
    // Deletes the headers left without parts: the incomplete ones only
    // after a file, every one of the workgroup in its workgroup pass.
    void DeleteHeadersWithoutParts(int workgroupID, bool wholeWorkgroup);
    void MarkNewDataInNavigator(int workgroupID, int newsgroupID);
    // The grouping pass. With `deleteHeadersWithoutParts` the embedded
    // database's scan also deletes the workgroup's headers without parts:
    // true when that was done (or reported).
    bool GroupArticles(int workgroupID, const std::string& title, bool deleteHeadersWithoutParts = false);
    void AutoQueueWorkgroup(int workgroupID, const std::string& title);

private:
    ParserContext& ctx_;
    std::unique_ptr<Query> read_, write_;
    // Set by the combining pass: it updated a header already retrieved.
    bool combinedRetrieved_ = false;
};

}  // namespace cvp
