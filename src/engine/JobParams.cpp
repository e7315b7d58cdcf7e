/*
 * Encodes header and group-list requests as short job strings and decodes them into request
 * structs. The writers put a keyword in front of plain numbers, or write a bare number for new
 * headers and new groups. The readers test the keywords first and take what is left as that
 * number. The caller passes in the current time, so the same input gives the same result.
 */
#include "engine/JobParams.h"

#include <charconv>
#include <string>

#include "core/base/Ascii.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {
// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text from position `from` (0-based) on, or empty.
std::string_view From(std::string_view text, std::size_t from) {
    // substr throws when the start lies past the end, hence the test.
    return from < text.size() ? text.substr(from) : std::string_view();
}
}  // namespace

std::string DayNumberText(TDateTime value) {
    char buf[64];
    // to_chars ignores the locale, so the decimal separator is "." everywhere; 45000.5 becomes
    // "45000.5".
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

std::string NewHeadersJobParams(std::string_view lastArticle) { return Trim(lastArticle); }
std::string NewHeadersJobParams(UInt64 lastArticle) { return UInt64ToStr(lastArticle); }
std::string AllHeadersJobParams(int days) { return "ALL" + std::to_string(days); }
std::string LastHeadersJobParams(std::int64_t count) { return "LAST" + std::to_string(count); }
std::string RangeJobParams(UInt64 first, UInt64 last) { return "RANGE" + UInt64ToStr(first) + "-" + UInt64ToStr(last); }
std::string SinceJobParams(TDateTime from, TDateTime to) {
    return "SINCE" + DayNumberText(from) + ":" + DayNumberText(to);
}
std::string NewGroupsJobParams(TDateTime since) { return DayNumberText(since); }

THeaderJobRequest ParseHeaderJobParams(std::string_view jobParams, TDateTime rowMsgDate, TDateTime now) {
    THeaderJobRequest r;
    // Both dates start at now, and a branch overwrites only those its mode needs.
    r.SinceDate = now;
    r.MsgDate = now;
    if (StartsWith(jobParams, "ALL")) {
        r.HeaderMode = THeaderMode::hmAll;
        r.Days = StrToIntStrict(From(jobParams, 3));
        // With now at 45000.5, "ALL30" gives 44970.5.
        r.SinceDate = r.Days == 0 ? 0 : now - r.Days;
        r.ClearMissingHeaders = true;
    } else if (StartsWith(jobParams, "LAST")) {
        r.HeaderMode = THeaderMode::hmLast;
        // Here LastArticle carries the count of articles, not an article number.
        r.LastArticle = StrToUInt64(From(jobParams, 4));
    } else if (StartsWith(jobParams, "SINCE")) {
        r.HeaderMode = THeaderMode::hmSince;
        std::string_view rest = From(jobParams, 5);
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            throw EConvertError("'" + std::string(jobParams) + "' is not a valid date range");
        r.MsgDate = StrToFloatSafe(TrimView(rest.substr(0, colon)));
        // "SINCE45000:45002" gives MsgDate 45000 and ToDate 45003, so times during day 45002 still
        // fall below the limit.
        r.ToDate = StrToFloatSafe(TrimView(rest.substr(colon + 1))) + 1;
        r.HasToDate = true;
    } else if (StartsWith(jobParams, "RANGE")) {
        r.HeaderMode = THeaderMode::hmRange;
        std::string_view rest = From(jobParams, 5);
        std::size_t dash = rest.find('-');
        if (dash == std::string_view::npos)
            throw EConvertError("'" + std::string(jobParams) + "' is not a valid article range");
        r.FirstArticle = StrToUInt64(TrimView(rest.substr(0, dash)));
        r.LastArticle = StrToUInt64(TrimView(rest.substr(dash + 1)));
    } else if (StartsWith(jobParams, "CATCHUP")) {
        r.HeaderMode = THeaderMode::hmCatchup;
        r.ClearMissingHeaders = true;
    } else if (StartsWith(jobParams, "REFRESH")) {
        r.HeaderMode = THeaderMode::hmRefresh;
    } else {
        r.HeaderMode = THeaderMode::hmNew;
        // The known number goes into FirstArticle, and LastArticle stays 0.
        r.FirstArticle = StrToUInt64(jobParams);
        r.MsgDate = rowMsgDate > 0 ? rowMsgDate : now - 1;
        r.LoadMissingRanges = true;
    }
    return r;
}

TGroupListRequest ParseGroupListJobParams(std::string_view jobParams) {
    TGroupListRequest r;
    // The whole text must match here, unlike the prefix test for header jobs.
    if (jobParams == "ALL")
        return r;
    r.Kind = TJobKind::jkNewGroups;
    // "45000" asks from 44999.
    r.SinceDate = StrToFloatSafe(TrimView(jobParams)) - 1;
    return r;
}

}  // namespace cvp
