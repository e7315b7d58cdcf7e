#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DatabaseEngine.h"

// Finding the stored message texts (wgmessage.MessageTxt) that hold a text:
// through the engine's full-text index where it exists and can answer the
// text (and no more than a few texts wait for the index's background
// indexer), else by reading every text of the scope in pages.

namespace cvp {

class Connection;

struct BodyFindOutcome {
    std::vector<std::string> HeaderIDs;  // in the order found, each once
    bool FullTextUsed = false;
    bool Cancelled = false;
    std::uint64_t BytesRead = 0;  // texts read by the scan
};

// `text` without the double quotes around it (blanks aside) when it is a
// phrase in quotes, as the engines' full-text syntax writes one; else `text`.
std::string_view BodyFullTextPhrase(std::string_view text);

// The full-text query for `text` (a phrase in quotes: its words) on an
// engine, or "" when the index cannot answer it alike to the scan: a blank
// text, a character the index's word splitting treats otherwise than a space
// (only letters, digits and spaces go, ASCII only, as the index holds the
// bytes as received), or on MariaDB a word shorter than `minWordLength` or
// one of its stop words.
// Several words become one phrase: they must follow each other.
std::string BodyFullTextQuery(Engine engine, std::string_view text, int minWordLength = 3);

// For a text BodyFullTextQuery answers, the queries for the texts that may
// hold its words spelled with letters beyond ASCII that fold to ASCII ones
// ("ß" and "ẞ" to "ss", the Turkish dotless "ı" and dotted "İ" to "i", the
// ligatures "ﬀ" to "ﬆ" on SQLite, whose index folds the long "ſ" and the
// Kelvin sign itself), in the bytes the engine's index keeps of them:
// UTF-8 on SQLite, and the gap its word splitting leaves at a legacy 1-byte
// "ß"; on MariaDB the UTF-8 bytes read as latin1, and the latin1 "ß". They
// only add to the texts the phrase's own query finds; the texts found are
// checked as the scan checks them. A spelling none of whose words the index
// holds (on MariaDB "fıle": "f", "ı" and "le" are each too short for it) is
// not asked for, nor are those beyond a bound (a phrase with very many
// letters spelled otherwise). "" each when there is nothing to ask.
struct BodyFoldQuery {
    std::string Held;    // each word spelled otherwise keeps a piece beyond ASCII the index holds
    std::string Others;  // found by ASCII words and pieces alone (on MariaDB the texts holding them)
    std::string Probe;   // SQLite: finds every text the two may find, asking for fewer terms; "" for none
};
BodyFoldQuery BodyFullTextFoldQuery(Engine engine, std::string_view text, int minWordLength = 3);

// True when `text` holds `needle`, ASCII letters compared without case.
bool HoldsAsciiFolded(std::string_view text, std::string_view needle);

// The texts of the scope holding `text` (workgroupID and newsgroupID 0: all
// of them; newsgroupID above 0: that newsgroup; else the workgroup).
// useFullText asks for the index; without one (or for a text it cannot
// answer) the texts are read, in pages of pageRows (0: the default) where
// the engine hands a result over whole. goOn is asked between rows; false
// cancels. Letters match in either case: a UTF-8 text is looked for in each
// stored text as the windows show it (StoredTextToUtf8), both folded by
// FoldSearchText (an ASCII text first in the stored bytes); the index finds
// an ASCII text's words by its own word rules (a phrase in quotes as one
// without), and adds those texts holding them in the spellings of
// BodyFullTextFoldQuery that the scan finds (those found by ASCII words and
// pieces alone only when a few). With useFullText, a phrase in quotes
// the index cannot answer is read without them. On MariaDB the
// scan reads `sessions` pages at once, each on its own session and thread
// (0: chosen here; 1: `conn` alone); the texts found and their order stay
// the same. Throws DatabaseError.
BodyFindOutcome FindBodies(Connection& conn, const std::string& text, std::int64_t workgroupID,
                           std::int64_t newsgroupID, bool useFullText, const std::function<bool()>& goOn = {},
                           std::size_t pageRows = 0, std::size_t sessions = 0);

}  // namespace cvp
