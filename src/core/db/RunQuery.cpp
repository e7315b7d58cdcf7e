#include "core/db/RunQuery.h"

#include "core/db/DMADS.h"
#include "core/db/DMMSSQL.h"
#include "core/base/DatabaseEngine.h"
#include "core/base/Prompter.h"
#include "core/db/dmMySQL.h"

namespace cvp {

namespace {

constexpr int kConnectAttempts = 3;
constexpr int kExecuteAttempts = 4;

void RunWithRetry(Query& query, bool execute) {
    Connection& conn = query.Conn();
    // A session lost inside a transaction stays closed until its owner ends
    // the transaction: its later statements fail instead of running alone.
    for (int attempt = 1; !conn.Connected() && conn.ReopenAllowed(); ++attempt) {
        try {
            conn.Connect();
        } catch (const DatabaseError&) {
            if (attempt >= kConnectAttempts)
                throw;
        }
    }
    // The execution attempts are the data layer's own, statement by
    // statement (Connection::RunOnSession): a statement is sent again only
    // where nothing of it can have run or running it twice does no harm, and
    // never apart from its transaction. Trying the whole query again on top
    // would run its statements again (a change made twice) or repeat a
    // failure that fails the same way.
    struct Attempts {
        Query& q;
        ~Attempts() { q.SetAttempts(2, false); }
    } restore{query};
    query.SetAttempts(kExecuteAttempts, true);
    if (execute)
        query.ExecSQL();
    else
        query.Open();
}

TDateTime g_lastDBRefresh = 0;

std::string DetailsText(const std::string& message) {
    std::string out;
    for (char c : message) {
        if (c == '\r')
            continue;
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

}  // namespace

void RunAdsQuery(Query& query, bool execute) { RunWithRetry(query, execute); }
void RunMySQLQuery(Query& query, bool execute) { RunWithRetry(query, execute); }
void RunMSSQLQuery(Query& query, bool execute) {
    // Every attempt closes the query first (Open and ExecSQL do).
    query.Close();
    RunWithRetry(query, execute);
}

TDateTime LastDBRefresh() { return g_lastDBRefresh; }
void SetLastDBRefresh(TDateTime when) { g_lastDBRefresh = when; }

void MySQLRefresh(Engine engine, Connection* gui, TDateTime now) {
    const bool mysql = engine == Engine::MySQL && now > g_lastDBRefresh + 3.0 / 24.0;
    const bool mssql = !mysql && engine == Engine::MSSQL && now > g_lastDBRefresh + 1.0 / 24.0;
    if (!mysql && !mssql) {
        if (engine == Engine::ADS)
            g_lastDBRefresh = now;
        return;
    }
    // A renewal would end the caller's open transaction: it waits for the
    // next call outside one.
    if (!gui || gui->InTransaction())
        return;
    for (;;) {
        std::string error;
        try {
            gui->Disconnect();
            gui->Connect();
            g_lastDBRefresh = now;
            return;
        } catch (const std::exception& e) {
            error = e.what();
        }
        TaskDialog d;
        d.title = "Corvane Pro";
        d.icon = TaskIcon::Error;
        d.instruction = mysql ? "Try again to reconnect to MySQL server?" : "Try again to reconnect to MS-SQL server?";
        d.content = std::string(mysql ? "Corvane Pro was not able to reconnect to your MySQL server..."
                                      : "Corvane Pro was not able to reconnect to your SQL server...") +
                    "\r\r";
        d.footer = "If this error persists, you will have to restart Corvane Pro";
        d.footerIcon = TaskIcon::Warning;
        d.commonButtons = kButtonOK | kButtonCancel;
        // Where nobody is there to answer (an unattended run) the question
        // would be asked again for ever: it gives up, the connection stays
        // closed, and the statements that follow wait for the server as
        // any lost session does.
        d.defaultButton = kResultCancel;
        d.expandedText = DetailsText(error);
        d.expandButtonText = "Error Details";
        d.collapseButtonText = "Hide";
        if (Prompts().Show(d).result != kResultOK)
            return;
    }
}

void MySQLRefresh() {
    Engine engine = DatabaseEngine();
    Connection* gui = nullptr;
    if (engine == Engine::MySQL && dmMySQL)
        gui = &dmMySQL->Conn(Role::GUI);
    else if (engine == Engine::MSSQL && DMMSSQL)
        gui = &DMMSSQL->Conn(Role::GUI);
    MySQLRefresh(engine, gui, Now());
}

}  // namespace cvp
