#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <cstddef>
#include <functional>

#include "core/base/DatabaseEngine.h"
#include "schema/SchemaDb.h"

// The full-text index over the message texts (wgmessage.MessageTxt) that the
// body search uses instead of reading every text.
//  - SQLite: an FTS5 table reading its text from wgmessage (external
//    content, keyed by wgmessage's rowid). Storing a text only notes its row
//    in wgmessage_fts_pending (a trigger); the background indexer
//    (BodyIndexer) tokenises the rows noted there, so that a bulk import does
//    not pay for the index as it writes. The search splits the few noted
//    texts into words itself until they are indexed (with many noted it
//    reads the texts). Deleting or changing a text takes
//    it out of the index (or off the list) at once. The few texts whose
//    stored bytes the index reads otherwise than the windows show them
//    (SqliteShownWords) have their words as shown in a second index beside
//    it, which the indexer fills as it takes them.
//  - MariaDB: FULLTEXT indexes only character columns, and MessageTxt is
//    binary (bodies are stored byte for byte, in their own charsets), so a
//    side table holds each text's words as shown (MySqlBodyIndexText)
//    under a FULLTEXT index. As on SQLite, a stored text is noted in
//    wgmessagewords_pending and the indexer fills the side table; the
//    search first catches up on the few texts noted.
// None on SQL Server: the body search there reads the texts.

namespace cvp {

class Connection;
class SessionState;

inline constexpr const char* kSqliteBodyIndex = "wgmessage_fts";
// The rows of wgmessage whose text the index does not hold yet.
inline constexpr const char* kSqliteBodyPending = "wgmessage_fts_pending";
// The index's word splitting, for any other FTS5 table that must split alike
// (as it stands within tokenize='...'). A byte that is no UTF-8 (a letter
// of a legacy charset) is read as U+FFFD, kept as a letter of the word:
// "Stra\xDFe" is one word, not "stra" and "e".
inline constexpr const char* kSqliteBodyTokenizer = "unicode61 remove_diacritics 0 tokenchars ''\xEF\xBF\xBD''";
inline constexpr const char* kMySqlBodyWords = "wgmessagewords";
inline constexpr const char* kMySqlBodyPending = "wgmessagewords_pending";

// The names of the triggers that keep the index in step on an engine.
std::vector<std::string> BodyFullTextTriggers(Engine engine);

// The statements that create the index and its triggers ("IF NOT EXISTS"
// where the engine allows it) and fill it from the stored texts.
std::vector<std::string> BodyFullTextStatements(Engine engine);

// True when the index and every trigger of it exist on this database.
bool BodyFullTextPresent(SchemaDb& db);

// Creates what is missing and fills the index again (only when something was
// missing; the triggers of earlier versions are replaced and their index
// kept). False, with the engine's message, when the engine refuses (no
// FTS5 in the SQLite library, no trigger privilege on MariaDB): the body
// search then reads the texts.
bool EnsureBodyFullText(SchemaDb& db, std::string* error = nullptr);

// Indexes up to maxRows of the texts waiting for the index, in one
// transaction (on SQLite, then those indexed by an earlier version still to
// be looked at for their words as shown); the number of texts taken (0:
// none waited; always on SQL Server). Throws DatabaseError (Busy while another connection writes
// on SQLite; a lock wait time-out or a deadlock on MariaDB). On MariaDB,
// goOn is asked between texts: false ends the batch early, keeping what it
// did (on SQLite an interrupt of the connection ends it, undoing it).
// `session`: set up on the session the batch's transaction runs on (a lock
// wait), again whenever that is a new one.
std::size_t IndexPendingBodies(Connection& conn, std::size_t maxRows, const std::function<bool()>& goOn = {},
                               SessionState* session = nullptr);

// MariaDB's words of a stored text (HeaderText and MessageTxt of a row): the
// text as the windows show it, folded as the search folds it, in ASCII for
// the index's word splitting: letters and digits of ASCII as they are, each
// run of other letters and digits (of any script) one "_", which joins a
// word but matches none asked for, everything else a blank. The index is
// asked for ASCII words alone, so it finds a word just where the word rule
// finds it in the text as shown, in any stored charset.
std::string MySqlBodyIndexText(std::string_view headerText, std::string_view messageTxt);

// SQLite's index holds the stored bytes, as its word splitting reads them
// (UTF-8, a legacy letter as U+FFFD): where a text in a legacy charset
// reads otherwise so that a word the windows show is not a word there
// ("weiß…" and "Gruß–Karte" in Windows-1252, "5×5" in Latin-1), or a word
// there is none the windows show ("mąka" in ISO-8859-2 holds no "ka"), the
// text as shown, folded as the search folds it (FoldStoredTextInto), which a
// second index keeps beside it (kSqliteShownIndex) and the search takes
// for such a text instead of the index; "" for every other text.
std::string SqliteShownWords(std::string_view headerText, std::string_view messageTxt);
// The second index (FTS5, over kSqliteShownWords: Id, HeaderID, Words) and
// the texts still to be looked at for it (MessageRow, as
// kSqliteBodyPending): each text stored or changed, which the indexer takes
// with the waiting ones (a version before them takes it off that list
// alone), and those indexed before they were kept, which it takes after.
inline constexpr const char* kSqliteShownIndex = "wgmessage_fts_shown_index";
inline constexpr const char* kSqliteShownWords = "wgmessage_fts_shown";
inline constexpr const char* kSqliteShownUnread = "wgmessage_fts_shown_unread";
// Its word splitting: at anything but letters and digits, as the word rule.
inline constexpr const char* kSqliteShownTokenizer = "unicode61 remove_diacritics 0 categories ''L* N*''";

// At the start after an upgrade whose index was of an earlier form (SQLite:
// an earlier word splitting; MariaDB: words of the stored bytes read as
// latin1), which noted every text for the indexer: indexes the texts
// waiting, a batch at a time, until none waits (then the index is marked
// complete), showing how far it is on the start's splash (`splash`, false
// once the user pressed its Cancel), else in the progress window, where the
// user may cancel. A batch takes a fraction of a second, so that Cancel, or
// a shutdown that asks long work to stop (RequestProgressCancel), ends it
// at once. Cut off (a cancel, the program ended), the rest stays waiting:
// the background indexer takes it, and the next start shows the rest
// again. True when complete or nothing was to be done.
bool RebuildBodyIndex(Connection& conn, const std::function<bool(const std::string&)>& splash = {});

// Tests: at most this many texts in a batch of RebuildBodyIndex (0: no cap),
// so that a small store's rebuild lasts long enough to be stopped.
void CapBodyRebuildBatch(std::size_t texts);

// How many texts wait for the index (and on SQLite, to be looked at for
// their words as shown).
std::size_t PendingBodyCount(Connection& conn);

// After a VACUUM: SQLite may number wgmessage's rows anew, and the index is
// keyed by those numbers, so it is built again from the texts (and nothing
// is left waiting; the words as shown, kept by HeaderID, stay).
void RebuildBodyFullText(SchemaDb& db);

}  // namespace cvp
