#pragma once
#include <filesystem>

namespace cvp {

// On SIGSEGV, SIGABRT, SIGBUS or SIGFPE, appends a backtrace to `reportFile`
// (the data folder's bugreport.txt) and lets the signal end the process.
// Calling it again only changes the file.
void InstallCrashHandler(const std::filesystem::path& reportFile);

// SIGTERM, SIGHUP and SIGINT write one byte into a pipe instead of ending the
// process; the GUI watches the returned read end and shuts down in order.
// Returns -1 when the pipe cannot be made.
int InstallTerminationPipe();

}  // namespace cvp
