#pragma once
#include <string>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "schema/SchemaDb.h"

// The full-text index over the message texts (wgmessage.MessageTxt) that the
// body search uses instead of reading every text.
//  - SQLite: an FTS5 table reading its text from wgmessage (external
//    content, keyed by wgmessage's rowid), kept in step by triggers.
//  - MariaDB: FULLTEXT indexes only character columns, and MessageTxt is
//    binary (bodies are stored byte for byte), so a side table holds each
//    text as latin1 (every byte is a latin1 character, and the program's
//    connections speak latin1) under a FULLTEXT index; triggers fill it.
// None on SQL Server: the body search there reads the texts.

namespace cvp {

inline constexpr const char* kSqliteBodyIndex = "wgmessage_fts";
inline constexpr const char* kMySqlBodyWords = "wgmessagewords";

// The names of the triggers that keep the index in step on an engine.
std::vector<std::string> BodyFullTextTriggers(Engine engine);

// The statements that create the index and its triggers ("IF NOT EXISTS"
// where the engine allows it) and fill it from the stored texts.
std::vector<std::string> BodyFullTextStatements(Engine engine);

// True when the index and every trigger of it exist on this database.
bool BodyFullTextPresent(SchemaDb& db);

// Creates what is missing and fills the index again (only when something was
// missing). False, with the engine's message, when the engine refuses (no
// FTS5 in the SQLite library, no trigger privilege on MariaDB): the body
// search then reads the texts.
bool EnsureBodyFullText(SchemaDb& db, std::string* error = nullptr);

// After a VACUUM: SQLite may number wgmessage's rows anew, and the index is
// keyed by those numbers, so it is built again from the texts.
void RebuildBodyFullText(SchemaDb& db);

}  // namespace cvp
