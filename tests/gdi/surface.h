// A 32-bit top-down memory surface for GDI tests, the same in both builds,
// and its pixels as an ASCII picture for readable failure messages.
#pragma once

#include "platform/win32.h"
#include "tests/support/dib32.h"

#include <cstdint>
#include <map>
#include <string>

namespace gditest {

using dib32::Info32;
using dib32::Pixel;

// A memory context with a DIB section selected; black until drawn on.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;

    Surface(int w, int h) : width(w), height(h)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = dib32::Section(dc, w, h, &bits);
        previous = SelectObject(dc, bitmap);
        Fill(0);
    }
    ~Surface()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void Fill(std::uint32_t pixel)
    {
        GdiFlush();
        for (int i = 0; i < width * height; ++i)
            bits[i] = pixel;
    }
    std::uint32_t At(int x, int y) const
    {
        GdiFlush();
        return bits[y * width + x];
    }
    // One character per pixel: '.' for black, then the given colours, '?' else.
    std::string Picture(const std::map<std::uint32_t, char>& legend = {{0xFFFFFFu, '#'}}, int x0 = 0, int y0 = 0,
                        int w = -1, int h = -1) const
    {
        GdiFlush();
        if (w < 0)
            w = width - x0;
        if (h < 0)
            h = height - y0;
        std::string out;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                std::uint32_t p = bits[y * width + x];
                auto it = legend.find(p);
                out += p == 0 ? '.' : it != legend.end() ? it->second : '?';
            }
            out += '\n';
        }
        return out;
    }
};

// Joins picture rows given one per string.
inline std::string Rows(std::initializer_list<const char*> rows)
{
    std::string out;
    for (const char* r : rows) {
        out += r;
        out += '\n';
    }
    return out;
}

} // namespace gditest
