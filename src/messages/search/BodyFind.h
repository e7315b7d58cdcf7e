#pragma once
#include <cstdint>
#include <functional>
#include <span>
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
    // With the index: the spellings of BodyIndexQuery::Unreached, whose
    // texts are not among those found.
    std::vector<std::string> Unreached;
};

// `text` without the double quotes around it (blanks aside) when it is a
// phrase in quotes, as the engines' full-text syntax writes one; else `text`.
std::string_view BodyFullTextPhrase(std::string_view text);

// How the index is asked for an ASCII text (a phrase in quotes: its
// words), by its words as the index's word splitting takes them: runs of
// letters and digits, anything else between them. Own finds the texts
// holding the words as typed, one after the other; on its own it answers a
// text of words apart by blanks alone (the index's own word rule), else
// (punctuation typed, "e-mail", "v1.2"; on MariaDB a word shorter than
// `minWordLength` or one of its stop words, which the index does not hold)
// it asks for the words the index holds and each text found is checked by
// the word rule (BodyHoldsWords). A text of more than a few words is asked
// for by the longest few of them (each once), and each text found is
// checked. "" when the index holds none of the words, for a text beyond ASCII (SQLite's index holds the bytes as
// received, which a text in another charset than UTF-8 does not share with
// the word typed; MariaDB's holds ASCII words alone), and for a control
// character (and on MariaDB a "_", a letter of its words): such a text is
// read in every stored text.
//
// Spelled (SQLite, whose index holds the stored bytes) finds the texts that
// may hold the words spelled with letters beyond ASCII that fold to ASCII
// ones ("ß" and "ẞ" to "ss", the Turkish dotless "ı" and dotted "İ" to
// "i", the ligatures "ﬀ" to "ﬆ"; the long "ſ" and the Kelvin sign it folds
// itself), by the bytes its index keeps of them: UTF-8, and the single
// bytes of every legacy charset the windows read (Latin-1's "ß", the "İ"
// and "ı" of ISO-8859-9 and Windows-1254, ...: a byte that is no UTF-8 is
// read as U+FFFD, one letter of its word; a few split it); each spelling
// takes its letters from one charset. Where the index reads a text's bytes
// otherwise (a legacy letter before a byte UTF-8 would continue with), Own
// finds the text by its words as shown, kept beside the index
// (SqliteShownWords).
// Every text it finds is checked by the word rule on the text as shown;
// only those holding one of Markers (the stored bytes of the letters asked
// for) are read. Unreached names (in UTF-8, the text's letters in lower
// case) each spelling none of whose pieces the index holds (a legacy "ı"
// alone). The spellings of a phrase with very many letters spelled
// otherwise are not asked for beyond a bound. The search itself asks only
// for the spellings whose words its index holds, and names those a legacy
// letter splits into pieces that many texts hold. MariaDB's index holds the
// words of the texts as shown, folded (MySqlBodyIndexText): it needs none.
struct BodyIndexQuery {
    std::string Own;
    bool OwnChecked = false;
    std::string Spelled;
    std::vector<std::string> Markers;
    std::vector<std::string> Unreached;
};
BodyIndexQuery BodyFullTextQueries(Engine engine, std::string_view text, int minWordLength = 3);
// Its Own alone.
std::string BodyFullTextQuery(Engine engine, std::string_view text, int minWordLength = 3);

// The word rule of the index's answers, for a text shown and folded as the
// scan folds it (FoldSearchText) and an ASCII text: the text's words whole,
// one after the other; blanks between two words stand for any characters
// but letters and digits (blanks, line ends, punctuation), other characters
// typed (with the blanks among them standing for any blanks and line ends)
// are looked for as typed.
bool BodyHoldsWords(std::string_view foldedText, std::string_view text);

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
// an ASCII text's words by its word rule (BodyFullTextQueries), and adds
// those texts holding them in other spellings. The texts it finds are in
// the order the engine keeps them (SQLite's rows, MariaDB's index); where
// they are to be checked and many, SQLite reads them in the order of its
// rows, and MariaDB reads every text instead (then in HeaderID order, as
// the scan). With useFullText, a phrase in quotes the index cannot answer
// is read without them. On MariaDB the
// scan reads `sessions` pages at once, each on its own session and thread
// (0: chosen here; 1: `conn` alone); the texts found and their order stay
// the same. `found` is handed the texts found as the search goes (also those
// found before a cancel), those of each page read at once (on SQL Server,
// whose scan is one statement, at its end), while no statement of `conn` is
// open. Throws DatabaseError.
using BodyFoundSink = std::function<void(std::span<const std::string> headerIDs)>;
BodyFindOutcome FindBodies(Connection& conn, const std::string& text, std::int64_t workgroupID,
                           std::int64_t newsgroupID, bool useFullText, const std::function<bool()>& goOn = {},
                           std::size_t pageRows = 0, std::size_t sessions = 0, const BodyFoundSink& found = {});

}  // namespace cvp
