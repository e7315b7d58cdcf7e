#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace cvp::test {

// Runs `body` in a child process whose files may grow to at most `limit`
// bytes (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write past it fails
// with EFBIG), a real write failure in the middle of a file. The limit and
// the signal never touch the test process. Returns what `body` returned
// (0-125), 126 when it threw, -1 when the child did not end normally.
int RunWithFileSizeLimit(std::size_t limit, const std::function<int()>& body);

// Runs `body` in a child process that sees `folder` as a tmpfs of `size`
// ("1m", "300k"): a real disk without room, ENOSPC once it is full. The
// mount lives in the child's own mount namespace (root, or an unprivileged
// user namespace), so the test process never sees it, and it goes with the
// child: `body` checks what it needs on it and reports through files
// outside it. Returns as RunWithFileSizeLimit does; 90 when the folder
// could not be mounted.
int RunOnSmallDisk(const std::filesystem::path& folder, const std::string& size, const std::function<int()>& body);

// The names in `folder` (files left behind show up here).
std::size_t EntriesIn(const std::filesystem::path& folder);

}  // namespace cvp::test
