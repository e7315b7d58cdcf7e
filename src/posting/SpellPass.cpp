/*
 * Runs the lines of a message past a line checker and finds the misspelled words of a line with
 * hunspell. Both passes filter lines through SkipSpellLine and hand the rest to the LineSpeller,
 * which may change them in place. Misspelled splits a line with LineWords, drops what
 * SkipSpellWord rejects and asks Spell about the rest. Words come in as UTF-8, and ToDict turns
 * them into the dictionary's encoding before hunspell sees them.
 */
#include "posting/SpellPass.h"

#include <hunspell.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/base/Ascii.h"
#include "core/text/CodePages.h"

namespace cvp {

bool SkipSpellLine(std::string_view line, const SpellPassOptions& o) {
    if (!o.ReplyPrefix.empty()) {
        // substr stops at the end of the line, so a line shorter than the prefix simply compares
        // unequal.
        if (line.substr(0, o.ReplyPrefix.size()) == o.ReplyPrefix)
            return true;
    } else if (line.substr(0, 5) == "     ") {
        return true;
    }
    // The line is searched for inside the whole attribution, so one piece of a wrapped attribution
    // matches too. An empty line would be found in any string, hence the test before the search.
    return !line.empty() && o.QuoteHeader.find(line) != std::string::npos;
}

bool SendSpellPass(std::vector<std::string>& lines, const SpellPassOptions& o, LineSpeller& speller,
                   const std::function<bool()>& continueWithout) {
    bool cancelled = false;
    for (auto& line : lines) {
        if (cancelled)
            return continueWithout();
        if (SkipSpellLine(line, o))
            continue;
        if (!speller.CheckLine(line))
            cancelled = true;
    }
    // A cancel on the last line leaves the loop before the question is asked, so it is asked here.
    // Either way it is asked once.
    return cancelled ? continueWithout() : true;
}

void CheckNowSpellPass(std::vector<std::string>& lines, const SpellPassOptions& o, LineSpeller& speller,
                       const std::function<void()>& cancelled) {
    bool stop = false;
    for (auto& line : lines) {
        // Tested before the skip, so a following quoted line is enough to report the cancel. After
        // a cancel on the last line the callback is not called.
        if (stop) {
            cancelled();
            return;
        }
        if (SkipSpellLine(line, o))
            continue;
        if (!speller.CheckLine(line))
            stop = true;
    }
}

std::vector<WordSpan> LineWords(std::string_view line) {
    // Bytes from 128 up count as letters, which keeps UTF-8 sequences whole. Digits count too, so
    // "mp3" stays one word and SkipSpellWord can drop it as a whole.
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128 || (c >= '0' && c <= '9'); };
    std::vector<WordSpan> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && !letter(static_cast<unsigned char>(line[i])))
            ++i;
        const std::size_t b = i;
        // An apostrophe is kept only between two letters: "it's 'ok'" gives the spans {0,4} for
        // it's and {6,2} for ok.
        while (i < line.size()) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (letter(c)) {
                ++i;
            } else if (c == '\'' && i + 1 < line.size() && letter(static_cast<unsigned char>(line[i + 1])) && i > b) {
                ++i;
            } else {
                break;
            }
        }
        if (i > b)
            out.push_back({b, i - b});
    }
    return out;
}

bool SkipSpellWord(std::string_view word) {
    bool lower = false;
    for (char c : word) {
        if (IsDigitAscii(c))
            return true;
        // A non-ASCII byte counts as lower case, so a word containing one is not passed over as
        // being in capitals.
        if ((c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 128)
            lower = true;
    }
    if (!lower)
        return true;
    // Case is ignored, so "xiv" is skipped, and so is "mix", which reads as M and IX.
    static const std::regex roman("^M{0,3}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$", std::regex::icase);
    return !word.empty() && std::regex_match(word.begin(), word.end(), roman);
}

std::vector<DictionaryFile> InstalledDictionaries(const std::vector<std::string>& folders) {
    std::vector<DictionaryFile> out;
    for (const auto& folder : folders) {
        // With the error code, a folder that cannot be opened gives an empty range instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            if (e.path().extension() != ".dic")
                continue;
            auto aff = e.path();
            aff.replace_extension(".aff");
            if (!std::filesystem::exists(aff, ec))
                continue;
            out.push_back({e.path().stem().string(), aff.string(), e.path().string()});
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return out;
}

SpellDictionary::SpellDictionary(const DictionaryFile& file, std::string userWordsFile)
    : userWordsFile_(std::move(userWordsFile)) {
    Hunhandle* h = Hunspell_create(file.Aff.c_str(), file.Dic.c_str());
    // Without a handle Ok() is false, Spell accepts every word and Suggest returns nothing.
    if (!h)
        return;
    handle_ = h;
    const char* enc = Hunspell_get_dic_encoding(h);
    encoding_ = enc ? enc : "UTF-8";
    if (!userWordsFile_.empty()) {
        std::ifstream in(userWordsFile_);
        std::string word;
        int n = 0;
        // Reads at most 100000 lines. Blank lines, words of 200 bytes or more and words that
        // ToDict fails on are passed over.
        while (n++ < 100000 && std::getline(in, word)) {
            word = Trim(word);
            std::string w;
            if (!word.empty() && word.size() < 200 && ToDict(word, w))
                Hunspell_add(h, w.c_str());
        }
    }
}

SpellDictionary::~SpellDictionary() {
    if (handle_)
        Hunspell_destroy(static_cast<Hunhandle*>(handle_));
}

bool SpellDictionary::ToDict(const std::string& utf8, std::string& out) const {
    if (SameTextAscii(encoding_, "UTF-8")) {
        out = utf8;
        return true;
    }
    return ConvertCharset(utf8, "utf-8", encoding_, out);
}

bool SpellDictionary::Spell(const std::string& word) {
    std::string w;
    // A word that cannot be converted to the dictionary's encoding counts as correct, so it is not
    // marked.
    if (!handle_ || !ToDict(word, w))
        return true;
    return Hunspell_spell(static_cast<Hunhandle*>(handle_), w.c_str()) != 0;
}

std::vector<std::string> SpellDictionary::Suggest(const std::string& word) {
    std::vector<std::string> out;
    std::string w;
    if (!handle_ || !ToDict(word, w))
        return out;
    char** list = nullptr;
    const int n = Hunspell_suggest(static_cast<Hunhandle*>(handle_), &list, w.c_str());
    for (int i = 0; i < n; ++i) {
        std::string s = list[i];
        if (!SameTextAscii(encoding_, "UTF-8"))
            s = TextToUtf8(s, encoding_);
        out.push_back(std::move(s));
    }
    // The list belongs to hunspell and goes back with the count it came with. The suggestions were
    // copied into strings before this.
    Hunspell_free_list(static_cast<Hunhandle*>(handle_), &list, n);
    return out;
}

void SpellDictionary::Add(const std::string& word) {
    std::string w;
    if (handle_ && ToDict(word, w))
        Hunspell_add(static_cast<Hunhandle*>(handle_), w.c_str());
    // The file gets the word as it was passed in, even when no dictionary is open. The constructor
    // converts it when it reads the file again.
    if (!userWordsFile_.empty()) {
        std::ofstream out(userWordsFile_, std::ios::app);
        out << word << '\n';
    }
}

std::vector<WordSpan> SpellDictionary::Misspelled(std::string_view line) {
    std::vector<WordSpan> out;
    for (const WordSpan& w : LineWords(line)) {
        const std::string word(line.substr(w.Offset, w.Length));
        if (!SkipSpellWord(word) && !Spell(word))
            out.push_back(w);
    }
    return out;
}

}  // namespace cvp
