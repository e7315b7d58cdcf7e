#pragma once
#include <filesystem>
#include <string>

namespace cvp::test {

// A fresh folder under the system temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "cvptest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Whole-file helpers for fixtures.
std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// Runs a command line through /bin/sh (tests only: the fixtures are ours)
// and returns its standard output; exit status in *status when given.
std::string RunCommand(const std::string& commandLine, int* status = nullptr);

// The Debian python (its packages: sabyenc, yenc) rather than a user install.
const char* SystemPython();

// For a child process: a mount namespace of its own (without root also a
// user namespace that maps this user to root) whose mounts no longer reach
// the rest of the system. False when the system allows neither.
bool EnterPrivateMounts();

}  // namespace cvp::test
