#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/FileUtils.h"

namespace cvp {
namespace {

// The nice value of every thread of a process, from /proc.
std::vector<int> ThreadNiceValues(pid_t pid) {
    std::vector<int> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fields after the command's closing bracket: state is field 3,
        // nice field 19.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int k = 3; k <= 19 && rest >> field; ++k) {
        }
        out.push_back(std::stoi(field));
    }
    closedir(d);
    return out;
}

// Nice values belong to threads on Linux: the level reaches every thread
// the process has, not only the one that asked.
TEST(SystemPriority, BelowNormalSetsNiceTenOnEveryThreadOfTheProcess) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([] { pause(); });
        // Give the threads time to exist in /proc before the change.
        usleep(100 * 1000);
        const char ok = SetProcessPriority(1) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    const std::vector<int> nice = ThreadNiceValues(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ok, 'y');
    ASSERT_EQ(nice.size(), 4u);
    for (int n : nice)
        EXPECT_EQ(n, 10);
}

}  // namespace
}  // namespace cvp
