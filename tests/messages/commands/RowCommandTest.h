// The delete, move and mark commands over a list core and a real database.
#pragma once
#include <string>
#include <vector>

#include "CommandTest.h"
#include "messages/ListFakes.h"

namespace cvp::test {

// Gives the tests of row commands a list core that stands in workgroup 1 and newsgroup 10, with a
// fake navigator and a map-backed ini in its environment. Shape, Purges and Instructions turn the
// rows, the deletion requests and the messages shown into strings that a test can compare whole.
// Answer queues the replies a command will get before it runs. FailHeaderUpdates plants a trigger
// that makes a command fail midway, and TearDown drops it before the base fixture closes down.
class RowCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        list->Env().Navigator = &nav;
        list->Env().Ini = ini;
        list->CurrentWorkgroupID = 1;
        list->CurrentNewsgroupID = 10;
        list->GroupOpen = false;  // a failed command reloads nothing here
        // Clears any earlier signal, so an event seen later was raised by the command under test.
        Control().DeleteEvent.Reset();
    }

    // The rows as "ref" (containers "#subject"), one "." per level, "<" on
    // the focused row.
    Strings Shape() {
        Strings out;
        const MessageList& rows = list->Rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::string s(rows.Level(i), '.');
            // A focused reply on level 1 comes out as ".<c1@x><", and a container on level 0 as
            // "#" and its subject.
            s += rows.IsDummy(i) ? "#" + std::string(rows.Subject(i)) : std::string(rows.MessageRef(i));
            if (static_cast<std::int64_t>(i) == list->FocusedRow())
                s += "<";
            out.push_back(s);
        }
        return out;
    }
    // "JobType JobParams PurgeOK" of every deletion request.
    Strings Purges() {
        Strings out;
        Query q(*conn);
        // The fixed order lets tests compare the whole list without depending on the order of
        // insertion.
        q.SQL.Add("select JobType, JobParams, PurgeOK from purgedata order by JobParams");
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString() + " " + q.Fields(2).AsString());
        q.Close();
        return out;
    }
    Strings Instructions() {
        Strings out;
        for (const auto& d : prompter->shown)
            out.push_back(d.instruction);
        return out;
    }
    void Answer(std::vector<int> results) {
        for (int r : results) {
            TaskAnswer a;
            a.result = r;
            prompter->answers.push_back(a);
        }
    }
    // Makes statements on wgheaders fail for one Message-ID (both engines).
    void FailHeaderUpdates(const std::string& ref, const char* event = "UPDATE") {
        // SQLite takes the condition in a WHEN clause and fails with raise, whereas MariaDB has no
        // WHEN and needs IF with signal in the body. Both read the old row, so the event can be
        // UPDATE or DELETE but not INSERT. The trigger name is fixed, so only one can exist at a
        // time.
        if (conn->EngineKind() == Engine::ADS)
            Exec(std::string("create trigger cvp_fail before ") + event + " on wgheaders when old.MessageRef='" + ref +
                 "' begin select raise(abort, 'injected failure'); end");
        else
            Exec(std::string("create trigger cvp_fail before ") + event + " on wgheaders for each row begin if " +
                 "old.MessageRef='" + ref + "' then signal sqlstate '45000' set message_text='injected failure'; " +
                 "end if; end");
    }
    void TearDown() override {
        // The connection may be missing when SetUp failed early. An error while dropping the
        // trigger is swallowed so that the base TearDown still runs.
        if (conn)
            try {
                Exec("drop trigger if exists cvp_fail");
            } catch (const std::exception&) {
            }
        CommandTest::TearDown();
    }

    FakeNavigator nav;
    std::shared_ptr<MapListIni> ini = std::make_shared<MapListIni>();
};

}  // namespace cvp::test
