#include "core/db/SessionState.h"

#include <utility>

#include "core/db/DatabaseError.h"

namespace cvp {

namespace {
// A session lost again and again while the state is set up: the server is
// going away, and the caller hears of it.
constexpr int kSetUpRounds = 3;
}  // namespace

SessionState::SessionState(Connection& conn, std::function<void(Connection&)> setUp)
    : conn_(conn), setUp_(std::move(setUp)) {}

SessionState::SessionState(Connection& conn, std::vector<std::string> statements)
    : conn_(conn), setUp_([statements = std::move(statements)](Connection& c) {
          for (const std::string& sql : statements)
              c.ExecRaw(sql);
      }) {}

void SessionState::SetUp() {
    generation_ = 0;
    for (int round = 1;; ++round) {
        // A session lost inside a transaction stays closed until its owner
        // ends the transaction (Connection::RunOnSession).
        if (!conn_.Connected() && !conn_.ReopenAllowed())
            throw DatabaseError(DbErrorKind::ConnectionLost, 0,
                                "Connection " + conn_.Name() + " lost its session with the open transaction")
                .SetNotRun();
        // The session it ends on must be the one it began on.
        conn_.Connect();
        const std::uint64_t before = conn_.Generation();
        setUp_(conn_);
        if (conn_.Connected() && conn_.Generation() == before) {
            generation_ = before;
            return;
        }
        if (round >= kSetUpRounds)
            throw DatabaseError(DbErrorKind::ConnectionLost, 0,
                                "Connection " + conn_.Name() + " lost its session while setting it up");
    }
}

bool SessionState::Ensure() {
    conn_.NoticeLoss();
    if (Intact())
        return false;
    SetUp();
    return true;
}

bool SessionState::Intact() const { return generation_ != 0 && conn_.Connected() && conn_.Generation() == generation_; }

}  // namespace cvp
