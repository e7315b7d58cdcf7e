#pragma once
#include <string>

#include "messages/commands/CommandEnv.h"

namespace cvp {

// The completion step: the part rows of the message are numbered 1..n in
// their order by part number, and the header claims n parts, all available
// and complete, stamped as accepted by the user (LastAScan: its download
// keeps that count whatever the parts' own data announce); the list row
// follows (sfComplete, the parts column). A
// message without part rows is left alone (it could never be fetched):
// returns n, 0 then.
int CompletionStep(Connection& gui, MessageList& rows, const std::string& messageRef);

// `CompleteAndQueue`: the completion step, then the request of the row when
// the message has parts and a row in the list.
void CompleteAndQueue(CommandEnv& env, PrecacheWriter& writer, const std::string& messageRef,
                      const GetArticleOptions& options);

// "&Force Complete": the completion step for every incomplete message of the
// selection (collapsed threads and article groups with their descendants),
// with progress and Cancel, in one batch.
void ForceSelectedComplete(CommandEnv& env);

}  // namespace cvp
