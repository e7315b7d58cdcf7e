#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "messages/MessageList.h"
#include "settings/SettingCoding.h"

namespace cvp {

struct Settings;

// A state's text colour that is a grey of text that matters less
// (`IsGreyText`) stays this mark in PaintSettings: its shade depends on the
// fill the row is drawn on, which the row's cell chooses.
inline constexpr TColor kGreyTextMark = clGrayText;

// What the drawing of the list reads: colours already resolved to RGB (a
// system colour replaced by its current value), except the state text
// colours that hold kGreyTextMark.
struct PaintSettings {
    TColor MsgBackground = 0xFFFFFF;
    // The fill of every other row where the list shows stripes, else the
    // background.
    TColor StripeBackground = 0xFFFFFF;
    TColor MsgTextColor = 0, MsgHLTextColor = 0xFFFFFF;
    TColor MessageNewBGColor = 0xFFFFFF, MessageNewColor = 0;
    TColor MessageIntBGColor = 0xFFFFFF, MessageIntColor = 0;
    TColor MessageOldBGColor = 0xFFFFFF, MessageOldColor = 0;
    TColor MessageReadBGColor = 0xFFFFFF, MessageReadColor = 0;
    TColor ThreadPartReadBGCol = 0xFFFFFF, ThreadPartReadColor = 0;
    TColor MessageTrackBGColor = 0xFFFFFF, MessageTrackColor = 0;
    int ListHighlightStyle = 0;
    bool ScoreColorInSubj = false;
    bool ShowComplete = false;
    bool ShowAge = false;
    bool TCUseItalics = false;
    bool GroupBySubject = false;
    bool ShowMVMouseHints = true;
    bool SizeColorsEnabled = true;
    TColor SizeColor[5] = {0xFFFFFF, 0xACFF91, 0x71FFFF, 0x9393FF, 0xFFAED7};
    std::int64_t SizeRange[4] = {1048576, 536870912, 1073741824, 10737418240LL};
    // The score colour and hint (`GetScoreColor`, `GetScoreHint`); without
    // score ranges every score has the list background and its number.
    std::function<TColor(std::int64_t)> ScoreColor;
    std::function<std::string(std::int64_t)> ScoreHint;
};
PaintSettings PaintSettingsFrom(const Settings& s, const std::function<TColor(int index)>& systemColor);
// Where PaintSettingsFrom takes the score colour and hint from (the score
// ranges, plugged in at start-up): color(score, background) gives the stored
// colour, background when no range holds the score. Empty: none.
void SetScorePaintSource(std::function<TColor(std::int64_t, TColor)> color,
                         std::function<std::string(std::int64_t)> hint);

// The two fixed colours of the state box.
inline constexpr TColor kBoxRed = 0x9393FF;
inline constexpr TColor kBoxGreen = 0xA7FEAB;

// Indexes of the row icons.
enum RowIcon : int {
    icoQueued = 0,
    icoLock = 1,
    icoCompleteSet = 2,
    icoIncomplete = 3,
    icoNotAvailable = 4,
    icoThreadContainer = 5,
    icoArticleGroup = 6,
    icoNoAttachment = 7,
    icoSeveral = 29,
    icoSeveralNewParts = 37,
    icoPlaceholder = 38,
    icoCorrupt = 39,
    kRowIconCount = 40,
};

// The status column: the state box, the icon, the lock and the thread count.
struct StatusCell {
    enum class Box { None, Red, Green, Split } box = Box::None;
    int icon = -1;
    bool lock = false;
    std::uint32_t count = 0;  // drawn at the right edge on top-level rows only
};
StatusCell StatusCellOf(const MessageList& list, std::size_t row, const PaintSettings& s);

// The subject column.
struct SubjectCell {
    std::optional<TColor> background;  // none: the list's own
    bool bar = false;                  // painted as a highlight bar (selected rows)
    TColor text = 0;                   // resolved: a grey reads on the cell's fill
    bool bold = false;
    bool italic = false;
    int icon = -1;                     // drawn at the left edge before the text
    int textOffset = 0;                // extra pixels before the text
    std::string prefix;                // "-> " or "[n] "
};
SubjectCell SubjectCellOf(const MessageList& list, std::size_t row, const PaintSettings& s, bool selected,
                          bool focused, bool groupToggle);

// A size, a score or a state colour painted behind a cell (nullopt: none).
struct CellFill {
    std::optional<TColor> colour;
    bool bar = false;
    // The text on an unselected fill where the list's text colour gives way
    // (none: the list's).
    std::optional<TColor> text;
};
// The size scale's fill. Its colours are the scale's, not the list's: the
// list's text colour, where it reads on the list's background (4.5:1) but
// not on the fill, gives way there to black or white, whichever reads.
CellFill SizeFill(std::int64_t size, const PaintSettings& s, bool selected);
CellFill ScoreFill(std::int64_t score, const PaintSettings& s, bool selected);
// The text on a selected cell's own bar while the list has the focus: the
// selected-text colour where it reads on the bar's colour, else the list's
// text colour (the size scale's light colours under white), else black or
// white.
TColor BarTextColour(TColor bar, const PaintSettings& s);

// Blend(C1, C2, W): per channel (W*c1 + (255-W)*c2) / 256, rounded down.
TColor Blend(TColor c1, TColor c2, int w);
// The size scale colour of a byte count (before the background test).
TColor SizeColour(std::int64_t size, const PaintSettings& s);

// Texts of the cells.
std::string PartsText(std::int32_t avail, std::int32_t total);
std::string SizeText(std::int64_t size);
// The age column: (now - date) days with two decimals and " Days".
std::string AgeText(TDateTime date, TDateTime now);
// The expiry moment of a row; nullopt for a retrieved message ("n/a").
std::optional<TDateTime> ExpiryMoment(const MessageList& list, std::size_t row);

// Line hints: the status column's hint and the subject's wrapped text.
std::string StatusHint(const MessageList& list, std::size_t row);
// A subject over 100 characters (of its UTF-8) wrapped at blanks and hyphens
// into lines of at most 100 whole characters, CR and three blanks at each
// break, CR at the end.
std::string WrapHintSubject(std::string_view subject);

}  // namespace cvp
