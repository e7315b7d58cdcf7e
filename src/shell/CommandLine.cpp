#include "shell/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/base/Ascii.h"

namespace cvp {

namespace {
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

std::optional<long> ParseInteger(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+')
        ++first;
    long value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last)
        return std::nullopt;
    return value;
}

bool HasNzbExtension(const std::string& parameter) {
    std::string ext = std::filesystem::path(parameter).extension().string();
    return SameTextAscii(ext, ".nzb");
}

std::string FirstNzbParameter(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (HasNzbExtension(a))
            return a;
    return {};
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    for (const std::string& param : args) {
        const std::string p = LowerCaseAscii(param);
        if (p == "-logging") c.LoggingEnabled = true;
        if (p == "-offline") c.OfflineMode = true;
        if (p == "-noparse") c.ParserDisabled = true;
        if (HasNzbExtension(param)) c.StartupNZBFile = param;
        if (p == "-noqueueview") c.NoQueueView = true;
        if (p == "-autostart") c.AutoStartQueue = true;
        if (p == "-quitnow") c.QuitMode = 0;
        if (p == "-quitwhenidle") c.QuitMode = 1;
        if (p == "-getnewheaders") c.GetNewHeadersAtStart = true;
        if (p == "-minimize") c.StartMinimized = true;
        if (p == "-purgeonexit") c.PurgeOnExit = true;
        if (p == "-autoquitwhenidle") {
            c.QuitMode = 1;
            c.AutoQuitWhenIdle = true;
        }
        if (p == "-nomutexwarning") c.NoMutexWarning = true;
        if (StartsWith(p, "-scaleto:")) {
            // A negative or unreadable value means "keep the screen's value".
            long v = ParseInteger(param.substr(9)).value_or(0);
            c.ScaleTo = (v > 0 && v <= 10000) ? static_cast<int>(v) : 0;
        }
        if (StartsWith(p, "-ini:")) {
            std::string folder = param.substr(5);
            if (!folder.empty() && folder.back() != '/')
                folder += '/';
            c.IniFolder = folder.empty() ? std::nullopt : std::optional<std::string>(folder);
        }
        if (StartsWith(p, "-schedulercycle:")) {
            auto v = ParseInteger(param.substr(16));
            if (!v || *v < 0)
                c.SchedulerCycle = kDefaultSchedulerCycle;
            else
                c.SchedulerCycle = std::max(*v, kMinSchedulerCycle);
        }
        if (p == "-innodb") c.UseInnoDB = true;
    }
    return c;
}

}  // namespace cvp
