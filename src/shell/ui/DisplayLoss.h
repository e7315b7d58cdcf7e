#pragma once
#include <functional>

namespace cvp {

// The display gone (its X server ended, as at a logout): Qt's X11 platform
// then ends the process with exit() at the next event it processes, from
// inside the event loop, while the program's threads still run; exit()
// destroys what they use. Qt warns first, on the GUI thread: the message
// handler installed here runs `onLost` at that warning, once, before the
// exit. The loop must not turn again inside `onLost`. Null: no longer.
void CallWhenDisplayLost(std::function<void()> onLost);

// Whether the connection to the X display has broken (false on any other
// platform).
bool DisplayConnectionBroken();

}  // namespace cvp
