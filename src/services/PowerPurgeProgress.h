#pragma once
#include <string>

namespace cvp {

// What the PowerPurge launch reads of the running purge thread (the bulk
// purge thread of the maintenance subsystem implements it). Both may be read
// from the GUI thread at any time while the thread runs.
class PowerPurgeProgress {
public:
    virtual ~PowerPurgeProgress() = default;
    virtual int Percent() const = 0;              // 0..100
    virtual std::string StatusText() const = 0;  // "Please wait..." at the start
};

}  // namespace cvp
