#pragma once
#include <functional>
#include <optional>
#include <string>

// The program's priority: levels 0 (idle) to 5 (real time) as nice values,
// set on every thread of the process (nice is per thread on Linux).

namespace cvp {

inline constexpr int kDefaultPriorityLevel = 2;

// 19, 10, 0, -5, -10, -15 for the levels 0..5; levels outside count as 2.
int NiceForLevel(int level);
// The dialog's radio ids 200 ("&Realtime", level 5) to 205 ("&Idle", 0).
std::optional<int> LevelForRadioId(int id);
int RadioIdForLevel(int level);
// `[System]` `Priority` as stored: not a number or out of range gives 2.
int ParsePriorityLevel(const std::string& stored);

// Sets the nice value of one thread; returns 0 or an errno.
using SetThreadNice = std::function<int(int tid, int nice)>;
SetThreadNice SystemSetThreadNice();

struct PriorityResult {
    bool Ok = true;
    int Errno = 0;
    std::string Message;  // the refusal, for the user
};
// Applies the level to every thread listed in /proc/self/task. A refusal
// (raising needs CAP_SYS_NICE) stops at the first thread, is reported and
// never retried with other means.
PriorityResult ApplyPriorityLevel(int level, const SetThreadNice& setNice = SystemSetThreadNice());

}  // namespace cvp
