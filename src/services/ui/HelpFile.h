#pragma once
#include <string>

namespace cvp {

// The program's online documentation, unless cvp.ini names another site
// ([Help] Site).
inline constexpr const char* kDefaultHelpSite = "https://www.corvane.example/documentation/";

// What every Help button opens: the program's README.md (beside the
// program or a folder above it, else the installed copy) with the desktop's
// opener. A notice says where the file is when nothing opens it, and that
// there is none when none is found.
void OpenHelp();
// Help › Online Documentation: the site with the desktop's opener; a notice
// gives the address when nothing opens it.
void OpenHelpSite(const std::string& site);

}  // namespace cvp
