/*
 * Checks how a ThemeState is written to a theme file and read back, including bad values, refused
 * files and failed writes. Each test uses Distinct, whose numbered values show which panel a saved
 * or loaded value belongs to. Saving is checked through an outside parser, a round trip and reads
 * of single keys; loading mostly by writing a small file and looking at the state afterwards. A
 * load works on the state passed in, so what it held beforehand decides many expected results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "core/base/IniFile.h"
#include "settings/SettingsCatalogue.h"
#include "settings/ThemeFile.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using P = FontPanel;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A state in which every value differs from its neighbours and from the defaults.
ThemeState Distinct() {
    ThemeState t;
    t.ThemeIndex = 7;
    t.HighlightStyle = 2;
    // Panel i gets size 6 + i and colours ending in i, so a value in a file points to its panel:
    // panel 17 is saved as "Face 17", size 23 and font colour $00010011, 17 being hex 11. The
    // sizes must stay within the 1 to 200 that a load accepts.
    for (int i = 0; i < kFontPanelCount; ++i)
        t.Panels.Items[i] =
            PanelLook{"Face " + std::to_string(i), 6 + i, false, false, TColor(0x00010000u + i), TColor(0x00020000u + i)};
    // Consistent with the rules the dialog keeps: followers share their text panel's font.
    auto follow = [&](P text, P follower) {
        t.Panels[follower].Face = t.Panels[text].Face;
        t.Panels[follower].Size = t.Panels[text].Size;
    };
    follow(P::NavFont, P::NavHighlight);
    follow(P::NavFont, P::NavNewSessionData);
    // The Navigator section saves NewDataColor for this panel but neither a style nor a
    // background, so both must match what a load gives: bold, on NavFont's background.
    t.Panels[P::NavNewSessionData].Bold = true;
    t.Panels[P::NavNewSessionData].Back = t.Panels[P::NavFont].Back;
    follow(P::ServerFont, P::ServerHighlight);
    follow(P::WorkgroupsFont, P::WorkgroupsHighlight);
    follow(P::QueueFont, P::QueueHighlight);
    follow(P::MessagesFont, P::MessagesHighlight);
    for (P s : kStatusPanels)
        follow(P::MessagesFont, s);
    // The MessageViewer section carries one Background for the viewer, so its panels need a common
    // colour to come back equal.
    for (P v : kViewerPanels)
        t.Panels[v].Back = clCream;
    t.Panels[P::ViewerHeadFont].Bold = true;
    t.Panels[P::ViewerTextFont].Italic = true;
    t.Panels[P::ViewerSigFont].Bold = t.Panels[P::ViewerSigFont].Italic = true;
    t.Panels[P::ViewerQuoteFont].Text = clTeal;
    // Named colours are saved by name, as clWindowText and clTeal are, and others as $ with eight
    // hex digits, as kAeroHighlightColor is: $00F0CDA7.
    t.Panels[P::MessagesFont].Text = clWindowText;
    t.Panels[P::NavHighlight].Back = kAeroHighlightColor;
    return t;
}

std::string Python(const std::string& script, const std::filesystem::path& file) {
    TempDir d("cvptheme_py");
    WriteFile(d / "read.py", script);
    int status = -1;
    std::string out =
        test::RunCommand(std::string(test::SystemPython()) + " " + (d / "read.py").string() + " " + file.string(), &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The script turns off configparser's interpolation and its lower-casing of keys, so names and
// values come out as saved. Opening with an empty newline keeps CRLF visible; the assert removes
// each CRLF pair and then allows no bare LF.
TEST(ThemeFile, SaveReadByConfigparser) {
    TempDir dir("cvptheme");
    const auto file = dir / "look.cvt";
    WriteThemeFile(file, Distinct());
    // Sections and keys in file order, each "section|key|value".
    std::string out = Python(R"(import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    raw = f.read()
assert "\r\n" in raw and "\n" not in raw.replace("\r\n", "")
c.read_string(raw)
for s in c.sections():
    for k, v in c.items(s):
        print(s + "|" + k + "|" + v)
)",
                             file);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 74u) << out;
    // The table's order and codings, spot-checked across every section.
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {0, "Theme|Index|7"},
        {1, "Theme|Highlight|2"},
        {2, "Navigator|FontName|Face 0"},
        {3, "Navigator|FontSize|6"},
        {4, "Navigator|Background|$00020000"},
        {5, "Navigator|FontColor|$00010000"},
        {6, "Navigator|HighlightBackground|$00F0CDA7"},
        {7, "Navigator|HighlightFontColor|$00010001"},
        {8, "Navigator|NewDataColor|$00010002"},
        {9, "Servers|FontName|Face 3"},
        {14, "Servers|HighlightFontColor|$00010004"},
        {15, "Workgroups|FontName|Face 5"},
        {21, "Queue|FontName|Face 7"},
        {27, "MessageList|FontName|Face 9"},
        {30, "MessageList|FontColor|clWindowText"},
        {33, "MessageList|OldBackground|$0002000B"},
        {34, "MessageList|OldFontColor|$0001000B"},
        {41, "MessageList|IntBackground|$0002000F"},
        {43, "MessageList|UnreadBackground|$00020010"},
        {44, "MessageList|UnreadFontColor|$00010010"},
        {45, "MessageViewer|HeaderFontName|Face 17"},
        {46, "MessageViewer|HeaderFontSize|23"},
        {47, "MessageViewer|HeaderFontColor|$00010011"},
        {48, "MessageViewer|HeaderFontItalics|0"},
        {49, "MessageViewer|HeaderFontBold|1"},
        {50, "MessageViewer|Background|clCream"},
        {51, "MessageViewer|TextFontName|Face 18"},
        {54, "MessageViewer|TextFontItalics|1"},
        {55, "MessageViewer|TextFontBold|0"},
        {58, "MessageViewer|QuoteFontColor|clTeal"},
        {66, "MessageViewer|NFOFontName|Face 21"},
        {71, "MessageViewer|Quote2Color|$00010016"},
        {73, "MessageViewer|Quote4Color|$00010018"},
    };
    for (const auto& [i, line] : expected)
        EXPECT_EQ(lines[i], line) << "line " << i;
    std::vector<std::string> sections;
    for (const auto& l : lines) {
        std::string s = l.substr(0, l.find('|'));
        if (sections.empty() || sections.back() != s)
            sections.push_back(s);
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"Theme", "Navigator", "Servers", "Workgroups", "Queue",
                                                  "MessageList", "MessageViewer"}));
}

TEST(ThemeFile, RoundTripRestoresAllButTheLostStyles) {
    TempDir dir("cvptheme");
    const auto file = dir / "look.cvt";
    ThemeState saved = Distinct();
    // The Servers and Queue sections have no style keys, so these styles are lost on the way: a
    // load leaves them off in the text panel and its highlight alike.
    saved.Panels[P::ServerFont].Bold = true;
    saved.Panels[P::ServerHighlight].Bold = true;
    saved.Panels[P::QueueFont].Italic = true;
    saved.Panels[P::QueueHighlight].Italic = true;
    saved.Panels.NoBold = true;
    WriteThemeFile(file, saved);

    ThemeState loaded;
    RestoreDefaults(loaded.Panels, FontPage::Viewer, LookEnvironment{});
    ASSERT_TRUE(ReadThemeFile(file, loaded).Ok());
    ThemeState expected = saved;
    for (P p : {P::ServerFont, P::ServerHighlight, P::QueueFont, P::QueueHighlight})
        expected.Panels[p].Bold = expected.Panels[p].Italic = false;
    // Not carried: the check box and the quote levels' fonts.
    expected.Panels.NoBold = loaded.Panels.NoBold;
    // Taking these from the loaded state makes their comparison pass whatever the load did; the
    // quote levels' text and background colours are still held against the saved ones.
    for (P q : {P::QuoteLevel2, P::QuoteLevel3, P::QuoteLevel4}) {
        expected.Panels[q].Face = loaded.Panels[q].Face;
        expected.Panels[q].Size = loaded.Panels[q].Size;
        expected.Panels[q].Bold = loaded.Panels[q].Bold;
        expected.Panels[q].Italic = loaded.Panels[q].Italic;
    }
    EXPECT_EQ(loaded.ThemeIndex, 7);
    EXPECT_EQ(loaded.HighlightStyle, 2);
    for (int i = 0; i < kFontPanelCount; ++i)
        EXPECT_EQ(loaded.Panels.Items[i], expected.Panels.Items[i]) << PanelInfo(static_cast<P>(i)).Name;
}

TEST(ThemeFile, EmptyAndForeignFilesGiveTheDocumentedState) {
    TempDir dir("cvptheme");
    // The second file has known key names under a foreign section, so Index=5 must not become the
    // theme index and both files must give the same result.
    for (const char* content : {"", "[Other]\r\nFontName=Courier\r\nIndex=5\r\n"}) {
        SCOPED_TRACE(content);
        WriteFile(dir / "t.cvt", content);
        ThemeState t = Distinct();
        t.Panels[P::ServerFont].Bold = true;
        t.Panels[P::MessagesOld].Italic = true;
        const ThemeState before = t;
        ASSERT_TRUE(ReadThemeFile(dir / "t.cvt", t).Ok());
        EXPECT_EQ(t.ThemeIndex, 0);
        EXPECT_EQ(t.HighlightStyle, 0);
        for (P v : kViewerPanels)
            EXPECT_EQ(t.Panels[v].Back, clWindow);
        for (P v : {P::ViewerHeadFont, P::ViewerTextFont, P::ViewerSigFont, P::ServerFont, P::MessagesOld})
            EXPECT_FALSE(t.Panels[v].Bold || t.Panels[v].Italic) << PanelInfo(v).Name;
        // Faces, sizes and colours stay; followers take their text panel's face and size.
        for (int i = 0; i < kFontPanelCount; ++i) {
            P p = static_cast<P>(i);
            // Viewer backgrounds are left out, as a missing Background sets them to clWindow
            // instead of keeping clCream.
            if (std::find(kViewerPanels.begin(), kViewerPanels.end(), p) == kViewerPanels.end()) {
                EXPECT_EQ(t.Panels[p].Back, before.Panels[p].Back) << PanelInfo(p).Name;
            }
            EXPECT_EQ(t.Panels[p].Text, before.Panels[p].Text) << PanelInfo(p).Name;
            EXPECT_EQ(t.Panels[p].Face, before.Panels[p].Face) << PanelInfo(p).Name;
        }
        EXPECT_TRUE(t.Panels[P::NavNewSessionData].Bold);
    }
}

TEST(ThemeFile, ValueCodings) {
    struct Case {
        const char* Section;
        const char* Key;
        const char* Value;
        std::function<bool(const ThemeState&)> Check;
    };
    // Must outlive the cases, because the check for an empty Background captures it by reference.
    const ThemeState base = Distinct();
    // A colour may be decimal, $ hex or a name whose case need not match, with red in the low
    // byte: 255 is clRed and $00FF0000 clBlue. A size may be decimal, $ or 0x hex, while 0, empty
    // or non-numeric text keeps size 6. A style is on for a non-zero number, so "Yes" is off and
    // -1 on. Index caps 99 at 14, keeps the old value for -1 and turns "x" into 0; Highlight 3
    // keeps the old value.
    const std::vector<Case> cases = {
        {"Navigator", "Background", "255", [](const ThemeState& t) { return t.Panels[P::NavFont].Back == clRed; }},
        {"Navigator", "Background", "$00FF0000",
         [](const ThemeState& t) { return t.Panels[P::NavFont].Back == clBlue; }},
        {"Navigator", "Background", "clwindow",
         [](const ThemeState& t) { return t.Panels[P::NavFont].Back == clWindow; }},
        {"Navigator", "Background", "", [&](const ThemeState& t) {
             return t.Panels[P::NavFont].Back == base.Panels[P::NavFont].Back; }},
        {"Navigator", "FontSize", "0", [](const ThemeState& t) { return t.Panels[P::NavFont].Size == 6; }},
        {"Navigator", "FontSize", "abc", [](const ThemeState& t) { return t.Panels[P::NavFont].Size == 6; }},
        {"Navigator", "FontSize", "", [](const ThemeState& t) { return t.Panels[P::NavFont].Size == 6; }},
        {"Navigator", "FontSize", "$10", [](const ThemeState& t) { return t.Panels[P::NavFont].Size == 16; }},
        {"Navigator", "FontSize", "0x0C", [](const ThemeState& t) { return t.Panels[P::NavFont].Size == 12; }},
        {"Navigator", "FontSize", "0X0D", [](const ThemeState& t) { return t.Panels[P::NavFont].Size == 13; }},
        {"Navigator", "FontName", "", [](const ThemeState& t) { return t.Panels[P::NavFont].Face == "Face 0"; }},
        {"MessageViewer", "HeaderFontBold", "Yes",
         [](const ThemeState& t) { return !t.Panels[P::ViewerHeadFont].Bold; }},
        {"MessageViewer", "HeaderFontBold", "2", [](const ThemeState& t) { return t.Panels[P::ViewerHeadFont].Bold; }},
        {"MessageViewer", "HeaderFontItalics", "-1",
         [](const ThemeState& t) { return t.Panels[P::ViewerHeadFont].Italic; }},
        {"Theme", "Index", "99", [](const ThemeState& t) { return t.ThemeIndex == 14; }},
        {"Theme", "Index", "-1", [](const ThemeState& t) { return t.ThemeIndex == 3; }},
        {"Theme", "Index", "x", [](const ThemeState& t) { return t.ThemeIndex == 0; }},
        {"Theme", "Highlight", "3", [](const ThemeState& t) { return t.HighlightStyle == 1; }},
        {"Theme", "Highlight", "$2", [](const ThemeState& t) { return t.HighlightStyle == 2; }},
    };
    TempDir dir("cvptheme");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + " " + c.Key + "=" + c.Value);
        WriteFile(dir / "v.cvt", std::string("[") + c.Section + "]\r\n" + c.Key + "=" + c.Value + "\r\n");
        ThemeState t = base;
        // These differ from what Distinct holds and from the 0 that unreadable text gives, so a
        // kept value can be told apart: Index=-1 leaves 3 and Highlight=3 leaves 1.
        t.ThemeIndex = 3;
        t.HighlightStyle = 1;
        ASSERT_TRUE(ReadThemeFile(dir / "v.cvt", t).Ok());
        EXPECT_TRUE(c.Check(t));
    }
}

TEST(ThemeFile, BadColourStopsAtItsKey) {
    TempDir dir("cvptheme");
    // Good keys stand on both sides of FontColor=reddish. Those before it, even in the same
    // section, stay applied, with no rollback; HighlightBackground and HeaderFontName come after
    // it and must leave the state as it was.
    WriteFile(dir / "bad.cvt",
              "[Theme]\r\nIndex=4\r\n[Navigator]\r\nFontName=Loaded Face\r\nBackground=clRed\r\n"
              "[Servers]\r\nFontName=Also Loaded\r\nBackground=clBlue\r\nFontColor=reddish\r\n"
              "HighlightBackground=clLime\r\n[MessageViewer]\r\nHeaderFontName=Never\r\n");
    ThemeState t = Distinct();
    const ThemeState before = t;
    ThemeLoadResult r = ReadThemeFile(dir / "bad.cvt", t);
    EXPECT_EQ(r.Result, ThemeLoadResult::Status::BadValue);
    EXPECT_EQ(r.Message, "'reddish' is not a valid integer value");
    EXPECT_EQ(t.ThemeIndex, 4);
    EXPECT_EQ(t.Panels[P::NavFont].Face, "Loaded Face");
    EXPECT_EQ(t.Panels[P::NavFont].Back, clRed);
    EXPECT_EQ(t.Panels[P::ServerFont].Face, "Also Loaded");
    EXPECT_EQ(t.Panels[P::ServerFont].Back, clBlue);
    EXPECT_EQ(t.Panels[P::ServerFont].Text, before.Panels[P::ServerFont].Text);
    EXPECT_EQ(t.Panels[P::ServerHighlight].Back, before.Panels[P::ServerHighlight].Back);
    EXPECT_EQ(t.Panels[P::ViewerHeadFont].Face, before.Panels[P::ViewerHeadFont].Face);
}

// A size the font dialog does not offer stops the load at its key, as a bad
// colour does, naming the key; the dialog's own bounds load.
TEST(ThemeFile, SizeOutsideTheFontDialogsRangeStopsAtItsKey) {
    TempDir dir("cvptheme");
    // Covers the bounds 1 and 200, 201 just past them, a negative size and the largest 32-bit
    // value in decimal and hex. Zero would not stop a load, only keep the old size, so it is free
    // to mark a refusal in Loaded.
    struct Case {
        const char* Section;
        const char* Key;
        const char* Value;
        P Panel;
        std::int32_t Loaded;  // 0: refused
    } cases[] = {
        {"MessageList", "FontSize", "100000", P::MessagesFont, 0},
        {"Queue", "FontSize", "2147483647", P::QueueFont, 0},
        {"MessageViewer", "TextFontSize", "$7FFFFFFF", P::ViewerTextFont, 0},
        {"Navigator", "FontSize", "-8", P::NavFont, 0},
        {"MessageViewer", "NFOFontSize", "201", P::ViewerNFOFont, 0},
        {"Queue", "FontSize", "200", P::QueueFont, 200},
        {"MessageViewer", "TextFontSize", "1", P::ViewerTextFont, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + " " + c.Key + "=" + c.Value);
        // Index comes before the tested key and must load in each case; SigFontName comes after it
        // and must not load once the size is refused.
        WriteFile(dir / "size.cvt", std::string("[Theme]\r\nIndex=4\r\n[") + c.Section + "]\r\n" + c.Key + "=" +
                                        c.Value + "\r\n[MessageViewer]\r\nSigFontName=After\r\n");
        ThemeState t = Distinct();
        const ThemeState before = t;
        const ThemeLoadResult r = ReadThemeFile(dir / "size.cvt", t);
        EXPECT_EQ(t.ThemeIndex, 4);
        if (c.Loaded != 0) {
            EXPECT_TRUE(r.Ok()) << r.Message;
            EXPECT_EQ(t.Panels[c.Panel].Size, c.Loaded);
            continue;
        }
        EXPECT_EQ(r.Result, ThemeLoadResult::Status::BadValue);
        EXPECT_EQ(r.Message,
                  std::string("[") + c.Section + "] " + c.Key + ": '" + c.Value + "' is not a font size from 1 to 200");
        EXPECT_EQ(t.Panels[c.Panel].Size, before.Panels[c.Panel].Size);
        EXPECT_EQ(t.Panels[P::ViewerSigFont].Face, before.Panels[P::ViewerSigFont].Face);
    }
}

TEST(ThemeFile, WindowsFileWithAnsiFace) {
    // Byte E9 is é in Windows-1252 and must come back as the UTF-8 pair C3 A9. A hex escape in a
    // literal runs on over hex digits, so the letter after it must not be one; the g here ends it.
    TempDir dir("cvptheme");
    // CRLF, Windows-1252 "Ségoe" and a lower-case section name.
    WriteFile(dir / "win.cvt", "[navigator]\r\nFontName=S\xE9goe Print\r\nFontSize=11\r\nFontColor=clNavy\r\n");
    ThemeState t = Distinct();
    ASSERT_TRUE(ReadThemeFile(dir / "win.cvt", t).Ok());
    EXPECT_EQ(t.Panels[P::NavFont].Face, "S\xC3\xA9goe Print");
    EXPECT_EQ(t.Panels[P::NavFont].Size, 11);
    EXPECT_EQ(t.Panels[P::NavFont].Text, clNavy);
    EXPECT_EQ(t.Panels[P::NavHighlight].Face, "S\xC3\xA9goe Print");
    // UTF-8 stays as it is.
    WriteFile(dir / "utf.cvt", "[Navigator]\nFontName=S\xC3\xA9goe\n");
    // Loads over the state left by the first file, this time from a file with bare LF line ends.
    ASSERT_TRUE(ReadThemeFile(dir / "utf.cvt", t).Ok());
    EXPECT_EQ(t.Panels[P::NavFont].Face, "S\xC3\xA9goe");
}

TEST(ThemeFile, OversizedOrBinaryFilesAreRefusedUnread) {
    TempDir dir("cvptheme");
    // The filler alone is as long as the limit, so the whole file passes it. Both files hold a
    // readable Index=5, which would replace 7 if either were loaded.
    std::string big = "[Theme]\r\nIndex=5\r\n;" + std::string(kMaxThemeFileSize, 'x') + "\r\n";
    // The zero byte is added as a char, since inside the literal it would end the string early.
    std::string nul = std::string("[Theme]\r\nIndex=5\r\n") + '\0' + "\r\n";
    for (const auto& [name, content] : {std::pair{"big.cvt", big}, std::pair{"nul.cvt", nul}}) {
        WriteFile(dir / name, content);
        ThemeState t = Distinct();
        ThemeLoadResult r = ReadThemeFile(dir / name, t);
        EXPECT_EQ(r.Result, ThemeLoadResult::Status::Refused) << name;
        EXPECT_NE(r.Message.find(name), std::string::npos) << r.Message;
        EXPECT_EQ(t.ThemeIndex, 7) << name;
    }
    ThemeState t = Distinct();
    // A missing file is refused, while an empty one loads and gives the reset state.
    EXPECT_EQ(ReadThemeFile(dir / "missing.cvt", t).Result, ThemeLoadResult::Status::Refused);
}

TEST(ThemeFile, SaveKeepsForeignKeysAndReportsUnwritableFiles) {
    TempDir dir("cvptheme");
    WriteFile(dir / "old.cvt", "[Theme]\r\nIndex=1\r\nComment=mine\r\n[Extra]\r\nA=b\r\n");
    // Saving over an existing file updates known keys and adds those it lacks, so Index goes from
    // 1 to 7 and Quote4Color appears, while Comment and the Extra section are kept.
    WriteThemeFile(dir / "old.cvt", Distinct());
    IniFile ini(dir / "old.cvt");
    EXPECT_EQ(ini.ReadString("Theme", "Index", ""), "7");
    EXPECT_EQ(ini.ReadString("Theme", "Comment", ""), "mine");
    EXPECT_EQ(ini.ReadString("Extra", "A", ""), "b");
    EXPECT_EQ(ini.ReadString("MessageViewer", "Quote4Color", ""), "$00010018");

    const auto blocked = dir / "no such folder" / "t.cvt";
    try {
        WriteThemeFile(blocked, Distinct());
        FAIL() << "written";
    } catch (const ThemeFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + blocked.string());
    }

    // A new file appears whole or not at all: a write failing in the middle
    // (a file size limit) leaves no file, not a bare "[Theme]" one.
    const auto fresh = dir / "new.cvt";
    // Turns the outcome into a number for RunWithFileSizeLimit to hand back: 0 for the expected
    // error, 1 for a finished write, 2 for another message.
    auto save = [&] {
        try {
            WriteThemeFile(fresh, Distinct());
            return 1;
        } catch (const ThemeFileError& e) {
            return std::string(e.what()) == "Unable to write to " + fresh.string() ? 0 : 2;
        }
    };
    // A whole theme cannot fit in 300 bytes: 74 keys at nine or more bytes a line, which "Index=7"
    // with CRLF takes, come to at least 666.
    EXPECT_EQ(test::RunWithFileSizeLimit(300, save), 0) << "1: written, 2: another message";
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The one entry is old.cvt, so neither a partly written helper file nor the missing folder may
    // be left behind.
    EXPECT_EQ(test::EntriesIn(dir.Path()), 1u);
}

}  // namespace
}  // namespace cvp
