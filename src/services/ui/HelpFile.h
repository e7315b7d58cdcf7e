#pragma once

namespace cvp {

// What every Help button opens: the program's README.md (beside the
// program or a folder above it, else the installed copy) with the desktop's
// opener. A notice says where the file is when nothing opens it, and that
// there is none when none is found.
void OpenHelp();

}  // namespace cvp
