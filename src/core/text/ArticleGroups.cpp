#include "core/text/ArticleGroups.h"

#include "core/base/Ascii.h"
#include "core/text/Subject.h"

namespace cvp {

std::string ArticleGroupKey(std::string_view messageRef) {
    std::string key = "<~";
    if (!messageRef.empty())
        key.append(messageRef.substr(1));
    return key;
}

bool IsGroupingReply(std::string_view reference) {
    return !IsArticleGroupKey(reference) && !TrimView(reference).empty();
}

GroupingRule ResolveGroupingRule(std::string exclude, int threshold, int style, int charCount, int groupLevel,
                                 bool groupByChars, int groupCharCount) {
    GroupingRule r;
    r.Exclude = std::move(exclude);
    r.Threshold = threshold < 1 ? groupLevel : threshold;
    r.Style = style < 1 ? (groupByChars ? 2 : 1) : style;
    r.CharCount = charCount < 1 ? groupCharCount : charCount;
    return r;
}

Regex CompileGroupExclusion(std::string_view exclude) {
    if (TrimView(exclude).empty())
        return Regex();
    RegexOptions o;
    o.Caseless = true;
    o.DotAll = true;
    return Regex(exclude, o);
}

std::string ApplyGroupExclusion(const Regex& exclude, std::string_view subject) {
    std::string result(subject);
    if (!exclude.Valid())
        return result;
    RegexMatch m;
    while (exclude.Match(result, &m) == RegexOutcome::Match) {
        const auto [from, to] = m.Groups[0];
        if (to <= from)
            break;  // an empty match would never end
        result.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    }
    return result;
}

std::string ApplyGroupExclusion(std::string_view exclude, std::string_view subject) {
    return ApplyGroupExclusion(CompileGroupExclusion(exclude), subject);
}

ArticleGrouper::ArticleGrouper(const GroupingRule& rule, LeaderKey leader)
    : rule_(rule), leader_(leader), exclude_(CompileGroupExclusion(rule.Exclude)) {}

void ArticleGrouper::Open(std::string_view messageRef, std::string base, std::string_view reference) {
    base_ = std::move(base);
    if (leader_ == LeaderKey::KeepExisting && IsArticleGroupKey(reference))
        key_.assign(reference);
    else
        key_ = ArticleGroupKey(messageRef);
}

const std::string* ArticleGrouper::Next(std::string_view sender, std::string_view messageRef,
                                        std::string_view subject, std::string_view reference) {
    if (IsGroupingReply(reference))
        return nullptr;
    if (first_ || sender != sender_) {
        first_ = false;
        sender_.assign(sender);
        Open(messageRef, ApplyGroupExclusion(exclude_, subject), reference);
        return &key_;
    }
    std::string candidate = ApplyGroupExclusion(exclude_, subject);
    if (SubjectSimilarity(base_, candidate, rule_.Style, rule_.CharCount) <= rule_.Threshold)
        Open(messageRef, std::move(candidate), reference);
    return &key_;
}

}  // namespace cvp
