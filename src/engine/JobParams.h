#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/DateTime.h"
#include "core/text/UInt64Lib.h"
#include "nntp/JobInfo.h"

// The JobParams of the jobs that the windows queue and the scheduler runs,
// written and read in one place:
//   "GETHEADERS": "ALL" + days, "LAST" + n, "RANGE" + first + "-" + last,
//                 "SINCE" + from + ":" + to (day numbers), "CATCHUP",
//                 "REFRESH", or the last article number already known;
//   "GETGROUPS":  "ALL", or the day number since which new groups are asked.
// Day numbers are written with "." and read with "." or ",". Every writer
// below round-trips through its reader. Pure: no database, no clock.

namespace cvp {

// --- writers ---------------------------------------------------------------

// A day number (days since 1899-12-30) as JobParams write it: the shortest
// general form with up to 15 significant digits, always with ".".
std::string DayNumberText(TDateTime value);

inline constexpr const char* kAllGroupsParams = "ALL";
inline constexpr const char* kCatchupParams = "CATCHUP";
inline constexpr const char* kRefreshParams = "REFRESH";

// New headers: the group's last known article number (the stored text,
// trimmed).
std::string NewHeadersJobParams(std::string_view lastArticle);
std::string NewHeadersJobParams(UInt64 lastArticle);
// Every header, cut off `days` days back (0: no cut-off).
std::string AllHeadersJobParams(int days);
// The last `count` articles.
std::string LastHeadersJobParams(std::int64_t count);
std::string RangeJobParams(UInt64 first, UInt64 last);
// The headers posted from day `from` to day `to` (both inclusive).
std::string SinceJobParams(TDateTime from, TDateTime to);
// "GETGROUPS" for the groups created since `since`.
std::string NewGroupsJobParams(TDateTime since);

// --- readers ---------------------------------------------------------------

struct THeaderJobRequest {
    THeaderMode HeaderMode = THeaderMode::hmNew;
    UInt64 FirstArticle = 0;
    UInt64 LastArticle = 0;
    // The "ALL" day count (0: no date limit).
    int Days = 0;
    // hmAll: now minus Days, or 0 for no limit; every other mode: now.
    TDateTime SinceDate = 0;
    // hmSince: the from day; hmNew: the row's MsgDate when above 0, else
    // now minus one day; every other mode: now.
    TDateTime MsgDate = 0;
    // hmSince only: the to day plus one (the to day is inclusive). Other
    // modes leave the worker's previous value alone, so HasToDate is false.
    TDateTime ToDate = 0;
    bool HasToDate = false;
    // "ALL" and "CATCHUP" forget the group's missing articles; a new-headers
    // request reads them.
    bool ClearMissingHeaders = false;
    bool LoadMissingRanges = false;
};

// Reads a "GETHEADERS" JobParams by its prefix, case-sensitively, in the
// order ALL, LAST, SINCE, RANGE, CATCHUP, REFRESH; any other text is the
// last article number already known (new headers). `rowMsgDate` is the
// row's MsgDate (0 when NULL). Throws EConvertError when a number that the
// form needs does not parse (an article number, the day count, a SINCE
// without ":").
THeaderJobRequest ParseHeaderJobParams(std::string_view jobParams, TDateTime rowMsgDate, TDateTime now);

struct TGroupListRequest {
    TJobKind Kind = TJobKind::jkGroupList;
    // jkNewGroups: the day number less one day (groups created since then).
    TDateTime SinceDate = 0;
};

// Reads a "GETGROUPS" JobParams: exactly "ALL" is the whole list; any other
// text is a day number written with "." or "," (an unreadable one reads as
// 0).
TGroupListRequest ParseGroupListJobParams(std::string_view jobParams);

}  // namespace cvp
