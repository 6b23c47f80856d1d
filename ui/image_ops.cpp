// Drawing operations on premultiplied bitmaps.
#include "ui/image_ops.h"

#include <algorithm>
#include <cmath>

namespace qiv::ui {
namespace {

// v / 255 rounded to nearest (no ties: 255 is odd).
uint8_t Div255(unsigned v) { return static_cast<uint8_t>((v + 127) / 255); }

// n / d rounded to nearest, halves to even (the platform's Round).
unsigned RoundEven(unsigned n, unsigned d) {
    // The halfway case is found by comparing twice the remainder with d, so no fractions are
    // needed. 128/256 gives q = 0 with a tie and stays 0, while 384/256 gives q = 1 with a tie and
    // becomes 2.
    unsigned q = n / d;
    const unsigned r2 = 2 * (n % d);
    if (r2 > d || (r2 == d && q % 2)) ++q;
    return q;
}

uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

struct Hls {
    double h;  // 0..6 (sextants)
    double l;  // 0..255
    double s;  // 0..1
};

Hls ToHls(double r, double g, double b) {
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    Hls c{0, (mx + mn) / 2, 0};
    const double d = mx - mn;
    // Equal channels have no hue or saturation. Returning here also keeps d, a divisor for both
    // below, from being zero.
    if (d == 0) return c;
    c.s = c.l <= 127.5 ? d / (mx + mn) : d / (510 - mx - mn);
    if (mx == r)
        c.h = (g - b) / d;
    else if (mx == g)
        c.h = 2 + (b - r) / d;
    else
        c.h = 4 + (r - g) / d;
    // Only the red branch can go negative, when blue exceeds green: (255, 0, 51) gives -0.2, which
    // wraps to 5.8.
    if (c.h < 0) c.h += 6;
    return c;
}

// One channel of the colour whose smallest channel is p and largest is q. Callers offset the hue
// by at most 2 sextants, so a single wrap either way brings h back into range.
double HueChannel(double p, double q, double h) {
    if (h < 0) h += 6;
    if (h >= 6) h -= 6;
    if (h < 1) return p + (q - p) * h;
    if (h < 3) return q;
    if (h < 4) return p + (q - p) * (4 - h);
    return p;
}

// Works on straight colour, since the luminance of a premultiplied pixel would fall with its
// alpha. Opaque pure red has l = 127.5 and s = 1; with delta -51, l becomes 0.3 of full scale, q =
// 0.6 and p = 0, which gives (153, 0, 0).
Pixel ShiftLuminance(Pixel px, int delta) {
    // A fully transparent pixel has no straight colour, and the division by alpha below needs a
    // nonzero value.
    if (px.a == 0) return px;
    // Straight colour of the premultiplied pixel.
    const double r = px.r * 255.0 / px.a, g = px.g * 255.0 / px.a, b = px.b * 255.0 / px.a;
    Hls c = ToHls(r, g, b);
    c.l = std::clamp(c.l + delta, 0.0, 255.0);
    double nr = c.l, ng = c.l, nb = c.l;
    if (c.s > 0) {
        const double l = c.l / 255;
        const double q = l <= 0.5 ? l * (1 + c.s) : l + c.s - l * c.s;
        const double p = 2 * l - q;
        nr = 255 * HueChannel(p, q, c.h + 2);
        ng = 255 * HueChannel(p, q, c.h);
        nb = 255 * HueChannel(p, q, c.h - 2);
    }
    return Premultiplied(Clamp255(nr), Clamp255(ng), Clamp255(nb), px.a);
}

template <typename F>
Bitmap Mapped(const Bitmap& source, F f) {
    Bitmap out = source;
    for (Pixel& p : out.pixels) p = f(p);
    return out;
}

}  // namespace

void DrawImage(Bitmap& target, const Bitmap& source, int x, int y, uint8_t opacity) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    // The sum is taken in 64 bits so that a large x cannot overflow. A source wholly outside the
    // target leaves an empty range and draws nothing.
    const int x1 = static_cast<int>(std::min<int64_t>(target.width, int64_t{x} + source.width));
    const int y1 = static_cast<int>(std::min<int64_t>(target.height, int64_t{y} + source.height));
    for (int ty = y0; ty < y1; ++ty) {
        for (int tx = x0; tx < x1; ++tx) {
            Pixel s = source.At(tx - x, ty - y);
            if (opacity != 255) s = Pixel{Div255(s.b * opacity), Div255(s.g * opacity), Div255(s.r * opacity), Div255(s.a * opacity)};
            Pixel& d = target.At(tx, ty);
            const unsigned keep = 255u - s.a;
            // The sums fit a byte because a premultiplied colour never exceeds its alpha: s.b is
            // at most s.a, and the kept part of d is at most 255 - s.a.
            d = Pixel{static_cast<uint8_t>(s.b + Div255(d.b * keep)), static_cast<uint8_t>(s.g + Div255(d.g * keep)),
                      static_cast<uint8_t>(s.r + Div255(d.r * keep)), static_cast<uint8_t>(s.a + Div255(d.a * keep))};
        }
    }
}

Bitmap BlendedImage(const Bitmap& source) {
    auto half = [](uint8_t c) { return static_cast<uint8_t>(RoundEven(c * 128u, 256)); };
    return Mapped(source, [&](Pixel p) { return Pixel{half(p.b), half(p.g), half(p.r), half(p.a)}; });
}

Bitmap GreyscaleImage(const Bitmap& source) {
    return Mapped(source, [](Pixel p) {
        // The weights add up to 100, so the grey of premultiplied channels cannot exceed the
        // largest of them, nor the alpha; no conversion to straight colour is needed.
        const auto grey = static_cast<uint8_t>(RoundEven(30u * p.r + 59u * p.g + 11u * p.b, 100));
        return Pixel{grey, grey, grey, p.a};
    });
}

Bitmap DarkerImage(const Bitmap& source, int steps) {
    return Mapped(source, [steps](Pixel p) { return ShiftLuminance(p, -steps); });
}

Bitmap LighterImage(const Bitmap& source, int steps) {
    return Mapped(source, [steps](Pixel p) { return ShiftLuminance(p, steps); });
}

}  // namespace qiv::ui
