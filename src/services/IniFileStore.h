#pragma once
#include <filesystem>
#include <string>

#include "core/base/IniFile.h"
#include "services/StartupServices.h"

namespace cvp {

// cvp.ini values through the INI file of the data folder.
class IniFileStore final : public IniStore {
public:
    explicit IniFileStore(std::filesystem::path file) : ini_(std::move(file)) {}
    std::string Read(const std::string& section, const std::string& key, const std::string& def) override;
    // A value that cannot be written is reported in the Error Log.
    void Write(const std::string& section, const std::string& key, const std::string& value) override;

private:
    IniFile ini_;
};

}  // namespace cvp
