// The message box on Wayland: a small fixed-size xdg toplevel with the
// caption as its title, the text drawn by us with FreeType in the font
// fontconfig finds for Japanese, and an OK button; Enter, Escape, Space or
// a click on OK closes it, as does the compositor's close. Its title bar
// is the compositor's or libdecor's (decor.cpp).
#include "platform/w32/user.h"
#include "platform/backends/wayland/internal.h"
#include "platform/backends/shared/msgbox_layout.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Shows one modal message box and runs its own event loop until the box is answered.
// way_MessageBox lays out the text, maps the toplevel, then alternates between painting and
// waiting for the compositor. The callbacks reached during that wait leave painting to the loop:
// they set dirty to ask for a repaint or done to end it. g_box points at the Box on
// way_MessageBox's stack while input may reach it, so Key and Button need Owns to have said yes
// first. Without a font face the box still appears, with its button but no text.
struct Box {
    way_Surface surface;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascent = 0, descent = 0;
    mb_Layout layout;
    bool pressed = false;
    bool dirty = true;
    bool done = false;
};

// Null whenever no box takes input; it also keeps a second box from opening inside the first one's
// loop.
Box* g_box = nullptr;

// The code points of UTF-8 text; a malformed byte stands for itself.
std::vector<char32_t> Decode(const std::string& text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow. E3 81 82 gives extra 2 and starts cp at 3;
        // the two following bytes add six bits each, for 0xC1 and then 0x3042.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 3 ? (c & 0x07u) : extra == 2 ? (c & 0x0Fu) : extra == 1 ? (c & 0x1Fu) : c;
        // A sequence cut off by the end of the text yields its lead byte alone, so the loop below
        // never reads past the end.
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) {
            extra = 0;
            cp = c;
        }
        for (int k = 1; k <= extra; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        }
        out.push_back(cp);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

// On failure the library or the face may already be set; CloseFont copes with either, so the
// caller runs it whatever this returns.
bool OpenFont(Box& box)
{
    if (!FcInit()) {
        return false;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(mb_kFontPattern));
    if (!pattern) {
        return false;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        return false;
    }
    FcChar8* file = nullptr;
    int index = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // file points into match, so the face has to be opened before match is destroyed.
    if (ok) {
        ok = FT_Init_FreeType(&box.library) == 0 &&
             FT_New_Face(box.library, reinterpret_cast<const char*>(file), index, &box.face) == 0 &&
             FT_Set_Pixel_Sizes(box.face, 0, 16) == 0;
    }
    FcPatternDestroy(match);
    if (ok) {
        // FreeType gives these in 1/64 pixel, and the descender is negative below the baseline:
        // -256 becomes a descent of 4.
        box.ascent = static_cast<int>(box.face->size->metrics.ascender >> 6);
        box.descent = static_cast<int>(-(box.face->size->metrics.descender >> 6));
    }
    return ok;
}

// The face belongs to the library, so it goes first.
void CloseFont(Box& box)
{
    if (box.face) {
        FT_Done_Face(box.face);
    }
    if (box.library) {
        FT_Done_FreeType(box.library);
    }
    box.face = nullptr;
    box.library = nullptr;
}

// Adds up the same whole-pixel advances DrawText steps by, and skips glyphs that fail to load just
// as it does, so measured and drawn widths agree.
int TextWidth(Box& box, const std::string& line)
{
    int width = 0;
    for (char32_t cp : Decode(line)) {
        if (FT_Load_Char(box.face, cp, FT_LOAD_DEFAULT) == 0) {
            width += static_cast<int>(box.face->glyph->advance.x >> 6);
        }
    }
    return width;
}

void Fill(const gdi_Pixels& p, int x0, int y0, int x1, int y1, std::uint32_t colour)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, p.width);
    y1 = std::min(y1, p.height);
    for (int y = y0; y < y1; ++y) {
        // pitch is in bytes and bits counts 32-bit pixels, hence the division by 4.
        std::uint32_t* row = p.bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.pitch / 4);
        // If clipping leaves x1 left of x0, the max makes the range empty rather than reversed.
        std::fill(row + x0, row + std::max(x0, x1), colour);
    }
}

// Mixes the three low bytes separately and leaves the top byte 0. Adding 127 rounds to nearest:
// 255 under 0 at alpha 128 gives (255 * 127 + 127) / 255 = 127. Alpha 0 returns under's colour,
// 255 over's.
std::uint32_t Blend(std::uint32_t under, std::uint32_t over, unsigned alpha)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned a = (under >> shift) & 0xFFu, b = (over >> shift) & 0xFFu;
        out |= ((a * (255u - alpha) + b * alpha + 127u) / 255u) << shift;
    }
    return out;
}

void DrawText(Box& box, const gdi_Pixels& p, int x, int baseline, const std::string& text)
{
    for (char32_t cp : Decode(text)) {
        if (FT_Load_Char(box.face, cp, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot g = box.face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned row = 0; row < bm.rows; ++row) {
            // bitmap_top is the height of the glyph's top row above the baseline: with baseline 20
            // and top 12, row 0 lands on y 8.
            const int y = baseline - g->bitmap_top + static_cast<int>(row);
            if (y < 0 || y >= p.height) {
                continue;
            }
            std::uint32_t* line = p.bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.pitch / 4);
            for (unsigned col = 0; col < bm.width; ++col) {
                const int px = x + g->bitmap_left + static_cast<int>(col);
                // FreeType's pitch is signed, so the row offset is computed signed too.
                const unsigned alpha = bm.buffer[static_cast<std::ptrdiff_t>(row) * bm.pitch + col];
                if (px >= 0 && px < p.width && alpha) {
                    line[px] = Blend(line[px], mb_kText, alpha);
                }
            }
        }
        x += static_cast<int>(g->advance.x >> 6);
    }
}

void Paint(Box& box, const gdi_Pixels& p)
{
    const mb_Layout& l = box.layout;
    Fill(p, 0, 0, p.width, p.height, mb_kBackground);
    if (box.face) {
        // DrawText takes a baseline, not a top edge, so the first line starts one ascent below the
        // padding.
        int y = mb_kPadding + box.ascent;
        for (const std::string& line : l.lines) {
            DrawText(box, p, mb_kPadding, y, line);
            y += l.lineHeight;
        }
    }
    const int bx = l.buttonX, by = l.buttonY, bw = mb_kButtonWidth, bh = mb_kButtonHeight;
    Fill(p, bx, by, bx + bw, by + bh, box.pressed ? mb_kBackground : mb_kFace);
    Fill(p, bx, by, bx + bw, by + 1, mb_kBorder);
    Fill(p, bx, by + bh - 1, bx + bw, by + bh, mb_kBorder);
    Fill(p, bx, by, bx + 1, by + bh, mb_kBorder);
    Fill(p, bx + bw - 1, by, bx + bw, by + bh, mb_kBorder);
    if (box.face) {
        const std::string ok = "OK";
        const int x = bx + (bw - TextWidth(box, ok)) / 2;
        // Centres the span from ascent to descent. For a height of 24, ascent 14 and descent 4 the
        // baseline is 17 down, which leaves 3 pixels above and 3 below.
        const int y = by + (bh + box.ascent - box.descent) / 2;
        DrawText(box, p, x, y, ok);
    }
}

// Ignores the size the compositor configured: the box keeps its layout's size, one buffer pixel to
// a logical unit.
void Configured(way_Surface& s)
{
    Box* box = static_cast<Box*>(s.owner);
    s.logicalWidth = box->layout.width;
    s.logicalHeight = box->layout.height;
    way_ApplyScale(s, 1);
    box->dirty = true;
}

void Closed(way_Surface& s)
{
    // Only marks the box; way_MessageBox destroys the surface once its loop has ended, not from
    // inside this callback.
    static_cast<Box*>(s.owner)->done = true;
}

bool Owns(wl_surface* surface)
{
    return g_box && surface && g_box->surface.surface == surface;
}

void Key(xkb_keysym_t sym)
{
    if (sym == XKB_KEY_Return || sym == XKB_KEY_KP_Enter || sym == XKB_KEY_Escape || sym == XKB_KEY_space) {
        g_box->done = true;
    }
}

void Button(int x, int y, bool down)
{
    const bool inside = mb_InButton(g_box->layout, x, y);
    if (down && inside) {
        g_box->pressed = true;
        g_box->dirty = true;
    } else if (!down && g_box->pressed) {
        g_box->pressed = false;
        g_box->dirty = true;
        if (inside) {
            g_box->done = true;
        }
    }
}

void Motion(int, int) {}

} // namespace

const way_BoxInput way_boxInput = {Owns, Key, Button, Motion};

int way_MessageBox(HWND owner, const char* textUtf8, const char* captionUtf8)
{
    // With no connection, or with a box already up, the answer is OK at once and nothing is shown.
    if (!way_g.display || way_g.gone || g_box) {
        return IDOK;
    }
    Box box;
    const bool haveFont = OpenFont(box);
    // The font must be open by now, since both the metrics and the measuring callback come from
    // it.
    box.layout = mb_Lay(textUtf8, haveFont, box.ascent, box.descent,
                        [&box](const std::string& line) { return TextWidth(box, line); });
    box.surface.owner = &box;
    box.surface.onConfigure = Configured;
    box.surface.onClose = Closed;
    way_SetupFramedToplevel(box.surface, captionUtf8, false);
    // A fixed size: tiling compositors float such windows.
    way_SetFixedSize(box.surface, box.layout.width, box.layout.height);
    if (way_Window* w = way_Find(owner)) {
        // An owner shown without an xdg toplevel, such as one on the overlay layer, cannot be a
        // parent; the box then stays unparented.
        if (w->surface.toplevel && box.surface.toplevel) {
            xdg_toplevel_set_parent(box.surface.toplevel, w->surface.toplevel);
        }
    }
    way_MapToplevel(box.surface);
    way_MakeBuffers(box.surface, box.layout.width, box.layout.height);
    g_box = &box;
    while (!box.done && !way_g.gone) {
        // Nothing is drawn before the first configure. If way_BeginDrawing refuses, dirty stays
        // set and the next pass tries again after more events.
        if (box.dirty && box.surface.configured) {
            gdi_Pixels pixels{};
            if (way_BeginDrawing(box.surface, &pixels)) {
                Paint(box, pixels);
                way_NoteDamage(box.surface, 0, 0, pixels.width, pixels.height);
                way_CommitFrame(box.surface);
                box.dirty = false;
            }
        }
        // Waits without a time limit, as only events can change the box. A lost connection also
        // returns false, but the loop condition handles that.
        if (!way_DispatchWait(-1) && !way_g.gone) {
            break; // a stop signal ends the box as OK would
        }
    }
    // Cleared before the surface goes, so that Owns no longer claims input for it. The surface in
    // turn must go before box leaves scope, because its owner points there.
    g_box = nullptr;
    way_DestroySurface(box.surface);
    way_Flush();
    CloseFont(box);
    return IDOK;
}
