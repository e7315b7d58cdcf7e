#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The line-by-line spell check of the compose window and the dictionary
// behind it (hunspell with the installed dictionaries).

namespace cvp {

// Checks one line with the user, correcting it in place; false when the
// user cancelled the check.
class LineSpeller {
public:
    virtual ~LineSpeller() = default;
    virtual bool CheckLine(std::string& line) = 0;
};

struct SpellPassOptions {
    std::string ReplyPrefix;  // quoted lines are skipped
    std::string QuoteHeader;  // attribution lines are skipped
};

// True when the line is left out of the spell check: a quoted line (by
// the prefix, or five leading blanks with an empty prefix) or a line of
// the attribution.
bool SkipSpellLine(std::string_view line, const SpellPassOptions& options);

// The pass of Send. After a cancel `continueWithout` is asked once:
// true goes on sending, false stops. Returns false when the send stops.
bool SendSpellPass(std::vector<std::string>& lines, const SpellPassOptions& options, LineSpeller& speller,
                   const std::function<bool()>& continueWithout);
// The pass of Check Now: a cancel ends it, and `cancelled` is told when
// a further line would have been checked.
void CheckNowSpellPass(std::vector<std::string>& lines, const SpellPassOptions& options, LineSpeller& speller,
                       const std::function<void()>& cancelled);

// A word of a line: its byte offset and length.
struct WordSpan {
    std::size_t Offset = 0;
    std::size_t Length = 0;
};
// The words of a line: runs of letters (any non-ASCII character counts as
// one) with inner apostrophes.
std::vector<WordSpan> LineWords(std::string_view line);
// Words not looked up: in capitals, with digits, or a Roman numeral.
bool SkipSpellWord(std::string_view word);

// An installed dictionary by its name ("en_US").
struct DictionaryFile {
    std::string Name;
    std::string Aff, Dic;
};
std::vector<DictionaryFile> InstalledDictionaries(const std::vector<std::string>& folders = {"/usr/share/hunspell"});

// One open dictionary, with the user's own words (one a line in
// `userWordsFile`, "" none) added.
class SpellDictionary {
public:
    SpellDictionary(const DictionaryFile& file, std::string userWordsFile);
    ~SpellDictionary();
    SpellDictionary(const SpellDictionary&) = delete;
    SpellDictionary& operator=(const SpellDictionary&) = delete;
    bool Ok() const { return handle_ != nullptr; }
    bool Spell(const std::string& word);
    std::vector<std::string> Suggest(const std::string& word);
    // Adds the word for this session and to the user's word file.
    void Add(const std::string& word);
    // The words of the line the dictionary does not know (skipped ones left out).
    std::vector<WordSpan> Misspelled(std::string_view line);

private:
    bool ToDict(const std::string& utf8, std::string& out) const;
    void* handle_ = nullptr;
    std::string encoding_;
    std::string userWordsFile_;
};

}  // namespace cvp
