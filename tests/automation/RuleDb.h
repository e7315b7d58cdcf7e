// The rule tables and the headers a rule runs over, on either engine, with
// a run's outside effects (events, progress, bodies, wake-ups) recorded.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/RuleRun.h"
#include "automation/RuleStore.h"
#include "core/db/Query.h"
#include "servers/ServersDb.h"

namespace cvp::test {

// A plain HeaderSpec describes a header a rule's scan takes up: complete, unread, not kept, not
// queued and in folder 0. A test names just the fields that matter to it, in declaration order as
// designated initializers require. MsgDate 46000 lies a day and a half before the fixture's clock.
struct HeaderSpec {
    std::string Ref;
    std::string Subject = "subject";
    int Workgroup = 1;
    int Newsgroup = 7;
    int Keep = 0, Complete = 1, IsRead = 0, Retrieved = 0, IsSaved = 0, IsQueued = 0, FolderID = 0;
    std::int64_t Score = 0;
    TDateTime MsgDate = 46000;
};

class RuleDbTest : public ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        for (const char* t : {"autofilters", "autofilterdtl", "wgautomate", "trackmsgs"})
            Exec(std::string("delete from ") + t);
    }

    // The subject goes into both ThreadSubject and Subject through the one parameter :S. Sender,
    // line count, byte count and part count are fixed at 'a@b', 10, '1000' and 1, so a test that
    // needs others must update the row afterwards.
    void Header(const HeaderSpec& h) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID,");
        q.SQL.Add("IsNew, IsRead, IsDeleted, Retrieved, Keep, Complete, IsSaved, IsQueued, ScoreValue, MsgDate,");
        q.SQL.Add("TotalLines, TotalBytes, TotalParts)");
        q.SQL.Add("values (:R, :S, 'a@b', :S, :W, :N, :F, 1, :Rd, 0, :Ret, :K, :C, :Sv, :Q, :Sc, :D, 10, '1000', 1)");
        q.ParamByName("R").SetString(h.Ref);
        q.ParamByName("S").SetString(h.Subject);
        q.ParamByName("W").SetInt(h.Workgroup);
        q.ParamByName("N").SetInt(h.Newsgroup);
        q.ParamByName("F").SetInt(h.FolderID);
        q.ParamByName("Rd").SetInt(h.IsRead);
        q.ParamByName("Ret").SetInt(h.Retrieved);
        q.ParamByName("K").SetInt(h.Keep);
        q.ParamByName("C").SetInt(h.Complete);
        q.ParamByName("Sv").SetInt(h.IsSaved);
        q.ParamByName("Q").SetInt(h.IsQueued);
        q.ParamByName("Sc").SetInt(h.Score);
        q.ParamByName("D").SetDateTime(h.MsgDate);
        q.ExecSQL();
    }
    void Expiry(int wg, int ng, double days) {
        Query q(*conn);
        q.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry) values (:W, :N, :E)");
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("E").SetFloat(days);
        q.ExecSQL();
    }

    // The lambdas hold the fixture's pointer and read now and stepHook when called, so a test may
    // change either after taking the hooks.
    RuleRunHooks Hooks() {
        RuleRunHooks h;
        h.Clock = [this] { return now; };
        // The row step "*" is kept out of steps but still reaches stepHook, which can cancel a run
        // in the middle of a scan by returning false.
        h.Step = [this](const std::string&, const std::string& m, int) {
            if (m != "*")
                steps.push_back(m);
            return stepHook ? stepHook(m) : true;
        };
        h.LogEvent = [this](const std::string& e, const std::string& d) { events.push_back(e + ": " + d); };
        h.PurgeBody = [this](const std::string& ref) { purged.push_back(ref); };
        h.WakeQueue = [this] { ++queueWakes; };
        h.WakeDelete = [this] { ++deleteWakes; };
        return h;
    }
    // A rule matching subjects containing `term`, saved.
    Rule Saved(Rule r) {
        // Write works on this copy, so callers must go on with the returned rule: they use its
        // RecordID later.
        auto refusal = RuleStore(*conn).Write(r);
        EXPECT_FALSE(refusal) << refusal->Code;
        return r;
    }

    TDateTime now = 46001.5;
    std::function<bool(const std::string&)> stepHook;
    std::vector<std::string> steps, events, purged;
    // Nothing zeroes the counters within a test, so one that runs several rules must do it itself.
    int queueWakes = 0, deleteWakes = 0;
};

// No action is switched on here; the caller adds one. Workgroup 0 makes a rule for all workgroups.
inline Rule SubjectRule(const std::string& description, const std::string& term, int wg = 1) {
    Rule r;
    r.Description = description;
    r.WorkgroupID = wg;
    r.Subject = true;
    r.Subj1 = {"=", term};
    return r;
}

}  // namespace cvp::test
