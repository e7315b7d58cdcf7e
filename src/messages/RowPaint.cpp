/*
 * Works out how a message row looks, as icons, colours, prefixes and texts, without drawing
 * anything itself. PaintSettingsFrom first resolves the user's colours to RGB, so that the cell
 * functions can compare and blend them as plain values. MsgBackground also stands for "no colour":
 * a fill equal to it is left unset and the list shows through. Score colours come from functions
 * registered with SetScorePaintSource, which PaintSettingsFrom copies, so they must be registered
 * before the settings are built.
 */
#include "messages/RowPaint.h"

#include <algorithm>
#include <cmath>

#include "core/base/ColourRules.h"
#include "core/text/TextUtils.h"
#include "messages/ListOps.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
struct ScorePaintSource {
    std::function<TColor(std::int64_t, TColor)> Color;
    std::function<std::string(std::int64_t)> Hint;
};
// Shared by the whole program and created on first use; both functions are empty until
// SetScorePaintSource is called.
ScorePaintSource& ScoreSource() {
    static ScorePaintSource source;
    return source;
}
}  // namespace

// Settings built earlier keep the functions they copied, so a change shows only after the next
// PaintSettingsFrom. An empty color function also disables the hint, which is copied only along
// with it.
void SetScorePaintSource(std::function<TColor(std::int64_t, TColor)> color,
                         std::function<std::string(std::int64_t)> hint) {
    ScoreSource() = {std::move(color), std::move(hint)};
}

PaintSettings PaintSettingsFrom(const Settings& s, const std::function<TColor(int)>& systemColor) {
    auto c = [&](TColor v) { return ColorToRGB(v, systemColor); };
    // Grey text stays a mark here, because its final shade depends on the fill beneath it, which
    // SubjectCellOf knows only once the row's state, score and selection are settled.
    auto text = [&](TColor v) { return IsGreyText(v) ? kGreyTextMark : c(v); };
    PaintSettings p;
    p.MsgBackground = c(s.MsgBackground);
    // With stripes off both backgrounds are the same, so later code can use the stripe colour
    // without asking whether stripes are shown.
    p.StripeBackground = p.MsgBackground;
    if (s.ShowStripes) {
        ColourEnvironment env;
        env.AutoStripeColor = s.AutoStripeColor;
        env.CustomStripeColor = c(s.CustomStripeColor);
        p.StripeBackground = StripeColor(env, p.MsgBackground);
    }
    p.MsgTextColor = c(s.MsgTextColor);
    p.MsgHLTextColor = c(s.MsgHLTextColor);
    p.MessageNewBGColor = c(s.MessageNewBGColor);
    p.MessageNewColor = text(s.MessageNewColor);
    p.MessageIntBGColor = c(s.MessageIntBGColor);
    p.MessageIntColor = text(s.MessageIntColor);
    p.MessageOldBGColor = c(s.MessageOldBGColor);
    p.MessageOldColor = text(s.MessageOldColor);
    p.MessageReadBGColor = c(s.MessageReadBGColor);
    p.MessageReadColor = text(s.MessageReadColor);
    p.ThreadPartReadBGCol = c(s.ThreadPartReadBGCol);
    p.ThreadPartReadColor = text(s.ThreadPartReadColor);
    p.MessageTrackBGColor = c(s.MessageTrackBGColor);
    p.MessageTrackColor = text(s.MessageTrackColor);
    p.ListHighlightStyle = s.ListHighlightStyle;
    p.ScoreColorInSubj = s.ScoreColorInSubj;
    p.ShowComplete = s.ShowComplete;
    p.ShowAge = s.ShowAge;
    p.TCUseItalics = s.TCUseItalics;
    p.GroupBySubject = s.GroupBySubject;
    p.ShowMVMouseHints = s.ShowMVMouseHints;
    p.SizeColorsEnabled = s.SizeColorsEnabled;
    const TColor sizes[5] = {s.SizeColor0, s.SizeColor1, s.SizeColor2, s.SizeColor3, s.SizeColor4};
    for (int k = 0; k < 5; ++k)
        p.SizeColor[k] = c(sizes[k]);
    const std::int64_t ranges[4] = {s.SizeRange1, s.SizeRange2, s.SizeRange3, s.SizeRange4};
    for (int k = 0; k < 4; ++k)
        p.SizeRange[k] = ranges[k];
    if (const ScorePaintSource& src = ScoreSource(); src.Color) {
        // This function outlives the call, so it holds copies of the source, systemColor and the
        // background. It cannot use the helper c, which refers to local variables. The source is
        // given the background as set, and its answer is resolved afterwards.
        p.ScoreColor = [color = src.Color, systemColor, bg = s.MsgBackground](std::int64_t score) {
            return ColorToRGB(color(score, bg), systemColor);
        };
        p.ScoreHint = src.Hint;
    }
    return p;
}

namespace {

// The icon of an attachment by its class and saved state: saved, saved
// with the body deleted, not saved with new parts, not saved.
int AttachmentIcon(char cls, char saved, bool newParts) {
    int base;  // the not-saved icon; saved +1, deleted +2; new parts separately
    int fresh;
    switch (cls) {
        case 'P': base = 11, fresh = 31; break;
        case 'V': base = 14, fresh = 32; break;
        case 'M': base = 8, fresh = 30; break;
        case 'Z': base = 23, fresh = 35; break;
        case 'T': base = 20, fresh = 34; break;
        case 'E': base = 17, fresh = 33; break;
        case '*': return newParts ? icoSeveralNewParts : icoSeveral;
        default: base = 26, fresh = 36; break;
    }
    // A saved state outranks new parts. For class 'P', '1' gives 12 and '2' gives 13 whatever
    // newParts says; otherwise the result is 31 with new parts and 11 without. Class '*' has
    // returned above and ignores the saved state.
    if (saved == '1')
        return base + 1;
    if (saved == '2')
        return base + 2;
    return newParts ? fresh : base;
}

bool ReadOf(const MessageList& l, std::size_t i) { return IsReadChar(l.Flags(i)[sfReadKeep]); }

// Without a score function the answer is the list's background, which callers take as no score
// colour.
TColor ScoreColourOf(const PaintSettings& s, std::int64_t score) {
    return s.ScoreColor ? s.ScoreColor(score) : s.MsgBackground;
}

}  // namespace

// A message is described by its own flags, an article group by a summary of the rows below it, and
// other dummy rows by their count alone. The count is given only at level 0; for deeper rows
// SubjectCellOf puts it in the subject's prefix.
StatusCell StatusCellOf(const MessageList& l, std::size_t i, const PaintSettings& s) {
    StatusCell c;
    c.count = l.Level(i) == 0 ? l.Descendants(i) : 0;
    if (!l.IsDummy(i)) {
        const StatusFlags& f = l.Flags(i);
        if (f[sfComplete] == '0' || f[sfAvailable] == '0')
            c.box = StatusCell::Box::Red;
        else if (f[sfRetrieved] == '0')
            c.box = StatusCell::Box::Green;
        const bool retrieved = f[sfRetrieved] == '1';
        // The first match wins, so a queued message that is not available shows the queue icon
        // while its box stays red. The tests after the last !retrieved branch can rely on the
        // message being retrieved. The value -1 is set for a complete message of one part, or when
        // ShowComplete is off.
        if (f[sfQueued] == '1')
            c.icon = icoQueued;
        else if (f[sfAvailable] == '0')
            c.icon = icoNotAvailable;
        else if (retrieved && f[sfAttachment] == '0')
            c.icon = icoNoAttachment;
        else if (!retrieved && f[sfComplete] == '1')
            c.icon = l.TotalParts(i) > 1 && s.ShowComplete ? icoCompleteSet : -1;
        else if (!retrieved)
            c.icon = icoIncomplete;
        else if (f[sfAttachment] == '2')
            c.icon = icoCorrupt;
        else
            c.icon = AttachmentIcon(f[sfFileClass], f[sfSaved], BaseTag(l.Tag(i)) == kTagNewParts);
        c.lock = IsKeepChar(f[sfReadKeep]);
        return c;
    }
    if (!l.IsArticleGroup(i))
        return c;  // a thread container or the placeholder: the count only
    bool queued = false, unretrieved = false, attachment = false, kept = false;
    // Descendants directly follow their parent in the list: a group at row 10 with 3 of them
    // covers rows 11 to 13. Nested dummy rows are skipped, as only messages contribute flags.
    for (std::size_t k = i + 1; k <= i + l.Descendants(i); ++k) {
        if (l.IsDummy(k))
            continue;
        const StatusFlags& f = l.Flags(k);
        queued = queued || f[sfQueued] == '1';
        unretrieved = unretrieved || f[sfRetrieved] == '0';
        attachment = attachment || f[sfAttachment] != '0';
        kept = kept || IsKeepChar(f[sfReadKeep]);
    }
    if (unretrieved) {
        // The part counts are those of the group row itself, not summed in the loop. A group with
        // nothing left to retrieve gets no box.
        if (l.AvailParts(i) == l.TotalParts(i)) {
            c.box = StatusCell::Box::Green;
            if (s.ShowComplete)
                c.icon = icoCompleteSet;
        } else {
            c.box = StatusCell::Box::Split;
        }
    }
    // Placed after the box so that these icons replace the complete-set icon, which remains only
    // when no message below is queued or has an attachment flag other than '0'.
    if (queued)
        c.icon = icoQueued;
    else if (attachment)
        c.icon = BaseTag(l.Tag(i)) == kTagNewParts ? icoSeveralNewParts : icoSeveral;
    c.lock = kept;
    return c;
}

// The order matters: the row's state picks a pair of colours, score and selection then decide the
// background, and only after that can grey text be resolved against it. The icon, offset and
// prefix come last, where placeholders and thread containers also lose the bold set for rows in
// general.
SubjectCell SubjectCellOf(const MessageList& l, std::size_t i, const PaintSettings& s, bool selected, bool focused,
                          bool groupToggle) {
    SubjectCell c;
    const int tag = l.Tag(i);
    const bool dummy = l.IsDummy(i);
    const bool group = l.IsArticleGroup(i);
    const bool placeholder = tag == kTagPlaceholder && !group;
    // Read: a message by its flags, a container by its read mark.
    const bool read = dummy ? tag >= kTagReadMark && !placeholder : ReadOf(l, i);
    const bool partRead = read && l.UnreadBelow(i) > 0;

    // The first match wins: an own post keeps its tracking colours whether read or not, and the
    // tag matters to the other messages only while they are unread.
    TColor state, text;
    if (placeholder) {
        state = s.MessageNewBGColor;
        text = s.MessageNewColor;
    } else if (tag == kTagOwnPost) {
        state = s.MessageTrackBGColor;
        text = s.MessageTrackColor;
    } else if (!read) {
        const int base = BaseTag(tag);
        state = base == kTagNew || base == kTagNewParts ? s.MessageNewBGColor
                : base == kTagInteresting              ? s.MessageIntBGColor
                                                       : s.MessageOldBGColor;
        text = base == kTagNew || base == kTagNewParts ? s.MessageNewColor
               : base == kTagInteresting              ? s.MessageIntColor
                                                      : s.MessageOldColor;
    } else {
        // A part-read background equal to the list's counts as not set and gives way to the read
        // one; the part-read text colour applies in either case.
        state = partRead && s.ThreadPartReadBGCol != s.MsgBackground ? s.ThreadPartReadBGCol : s.MessageReadBGColor;
        text = partRead ? s.ThreadPartReadColor : s.MessageReadColor;
    }

    const TColor score = ScoreColourOf(s, l.Score(i));
    const bool useScore = s.ScoreColorInSubj && score != s.MsgBackground;
    // An unset background lets the list's own background and stripes show. A selected row gets a
    // colour only with a highlight style other than 0, and then as a bar; a score colour goes
    // before the state's in both cases.
    if (!selected) {
        if (useScore)
            c.background = score;
        else if (state != s.MsgBackground)
            c.background = state;
    } else if (s.ListHighlightStyle != 0) {
        const TColor bar = useScore ? score : state;
        if (bar != s.MsgBackground) {
            c.background = bar;
            c.bar = true;
        }
    }
    // A selected row without the focus keeps the text colour of its state.
    c.text = selected && focused ? (s.ListHighlightStyle == 1 ? s.MsgTextColor : s.MsgHLTextColor) : text;
    if (c.text == kGreyTextMark) {
        // Made readable on the fill under it: the row's own colour, or the
        // list's background and its stripes.
        c.text = c.background ? GreyTextOn(s.MsgTextColor, *c.background)
                              : GreyTextOn(s.MsgTextColor, s.MsgBackground, {s.StripeBackground});
    }
    c.bold = l.Bold(i);

    if (placeholder) {
        c.icon = icoPlaceholder;
        c.textOffset = 20;
        c.bold = false;
    } else if (group) {
        c.icon = icoArticleGroup;
        c.textOffset = 20;
    } else if (dummy) {
        c.icon = icoThreadContainer;
        c.textOffset = 20;
        c.italic = s.TCUseItalics;
        c.bold = false;
        c.prefix = "-> ";
    } else {
        // Only a collapsed message below the top level gets the prefix, for example "[4] " with
        // four descendants; at level 0 the status cell carries the count.
        if (l.Descendants(i) > 0 && !l.Expanded(i) && l.Level(i) > 0)
            c.prefix = "[" + std::to_string(l.Descendants(i)) + "] ";
        if (s.GroupBySubject && groupToggle)
            c.textOffset = 20;
    }
    return c;
}

TColor Blend(TColor c1, TColor c2, int w) { return BlendColors(c1, c2, w); }

namespace {
// Expresses size as a share of range on a scale of 0 to 255: 50 of 100 is 127.5 and becomes 128,
// while 200 of 100 is held at 255. A range of zero or less returns 255 and avoids the division.
int Weight(std::int64_t size, std::int64_t range) {
    if (range <= 0)
        return 255;
    double w = std::nearbyint(static_cast<double>(size) / static_cast<double>(range) * 255.0);  // ties to even
    return static_cast<int>(std::clamp(w, 0.0, 255.0));
}
}  // namespace

// The bands are tested from the top, so the ranges need to ascend. With ranges 10, 20, 30 and 40,
// a size of 15 blends c[2] and c[1] with weight 191, from 15/20. The weight is measured from zero
// and not from the band's lower limit, so sizes just over 10 start that band near 128. A size
// equal to a limit belongs to the band below it, at full weight.
TColor SizeColour(std::int64_t size, const PaintSettings& s) {
    const auto* r = s.SizeRange;
    const auto* c = s.SizeColor;
    if (size > r[3])
        return c[4];
    if (size > r[2])
        return Blend(c[4], c[3], Weight(size, r[3]));
    if (size > r[1])
        return Blend(c[3], c[2], Weight(size, r[2]));
    if (size > r[0])
        return Blend(c[2], c[1], Weight(size, r[1]));
    return Blend(c[1], c[0], Weight(size, r[0]));
}

namespace {
// A colour behind a cell: none when it is the background or the list's own
// selection shows; on a selected row a bar in the highlight style.
CellFill FillOf(bool enabled, TColor colour, const PaintSettings& s, bool selected) {
    CellFill f;
    if (!enabled || (selected && s.ListHighlightStyle == 0) || colour == s.MsgBackground)
        return f;
    f.colour = colour;
    f.bar = selected;
    return f;
}
}  // namespace

CellFill SizeFill(std::int64_t size, const PaintSettings& s, bool selected) {
    CellFill f = FillOf(s.SizeColorsEnabled, SizeColour(size, s), s, selected);
    // The text colour is adjusted only for a fill on an unselected row; with no fill, or with a
    // bar, it stays unset.
    if (!f.colour || f.bar)
        return f;
    // The scale keeps its light presets under a list of the user's own
    // (white text on navy). A text that does not read on the list itself
    // was chosen so: it stays.
    if (ContrastRatio(s.MsgTextColor, s.MsgBackground) >= kReadableContrast &&
        ContrastRatio(s.MsgTextColor, *f.colour) < kReadableContrast)
        f.text = ReadableTextOn(ColourEnvironment{}, *f.colour, {});
    return f;
}

// The score colours either the subject or its own cell, never both: with ScoreColorInSubj set,
// SubjectCellOf uses it and this returns no fill.
CellFill ScoreFill(std::int64_t score, const PaintSettings& s, bool selected) {
    return FillOf(!s.ScoreColorInSubj, ScoreColourOf(s, score), s, selected);
}

TColor BarTextColour(TColor bar, const PaintSettings& s) {
    // The colours are resolved already: the environment resolves nothing.
    return ReadableTextOn(ColourEnvironment{}, bar, {s.MsgHLTextColor, s.MsgTextColor});
}

std::string PartsText(std::int32_t avail, std::int32_t total) {
    // Tested first because the percentage below divides by total.
    if (total == 0)
        return "n/a";
    if (avail == total)
        return std::to_string(avail);
    // Widened to 64 bits before the multiplication, which would overflow 32 bits from about 21
    // million parts. The division drops the fraction, so 2 of 3 reads "2 (66%)" and 199 of 200
    // shows 99%, not 100%.
    return std::to_string(avail) + " (" + std::to_string(static_cast<std::int64_t>(avail) * 100 / total) + "%)";
}

std::string SizeText(std::int64_t size) { return size == 0 ? "0" : FormatSize(size); }

std::string AgeText(TDateTime date, TDateTime now) {
    // TDateTime counts in days, so the plain difference needs no conversion; a date later than now
    // gives a negative age.
    return FixedText(now - date, 15, 2, UserNumberFormat().decimalSeparator) + " Days";
}

// A retrieved message has no expiry moment. Dummy rows do get one, since they are not asked for
// flags.
std::optional<TDateTime> ExpiryMoment(const MessageList& l, std::size_t i) {
    if (!l.IsDummy(i) && l.Flags(i)[sfRetrieved] == '1')
        return std::nullopt;
    return l.Date(i) + l.Expiry(i);
}

std::string StatusHint(const MessageList& l, std::size_t i) {
    if (l.IsDummy(i))
        return l.IsArticleGroup(i) ? "Message Group" : "Thread container";
    const StatusFlags& f = l.Flags(i);
    // Availability is tested first, so a message already retrieved is also reported as no longer
    // available. Among those not retrieved, incomplete goes before queued, whereas the icon in
    // StatusCellOf puts queued first.
    if (f[sfAvailable] == '0')
        return "Message is no longer available";
    if (f[sfRetrieved] == '0') {
        if (f[sfComplete] == '0')
            return "Message is incomplete";
        if (f[sfQueued] == '1')
            return "Message is queued for download";
        return "Message is available";
    }
    if (f[sfAttachment] == '0')
        return "Message has no attachments";
    switch (f[sfFileClass]) {
        case 'P': return "Message contains a picture attachment";
        case 'V': return "Message contains a video attachment";
        case 'M': return "Message contains an audio attachment";
        case 'Z': return "Message contains a compressed binary attachment";
        case 'T': return "Message contains a separate document as an attachment";
        case '*': return "Message contains multiple file attachments";
        default: return "Message contains an unrecognized attachment";
    }
}

std::string WrapHintSubject(std::string_view subject) {
    constexpr std::size_t kLine = 100;  // characters
    // The byte where each of the first kLine + 1 characters starts.
    std::size_t starts[kLine + 2];
    // Stops after kLine + 1 characters, enough to tell that the text is too long without walking
    // the rest. The end offset is stored behind the last start, which is why the array has kLine +
    // 2 entries.
    const auto measure = [&](std::string_view text) {
        std::size_t n = 0, at = 0;
        while (n <= kLine && at < text.size()) {
            starts[n++] = at;
            at += Utf8CharLength(text, at);
        }
        starts[n] = at;
        return n;
    };
    // A subject of up to 100 characters comes back unchanged, without the closing "\r" that
    // wrapped text gets.
    if (measure(subject) <= kLine)
        return std::string(subject);
    std::string out;
    // The condition does more than test: measure() refills starts for what remains of the subject,
    // and the body reads those offsets.
    while (measure(subject) > kLine) {
        // After the last blank or hyphen among the line's characters; else
        // after a whole line of them, short of a mark that goes with the
        // character before the break.
        std::size_t chars = 0;
        // Looks backwards from character 99 to 1, so the latest break wins: with a blank at 60 and
        // a hyphen at 80 the line takes 81 characters, the hyphen included. Character 0 is left
        // out, as a break there would give a line of one character.
        for (std::size_t k = kLine; k-- > 1;)
            if (subject[starts[k]] == ' ' || subject[starts[k]] == '-') {
                chars = k + 1;
                break;
            }
        if (chars == 0) {
            chars = kLine;
            // Steps back while the next line would begin with a combining mark. At least one
            // character is kept, so each pass shortens the subject and the outer loop ends.
            while (chars > 1 && IsCombiningMarkAt(subject, starts[chars]))
                --chars;
        }
        out += subject.substr(0, starts[chars]);
        out += "\r   ";
        subject.remove_prefix(starts[chars]);
    }
    out += subject;
    out += "\r";
    return out;
}

}  // namespace cvp
