#pragma once
#include <string>
#include <string_view>

#include "core/text/Regex.h"

// Article groups: runs of top-level posts of one sender whose subjects are
// alike share one key ("<~" + the first post's Message-ID without its "<")
// in wgheaders.Reference. The header parser groups after an import and the
// message list regroups a whole workgroup on request; both walk the headers
// sender by sender through one ArticleGrouper.

namespace cvp {

// The key of a group whose first post is `messageRef`.
std::string ArticleGroupKey(std::string_view messageRef);
// A Reference that is a group key rather than a References header.
inline bool IsArticleGroupKey(std::string_view reference) { return reference.substr(0, 2) == "<~"; }
// A header whose Reference marks a reply (not blank and no key): never grouped.
bool IsGroupingReply(std::string_view reference);

// A workgroup's grouping settings with the defaults applied.
struct GroupingRule {
    std::string Exclude;  // removed from subjects before comparing (as stored)
    int Threshold = 85;   // similarity a subject must exceed to join
    int Style = 1;        // 2 leading characters, else words
    int CharCount = 25;
};
// The stored values of a workgroup; a value below 1 takes the setting
// (GroupLevel; GroupByChars gives style 2, else 1; GroupCharCount).
GroupingRule ResolveGroupingRule(std::string exclude, int threshold, int style, int charCount, int groupLevel,
                                 bool groupByChars, int groupCharCount);

// The exclusion pattern of a rule: caseless, "." matching line breaks. A
// blank or invalid pattern removes nothing.
Regex CompileGroupExclusion(std::string_view exclude);
// `subject` with every match removed, again from the start each time, until
// none is left; an empty match (or a limit) ends the loop.
std::string ApplyGroupExclusion(const Regex& exclude, std::string_view subject);
std::string ApplyGroupExclusion(std::string_view exclude, std::string_view subject);

class ArticleGrouper {
public:
    // What a run's first post gets when it already carries a key: the
    // import keeps it (runs keep their keys across passes); Regroup
    // recomputes every key from scratch.
    enum class LeaderKey { KeepExisting, Fresh };

    ArticleGrouper(const GroupingRule& rule, LeaderKey leader);

    // The next header in the order (Sender, ThreadSubject, ...): the key it
    // should carry, or nullptr for a reply, which is never grouped. A
    // reference that is not blank and no key marks a reply. The pointer is
    // valid until the next call.
    const std::string* Next(std::string_view sender, std::string_view messageRef, std::string_view subject,
                            std::string_view reference);

private:
    // Starts a run with this post; `base` is its subject after exclusion.
    void Open(std::string_view messageRef, std::string base, std::string_view reference);

    GroupingRule rule_;
    LeaderKey leader_;
    Regex exclude_;
    bool first_ = true;
    std::string sender_, base_, key_;
};

}  // namespace cvp
