#pragma once
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/base/DatabaseEngine.h"
#include "core/db/DatabaseError.h"

// SQL Server ends a deadlock by rolling back one session's transaction (the
// "victim"); that work may simply be run again. The navigator's bulk
// statements (clearing new marks with a job insert, deleting a group's
// headers) repeat on it rather than ending the command.

namespace cvp {

// A deadlock victim: SQL Server's native error 1205, or an error whose text
// names a deadlock (compared in lower case; drivers that lose the native
// number still pass the server's text on).
bool IsDeadlockError(const DatabaseError& e);

// A server that keeps choosing this session must not hold the command
// forever: after this many repeats the error goes to the caller.
inline constexpr int kDeadlockRepeats = 50;

// Runs `work` (a whole transaction, or one statement outside any); on SQL
// Server runs it again while it fails as a deadlock victim, up to `repeats`
// more times with a pause that grows from 10 ms to 200 ms. Other engines
// and other errors pass the error on at once. Returns the repeats made.
template <class Work>
int RepeatOnDeadlock(Engine engine, Work&& work, int repeats = kDeadlockRepeats,
                     std::chrono::milliseconds firstPause = std::chrono::milliseconds(10)) {
    for (int made = 0;; ++made) {
        try {
            work();
            return made;
        } catch (const DatabaseError& e) {
            if (engine != Engine::MSSQL || made >= repeats || !IsDeadlockError(e))
                throw;
        }
        const auto pause = std::min(firstPause * (made + 1), std::chrono::milliseconds(200));
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
}

}  // namespace cvp
