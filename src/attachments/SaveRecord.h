#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

// The record of a save: what the attachment thread writes once the files of
// a job have their final names, and what a later save reads of an earlier
// one. Its statements run in one transaction, but a table without
// transactions (MariaDB's MyISAM, as the program makes its tables) keeps
// each statement that ran before a kill or a refusal. So they come in an
// order from which the next run of the job, whose save-queue row stays
// until the record's end, finds the files this save gave their names and
// records them once, whichever statement was cut:
//
//   0. each file's line in "descript.ion" (a file; a line written again
//      replaces the line of its file);
//   1. the header's marks: corrupt, read, and saved (a mark that its bodies
//      were dropped after an earlier save stays until step 5);
//   2. each file's path, with no save date, and the post-processing set's
//      file: the file is recorded, its record not yet complete;
//   3. the message's queue rows;
//   4. the job's rows in the save queue: the job has ended;
//   5. the header's saved mark as the save leaves it (2 when its bodies go
//      right after) and the files' save date: the record is complete.
//
// What a cut leaves, and what the job's next run does with it:
//   - before 2: no row names the files; the run decodes (or copies) them
//     again and takes the file of the name that holds the same bytes (a copy
//     takes only one that no record names, never the earlier file itself);
//   - from 2 until 4: a file whose row holds its path without a date is the
//     file of this save (ReadEarlierFile tells it by that), taken as it is,
//     with the corrupt mark step 1 gave the header;
//   - after 4: nothing is left to do; a cut before 5 leaves the files
//     recorded without their save date, and the bodies that would have gone
//     with the message (it is not marked for it).
// A save of an earlier saved file (whose row has its date) still copies it
// under the next free name. The message's new download saved beside its
// earlier file (Download Again) is the one case a cut before 2 can still
// leave twice: neither file is recorded and both hold the same bytes.

// A file the save recorded.
struct RecordedFile {
    std::string Name;       // the attachment's name, as its wgattach row is found
    std::string Path;       // where it was saved
    std::string Ext;        // its extension, with the dot
    bool SetItems = false;  // the job's post-processing set takes it
};

// A line of a save folder's "descript.ion".
struct RecordedDescription {
    std::string Folder, FileName, Description, GlobalPath;
};

struct SaveRecord {
    std::string HeaderID;
    std::int64_t QueueID = 0;  // the job's queue row; 0 for none
    bool TextOnly = false;     // a text message: no file rows, no saved mark
    bool Disposal = false;     // saved, and its bodies go right after (IsSaved 2)
    bool IsCorrupt = false;
    bool MarkRead = false;  // MarkSavedRead
    std::vector<RecordedFile> Files;
    std::vector<RecordedDescription> Descriptions;
};

// Writes `record` in the order above, its statements in one transaction.
// The ids of the message's other queue rows that ended with it. Throws
// DatabaseError.
std::vector<std::int64_t> WriteSaveRecord(Connection& conn, const SaveRecord& record);

// What a save finds recorded of one attachment of its message.
struct EarlierFile {
    std::string Path;      // the file its row names; empty when none, or when it is gone
    bool Cut = false;      // the file of a save of the message whose record was cut (no save date yet)
    bool Corrupt = false;  // then: the message's corrupt mark, as that save wrote it
};
// Throws DatabaseError.
EarlierFile ReadEarlierFile(Connection& conn, const std::string& headerID, const std::string& fileName);

// Whether a record of any message names the file at `path`, byte for byte.
// Throws DatabaseError.
bool SavedFileRecorded(Connection& conn, const std::string& path);

// A copy of an earlier saved file, written whole under the job's temporary
// (`tag`) of `component` in `folder`, for the save to give it its name.
struct EarlierCopy {
    bool ok = false;
    int error = 0;         // errno of a failure
    std::string tempPath;  // the copy, complete and closed when ok; removed otherwise
    std::string failure;   // why not, for the job's row
};
EarlierCopy StageEarlierCopy(const std::string& from, const std::string& folder, const std::string& component,
                             std::string_view tag);

// The statements on the message's queue and save-queue rows (errors leave
// as DatabaseError).
//
// The message's other queue rows that end with its save: parts that failed
// (the save went on without them), further rows waiting for the save, and
// save jobs; rows a worker holds and parts still waiting for their download
// are left alone. With a save (`saved`) they go with their set items; with a
// failed one they wait in error with `errorText`, as the save's own row
// does. Their ids.
std::vector<std::int64_t> SettleMessageRows(Connection& conn, const std::string& headerID, std::int64_t queueID,
                                            bool saved, const std::string& errorText);
void DeleteQueueRow(Connection& conn, std::int64_t queueID);
void MarkQueueRowInError(Connection& conn, std::int64_t queueID, const std::string& text);
// The message's rows of the save queue.
void DeleteAttachRows(Connection& conn, const std::string& headerID);

}  // namespace cvp
