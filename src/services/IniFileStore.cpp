#include "services/IniFileStore.h"

#include <exception>

#include "services/ShellServices.h"

namespace cvp {

std::string IniFileStore::Read(const std::string& section, const std::string& key, const std::string& def) {
    return ini_.ReadString(section, key, def);
}

void IniFileStore::Write(const std::string& section, const std::string& key, const std::string& value) {
    try {
        ini_.WriteString(section, key, value);
    } catch (const std::exception& e) {
        LogError("Settings", ini_.FileName().string(), "Could not write [" + section + "] " + key, e.what());
    }
}

}  // namespace cvp
