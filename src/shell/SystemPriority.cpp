#include "shell/SystemPriority.h"

#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace cvp {

namespace {
constexpr std::array<int, 6> kNice{19, 10, 0, -5, -10, -15};
}

int NiceForLevel(int level) {
    if (level < 0 || level > 5) level = kDefaultPriorityLevel;
    return kNice[static_cast<std::size_t>(level)];
}

std::optional<int> LevelForRadioId(int id) {
    if (id < 200 || id > 205) return std::nullopt;
    return 205 - id;
}

int RadioIdForLevel(int level) {
    if (level < 0 || level > 5) level = kDefaultPriorityLevel;
    return 205 - level;
}

int ParsePriorityLevel(const std::string& stored) {
    int v = 0;
    const auto r = std::from_chars(stored.data(), stored.data() + stored.size(), v);
    if (stored.empty() || r.ec != std::errc() || r.ptr != stored.data() + stored.size() || v < 0 || v > 5)
        return kDefaultPriorityLevel;
    return v;
}

SetThreadNice SystemSetThreadNice() {
    return [](int tid, int nice) {
        return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0 ? 0 : errno;
    };
}

PriorityResult ApplyPriorityLevel(int level, const SetThreadNice& setNice) {
    PriorityResult result;
    const int nice = NiceForLevel(level);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        int tid = 0;
        const std::string name = entry.path().filename().string();
        const auto r = std::from_chars(name.data(), name.data() + name.size(), tid);
        if (r.ec != std::errc()) continue;
        const int err = setNice(tid, nice);
        if (err == ESRCH) continue;  // the thread ended meanwhile
        if (err != 0) {
            result.Ok = false;
            result.Errno = err;
            result.Message = "The priority could not be set: " + std::string(std::strerror(err)) +
                             (err == EPERM || err == EACCES
                                  ? ". Raising the priority needs the CAP_SYS_NICE capability."
                                  : ".");
            return result;
        }
    }
    if (ec) {
        result.Ok = false;
        result.Errno = ec.value();
        result.Message = "The priority could not be set: " + ec.message() + ".";
    }
    return result;
}

}  // namespace cvp
