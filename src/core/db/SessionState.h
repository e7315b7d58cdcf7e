#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

// What a piece of work keeps in its database session: SET SESSION values,
// temporary tables and their rows. When the server drops the session, the
// connection opens a new one at its next statement (Connection::
// RunOnSession), and the new session holds none of it. The work sets its
// state up here and checks here, by the session's generation, whether the
// session it set up is still the one in use:
//  - values are set again on a new session before the work goes on
//    (Ensure before each unit of work that needs them);
//  - work that read or filled a temporary table starts again from the set-up
//    once Intact says the session went (a statement on the new one fails
//    as the table is missing there), or ends and says so.
class SessionState {
public:
    // `setUp` runs on the connection's session and leaves the state there.
    SessionState(Connection& conn, std::function<void(Connection&)> setUp);
    // The same for statements run in order (each with its text's rule for
    // a lost session, Connection::ExecRaw).
    SessionState(Connection& conn, std::vector<std::string> statements);

    // Runs the set-up now (connecting first when the connection is closed)
    // and remembers the session it ran on. Should the session change while
    // it runs, it runs again on the new one (a few times at most; then the
    // lost session's error).
    void SetUp();
    // SetUp unless the session in use has the state already (a session the
    // server ended while idle counts as gone); true when it ran.
    bool Ensure();
    // Whether the session the set-up last ran on is still the connection's.
    bool Intact() const;
    // The state is to be set up again (the work dropped it).
    void Forget() { generation_ = 0; }

private:
    Connection& conn_;
    std::function<void(Connection&)> setUp_;
    std::uint64_t generation_ = 0;  // 0: not set up
};

}  // namespace cvp
