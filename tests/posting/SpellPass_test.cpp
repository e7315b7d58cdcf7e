/*
 * Checks which lines of a text reach a line speller, when a cancel leads to a question or a
 * notice, how a line is cut into words, and how a Hunspell dictionary learns a word. The pass
 * tests drive SendSpellPass and CheckNowSpellPass with a speller that records its input and
 * cancels on demand, and callbacks that count their calls. The word and dictionary tests call the
 * real code directly; the last needs the en_US dictionary installed.
 */
#include "posting/SpellPass.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TempDir.h"

namespace cvp {
namespace {

using Lines = std::vector<std::string>;

// Records the lines it is given; cancels at the line numbered `cancelAt`.
class RecordingSpeller final : public LineSpeller {
public:
    Lines seen;
    // Counts from 0 over the lines given to the speller, not over the lines of the text. The
    // default of -1 matches no line.
    int cancelAt = -1;
    bool CheckLine(std::string& line) override {
        // Recorded before the change below, so seen holds the text as the pass handed it over.
        seen.push_back(line);
        // The brackets let a test see that the pass writes the speller's change back into its own
        // lines.
        line = "[" + line + "]";
        return static_cast<int>(seen.size()) - 1 != cancelAt;
    }
};

TEST(SpellPass, SkipsQuotedAndAttributionLines) {
    SpellPassOptions o{">", "On 1/2/2027, Jane Roe wrote:"};
    Lines lines{"On 1/2/2027, Jane Roe wrote:", "> quoted", "", "mine", "Jane Roe", "  > indented"};
    RecordingSpeller s;
    int asked = 0;
    EXPECT_TRUE(SendSpellPass(lines, o, s, [&] { return ++asked, true; }));
    // "Jane Roe" is part of the attribution, so it is skipped too.
    EXPECT_EQ(s.seen, (Lines{"", "mine", "  > indented"}));
    EXPECT_EQ(lines[3], "[mine]");
    EXPECT_EQ(asked, 0);

    SpellPassOptions noPrefix{"", ""};
    RecordingSpeller s2;
    // Without a prefix the indent decides: five leading spaces mark a quoted line, four do not,
    // and ">" has no special meaning.
    Lines l2{"     quoted", "    four", "> text"};
    SendSpellPass(l2, noPrefix, s2, [] { return true; });
    EXPECT_EQ(s2.seen, (Lines{"    four", "> text"}));
}

TEST(SpellPass, SendAsksOnceAfterACancel) {
    const struct {
        int cancelAt;
        bool answer;
        bool goesOn;
        std::size_t checked;
    } cases[] = {
        {0, true, true, 1},    // asked before the next line
        {0, false, false, 1},
        {2, true, true, 3},    // cancelled on the last line: asked after the pass
        {2, false, false, 3},
        {-1, false, true, 3},  // never cancelled: never asked
    };
    for (const auto& c : cases) {
        Lines lines{"a", "b", "c"};
        RecordingSpeller s;
        s.cancelAt = c.cancelAt;
        int asked = 0;
        const bool goesOn = SendSpellPass(lines, {">", ""}, s, [&] { return ++asked, c.answer; });
        EXPECT_EQ(goesOn, c.goesOn) << c.cancelAt;
        EXPECT_EQ(s.seen.size(), c.checked) << c.cancelAt;
        EXPECT_EQ(asked, c.cancelAt >= 0 ? 1 : 0) << c.cancelAt;
    }
}

TEST(SpellPass, CheckNowTellsOnlyWhenALineFollows) {
    for (auto [cancelAt, told] : {std::pair{0, 1}, std::pair{2, 0}, std::pair{-1, 0}}) {
        Lines lines{"a", "b", "c"};
        RecordingSpeller s;
        s.cancelAt = cancelAt;
        int tells = 0;
        CheckNowSpellPass(lines, {">", ""}, s, [&] { ++tells; });
        EXPECT_EQ(tells, told) << cancelAt;
    }
}

TEST(SpellWords, SplittingAndSkips) {
    const std::string line = "Don't stop, O'Brien: it's 2027's NASA XIV mix naïve.";
    Lines words;
    // Offset and Length count bytes, so substr cuts out the whole word even where a letter takes
    // more than one byte.
    for (const auto& w : LineWords(line))
        words.push_back(line.substr(w.Offset, w.Length));
    EXPECT_EQ(words, (Lines{"Don't", "stop", "O'Brien", "it's", "2027's", "NASA", "XIV", "mix", "naïve"}));
    // Capitals, digits and Roman numerals in either case are skipped. "civil" consists of Roman
    // digits only but forms no numeral, so it is checked.
    const struct {
        const char* word;
        bool skip;
    } cases[] = {{"NASA", true}, {"abc1", true}, {"XIV", true}, {"xiv", true}, {"Teh", false},
                 {"civil", false}, {"naïve", false}, {"I", true}};
    for (const auto& c : cases)
        EXPECT_EQ(SkipSpellWord(c.word), c.skip) << c.word;
}

TEST(SpellDictionaryTest, HunspellEnglish) {
    const auto dicts = InstalledDictionaries();
    auto en = std::find_if(dicts.begin(), dicts.end(), [](const DictionaryFile& d) { return d.Name == "en_US"; });
    ASSERT_NE(en, dicts.end()) << "hunspell-en-us is not installed";
    test::TempDir dir("cvpspell");
    const std::string words = (dir.Path() / "words.txt").string();
    {
        // The block ends this dictionary's life before the second one opens the same file, so the
        // word found later must come from the file.
        SpellDictionary d(*en, words);
        ASSERT_TRUE(d.Ok());
        EXPECT_TRUE(d.Spell("The"));
        EXPECT_FALSE(d.Spell("Teh"));
        const auto s = d.Suggest("Teh");
        EXPECT_NE(std::find(s.begin(), s.end(), "The"), s.end());
        // The two expected words are "Teh", at offset 0, and "Corvanex"; "NASA's" and "42x" are
        // not reported.
        const auto bad = d.Misspelled("Teh cat sat on NASA's mat, Corvanex 42x");
        ASSERT_EQ(bad.size(), 2u);
        EXPECT_EQ(bad[0].Offset, 0u);
        d.Add("Corvanex");
        EXPECT_TRUE(d.Spell("Corvanex"));
    }
    // The added word is kept for the next session.
    SpellDictionary again(*en, words);
    EXPECT_TRUE(again.Spell("Corvanex"));
}

}  // namespace
}  // namespace cvp
