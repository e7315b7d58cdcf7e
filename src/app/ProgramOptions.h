#pragma once
// The program's wiring: what the main window runs with (the subsystems'
// threads, data services, views and commands, cvp.ini of the data folder).
// The program entry and the end-to-end window tests build it the same way.
#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "shell/ui/FrmMain.h"

namespace cvp {

// The options of a run with these parameters (without the program name);
// `first` is true when this process holds the instance lock. The entry adds
// what belongs to a process (instance reports, signals, power actions).
ShellOptions BuildShellOptions(const std::vector<std::string>& args, const CommandLine& switches, bool first);

// A positive number from the environment, else fallback.
int EnvPositiveInt(const char* name, int fallback);

}  // namespace cvp
