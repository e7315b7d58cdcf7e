#pragma once
// The names of the main window's commands: the names its menus list, the
// subsystems register their handlers under (ShellRegistry::AddCommand) and
// windows run (ShellHost::RunCommand). One spelling each, here; the texts
// are the program's own and also name the command in logs and in saved
// toolbar layouts, so they never change.

namespace cvp {

// An action that runs a main-window command by name carries the name in
// this property (the start-up check of the tests finds them by it).
inline constexpr const char* kCommandProperty = "command";

}  // namespace cvp
