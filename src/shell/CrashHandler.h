#pragma once
#include <filesystem>

namespace cvp {

// On SIGSEGV, SIGABRT, SIGBUS or SIGFPE, appends a backtrace to `reportFile`
// (the data folder's bugreport.txt) and lets the signal end the process.
// Calling it again only changes the file.
void InstallCrashHandler(const std::filesystem::path& reportFile);

// SIGTERM, SIGHUP and SIGINT write one byte into a pipe instead of ending the
// process; the GUI watches the returned read end and shuts down in order.
// Returns -1 when the pipe cannot be made. The program entry installs it
// first of all, so that a signal at any moment of the start ends the run in
// order (the byte waits in the pipe until the main window reads it).
int InstallTerminationPipe();

// Whether one of those signals has arrived since the pipe was installed
// (the byte may have been read already): waits before the main window
// exists end on it.
bool TerminationSignalled();

}  // namespace cvp
