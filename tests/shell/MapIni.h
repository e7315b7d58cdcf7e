#pragma once
// cvp.ini in memory for the tests: "Section/Key" to value.
#include <map>
#include <string>

#include "services/StartupServices.h"

namespace cvp::test {

class MapIni : public IniStore {
public:
    std::map<std::string, std::string> values;
    std::string Read(const std::string& s, const std::string& k, const std::string& def) override {
        auto it = values.find(s + "/" + k);
        return it == values.end() ? def : it->second;
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override { values[s + "/" + k] = v; }
};

}  // namespace cvp::test
