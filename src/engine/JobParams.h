#pragma once
#include <string_view>

#include "core/base/DateTime.h"
#include "core/text/UInt64Lib.h"
#include "nntp/JobInfo.h"

// How the scheduler reads the JobParams of the jobs that the windows queue:
// "GETHEADERS" rows (the header request a worker carries out) and
// "GETGROUPS" rows (the whole group list, or the groups created since a
// day number). Pure: no database, no clock of its own.

namespace cvp {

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
