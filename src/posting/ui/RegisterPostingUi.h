#pragma once
#include <functional>

namespace cvp {

class ShellRegistry;
class TNavTree;

// Plugs the compose window into the program: the message list's New and
// Reply (ComposeService) and the navigator's "Post to Newsgroup"
// ("mPosttoNewsgroup1"). `navigator` gives the workgroup navigator's tree
// (null while it does not exist).
void RegisterPostingUi(ShellRegistry& registry, std::function<const TNavTree*()> navigator);

}  // namespace cvp
