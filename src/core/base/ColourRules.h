#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace cvp {

// Colours as the program keeps them: red in the low byte, then green, then
// blue (0x00BBGGRR); a value with the top bit set names a system colour by
// its low byte and is resolved before any arithmetic.
using ColourValue = std::uint32_t;

inline constexpr ColourValue kSysBtnFace = 0x8000000F;
inline constexpr ColourValue kSysWindow = 0x80000005;
inline constexpr ColourValue kSysHighlight = 0x8000000D;
inline constexpr ColourValue kSysHighlightText = 0x8000000E;
inline constexpr ColourValue kSysActiveCaption = 0x80000002;
inline constexpr ColourValue kSysGradientActiveCaption = 0x8000001B;

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
Rgb Components(ColourValue c);
ColourValue FromComponents(int r, int g, int b);  // each clamped to 0..255

// n added to each component, clamped (a negative n darkens).
ColourValue ShiftColour(ColourValue c, int n);
// 76 red + 150 green + 30 blue below 256 × threshold.
bool IsDark(ColourValue c, int threshold);

// What the colour rules read: the appearance settings, the look of the
// platform and the system colours.
struct ColourEnvironment {
    bool AutoLineColor = true;
    ColourValue CustomGridLineColor = 0;
    bool AutoStripeColor = true;
    ColourValue CustomStripeColor = 0;
    int ListHighlightStyle = 1;
    bool VistaLook = true;
    bool AeroStyleActive = false;
    // Resolves a system colour; the default knows the light palette.
    std::function<ColourValue(ColourValue)> system;
    ColourValue Resolve(ColourValue c) const;
};

ColourValue GridLineColor(const ColourEnvironment& env);
ColourValue StripeColor(const ColourEnvironment& env, ColourValue base);
ColourValue ListHighlightColor(const ColourEnvironment& env, ColourValue base);
ColourValue HighlightTextColor(const ColourEnvironment& env);

// The contrast ratio of two resolved colours by the WCAG 2 formula, from 1
// (the same) to 21 (black on white); text reads at kReadableContrast.
double ContrastRatio(ColourValue a, ColourValue b);
inline constexpr double kReadableContrast = 4.5;
// The grey of text that matters less (the system's "grey text"): the mix
// of `text` and `back` nearest `back` that still reads on `back`, so that it
// stays apart from `text` on light and on dark backgrounds alike; `text`
// itself when even that does not read.
ColourValue ReadableGrey(ColourValue text, ColourValue back);
// Grey text drawn on the fill `back`, where rows may also be drawn on the
// fills `alsoOn` (a list's stripes): the mix of `text` and `back` nearest
// `back` that reads on every one of them. `text` is the colour of the
// ordinary text; where it does not read there, black or white stands in.
ColourValue GreyTextOn(ColourValue text, ColourValue back, std::initializer_list<ColourValue> alsoOn = {});
// The first of `choices` (as given, system colours too) that reads on the
// fill `back`, else black or white, whichever reads better.
ColourValue ReadableTextOn(const ColourEnvironment& env, ColourValue back, std::initializer_list<ColourValue> choices);

// The integer nearest to x, a half going to the even neighbour.
int NearestEven(double x);

// One band of a banded gradient, relative to the rectangle's top-left
// corner: [from, to) along the gradient, the full other dimension.
struct GradientBand {
    int from = 0, to = 0;
    ColourValue colour = 0;
};
// Direction 0: horizontal bands from the top; 1: vertical bands from the
// left. Empty when steps is below 1. The last band has the end colour; the
// start colour itself is never painted.
std::vector<GradientBand> GradientBands(int width, int height, int steps, ColourValue start, ColourValue end,
                                        int direction);
// The row colours of the glass highlight bar (Color towards the middle and
// below, fading in from Color2 at the top).
std::vector<ColourValue> HighlightGradientRows(int height, ColourValue colour, ColourValue colour2);
// The pixels (row by row) of the two-axis banner gradient.
std::vector<ColourValue> GradientBitmapPixels(int width, int height, ColourValue top, ColourValue bottom,
                                              ColourValue left, ColourValue right, bool mirror);

// The highlight fills of selected rows. Every routine gives one colour per
// row of a rectangle h rows high, from the top; an empty result paints
// nothing.
//
// W percent of a and (100 - W) of b (per mille when W is 100 or more),
// rounded half up.
ColourValue MixColors(ColourValue a, ColourValue b, int w);
// W/255 of a and the rest of b, per channel (W*a + (255-W)*b) div 256.
ColourValue BlendColors(ColourValue a, ColourValue b, int w);
// The glass fill: from the background b at the top towards the row colour c
// in the upper half, from the middle colour down to c in the lower half.
// Empty for rows of 1 or 2 pixels.
std::vector<ColourValue> GlassRows(int height, ColourValue c, ColourValue b);
// The fade fill: from `from` at the top towards `to` in the upper half; the
// lower half keeps the last step's colour. Empty for rows of 1 or 2 pixels.
std::vector<ColourValue> FadeRows(int height, ColourValue to, ColourValue from);
// The selected-row fills over a background `back`: the focused glass (a fade
// on a dark background), the unfocused glass (a fade below luminance 220,
// else the selection darkened by 50 and blended with the button face) and
// the gradient (255 bands from the selection +25 to -25).
std::vector<ColourValue> GlassSelectionRows(int height, ColourValue select, ColourValue back);
std::vector<ColourValue> GlassSelectionInactiveRows(int height, ColourValue select, ColourValue back,
                                                    ColourValue buttonFace);
std::vector<ColourValue> GradientSelectionRows(int height, ColourValue select);
// Rows of a banded fill (FillGradientBands) expanded to one colour per row;
// rows no band covers keep `none`.
std::vector<ColourValue> BandRows(int height, int steps, ColourValue from, ColourValue to, ColourValue none);

// a × b / c rounded to the nearest integer, halves away from zero; -1 when
// c is 0.
int MulDiv(int a, int b, int c);
// The splitter button's automatic hover colour: 180/255 of the way from the
// active caption colour to the button face, per channel.
ColourValue AutoHighlightValue(ColourValue activeCaption, ColourValue buttonFace);

struct IntRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
inline int RectWidth(const IntRect& r) { return r.Right - r.Left; }
inline int RectHeight(const IntRect& r) { return r.Bottom - r.Top; }
// Fits the rectangle to the aspect width:height around its centre.
void FitRectToAspect(IntRect& rect, double width, double height);

}  // namespace cvp
