#include "shell/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <string>

namespace cvp {

namespace {
char g_reportPath[4096];
int g_termPipe[2] = {-1, -1};
volatile sig_atomic_t g_terminationSignalled = 0;

void WriteText(int fd, const char* s) {
    ssize_t ignored = write(fd, s, std::strlen(s));
    (void)ignored;
}

void WriteNumber(int fd, long v) {
    char buf[24];
    int i = sizeof buf;
    bool neg = v < 0;
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (neg)
        buf[--i] = '-';
    ssize_t ignored = write(fd, buf + i, sizeof buf - static_cast<unsigned>(i));
    (void)ignored;
}

// Only async-signal-safe calls here, apart from backtrace(), whose library
// was loaded at installation.
void OnCrash(int sig) {
    int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        WriteText(fd, "==== Corvane Pro crash report\nSignal: ");
        WriteNumber(fd, sig);
        WriteText(fd, " (");
        WriteText(fd, sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : sig == SIGBUS ? "SIGBUS" : "SIGFPE");
        WriteText(fd, ")\nTime: ");
        WriteNumber(fd, static_cast<long>(time(nullptr)));
        WriteText(fd, "\nProcess: ");
        WriteNumber(fd, static_cast<long>(getpid()));
        WriteText(fd, "\nBacktrace:\n");
        void* frames[64];
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, fd);
        WriteText(fd, "\n");
        close(fd);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnTerminateSignal(int sig) {
    int saved = errno;
    g_terminationSignalled = 1;
    unsigned char b = static_cast<unsigned char>(sig);
    if (g_termPipe[1] >= 0) {
        ssize_t ignored = write(g_termPipe[1], &b, 1);
        (void)ignored;
    }
    errno = saved;
}
}  // namespace

void InstallCrashHandler(const std::filesystem::path& reportFile) {
    std::string p = reportFile.string();
    std::size_t n = std::min(p.size(), sizeof g_reportPath - 1);
    std::memcpy(g_reportPath, p.data(), n);
    g_reportPath[n] = '\0';

    static bool installed = false;
    if (installed)
        return;
    installed = true;
    void* warmUp[2];
    backtrace(warmUp, 2);  // loads the unwinder now, not inside the handler

    // An own stack, so that a stack overflow can still be reported.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_handler = OnCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        sigaction(sig, &sa, nullptr);
}

int InstallTerminationPipe() {
    if (g_termPipe[0] >= 0)
        return g_termPipe[0];
    if (pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Ctrl+C in a terminal ends the program in order too, not abruptly.
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &sa, nullptr);
    return g_termPipe[0];
}

bool TerminationSignalled() { return g_terminationSignalled != 0; }

}  // namespace cvp
