/*
 * Saves the fonts, colours and theme choice of a ThemeState as an INI file and loads them back.
 * ThemeWrites flattens the state into a list of section, key and value, which WriteThemeFile
 * stores. ReadThemeFile first checks the size and content of the file, then pulls the values
 * through a Reader that handles the encoding and remembers why a value was refused. Both
 * directions walk the same tables of sections and prefixes, so a key added to a table is written
 * and read alike. Reading changes the caller's state as it goes, so values taken before a bad one
 * remain.
 */
#include "settings/ThemeFile.h"

#include <array>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/base/FileUtils.h"
#include "core/text/CodePages.h"

namespace cvp {
namespace {

using P = FontPanel;
namespace fs = std::filesystem;

// Ties an INI section to the panel of its normal text and the panel of its highlighted text.
struct TextSection {
    const char* Section;
    P Text;
    P High;
};
constexpr std::array<TextSection, 5> kTextSections = {{
    {"Navigator", P::NavFont, P::NavHighlight},
    {"Servers", P::ServerFont, P::ServerHighlight},
    {"Workgroups", P::WorkgroupsFont, P::WorkgroupsHighlight},
    {"Queue", P::QueueFont, P::QueueHighlight},
    {"MessageList", P::MessagesFont, P::MessagesHighlight},
}};
// Parallel to kStatusPanels: both loops index this array with that array's positions, so the two
// must keep the same order and length.
constexpr std::array<const char*, 6> kStatusPrefixes = {"Old", "New", "Read", "Replies", "Int", "Unread"};

struct ViewerKey {
    const char* Prefix;
    P Panel;
};
constexpr std::array<ViewerKey, 5> kViewerKeys = {{
    {"Header", P::ViewerHeadFont},
    {"Text", P::ViewerTextFont},
    {"Quote", P::ViewerQuoteFont},
    {"Sig", P::ViewerSigFont},
    {"NFO", P::ViewerNFOFont},
}};
// Position i belongs to the key for level i + 2, so the first entry is stored as Quote2Color.
constexpr std::array<P, 3> kQuoteLevels = {P::QuoteLevel2, P::QuoteLevel3, P::QuoteLevel4};

std::string Key(const char* prefix, const char* name) { return std::string(prefix) + name; }

// The reading side: values through the file's encoding, stops at the first
// colour that does not convert.
class Reader {
public:
    // Keeps a reference to ini, which must outlive the Reader.
    Reader(const IniFile& ini, bool ansi) : ini_(ini), ansi_(ansi) {}

    std::string Text(const char* section, const std::string& key) const {
        std::string v = ini_.ReadString(section, key, "");
        // A missing key gives an empty text, which Face, Size and Colour take as "leave the target
        // alone".
        return ansi_ ? TextToUtf8(v, "windows-1252") : v;
    }
    void Face(const char* section, const std::string& key, std::string& target) const {
        std::string v = Text(section, key);
        if (!v.empty())
            target = std::move(v);
    }
    // False (with the message set) when the size is outside the font
    // dialog's range; 0 (missing, or no number) keeps the size.
    bool Size(const char* section, const std::string& key, std::int32_t& target) {
        const std::string text = Text(section, key);
        const std::int32_t v = ThemeInteger(text);
        if (v == 0)
            return true;
        if (v < kMinFontSize || v > kMaxFontSize) {
            bad_ = "[" + std::string(section) + "] " + key + ": '" + text + "' is not a font size from " +
                   std::to_string(kMinFontSize) + " to " + std::to_string(kMaxFontSize);
            return false;
        }
        target = v;
        return true;
    }
    // Unlike the other readers, a missing key is not neutral here: it reads as false.
    bool Flag(const char* section, const std::string& key) const { return ThemeInteger(Text(section, key)) != 0; }
    // False (with the message set) when the value is no colour.
    bool Colour(const char* section, const std::string& key, TColor& target) {
        std::string v = Text(section, key);
        if (v.empty())
            return true;
        std::optional<TColor> c = ColorFromText(v);
        if (!c) {
            bad_ = "'" + v + "' is not a valid integer value";
            return false;
        }
        target = *c;
        return true;
    }
    const std::string& Bad() const { return bad_; }

private:
    const IniFile& ini_;
    bool ansi_;
    // The reason for the last refusal by Size or Colour; ReadThemeFile fetches it right after the
    // failure.
    std::string bad_;
};

// Reads the whole file when it is small enough and holds no NUL byte.
std::optional<std::string> ReadBounded(const fs::path& file, std::string& why) {
    // The error_code form makes a missing file a refusal with a message instead of an exception.
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) {
        why = "The theme file " + file.string() + " could not be read.";
        return std::nullopt;
    }
    if (size > kMaxThemeFileSize) {
        why = "The theme file " + file.string() + " is too large to be a theme file.";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string data(static_cast<std::size_t>(size), '\0');
    // Fails also when the file has become shorter than the size just measured, since fewer bytes
    // than asked for sets the stream's fail state.
    if (!in.read(data.data(), static_cast<std::streamsize>(size))) {
        why = "The theme file " + file.string() + " could not be read.";
        return std::nullopt;
    }
    if (data.find('\0') != std::string::npos) {
        why = "The theme file " + file.string() + " is not a text file.";
        return std::nullopt;
    }
    return data;
}

}  // namespace

std::int32_t ThemeInteger(std::string_view text) {
    // Rewrites an upper-case prefix before conversion: "0X1F" is passed on as "0x1F". Text that
    // does not convert gives 0, so callers cannot tell it from a real 0.
    if (text.size() > 2 && text[0] == '0' && text[1] == 'X')
        return IntFromText(std::string("0x") + std::string(text.substr(2))).value_or(0);
    return IntFromText(text).value_or(0);
}

std::vector<IniWrite> ThemeWrites(const ThemeState& state) {
    std::vector<IniWrite> w;
    // The number of entries with six status panels: 2 for the theme, 5 * 6 for the sections, 1 for
    // NewDataColor, 12 for the status colours, 5 * 5 for the viewer fonts, 1 for the viewer
    // background and 3 for the quote levels.
    w.reserve(74);
    const FontPanels& p = state.Panels;
    w.push_back({"Theme", "Index", IntToText(state.ThemeIndex)});
    w.push_back({"Theme", "Highlight", IntToText(state.HighlightStyle)});
    for (const auto& s : kTextSections) {
        const PanelLook& t = p[s.Text];
        const PanelLook& h = p[s.High];
        // Bold and italic of these panels are not stored, nor are the face and size of the
        // highlight panel; ReadThemeFile derives or resets them.
        w.push_back({s.Section, "FontName", t.Face});
        w.push_back({s.Section, "FontSize", IntToText(t.Size)});
        w.push_back({s.Section, "Background", ColorToText(t.Back)});
        w.push_back({s.Section, "FontColor", ColorToText(t.Text)});
        w.push_back({s.Section, "HighlightBackground", ColorToText(h.Back)});
        w.push_back({s.Section, "HighlightFontColor", ColorToText(h.Text)});
        if (s.Text == P::NavFont)
            w.push_back({s.Section, "NewDataColor", ColorToText(p[P::NavNewSessionData].Text)});
        if (s.Text == P::MessagesFont) {
            for (std::size_t i = 0; i < kStatusPanels.size(); ++i) {
                const PanelLook& st = p[kStatusPanels[i]];
                w.push_back({s.Section, Key(kStatusPrefixes[i], "Background"), ColorToText(st.Back)});
                w.push_back({s.Section, Key(kStatusPrefixes[i], "FontColor"), ColorToText(st.Text)});
            }
        }
    }
    for (const auto& v : kViewerKeys) {
        const PanelLook& f = p[v.Panel];
        w.push_back({"MessageViewer", Key(v.Prefix, "FontName"), f.Face});
        w.push_back({"MessageViewer", Key(v.Prefix, "FontSize"), IntToText(f.Size)});
        w.push_back({"MessageViewer", Key(v.Prefix, "FontColor"), ColorToText(f.Text)});
        w.push_back({"MessageViewer", Key(v.Prefix, "FontItalics"), f.Italic ? "1" : "0"});
        w.push_back({"MessageViewer", Key(v.Prefix, "FontBold"), f.Bold ? "1" : "0"});
        // One background serves the whole viewer: it is taken from the header panel here and
        // spread over the viewer panels on reading.
        if (v.Panel == P::ViewerHeadFont)
            w.push_back({"MessageViewer", "Background", ColorToText(f.Back)});
    }
    for (std::size_t i = 0; i < kQuoteLevels.size(); ++i)
        w.push_back({"MessageViewer", "Quote" + std::to_string(i + 2) + "Color", ColorToText(p[kQuoteLevels[i]].Text)});
    return w;
}

void WriteThemeFile(const fs::path& file, const ThemeState& state) {
    const std::string failure = "Unable to write to " + file.string();
    try {
        std::error_code ec;
        if (fs::exists(file, ec)) {
            // An existing file is updated through IniFile; only a new one is built as a complete
            // text below.
            IniFile(file).WriteStrings(ThemeWrites(state));
            return;
        }
        // A new file appears whole, with CRLF line ends, which later
        // rewrites keep.
        if (!WriteWholeFile(file, IniText("[Theme]\r\n", ThemeWrites(state))))
            throw ThemeFileError(failure);
    } catch (const ThemeFileError&) {
        throw;
    } catch (const std::exception&) {
        // Other standard exceptions, such as those from the INI code, become the same error, so a
        // caller has one type to handle.
        throw ThemeFileError(failure);
    }
}

ThemeLoadResult ReadThemeFile(const fs::path& file, ThemeState& state) {
    ThemeLoadResult result;
    std::string why;
    std::optional<std::string> data = ReadBounded(file, why);
    if (!data) {
        result.Result = ThemeLoadResult::Status::Refused;
        result.Message = why;
        return result;
    }
    IniFile ini(file);
    // The bytes in data serve only this choice; the values come from ini. One sequence that is
    // invalid in UTF-8, such as a lone byte E9 (é in windows-1252), makes every value of the file
    // convert from windows-1252. Plain ASCII passes as UTF-8.
    Reader r(ini, !IsValidUtf8(*data));
    FontPanels& p = state.Panels;
    // Returns the outcome for a refused value; it must run after the failing Reader call, which
    // sets the message.
    auto stop = [&] {
        result.Result = ThemeLoadResult::Status::BadValue;
        result.Message = r.Bad();
        return result;
    };

    // A missing or unreadable index counts as 0 and selects theme 0. A negative one keeps the
    // current theme, and one that is too high is lowered to kLastThemeIndex.
    std::int32_t index = ThemeInteger(r.Text("Theme", "Index"));
    if (index >= 0)
        state.ThemeIndex = index > kLastThemeIndex ? kLastThemeIndex : index;
    std::int32_t highlight = ThemeInteger(r.Text("Theme", "Highlight"));
    // Out-of-range styles are ignored, not clamped: 3 keeps the current style, while a missing key
    // gives 0.
    if (highlight >= 0 && highlight <= 2)
        state.HighlightStyle = highlight;

    for (const auto& s : kTextSections) {
        PanelLook& t = p[s.Text];
        PanelLook& h = p[s.High];
        const bool nav = s.Text == P::NavFont;
        r.Face(s.Section, "FontName", t.Face);
        if (!r.Size(s.Section, "FontSize", t.Size))
            return stop();
        // The Navigator panels keep the bold and italic they had in the state; the other sections
        // lose theirs.
        if (!nav)
            t.Bold = t.Italic = false;
        if (!r.Colour(s.Section, "Background", t.Back) || !r.Colour(s.Section, "FontColor", t.Text))
            return stop();
        // The highlight panel shares face and size with the normal text, so this copy has to
        // follow the reads of both above.
        h.Face = t.Face;
        h.Size = t.Size;
        if (!nav)
            h.Bold = h.Italic = false;
        if (!r.Colour(s.Section, "HighlightBackground", h.Back) ||
            !r.Colour(s.Section, "HighlightFontColor", h.Text))
            return stop();
        if (nav) {
            // Only the text colour of this panel has a key. The rest follows the Navigator text,
            // always in bold, and the background is copied after it was read.
            PanelLook& n = p[P::NavNewSessionData];
            n.Face = t.Face;
            n.Size = t.Size;
            n.Bold = true;
            n.Italic = false;
            n.Back = t.Back;
            if (!r.Colour(s.Section, "NewDataColor", n.Text))
                return stop();
        }
        if (s.Text == P::MessagesFont) {
            for (std::size_t i = 0; i < kStatusPanels.size(); ++i) {
                PanelLook& st = p[kStatusPanels[i]];
                // Like the highlight panel, the status panels take face and size from the message
                // list and differ in their colours only.
                st.Face = t.Face;
                st.Size = t.Size;
                st.Bold = st.Italic = false;
                if (!r.Colour(s.Section, Key(kStatusPrefixes[i], "Background"), st.Back) ||
                    !r.Colour(s.Section, Key(kStatusPrefixes[i], "FontColor"), st.Text))
                    return stop();
            }
        }
    }

    for (const auto& v : kViewerKeys) {
        PanelLook& f = p[v.Panel];
        r.Face("MessageViewer", Key(v.Prefix, "FontName"), f.Face);
        if (!r.Size("MessageViewer", Key(v.Prefix, "FontSize"), f.Size))
            return stop();
        if (!r.Colour("MessageViewer", Key(v.Prefix, "FontColor"), f.Text))
            return stop();
        // Both flags are overwritten even when their keys are missing, which turns the style off.
        f.Italic = r.Flag("MessageViewer", Key(v.Prefix, "FontItalics"));
        f.Bold = r.Flag("MessageViewer", Key(v.Prefix, "FontBold"));
        if (v.Panel == P::ViewerHeadFont) {
            // Starts from clWindow, so a file without this key resets the viewer background
            // instead of keeping the present one.
            TColor back = clWindow;
            if (!r.Colour("MessageViewer", "Background", back))
                return stop();
            for (P other : kViewerPanels)
                p[other].Back = back;
        }
    }
    // Reads the text colour alone, as ThemeWrites stores nothing else for the quote levels; a
    // missing key keeps the colour.
    for (std::size_t i = 0; i < kQuoteLevels.size(); ++i)
        if (!r.Colour("MessageViewer", "Quote" + std::to_string(i + 2) + "Color", p[kQuoteLevels[i]].Text))
            return stop();
    return result;
}

}  // namespace cvp
