// Pictures of what the screen shows, written as 24-bit bitmap files, for
// the Windows-side tools (form_viewer, page_shots). They copy the screen
// rather than print the window: printing a top-level window draws no
// children under Wine.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv::tools {

// Writes the screen's pixels inside `area` (screen coordinates) to `path`;
// false when the area is empty or the picture could not be taken or written.
inline bool WriteScreenBitmap(const RECT& area, const Text& path) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    UniqueScreenDc source(::GetDC(nullptr));
    UniqueMemoryDc memory(::CreateCompatibleDC(source.Get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as the file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(source.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return false;
    BOOL copied = FALSE;
    {
        const UniqueSelectObject select(memory.Get(), bitmap.Get());
        copied = ::BitBlt(memory.Get(), 0, 0, width, height, source.Get(), area.left, area.top, SRCCOPY);
        ::GdiFlush();
    }
    if (!copied) return false;

    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + imageSize;
    info.bmiHeader.biSizeImage = imageSize;
    UniqueKernelHandle out(
        ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return false;
    DWORD written = 0;
    return ::WriteFile(out.Get(), &header, sizeof(header), &written, nullptr) &&
           ::WriteFile(out.Get(), &info.bmiHeader, sizeof(BITMAPINFOHEADER), &written, nullptr) &&
           ::WriteFile(out.Get(), bits, imageSize, &written, nullptr) && written == imageSize;
}

// The client area of `window` with its child controls, as the screen shows it.
inline bool WriteClientBitmap(HWND window, const Text& path) {
    RECT client;
    ::GetClientRect(window, &client);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return WriteScreenBitmap(client, path);
}

// The whole of `window`, its frame and caption included.
inline bool WriteWindowBitmap(HWND window, const Text& path) {
    RECT area;
    return ::GetWindowRect(window, &area) && WriteScreenBitmap(area, path);
}

}  // namespace qiv::tools
