// Drawing operations on premultiplied bitmaps, as the image buttons and the
// PNG image control use them: blended drawing at a constant opacity, and
// the grey, darker and lighter forms of an image that a button shows when it
// has no image of its own for a state.
// Portable: includes no OS header.
#pragma once

#include "ui/image.h"

namespace qiv::ui {

// Lays source over target with its top-left corner at (x, y), at a constant
// opacity (255: as it is), the way AlphaBlend does with a per-pixel alpha:
// the source pixel s is first scaled to s * opacity / 255, then
// target = s + target * (255 - s.a) / 255, each product rounded to nearest.
// Parts outside target are clipped.
void DrawImage(Bitmap& target, const Bitmap& source, int x, int y, uint8_t opacity = 255);

// The half-transparent form a disabled image control draws: every alpha
// value a becomes round(a * 128 / 256), halves rounded to even, and the
// premultiplied colours scale alike.
Bitmap BlendedImage(const Bitmap& source);

// Full grey: each pixel's colours become its luminance
// 0.30 R + 0.59 G + 0.11 B (rounded, halves to even); alpha stays.
Bitmap GreyscaleImage(const Bitmap& source);

// Each pixel's HLS luminance, on a 0..255 scale, moved down (darker, floor 0)
// or up (lighter, cap 255) by steps; hue, saturation and alpha stay.
Bitmap DarkerImage(const Bitmap& source, int steps);
Bitmap LighterImage(const Bitmap& source, int steps);

}  // namespace qiv::ui
