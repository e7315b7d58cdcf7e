#pragma once
// Helpers of the window tests: an INI store in memory and a wait that keeps
// the Qt event loop running.
#include <QTest>

#include <functional>
#include <map>
#include <string>

#include "shell/StartupServices.h"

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

inline bool WaitFor(const std::function<bool()>& f, int ms = 5000) {
    for (int i = 0; i < ms / 10 && !f(); ++i)
        QTest::qWait(10);
    return f();
}

}  // namespace cvp::test
