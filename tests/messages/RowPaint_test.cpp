// The drawing decisions of the list as tables: icons, boxes, colours,
// blends and cell texts.
#include "messages/RowPaint.h"

#include <gtest/gtest.h>

#include "core/base/ColourRules.h"
#include "core/text/CodePages.h"
#include "core/text/TextUtils.h"
#include "messages/ListOps.h"
#include "settings/Settings.h"

namespace cvp {
namespace {

// Builds a list of one row for the table tests. The text "DUMMY" makes a thread container and
// leaves its flags at their defaults, while other text goes through ParseFlags. Expansion is set
// by row index, so it waits until the row is appended and the list finished.
MessageList One(const char* flags, int tag = 0, const char* parts = "1/1", bool expanded = false) {
    MessageList l;
    MessageList::RowData d;
    d.MessageRef = "<m>";
    d.Dummy = std::string(flags) == "DUMMY";
    if (!d.Dummy)
        ParseFlags(flags, d.Flags);
    d.Tag = tag;
    // The counts are single characters at fixed places: "1/3" gives 1 available part of 3, and
    // "0/0" gives a container no parts. A count of ten or more does not fit this form.
    d.AvailParts = parts[0] - '0';
    d.TotalParts = parts[2] - '0';
    l.Append(d);
    l.Finish();
    l.SetExpanded(0, expanded);
    return l;
}

// Rows that differ in one input show what that input decides. The sixth flag digit going 0, 1, 2
// on a fetched P row moves the icon from 11 to 12 to 13, and kTagNewParts on the first of these
// turns 11 into 31.
TEST(RowPaint, StatusIconsAndBoxes) {
    using B = StatusCell::Box;
    struct {
        const char* flags;
        int tag;
        const char* parts;
        // The 3/3 row turns this on and gets icoCompleteSet beside its green box. The 1/1 row
        // above it leaves it off and gets the green box alone.
        bool showComplete;
        // -1 stands for no icon.
        int icon;
        B box;
        bool lock;
    } table[] = {
        {"11000000U", 0, "1/1", false, -1, B::Green, false},  // available, complete, not fetched
        {"11000000U", 0, "3/3", true, icoCompleteSet, B::Green, false},
        {"10000000U", 0, "1/3", false, icoIncomplete, B::Red, false},
        {"01000000U", 0, "1/1", false, icoNotAvailable, B::Red, false},
        {"11000010U", 0, "1/1", false, icoQueued, B::Green, false},
        {"11100000U", 0, "1/1", false, icoNoAttachment, B::None, false},
        {"11112000P", 0, "1/1", false, icoCorrupt, B::None, false},
        {"11111000P", 0, "1/1", false, 11, B::None, false},
        {"11111100P", 0, "1/1", false, 12, B::None, false},
        {"11111200P", 0, "1/1", false, 13, B::None, false},
        {"11111000P", kTagNewParts, "1/1", false, 31, B::None, false},
        {"11111000V", 0, "1/1", false, 14, B::None, false},
        {"11131100M", 0, "1/1", false, 9, B::None, true},  // read and kept: the lock
        {"11121000Z", 0, "1/1", false, 23, B::None, true},
        {"11111000T", kTagNewParts, "1/1", false, 34, B::None, false},
        {"11111200E", 0, "1/1", false, 19, B::None, false},
        {"11111100*", 0, "1/1", false, icoSeveral, B::None, false},
        {"11111000*", kTagNewParts, "1/1", false, icoSeveralNewParts, B::None, false},
        {"11111000U", 0, "1/1", false, 26, B::None, false},
        {"DUMMY", 0, "0/0", false, -1, B::None, false},  // a thread container: the count only
    };
    for (auto& t : table) {
        PaintSettings s;
        s.ShowComplete = t.showComplete;
        MessageList l = One(t.flags, t.tag, t.parts);
        StatusCell c = StatusCellOf(l, 0, s);
        EXPECT_EQ(c.icon, t.icon) << t.flags;
        EXPECT_EQ(c.box, t.box) << t.flags;
        EXPECT_EQ(c.lock, t.lock) << t.flags;
    }
}

// A container takes its status cell partly from its own part counts and partly from the rows below
// it, so this list needs real replies and can't come from One().
TEST(RowPaint, ArticleGroupsAndThreadCounts) {
    MessageList l;
    MessageList::RowData g;
    g.Dummy = true;
    g.MessageRef = "<~g>";
    // Three of four parts: neither complete (green) nor plain incomplete (red), but the split box.
    g.AvailParts = 3;
    g.TotalParts = 4;
    l.Append(g);
    MessageList::RowData m;
    ParseFlags("11021000Z", m.Flags);  // unfetched, kept, attachment
    m.MessageRef = "<m1>";
    // Both copies hang directly under row 0, which makes the container's count 2.
    l.Append(m, 0);
    l.Append(m, 0);
    l.Finish();
    PaintSettings s;
    StatusCell c = StatusCellOf(l, 0, s);
    EXPECT_EQ(c.box, StatusCell::Box::Split);
    EXPECT_EQ(c.icon, icoSeveral);
    // No flags were set on the container itself. The lock comes from its kept replies, as a
    // container without replies shows none in the table above.
    EXPECT_TRUE(c.lock);
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(StatusCellOf(l, 1, s).count, 0u);  // replies never show a count
}

// Each state has its own background and text value, 0x01 with 0x11, 0x02 with 0x12 and so on, so a
// colour taken from the wrong pair fails the comparison.
TEST(RowPaint, SubjectColoursByTagAndReadState) {
    PaintSettings s;
    s.MsgBackground = 0xFFFFFF;
    s.MessageNewBGColor = 0x01;
    s.MessageNewColor = 0x11;
    s.MessageIntBGColor = 0x02;
    s.MessageIntColor = 0x12;
    s.MessageOldBGColor = 0x03;
    s.MessageOldColor = 0x13;
    s.MessageReadBGColor = 0x04;
    s.MessageReadColor = 0x14;
    s.MessageTrackBGColor = 0x05;
    s.MessageTrackColor = 0x15;
    s.ThreadPartReadBGCol = 0x06;
    s.ThreadPartReadColor = 0x16;
    // The fourth flag digit is the read state. A read row drops the new colours even if its tag is
    // still kTagNew (0x04, 0x14), but an own post keeps the tracking colours when read. Containers
    // are coloured by tag alone, since they carry no flags: 10 gives the read pair, 3 the
    // interesting one.
    struct {
        const char* flags;
        int tag;
        TColor bg, text;
    } table[] = {
        {"11000000U", kTagNew, 0x01, 0x11},      {"11000000U", kTagNewParts, 0x01, 0x11},
        {"11000000U", kTagInteresting, 0x02, 0x12}, {"11000000U", 0, 0x03, 0x13},
        {"11010000U", kTagNew, 0x04, 0x14},      {"11010000U", kTagOwnPost, 0x05, 0x15},
        {"DUMMY", kTagPlaceholder, 0x01, 0x11},  {"DUMMY", 10, 0x04, 0x14},
        {"DUMMY", 3, 0x02, 0x12},
    };
    for (auto& t : table) {
        MessageList l = One(t.flags, t.tag);
        SubjectCell c = SubjectCellOf(l, 0, s, false, false, false);
        // Stops here on a missing fill, because the next line dereferences the optional.
        ASSERT_TRUE(c.background.has_value()) << t.flags << t.tag;
        EXPECT_EQ(*c.background, t.bg) << t.flags << " " << t.tag;
        EXPECT_EQ(c.text, t.text) << t.flags << " " << t.tag;
    }
    // A read root with an unread reply.
    MessageList l;
    // One record serves for both rows: it is appended as read for the root, then its flags are
    // parsed again as unread for the reply below it.
    MessageList::RowData d;
    ParseFlags("11010000U", d.Flags);
    l.Append(d);
    ParseFlags("11000000U", d.Flags);
    l.Append(d, 0);
    l.Finish();
    SubjectCell c = SubjectCellOf(l, 0, s, false, false, false);
    // The unread reply moves the root from the read pair (0x04, 0x14) to the partly read pair.
    EXPECT_EQ(*c.background, 0x06u);
    EXPECT_EQ(c.text, 0x16u);
    // A partly read background equal to the list's background counts as no colour of its own, so
    // the root falls back to the read background 0x04.
    s.ThreadPartReadBGCol = s.MsgBackground;
    EXPECT_EQ(*SubjectCellOf(l, 0, s, false, false, false).background, 0x04u);
    // Selected with the list's own highlight: no fill, the highlight text colour.
    s.MsgHLTextColor = 0x77;
    c = SubjectCellOf(l, 0, s, true, true, false);
    EXPECT_FALSE(c.background.has_value());
    EXPECT_EQ(c.text, 0x77u);
    // With style 2 the selected row asks for a bar instead of relying on the list's own highlight.
    s.ListHighlightStyle = 2;
    c = SubjectCellOf(l, 0, s, true, true, false);
    EXPECT_TRUE(c.bar);
}

// Unread rows that are no longer new take the system's grey text: drawn on
// a list colour of the user's own (a navy background, a row fill of its
// own, stripes), the grey reads on the fill under it (4.5:1) and stays
// apart from the ordinary text.
TEST(RowPaint, GreyTextReadsOnTheFillTheRowIsDrawnOn) {
    // TColor keeps blue in the high byte and red in the low one, so 0x800000 is navy and 0x00FFFF
    // is yellow.
    constexpr TColor kNavy = 0x800000, kYellow = 0x00FFFF, kWhite = 0xFFFFFF;
    // The platform's grey text: readable on its white window colour only.
    auto system = [](int index) -> TColor {
        switch (index) {
            case 5: return kWhite;     // window
            case 8: return 0x000000;   // window text
            case 17: return 0x767676;  // grey text
            default: return 0xF0F0F0;
        }
    };
    // The colours may be system colours such as clWindow. They are resolved through the lambda
    // above on both sides of the comparison, so the result does not depend on the machine's theme.
    struct {
        const char* name;
        TColor background, text, rowFill;
        bool stripes;
    } cases[] = {
        {"the light list", clWindow, clWindowText, clWindow, false},
        {"a navy list with white text", kNavy, kWhite, kNavy, false},
        {"a navy list whose text stayed black", kNavy, clWindowText, kNavy, false},
        {"a striped navy list", kNavy, kWhite, kNavy, true},
        {"a row fill of its own on a navy list", kNavy, kWhite, kYellow, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.MsgBackground = c.background;
        settings.MsgTextColor = c.text;
        // The row drawn below is unread with tag 0, which selects the old-message colours. That is
        // how the grey text and the row fill under test reach the cell.
        settings.MessageOldColor = clGrayText;
        settings.MessageOldBGColor = c.rowFill;
        settings.ShowStripes = c.stripes;
        settings.AutoStripeColor = true;
        const PaintSettings s = PaintSettingsFrom(settings, system);
        const SubjectCell cell = SubjectCellOf(One("11000000U"), 0, s, false, false, false);
        // A cell without a fill shows the list's background, so the contrast is measured against
        // that.
        const TColor fill = cell.background.value_or(s.MsgBackground);
        EXPECT_EQ(fill, ColorToRGB(c.rowFill, system));
        EXPECT_GE(ContrastRatio(cell.text, fill), kReadableContrast) << std::hex << cell.text << " on " << fill;
        // A striped row lies on one of two colours. The same text has to read on the stripe
        // derived from the list's background as well as on the fill.
        if (c.stripes) {
            const TColor stripe = StripeColor(ColourEnvironment{}, s.MsgBackground);
            EXPECT_GE(ContrastRatio(cell.text, stripe), kReadableContrast) << std::hex << cell.text << " on " << stripe;
        }
        // A grey, not the ordinary text colour.
        const TColor ordinary =
            ContrastRatio(ColorToRGB(c.text, system), fill) >= kReadableContrast
                ? ColorToRGB(c.text, system)
                : (ContrastRatio(0x000000, fill) >= ContrastRatio(kWhite, fill) ? 0x000000 : kWhite);
        // The ordinary colour is the list's text where that reads on the fill, otherwise black or
        // white, whichever contrasts more. Black text on navy falls short of 4.5, so white takes
        // its place; white text on the yellow fill gives way to black. A ratio of 1.5 keeps the
        // grey visibly apart from it.
        EXPECT_GE(ContrastRatio(cell.text, ordinary), 1.5) << std::hex << cell.text;
    }
}

TEST(RowPaint, SubjectPrefixesAndIcons) {
    PaintSettings s;
    s.TCUseItalics = true;
    MessageList l = One("DUMMY");
    SubjectCell c = SubjectCellOf(l, 0, s, false, false, false);
    EXPECT_EQ(c.prefix, "-> ");
    EXPECT_EQ(c.icon, icoThreadContainer);
    EXPECT_TRUE(c.italic);
    // A collapsed reply with three descendants.
    MessageList t;
    MessageList::RowData d;
    ParseFlags("11000000U", d.Flags);
    t.Append(d);
    // Each new row goes one level below the row before it, giving a chain of five. Row 1 therefore
    // has rows 2, 3 and 4 under it, which is the "[3] " expected below.
    for (int k = 0; k < 4; ++k)
        t.Append(d, k);
    t.Finish();
    EXPECT_EQ(SubjectCellOf(t, 1, s, false, false, false).prefix, "[3] ");
    EXPECT_EQ(SubjectCellOf(t, 0, s, false, false, false).prefix, "");  // top-level: the count is in the status column
}

TEST(RowPaint, SizeScaleBlendsAndTexts) {
    PaintSettings s;
    s.SizeColor[0] = 0xFFFFFF;
    // 0xFFAED7 is the colour at the top of the scale, as the next check shows. At 2 GiB the result
    // holds 51 of 255 parts of it, a fifth, and the rest is 0x9393FF.
    EXPECT_EQ(SizeColour(2LL * 1073741824, s), Blend(0xFFAED7, 0x9393FF, 51));
    EXPECT_EQ(SizeColour(20000000000LL, s), 0xFFAED7u);
    // Full weight still loses one step, 255 * 255 / 256 = 254 (0xFE).
    EXPECT_EQ(Blend(0xFF0000, 0x0000FF, 255), 0xFE0000u);
    // Equal colours darken by one step too: 0x80 * (128 + 127) / 256 is 127.5, cut to 0x7F. The
    // drawn colours depend on this rounding, so an exact blend would fail here.
    EXPECT_EQ(Blend(0x808080, 0x808080, 128), 0x7F7F7Fu);
    s.MsgBackground = SizeColour(0, s);  // the scale's bottom is the background: nothing painted
    EXPECT_FALSE(SizeFill(0, s, false).colour.has_value());
    EXPECT_TRUE(SizeFill(20000000000LL, s, false).colour.has_value());
    s.SizeColorsEnabled = false;
    EXPECT_FALSE(SizeFill(20000000000LL, s, false).colour.has_value());

    // Fixes the separators so that the expected texts do not follow the machine's locale.
    SetUserNumberFormat({'.', ','});
    // A unit is left behind only when its limit is exceeded: 1024 bytes stay bytes and 1025
    // becomes 1.0K, just as 1048576 is still 1024.0K and one byte more is 1.0M.
    EXPECT_EQ(SizeText(1024), "1024");
    EXPECT_EQ(SizeText(1025), "1.0K");
    EXPECT_EQ(SizeText(1048576), "1024.0K");
    EXPECT_EQ(SizeText(1048577), "1.0M");
    // The percentage appears while parts are missing, 3 of 10 being 30%. A complete message shows
    // its bare count, and a total of zero gives "n/a" with no division.
    EXPECT_EQ(PartsText(3, 10), "3 (30%)");
    EXPECT_EQ(PartsText(0, 0), "n/a");
    EXPECT_EQ(PartsText(7, 7), "7");
    // The age is the second date minus the first, in days: 45002.5 - 45000.0 = 2.5.
    EXPECT_EQ(AgeText(45000.0, 45002.5), "2.50 Days");
}

// The size scale's fill keeps its preset light colours whatever the list's:
// under a list of the user's own the size reads on the fill under it
// (4.5:1), in the list's text colour wherever that reads there, and a text
// the user chose that does not read on the list itself stays as chosen.
TEST(RowPaint, TheSizeReadsOnTheSizeScaleFill) {
    constexpr TColor kNavy = 0x800000, kWhite = 0xFFFFFF, kBlack = 0x000000, kDarkGreen = 0x006400;
    constexpr std::int64_t kSmall = 3000, kTwoGiB = 2LL * 1073741824, kHuge = 20000000000LL;
    // Default settings, kept unchanged as the source of the preset scale colours.
    const PaintSettings presets;
    // kept tells whether the size must stay in the list's own text colour. Where it is false, the
    // test asks for enough contrast and leaves the exact colour open.
    struct {
        const char* name;
        TColor background, text, scaleBottom, scaleRest;  // scaleRest 0: the presets
        std::int64_t size;
        bool kept;
    } cases[] = {
        {"the light list on the presets", kWhite, kBlack, kWhite, 0, kTwoGiB, true},
        {"a navy list with white text, a small size", kNavy, kWhite, kWhite, 0, kSmall, false},
        {"a navy list with white text, 2 GiB", kNavy, kWhite, kWhite, 0, kTwoGiB, false},
        {"a navy list with white text, the top of the scale", kNavy, kWhite, kWhite, 0, kHuge, false},
        {"a dark list of the palette", 0x242424, 0xFFFFFF, 0x242424, 0, kTwoGiB, false},
        {"a dark scale of the user's own under white text", kNavy, kWhite, kDarkGreen, kDarkGreen, kTwoGiB, true},
        {"a pale text the user chose on a light list", kWhite, 0xA0A0A0, kWhite, 0, kTwoGiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaintSettings s;
        s.MsgBackground = c.background;
        s.MsgTextColor = c.text;
        s.SizeColor[0] = c.scaleBottom;
        // Step 0 comes from scaleBottom, so the loop covers steps 1 to 4. As 0 means the preset
        // here, black can't be given as a scale colour in this table.
        for (int k = 1; k < 5; ++k)
            s.SizeColor[k] = c.scaleRest ? c.scaleRest : presets.SizeColor[k];
        const CellFill f = SizeFill(c.size, s, false);
        // Every case must paint a fill, so no size may land on a scale colour equal to its list
        // background. The palette case shares its bottom colour with the list and passes because 2
        // GiB lies well above the bottom.
        ASSERT_TRUE(f.colour.has_value());
        // An empty text means the fill asks for no change and the list's text colour is drawn.
        const TColor drawn = f.text.value_or(c.text);
        if (c.kept)
            EXPECT_EQ(drawn, c.text) << std::hex << drawn;
        else
            EXPECT_GE(ContrastRatio(drawn, *f.colour), kReadableContrast) << std::hex << drawn << " on " << *f.colour;
        // A selected cell's bar has its own text rule.
        s.ListHighlightStyle = 1;
        EXPECT_FALSE(SizeFill(c.size, s, true).text.has_value());
    }
}

TEST(RowPaint, HintsAndWrapping) {
    EXPECT_EQ(StatusHint(One("11000010U"), 0), "Message is queued for download");
    EXPECT_EQ(StatusHint(One("10000000U"), 0), "Message is incomplete");
    EXPECT_EQ(StatusHint(One("11111000Z"), 0), "Message contains a compressed binary attachment");
    EXPECT_EQ(StatusHint(One("DUMMY"), 0), "Thread container");
    std::string subject;
    // 50 times five characters makes 250. With at most 100 to a line and the breaks falling after
    // blanks, that is 100, 100 and 50: three lines.
    for (int k = 0; k < 50; ++k)
        subject += "word ";
    std::string wrapped = WrapHintSubject(subject);
    std::size_t lines = 1;
    // Each further line is introduced by a carriage return and three blanks, so the lines are the
    // separators plus one. The closing carriage return has no blanks after it and isn't counted.
    for (std::size_t p = wrapped.find("\r   "); p != std::string::npos; p = wrapped.find("\r   ", p + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(wrapped.back(), '\r');
    // A subject that fits on one line comes back unchanged, without the closing carriage return.
    EXPECT_EQ(WrapHintSubject("short"), "short");
    EXPECT_FALSE(ExpiryMoment(One("11100000U"), 0).has_value());
}

// Long subjects of non-Latin groups: every line of the hint is whole UTF-8
// characters, at most 100 of them, and the lines together are the subject.
TEST(RowPaint, SubjectHintLinesHoldWholeCharacters) {
    const auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int k = 0; k < n; ++k)
            out += s;
        return out;
    };
    // lineChars holds the expected code points of each line, not bytes or visible glyphs: a letter
    // and its combining mark count as two.
    struct Case {
        std::string subject;
        std::vector<std::size_t> lineChars;
    };
    // With a blank or hyphen after 60 letters the line ends behind it, giving 61 and 90. Without
    // one it is cut at 100. In "x" plus 80 pairs, character 100 is an "e" whose accent is
    // character 101, so the line stops at 99 and 62 of the 161 are left.
    const std::vector<Case> cases = {
        // 300 bytes of Cyrillic, no blank: two bytes a letter.
        {repeat("\u0416", 150), {100, 50}},
        {"x" + repeat("\u0416", 150), {100, 51}},
        {repeat("\u0416", 60) + " " + repeat("\u0416", 90), {61, 90}},
        {repeat("\u0416", 60) + "-" + repeat("\u0416", 90), {61, 90}},
        {repeat("\u6587", 120) + repeat("\U0001F4E6", 90), {100, 100, 10}},
        // "e" and a combining acute, a Devanagari letter and its vowel
        // sign: the break keeps each pair together.
        {"x" + repeat("e\u0301", 80), {99, 62}},
        {"x" + repeat("\u0915\u093E", 60), {99, 22}},
        {repeat("a", 100), {100}},
        {repeat("\u0416", 100), {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        const std::string wrapped = WrapHintSubject(c.subject);
        std::vector<std::string> lines;
        if (c.lineChars.size() == 1) {
            EXPECT_EQ(wrapped, c.subject);
            lines.push_back(wrapped);
        } else {
            ASSERT_EQ(wrapped.back(), '\r');
            // The closing carriage return belongs to no line and would spoil the joined text.
            const std::string body = wrapped.substr(0, wrapped.size() - 1);
            for (std::size_t at = 0;;) {
                const std::size_t brk = body.find("\r   ", at);
                lines.push_back(body.substr(at, brk == std::string::npos ? std::string::npos : brk - at));
                if (brk == std::string::npos)
                    break;
                // Steps over the carriage return and the three blanks. Only these are removed, so
                // a blank or hyphen at a break has to be at the end of its line for the joined
                // text to match.
                at = brk + 4;
            }
        }
        std::string joined;
        std::vector<std::size_t> counts;
        for (const std::string& line : lines) {
            EXPECT_TRUE(IsValidUtf8(line)) << line;
            std::size_t chars = 0;
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte
            // Cyrillic letter adds one.
            for (unsigned char ch : line)
                chars += (ch & 0xC0) != 0x80;
            counts.push_back(chars);
            // A search from position 0 backwards can match at the start of the line alone, so 0
            // means the line begins with the mark.
            for (const char* mark : {"\u0301", "\u093E"})
                EXPECT_NE(line.rfind(mark, 0), 0u) << "a line starts with a combining mark";
            joined += line;
        }
        EXPECT_EQ(counts, c.lineChars);
        EXPECT_EQ(joined, c.subject);
    }
}

}  // namespace
}  // namespace cvp
