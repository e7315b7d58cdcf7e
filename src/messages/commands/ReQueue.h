#pragma once
#include <optional>
#include <string>

#include "messages/commands/CommandEnv.h"

namespace cvp {

class Regex;

// `ReQueue`: a queued row requested again. Jobs of the message still there:
// only their priority changes (QueueEvent is set). Otherwise every part is
// checked against its stored body; missing ones are reset (GotPart 0) and
// the message is requested again; a message whose parts are all stored is
// rebuilt without downloading (ReParse when it has no combined message) and
// marked retrieved. A message without part rows counts as missing.
void ReQueue(CommandEnv& env, PrecacheWriter& writer, std::size_t row, const std::string& messageRef, int priority,
             const std::string& saveDir, int ppSetID);

// The sub-folder rule of a request: a compiled pattern and its format.
struct SubfolderRule {
    const Regex* Search = nullptr;  // null: no rule
    std::string Format;
};

// `ReGetArticle`: everything stored for the message (bodies, attachments,
// the combined message) is dropped and the message requested again. Body
// folders go after the batch commits.
void ReGetArticle(CommandEnv& env, CommandBatch& batch, PrecacheWriter& writer, std::size_t row,
                  const GetArticleOptions& options, const SubfolderRule& rule);

// "&Dequeue": the jobs of the selected messages (collapsed threads and
// article groups with their queued descendants) are removed.
void DequeueSelected(CommandEnv& env);

// "V&iew in Queue": the focused message's job in the queue window.
void ViewInQueue(CommandEnv& env);

}  // namespace cvp
