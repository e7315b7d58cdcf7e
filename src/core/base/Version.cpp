#include "core/base/Version.h"

namespace cvp {

std::string ProgramVersion() { return CVP_VERSION; }

std::string ProgramCaption() {
    // Major, minor and patch: the build number stays in the About box.
    const std::string v = ProgramVersion();
    std::size_t end = 0;
    for (int dots = 0; dots < 3 && end != std::string::npos; ++dots)
        end = v.find('.', end == 0 ? 0 : end + 1);
    return "Corvane Pro " + v.substr(0, end);
}

}  // namespace cvp
