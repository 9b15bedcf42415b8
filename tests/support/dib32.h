// 32-bit top-down device-independent bitmaps, as the GDI tests and the probe
// draw into and read back from, the same in both builds: the header that
// describes one, a DIB section of that format, and a COLORREF as such a
// bitmap holds it (0x00RRGGBB).
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <cstring>

namespace dib32 {

inline std::uint32_t Pixel(COLORREF c)
{
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

inline BITMAPINFO Info32(int width, int height)
{
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A DIB section of width x height for dc; its pixels in *bits (rows of
// width pixels from the top). Null (and *bits null) when it failed.
inline HBITMAP Section(HDC dc, int width, int height, std::uint32_t** bits)
{
    BITMAPINFO info = Info32(width, height);
    void* p = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    *bits = bitmap ? static_cast<std::uint32_t*>(p) : nullptr;
    return bitmap;
}

// Rows of a bitmap (not selected into a context) read back with GetDIBits
// into out, which holds width x height pixels; the number of rows read.
inline int Read(HDC dc, HBITMAP bitmap, int width, int height, std::uint32_t* out)
{
    BITMAPINFO info = Info32(width, height);
    return GetDIBits(dc, bitmap, 0, UINT(height), out, &info, DIB_RGB_COLORS);
}

} // namespace dib32
