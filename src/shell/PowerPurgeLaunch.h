#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/base/DatabaseEngine.h"
#include "services/PowerPurgeProgress.h"

// The launch of a PowerPurge without its windows: the refusal on MariaDB
// with InnoDB tables, the progress bar's climb and the resume afterwards.

namespace cvp {

struct ThreadControl;

// PowerPurge is not offered on MariaDB with InnoDB tables.
bool PowerPurgeRefused(Engine engine, bool useInnoDB);

// The bar climbs one percent per tick towards the thread's latest percent
// and never jumps; the text follows the thread's step texts.
class PurgeProgressClimb {
public:
    struct Step {
        int Percent = 0;
        std::string Text;
    };
    // One tick. The readers return nullopt when the thread could not be
    // read: a lost percent counts as 100, a lost text keeps the last one.
    // Returns the progress call to make, or nullopt when nothing changed.
    std::optional<Step> Tick(const std::function<std::optional<int>()>& readPercent,
                             const std::function<std::optional<std::string>()>& readText);
    int Shown() const { return shown_; }

private:
    int shown_ = 0;
    int target_ = 0;
    std::string previous_ = "Please wait...";
};

// After the purge: unless the program is shutting down, the pause request
// is taken back and the paused threads are woken (resume, delete, parser,
// queue, cleanup and attachment events, in this order). During shutdown
// they stay paused. True when they were resumed.
bool ResumeAfterPurge(ThreadControl& control);

}  // namespace cvp
