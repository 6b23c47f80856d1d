// The device-independent bitmap inside bitmap files and icons, shared by
// the two decoders (ui/image_bmp.cpp, ui/image_ico.cpp).
// Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <optional>

#include "ui/image.h"

namespace qiv::ui::detail {

// Decodes a DIB that starts with its info header. pixelOffset is where the
// pixel rows start within dib (from a bitmap file header); without it they
// follow the colour table. With iconMask the header's height counts the XOR
// rows and the 1-bit AND mask rows that follow them; mask bits that are set
// make a pixel transparent unless the 32-bit rows carry an alpha channel.
Bitmap DecodeDib(ImageData dib, std::optional<size_t> pixelOffset, bool iconMask);

}  // namespace qiv::ui::detail
