#include "services/StartupServices.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace cvp {

std::vector<std::string> SplitParameters(const std::string& params) {
    std::vector<std::string> out;
    std::string cur;
    bool inQuotes = false, have = false;
    for (char ch : params) {
        if (ch == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if ((ch == ' ' || ch == '\t') && !inQuotes) {
            if (have)
                out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += ch;
            have = true;
        }
    }
    if (have)
        out.push_back(cur);
    return out;
}

bool LaunchExitCommand(const std::string& program, const std::string& params, std::string& error) {
    struct stat st {};
    if (program.empty() || stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        access(program.c_str(), X_OK) != 0) {
        error = "The program does not exist or cannot be run: " + program;
        return false;
    }
    std::vector<std::string> args{program};
    for (auto& p : SplitParameters(params))
        args.push_back(p);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Run in the program's own folder, as the user expects of a launcher.
    std::string folder = std::filesystem::path(program).parent_path().string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
#endif
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "Could not start " + program;
        return false;
    }
    return true;
}

}  // namespace cvp
