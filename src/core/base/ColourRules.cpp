/*
 * Works out the colours, row fills and gradients the user interface is painted with. Packed values
 * are split by Components, mixed as plain ints that may leave 0..255, and packed again by
 * FromComponents, which clamps. Rules given a ColourEnvironment resolve system colours first;
 * functions that take colours without one read just the low three bytes, so they need resolved
 * values. The two glass selection fills choose between GlassRows and FadeRows by how dark the
 * background is. Nothing is remembered between calls.
 */
#include "core/base/ColourRules.h"

#include <algorithm>
#include <cmath>

namespace cvp {

namespace {
int Clamp(int v) { return std::clamp(v, 0, 255); }

// Stands in when the environment has no system callback. Just the low byte is looked at, and a
// system colour without a case here, such as kSysActiveCaption, comes out black.
ColourValue LightPalette(ColourValue c) {
    switch (c & 0xFF) {
        case 0x05: return 0xFFFFFF;  // window
        case 0x0D: return 0xD77800;  // highlight
        case 0x0E: return 0xFFFFFF;  // highlight text
        case 0x0F: return 0xF0F0F0;  // button face
        default: return 0x000000;
    }
}
}  // namespace

Rgb Components(ColourValue c) { return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)}; }

ColourValue FromComponents(int r, int g, int b) {
    // Clamping has to come before the shifts: a negative or too large component would otherwise
    // spill into the bytes of its neighbours.
    return static_cast<ColourValue>(Clamp(r)) | (static_cast<ColourValue>(Clamp(g)) << 8) |
           (static_cast<ColourValue>(Clamp(b)) << 16);
}

ColourValue ShiftColour(ColourValue c, int n) {
    const Rgb x = Components(c);
    return FromComponents(x.r + n, x.g + n, x.b + n);
}

bool IsDark(ColourValue c, int threshold) {
    const Rgb x = Components(c);
    // The weights add up to 256, so the threshold is on the 0..255 scale of a grey: grey 99 is
    // dark at threshold 100, grey 100 is not.
    return 76 * x.r + 150 * x.g + 30 * x.b < 256 * threshold;
}

ColourValue ColourEnvironment::Resolve(ColourValue c) const {
    if ((c & 0x80000000u) == 0) return c & 0xFFFFFF;
    // The mask also drops whatever the callback leaves in the top byte, so a resolved colour can
    // be compared directly with another, as GridLineColor does.
    return (system ? system(c) : LightPalette(c)) & 0xFFFFFF;
}

ColourValue GridLineColor(const ColourEnvironment& env) {
    if (!env.AutoLineColor) return env.Resolve(env.CustomGridLineColor);
    const ColourValue face = env.Resolve(kSysBtnFace), window = env.Resolve(kSysWindow);
    if (face != window) return face;
    // With face and window equal, the face colour would vanish as a line, so it is moved away from
    // the background: white gives 215 per channel, a dark grey of 32 gives 62.
    return ShiftColour(face, IsDark(face, 180) ? 30 : -40);
}

ColourValue StripeColor(const ColourEnvironment& env, ColourValue base) {
    if (!env.AutoStripeColor) return env.Resolve(env.CustomStripeColor);
    const ColourValue b = env.Resolve(base);
    return ShiftColour(b, IsDark(b, 100) ? 12 : -12);
}

ColourValue ListHighlightColor(const ColourEnvironment& env, ColourValue base) {
    const ColourValue b = env.Resolve(base);
    if (IsDark(b, 100)) return ShiftColour(b, 30);
    // Style 1 ignores the base on light backgrounds and gives the fixed grey 242 - 30 = 212; other
    // styles darken the base itself.
    return env.ListHighlightStyle == 1 ? ShiftColour(0xF2F2F2, -30) : ShiftColour(b, -30);
}

double ContrastRatio(ColourValue a, ColourValue b) {
    auto luminance = [](ColourValue c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        const Rgb x = Components(c);
        return 0.2126 * channel(x.r) + 0.7152 * channel(x.g) + 0.0722 * channel(x.b);
    };
    const double la = luminance(a), lb = luminance(b);
    // Dividing the lighter by the darker makes the order of the arguments irrelevant, and the 0.05
    // keeps the divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {
// k of 64 parts from `text` towards `back`: the last mix that still reads
// by `reads`; `text` itself when the first step does not.
template <class Reads>
ColourValue LastReadableMix(ColourValue text, ColourValue back, Reads reads) {
    const Rgb t = Components(text), b = Components(back);
    ColourValue grey = text & 0xFFFFFF;
    // The loop ends at 63, so the result is never meant to reach the background fully, and it
    // stops at the first mix that fails. Black on white passes at k = 29 (grey 115) and fails at k
    // = 30 (grey 119), so grey 115 is returned.
    for (int k = 1; k < 64; ++k) {
        const ColourValue c =
            FromComponents(t.r + (b.r - t.r) * k / 64, t.g + (b.g - t.g) * k / 64, t.b + (b.b - t.b) * k / 64);
        if (!reads(c))
            break;
        grey = c;
    }
    return grey;
}
}  // namespace

ColourValue ReadableGrey(ColourValue text, ColourValue back) {
    return LastReadableMix(text, back, [back](ColourValue c) { return ContrastRatio(c, back) >= kReadableContrast; });
}

ColourValue GreyTextOn(ColourValue text, ColourValue back, std::initializer_list<ColourValue> alsoOn) {
    back &= 0xFFFFFF;
    // The lowest contrast over all fills decides, so a colour counts as readable when it reads on
    // the least favourable one.
    auto worst = [&](ColourValue c) {
        double least = ContrastRatio(c, back);
        for (ColourValue other : alsoOn)
            least = std::min(least, ContrastRatio(c, other & 0xFFFFFF));
        return least;
    };
    ColourValue base = text & 0xFFFFFF;
    // The mix can only lose contrast from a readable start, so an unreadable text colour is
    // replaced first. With several fills of very different brightness even black or white may stay
    // below the limit; the base is then returned unmixed if the first step fails.
    if (worst(base) < kReadableContrast)
        base = worst(0x000000) >= worst(0xFFFFFF) ? 0x000000 : 0xFFFFFF;
    return LastReadableMix(base, back, [&](ColourValue c) { return worst(c) >= kReadableContrast; });
}

ColourValue ReadableTextOn(const ColourEnvironment& env, ColourValue back, std::initializer_list<ColourValue> choices) {
    const ColourValue fill = env.Resolve(back);
    // The contrast is measured on the resolved colour but the choice is returned as given, so a
    // system colour must still be resolved by the caller.
    for (ColourValue c : choices)
        if (ContrastRatio(env.Resolve(c), fill) >= kReadableContrast)
            return c;
    // On a single fill the contrasts of black and white multiply to 21, so the better one is at
    // least about 4.58 and passes the limit.
    return ContrastRatio(0x000000, fill) >= ContrastRatio(0xFFFFFF, fill) ? 0x000000 : 0xFFFFFF;
}

ColourValue HighlightTextColor(const ColourEnvironment& env) {
    if (env.VistaLook && env.AeroStyleActive) return 0x000000;
    return env.Resolve(kSysHighlightText);
}

int NearestEven(double x) { return static_cast<int>(std::nearbyint(x)); }  // the default mode rounds half to even

std::vector<GradientBand> GradientBands(int width, int height, int steps, ColourValue start, ColourValue end,
                                        int direction) {
    std::vector<GradientBand> bands;
    if (steps < 1) return bands;
    const Rgb s = Components(start), e = Components(end);
    const double dr = static_cast<double>(e.r - s.r) / steps, dg = static_cast<double>(e.g - s.g) / steps,
                 db = static_cast<double>(e.b - s.b) / steps;
    const double size = static_cast<double>(direction == 0 ? height : width) / steps;
    bands.reserve(static_cast<std::size_t>(steps));
    for (int i = 0; i < steps; ++i) {
        GradientBand band;
        // Both edges come from the same product, so each band starts exactly where the one before
        // ended. Height 10 in 4 steps has edges 0, 2.5, 5, 7.5, 10, rounded to 0, 2, 5, 8, 10.
        // With more steps than pixels some bands are empty.
        band.from = NearestEven(i * size);
        band.to = NearestEven((i + 1) * size);
        band.colour = FromComponents(s.r + NearestEven((i + 1) * dr), s.g + NearestEven((i + 1) * dg),
                                     s.b + NearestEven((i + 1) * db));
        bands.push_back(band);
    }
    return bands;
}

std::vector<ColourValue> HighlightGradientRows(int height, ColourValue colour, ColourValue colour2) {
    std::vector<ColourValue> rows;
    if (height <= 0) return rows;
    const int h = height - 1, m = h / 2;
    const Rgb c = Components(colour), c2 = Components(colour2);
    for (int k = 0; k <= h; ++k) {
        // For heights 1 and 2 m is 0 and this branch is not entered, which also avoids dividing by
        // zero. Height 5 gives colour2, the halfway mix, then three rows of colour.
        if (k < m)
            rows.push_back(FromComponents(c2.r + (c.r - c2.r) * k / m, c2.g + (c.g - c2.g) * k / m,
                                          c2.b + (c.b - c2.b) * k / m));
        else
            rows.push_back(colour & 0xFFFFFF);
    }
    return rows;
}

std::vector<ColourValue> GradientBitmapPixels(int width, int height, ColourValue top, ColourValue bottom,
                                              ColourValue left, ColourValue right, bool mirror) {
    std::vector<ColourValue> px;
    if (width <= 0 || height <= 0) return px;
    const Rgb t = Components(top), b = Components(bottom), l = Components(left), r = Components(right);
    const int h = height / 2;
    // Goes 3.5 times the distance from top to bottom, clamped: 100 to 80 gives 30. The lower half
    // climbs back from this darker value.
    Rgb m{Clamp(t.r + (7 * (b.r - t.r)) / 2), Clamp(t.g + (7 * (b.g - t.g)) / 2), Clamp(t.b + (7 * (b.b - t.b)) / 2)};
    // Red alone decides: when it rises towards the bottom there is no overshoot and the lower half
    // is flat.
    if (b.r > t.r) m = b;
    std::vector<Rgb> profile(static_cast<std::size_t>(height));
    for (int i = 0; i < height; ++i) {
        if (i < h)
            profile[i] = {t.r + (b.r - t.r) * i / h, t.g + (b.g - t.g) * i / h, t.b + (b.b - t.b) * i / h};
        else
            profile[i] = {m.r + (b.r - m.r) * i / height, m.g + (b.g - m.g) * i / height, m.b + (b.b - m.b) * i / height};
    }
    // Rounded up so that an odd width includes its middle column: width 5 computes columns 0 to 2
    // and copies 0 to 4 and 1 to 3.
    const int wp = mirror ? (width + 1) / 2 : width;
    std::vector<Rgb> across(static_cast<std::size_t>(wp));
    for (int j = 0; j < wp; ++j)
        across[j] = {l.r + (r.r - l.r) * j / wp, l.g + (r.g - l.g) * j / wp, l.b + (r.b - l.b) * j / wp};
    px.assign(static_cast<std::size_t>(width) * height, 0);
    const auto half = [](int a, int c) { return static_cast<int>(std::floor((a + c) / 2.0)); };
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < wp; ++j) {
            const ColourValue v = FromComponents(half(across[j].r, profile[i].r), half(across[j].g, profile[i].g),
                                                 half(across[j].b, profile[i].b));
            px[static_cast<std::size_t>(i) * width + j] = v;
            if (mirror && width - 1 - j > j) px[static_cast<std::size_t>(i) * width + (width - 1 - j)] = v;
        }
    }
    return px;
}

ColourValue MixColors(ColourValue a, ColourValue b, int w) {
    // A weight of 100 already counts per mille, so it means a tenth of a, not all of it. Weight 30
    // of 200 and 255 gives (6000 + 17850 + 50) / 100 = 239.
    const int d = w < 100 ? 100 : 1000;
    const Rgb x = Components(a), y = Components(b);
    const auto mix = [&](int p, int q) { return (w * p + (d - w) * q + d / 2) / d; };
    return FromComponents(mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b));
}

ColourValue BlendColors(ColourValue a, ColourValue b, int w) {
    const Rgb x = Components(a), y = Components(b);
    // The weights add up to 255 but the divisor is 256, so blending white with white gives 254.
    const auto blend = [&](int p, int q) { return (w * p + (255 - w) * q) / 256; };
    // A true-colour screen shows every colour, so the nearest one is the value itself.
    return FromComponents(blend(x.r, y.r), blend(x.g, y.g), blend(x.b, y.b));
}

namespace {
// Gives from at i = 0 and to at i = n; n must not be zero, which the callers ensure by returning
// early when d is 0.
Rgb Step(const Rgb& from, const Rgb& to, int i, int n) {
    return {from.r + (to.r - from.r) * i / n, from.g + (to.g - from.g) * i / n, from.b + (to.b - from.b) * i / n};
}
ColourValue Value(const Rgb& x) { return FromComponents(x.r, x.g, x.b); }
}  // namespace

std::vector<ColourValue> GlassRows(int height, ColourValue colour, ColourValue back) {
    std::vector<ColourValue> rows;
    const int c = height - 1, d = c / 2;
    if (d <= 0) return rows;
    const Rgb C = Components(colour), B = Components(back);
    rows.reserve(static_cast<std::size_t>(height));
    for (int i = 0; i < d; ++i) rows.push_back(Value(Step(B, C, i, d)));
    // The middle colour overshoots past C (its factor c/d is about 2), which
    // gives the glass its darker lower half; a row colour redder than the
    // background starts the lower half at C itself.
    const Rgb M = C.r > B.r ? C : Rgb{B.r + (C.r - B.r) * c / d, B.g + (C.g - B.g) * c / d, B.b + (C.b - B.b) * c / d};
    // Starts at i = d, not 0, so the middle colour itself is not painted, and ends exactly on C.
    // For height 5, background 255 and colour 200, M is 145 and the rows are 255, 228, 172, 186,
    // 200.
    for (int i = d; i <= c; ++i) rows.push_back(Value(Step(M, C, i, c)));
    return rows;
}

std::vector<ColourValue> FadeRows(int height, ColourValue to, ColourValue from) {
    std::vector<ColourValue> rows;
    const int c = height - 1, d = c / 2;
    if (d <= 0) return rows;
    const Rgb T = Components(to), F = Components(from);
    rows.reserve(static_cast<std::size_t>(height));
    // Stops one step short of the target; at heights 3 and 4 d is 1, so the whole row keeps the
    // starting colour.
    for (int i = 0; i < d; ++i) rows.push_back(Value(Step(F, T, i, d)));
    while (static_cast<int>(rows.size()) < height) rows.push_back(rows.back());
    return rows;
}

std::vector<ColourValue> GlassSelectionRows(int height, ColourValue select, ColourValue back) {
    // FadeRows takes the target first: the selection colour is at the top and fades towards the
    // background.
    if (IsDark(back, 100)) return FadeRows(height, back, select);
    return GlassRows(height, MixColors(ShiftColour(select, -10), back, 30), back);
}

std::vector<ColourValue> GlassSelectionInactiveRows(int height, ColourValue select, ColourValue back,
                                                    ColourValue buttonFace) {
    if (IsDark(back, 220)) return FadeRows(height, back, select);
    return GlassRows(height, BlendColors(ShiftColour(select, -50), buttonFace, 48), back);
}

std::vector<ColourValue> BandRows(int height, int steps, ColourValue from, ColourValue to, ColourValue none) {
    std::vector<ColourValue> rows;
    const auto bands = GradientBands(1, height, steps, from, to, 0);
    if (bands.empty() || height <= 0) return rows;
    rows.assign(static_cast<std::size_t>(height), none);
    // Clipping to the height keeps the writes inside rows; empty bands paint nothing, so 255 steps
    // work on a row of 20 pixels.
    for (const GradientBand& b : bands)
        for (int y = std::max(0, b.from); y < std::min(height, b.to); ++y) rows[static_cast<std::size_t>(y)] = b.colour;
    return rows;
}

std::vector<ColourValue> GradientSelectionRows(int height, ColourValue select) {
    return BandRows(height, 255, ShiftColour(select, 25), ShiftColour(select, -25), 0);
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    // Rounds on magnitudes by adding half the divisor, everything doubled to stay in integers; the
    // sign is put back at the end. 5 × 1 / 2 gives (10 + 2) / 4 = 3, and -5 gives -3.
    long long q = (p < 0 ? -p : p) * 2 + (c < 0 ? -c : c);
    q /= 2LL * (c < 0 ? -c : c);
    return static_cast<int>((p < 0) != (c < 0) ? -q : q);
}

ColourValue AutoHighlightValue(ColourValue activeCaption, ColourValue buttonFace) {
    const Rgb a = Components(activeCaption), f = Components(buttonFace);
    return FromComponents(a.r + MulDiv(180, f.r - a.r, 255), a.g + MulDiv(180, f.g - a.g, 255),
                          a.b + MulDiv(180, f.b - a.b, 255));
}

void FitRectToAspect(IntRect& rect, double width, double height) {
    const int w = RectWidth(rect), h = RectHeight(rect);
    if (height == 0 || h == 0) return;
    if (static_cast<double>(w) / h >= width / height) {
        const int nw = NearestEven(h * width / height);
        // Both sides move by the same whole number, so an odd difference leaves one pixel over:
        // 200 × 100 fitted to 4:3 wants width 133, d is -33, and the result is 134 wide.
        const int d = (nw - w) / 2;
        rect.Left -= d;
        rect.Right += d;
    } else {
        if (width == 0) return;
        const int nh = NearestEven(w * height / width);
        const int d = (nh - h) / 2;
        rect.Top -= d;
        rect.Bottom += d;
    }
}

}  // namespace cvp
