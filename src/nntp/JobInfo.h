#pragma once
#include <cstdint>
#include <limits>
#include <string>

#include "core/base/DateTime.h"

namespace cvp {

// Article numbers are unsigned 64-bit; all bits set means "none".
inline constexpr std::uint64_t kNoArticle = std::numeric_limits<std::uint64_t>::max();

enum class TJobKind : std::uint8_t {
    jkGroupList = 0,  // GETGROUPS "ALL": LIST
    jkNewGroups = 1,  // GETGROUPS with a date: NEWGROUPS
    jkHeaders = 2,    // GETHEADERS
    jkArticle = 3,    // GETBODY, GETBODYA
    jkPost = 4,       // SENDMESSAGE
};

enum class THeaderMode : std::uint8_t {
    hmAll = 0,
    hmNew = 1,
    hmRange = 2,
    hmCatchup = 3,
    hmLast = 4,
    hmRefresh = 5,
    hmSince = 6,
};

enum class TWorkerState : std::uint8_t {
    wsNone = 0,
    wsIdle = 1,
    wsWorking = 2,
    wsDataReady = 3,
    wsError = 4,
    wsErrorReady = 5,
};

enum class TConnState : std::uint8_t {
    csNone = 0,
    csConnecting = 1,
    csConnected = 2,
    csCommand = 3,
};

// A worker's own copy of one servers row.
struct TNNTPServer {
    int ServerID = 0;
    std::string ServerName;
    std::string ServerAddr;
    int Port = 119;
    bool Authenticate = false;
    std::string UserID;
    std::string Password;
    int Priority = 0;
    bool UseMsgID = false;
    bool HeaderConn = false;
    bool SmallOnly = false;
    bool ExcludeHeaders = false;
    bool Enabled = true;
    int RetryLimit = 3;
    int RetryTimer = 60;
    bool LimitReached = false;
    bool UseSSL = false;
    bool ResetOn430 = false;
    int HdrCompression = 0;  // 0 not supported, 1 use XFEATURE, 2 XZVER (not built)
    // Extra certificate authorities (PEM file) trusted for this server besides
    // the system store; empty: the system store only.
    std::string CAFile;
};

// The job a worker carries out.
struct TJobInfo {
    int QueueID = 0;  // 0: no job
    TJobKind Kind = TJobKind::jkGroupList;
    int WorkgroupID = 0;
    int NewsgroupID = 0;
    int ServerID = 0;
    std::string Description;
    std::string GroupName;
    std::string GroupList;
    TDateTime SinceDate = 0;
    std::uint64_t ArticleIndex = 0;
    THeaderMode HeaderMode = THeaderMode::hmAll;
    std::uint64_t FirstArticle = 0;
    std::uint64_t LastArticle = 0;
    std::string HeaderID;
    std::string MessageID;
    TDateTime MsgDate = 0;
    TDateTime ToDate = 0;
    TDateTime Expires = 0;
    std::string SaveDir;
    bool PriorityArticle = false;
    int Bytes = 0;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    std::int64_t BytesRead = 0;
    int Retries = 0;
    bool AutoExpire = false;
    bool AutoExpireDelete = false;
    bool AutoSave = false;
    // An article job's bodies folder when the part goes to a body file: the
    // worker stages the file there (see StageBodyFile). Empty: the article
    // stays in memory only.
    std::string BodyStageFolder;
};

}  // namespace cvp
