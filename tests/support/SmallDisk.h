#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace cvp::test {

// Runs `body` in a child process that sees `folder` as a tmpfs of `size`
// ("1m", "300k"): a real disk without room, ENOSPC once it is full. The
// mount lives in the child's own mount namespace (root, or an unprivileged
// user namespace), so the test process never sees it, and it goes with the
// child: `body` checks what it needs on it and reports through files
// outside it. Returns what `body` returned (0-125), 126 when it threw, 90
// when the folder could not be mounted, -1 when the child did not end
// normally.
int RunOnSmallDisk(const std::filesystem::path& folder, const std::string& size, const std::function<int()>& body);

}  // namespace cvp::test
