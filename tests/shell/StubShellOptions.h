#pragma once
// The main window's options for a window test without a database: the data
// folder given, cvp.ini in memory with the update check already done, and a
// database that connects, reads and is current.
#include <memory>

#include "shell/MapIni.h"
#include "shell/ui/FrmMain.h"

namespace cvp::test {

inline ShellOptions StubShellOptions(const fs::path& dataFolder, const std::shared_ptr<MapIni>& ini) {
    ini->values["Updates/LastCheck"] = "99999";
    ShellOptions o;
    o.Args = {"-ini:" + dataFolder.string()};
    o.Ini = ini;
    o.Services.Data.Connect = [] { return true; };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [] { return true; };
    return o;
}

}  // namespace cvp::test
