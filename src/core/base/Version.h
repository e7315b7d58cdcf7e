#pragma once
#include <string>

namespace cvp {

// The program's version, the project version of the build ("3.0.7.6"):
// the About box, the update check, the application object and the
// X-Newsreader header all show this one.
std::string ProgramVersion();

// The program's name and version without the build number ("Corvane Pro
// 3.0.7"): the main window's caption and the X-Newsreader header.
std::string ProgramCaption();

}  // namespace cvp
