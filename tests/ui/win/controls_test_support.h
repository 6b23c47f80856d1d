// Helpers of the control tests: forms compiled from the text form into the
// binary form of dialog files and read back as the runtime reads them,
// picture payloads, and an in-process copy of a window's pixels.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/ui/fixtures/images/writers.h"
#include "ui/image.h"
#include "tests/ui/win/runtime_test_support.h"
#include "ui/form_stream.h"
#include "ui/form_text.h"

namespace qiv::ui::test {

// The text compiled to a component stream, then read and loaded.
inline std::unique_ptr<TForm> CompiledForm(std::string_view text) {
    const std::vector<uint8_t> bytes = CompileFormText(text);
    const FormNode root = ReadFormStream(bytes);
    auto model = std::make_unique<Form>(root.className);
    LoadForm(*model, root);
    return std::make_unique<TForm>(std::move(model));
}

inline std::unique_ptr<TForm> ShownForm(std::string_view text) {
    auto form = CompiledForm(text);
    form->Show();
    ::UpdateWindow(form->Handle());
    Pump();
    return form;
}

inline Component& Find(TForm& form, const char16_t* name) { return *form.FindComponent(name); }

inline std::string Hex(const Bytes& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

inline void PutLength(Bytes& out, size_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// Picture.Data of a bitmap file: the class name, the size, the file.
inline Bytes BitmapPicture(const Bytes& bmp) {
    Bytes out{7, 'T', 'B', 'i', 't', 'm', 'a', 'p'};
    PutLength(out, bmp.size());
    out.insert(out.end(), bmp.begin(), bmp.end());
    return out;
}

// Picture.Data of a PNG file: the class name and the file.
inline Bytes PngPicture(const Bytes& png) {
    Bytes out{9, 'T', 'P', 'n', 'g', 'I', 'm', 'a', 'g', 'e'};
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

// Glyph.Data: the size and the bitmap file.
inline Bytes GlyphData(const Bytes& bmp) {
    Bytes out;
    PutLength(out, bmp.size());
    out.insert(out.end(), bmp.begin(), bmp.end());
    return out;
}

// A 24-bit bitmap file, `colours` as 0x00RRGGBB in top-down rows.
inline Bytes Bmp24(int width, int height, const std::vector<uint32_t>& colours) {
    DibSpec s;
    s.width = width;
    s.height = height;  // bottom-up rows, as most files store them
    for (int y = height - 1; y >= 0; --y) {
        const std::vector<uint32_t> row(colours.begin() + y * width, colours.begin() + (y + 1) * width);
        const Bytes packed = DibRow(24, row);
        s.pixels.insert(s.pixels.end(), packed.begin(), packed.end());
    }
    return MakeBmp(s);
}

// The pixels of a window's client area as the screen shows them (children
// included), copied in-process from the screen's device context.
class WindowPixels {
public:
    explicit WindowPixels(HWND window) {
        RECT client;
        ::GetClientRect(window, &client);
        width_ = client.right;
        height_ = client.bottom;
        pixels_.resize(static_cast<size_t>(width_) * height_);
        POINT origin{0, 0};
        ::ClientToScreen(window, &origin);
        UniqueScreenDc screen(::GetDC(nullptr));
        const HDC dc = screen.Get();
        UniqueMemoryDc memory(::CreateCompatibleDC(dc));
        UniqueBitmap bitmap(::CreateCompatibleBitmap(dc, width_, height_));
        {
            const UniqueSelectObject select(memory.Get(), bitmap.Get());
            ::BitBlt(memory.Get(), 0, 0, width_, height_, dc, origin.x, origin.y, SRCCOPY);
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        ::GetDIBits(memory.Get(), bitmap.Get(), 0, static_cast<UINT>(height_), pixels_.data(), &info, DIB_RGB_COLORS);
    }

    // As a COLORREF (0x00BBGGRR).
    COLORREF At(int x, int y) const {
        const uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    int Count(const RECT& r, COLORREF colour) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) == colour;
        return n;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

// The pixels match the reference picture `reference` (a PNG, relative to
// the source tree) within the tolerance of font smoothing: a pixel counts
// as different beyond 48 per channel, and up to 1.5 % of them may. With
// QIV_KEEP_SCREENSHOT set to a Windows folder (for example Z:\tmp\), the
// pixels are written there as <name>.bmp; to make a reference again after
// a deliberate change, look at that picture, then
//   python3 tests/ui/fixtures/pages/bmp_to_png.py /tmp/<name>.bmp <reference>
inline void ExpectPixelsMatchPicture(const WindowPixels& got, const std::string& reference, const std::string& name) {
    const int width = got.Width(), height = got.Height();
    if (const char* keep = std::getenv("QIV_KEEP_SCREENSHOT")) {
        std::vector<uint32_t> colours;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF c = got.At(x, y);
                colours.push_back(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
            }
        const Bytes bmp = Bmp24(width, height, colours);
        qiv::test::WriteAll(FromUtf8(keep) + FromUtf8(name) + u".bmp", std::string(bmp.begin(), bmp.end()));
    }
    const std::string png = qiv::test::ReadAll(qiv::test::SourcePath(reference));
    ASSERT_FALSE(png.empty()) << reference << " is missing";
    const Bitmap want = DecodePng({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
    ASSERT_EQ(width, want.width) << name;
    ASSERT_EQ(height, want.height) << name;
    size_t differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF a = got.At(x, y);
            const Pixel& b = want.At(x, y);
            if (std::abs(GetRValue(a) - b.r) > 48 || std::abs(GetGValue(a) - b.g) > 48 ||
                std::abs(GetBValue(a) - b.b) > 48)
                ++differing;
        }
    const size_t all = static_cast<size_t>(width) * height;
    EXPECT_LE(differing, all * 15 / 1000) << name << ": " << differing << " of " << all << " pixels differ";
}

// Within `tolerance` per channel.
inline bool Near(COLORREF a, COLORREF b, int tolerance = 2) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

inline void Click(HWND window, int x, int y) {
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

inline LONG_PTR Style(HWND window) { return ::GetWindowLongPtrW(window, GWL_STYLE); }

}  // namespace qiv::ui::test
