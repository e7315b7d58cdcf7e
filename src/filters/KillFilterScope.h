#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace cvp {

class Connection;

// What "Create &Kill Filter" presets from a message's header: its
// workgroup and newsgroup; nullopt without a header.
struct KillFilterScope {
    std::int64_t WorkgroupID = 0;
    std::int64_t NewsgroupID = 0;
};
std::optional<KillFilterScope> MessageKillScope(Connection& gui, const std::string& messageRef);

}  // namespace cvp
