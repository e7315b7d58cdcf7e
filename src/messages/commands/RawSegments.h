#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messages/commands/CommandEnv.h"

namespace cvp {

// "&View Raw Segment": the stored article of one part as it was fetched.
// With bodies as files and no readable file under either name, the three
// lines "Unable to load raw message:", "" and the path tried last.
std::string RawSegmentText(Connection& gui, const Settings& options, const std::string& headerRef,
                           const std::string& partRef);

// What "Add Segment to &Queue" needs of the header: its workgroup, its
// newsgroup's server, date, subject and part total.
struct SegmentHeader {
    std::int64_t WorkgroupID = 0;
    std::int64_t ServerID = 0;
    TDateTime MsgDate = 0;
    std::string Subject;
    std::int64_t TotalParts = 0;
};
SegmentHeader ReadSegmentHeader(Connection& gui, const std::string& headerRef);

// The servers a segment can be fetched from (not disabled), by name.
std::vector<std::pair<std::int64_t, std::string>> EnabledServers(Connection& gui);

// The job description of part `part` of `total`.
std::string SegmentDescription(std::int64_t part, std::int64_t total, const std::string& subject);

// "Add Segment to &Queue" after the server was chosen: for each part (with
// progress and Cancel) the stored body is dropped, GotPart set to 0 and a
// GETBODY job written for `serverID` at priority 1; a part that already
// waits in a job gets that server and priority 1 instead of a second job,
// and a part a worker is fetching right now is left alone. Body files go
// after the commit. Sets QueueEvent. Returns the parts queued.
int AddSegmentsToQueue(CommandEnv& env, const std::string& headerRef, const std::vector<std::string>& partRefs,
                       std::int64_t serverID);

}  // namespace cvp
