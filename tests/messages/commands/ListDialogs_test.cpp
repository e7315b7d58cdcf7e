// The export openers of the message list: the remembered folder in, the
// folder the dialog ended in back, nothing written on Cancel.
#include "messages/commands/ExportOpeners.h"

#include <gtest/gtest.h>

#include <map>

#include "messages/ListFakes.h"
#include "messages/ViewState.h"

namespace cvp {
namespace {

using test::MapListIni;

TEST(ExportOpeners, FolderRememberedPerExportOnlyAfterOK) {
    MapListIni ini;
    std::vector<std::string> startedIn;
    auto answer = [&](std::optional<std::string> ended) {
        return [&startedIn, ended](const std::string& last) {
            startedIn.push_back(last);
            return ended;
        };
    };
    EXPECT_TRUE(OpenExportDialog(ini, kNZBExportSection, answer("/home/u/nzb")));
    EXPECT_FALSE(OpenExportDialog(ini, kNZBExportSection, answer(std::nullopt)));
    EXPECT_TRUE(OpenExportDialog(ini, kMBoxExportSection, answer("/home/u/mail")));
    EXPECT_TRUE(OpenExportDialog(ini, kNZBExportSection, answer("/tmp")));
    EXPECT_EQ(startedIn, (std::vector<std::string>{"", "/home/u/nzb", "", "/home/u/nzb"}));
    EXPECT_EQ(ini.values, (std::map<std::string, std::string>{{"MBoxExport/Folder", "/home/u/mail"},
                                                              {"NZBExport/Folder", "/tmp"}}));
}

}  // namespace
}  // namespace cvp
