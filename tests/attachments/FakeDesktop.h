// A desktop of the test's own, so that what opens a file never depends on
// the machine: XDG folders that hold only the types and applications the
// test writes, and a desktop opener ("gio" and "xdg-open" first on PATH)
// that notes each file it is handed and opens it or finds nothing to open
// it with, as the test says. The environment is put back at the end.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "attachments/Launch.h"

namespace cvp::test {

class FakeDesktop {
public:
    explicit FakeDesktop(const std::filesystem::path& root) : root_(root) {
        namespace fs = std::filesystem;
        for (const char* d : {"data/mime", "data/applications", "config", "bin"})
            fs::create_directories(root_ / d);
        for (const char* name : {"gio", "xdg-open"}) {
            const fs::path opener = root_ / "bin" / name;
            std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\") $*\" >> '"
                                  << (root_ / "opened.txt").string() << "'\nexit \"$(cat '"
                                  << (root_ / "opener-exit").string() << "')\"\n";
            fs::permissions(opener, fs::perms::owner_all);
        }
        OpenerOpens(false);
        const char* path = std::getenv("PATH");
        Set("PATH", (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        Set("XDG_DATA_HOME", (root_ / "data").string());
        Set("XDG_DATA_DIRS", (root_ / "data").string());
        Set("XDG_CONFIG_HOME", (root_ / "config").string());
        Set("XDG_CONFIG_DIRS", (root_ / "config").string());
    }
    ~FakeDesktop() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    XdgDirs Dirs() const {
        XdgDirs d;
        d.data = {(root_ / "data").string()};
        d.config = {(root_ / "config").string()};
        return d;
    }
    // A type of the mime database, found by "*" + extension.
    void AddType(const std::string& type, const std::string& ext, const std::string& comment = {}) {
        Append("data/mime/globs2", "50:" + type + ":*" + ext + "\n");
        if (!comment.empty()) {
            std::filesystem::create_directories(root_ / "data/mime" / std::filesystem::path(type).parent_path());
            std::ofstream(root_ / "data/mime" / (type + ".xml"))
                << "<?xml version=\"1.0\"?>\n<mime-type type=\"" << type << "\">\n  <comment>" << comment
                << "</comment>\n</mime-type>\n";
        }
    }
    void AddSubclass(const std::string& type, const std::string& parent) {
        Append("data/mime/subclasses", type + " " + parent + "\n");
    }
    void AddAlias(const std::string& alias, const std::string& type) {
        Append("data/mime/aliases", alias + " " + type + "\n");
    }
    // An installed application; `terminal`: one that runs in a terminal.
    void AddApplication(const std::string& id, const std::string& exec, bool terminal = false) {
        std::ofstream(root_ / "data/applications" / id)
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec << "\n"
            << (terminal ? "Terminal=true\n" : "");
    }
    // The folder of the desktop's own programs (first on PATH).
    std::filesystem::path Bin() const { return root_ / "bin"; }
    // The user's default applications, one "type=id;" line each.
    void SetDefaults(const std::string& lines) {
        std::ofstream(root_ / "config/mimeapps.list") << "[Default Applications]\n" << lines;
    }
    // Whether the opener takes the files it is handed (exit 0) or finds
    // nothing to open them with (exit 4, as xdg-open and gio fail).
    void OpenerOpens(bool opens) { std::ofstream(root_ / "opener-exit") << (opens ? "0" : "4") << "\n"; }
    // What the opener was handed, one "gio open <file>" line a call.
    std::vector<std::string> OpenerCalls() const {
        std::vector<std::string> lines;
        std::ifstream in(root_ / "opened.txt");
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

private:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    void Append(const std::string& file, const std::string& text) {
        std::ofstream(root_ / file, std::ios::app) << text;
    }

    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace cvp::test
