// Inside our GDI: the object table behind the handles, shared by the files
// of platform/gdi. A handle carries (kind, slot, generation), so a null,
// stale or foreign handle is found to be so before anything is touched.
#pragma once

#include "../w32/types.h"
#include "../w32/gdi.h"
#include "gdi_bridge.h"
#include "raster.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct gdi_PixelsDeleter {
    void operator()(std::uint32_t* pixels) const { gdi_FreePixels(pixels); }
};

enum class gdi_Kind : std::uint8_t { Free = 0, Pen = 1, Brush = 2, Bitmap = 3, DC = 4 };

// What changed in a lent bitmap's pixels since they were last presented,
// so that only that part goes to the display again (lent.cpp).
struct gdi_Damage {
    // The figures the pixels are made of, when that is known: a batch that
    // began with a box over the whole bitmap, and the batches after it.
    std::vector<gdi_Op> painted;
    bool paintedKnown = false;
    // Where each of those figures may have drawn: figure i and those after
    // it within marks[markStart[i]...].
    std::vector<RECT> marks;
    std::vector<std::uint32_t> markStart;
    // What becomes of the figures being drawn once they are (gdi_TakeFigures).
    enum Taking : std::uint8_t { None, Replace, Append } taking = None;
    std::vector<RECT> newMarks; // (room for the next figures' marks)
    std::vector<std::uint32_t> newMarkStart;

    // What the bitmap's memory holds: the pixels of painted, or of traded
    // (memory the window had, which it was given at the trade before), or
    // pixels not known.
    enum Holds : std::uint8_t { Unknown, Painted, Traded } holds = Unknown;
    // At the last trade the window was given memory (tradedBits) that held
    // the pixels of these figures when tradedKnown, with windowWrites at
    // tradedWrites (lent.cpp).
    std::vector<gdi_Op> traded;
    std::vector<RECT> tradedMarks;
    std::vector<std::uint32_t> tradedMarkStart;
    const std::uint32_t* tradedBits = nullptr;
    unsigned tradedWrites = 0;
    bool tradedKnown = false;
    bool tradedNow = false; // a trade came before the batch being noted
    // The batch being drawn differs from what the memory holds only within
    // redraw, and its first redrawSame figures are the same (redrawPart).
    std::vector<RECT> redraw;
    std::size_t redrawSame = 0;
    bool redrawPart = false;
    // Or, with redrawErase, the figures the memory holds (painted, when the
    // batch is drawn) from eraseFrom on are taken out, drawn over in
    // erasePixel (the background before them, which is that pixel alone),
    // and the batch's drawn from there.
    bool redrawErase = false;
    std::size_t eraseFrom = 0;
    std::uint32_t erasePixel = 0;
    // Every pixel changed since the last presentation is in one of these,
    // or anywhere when all is set.
    std::vector<RECT> rects;
    long long rectsArea = 0; // their areas added up
    bool all = true;
};

struct gdi_Object {
    gdi_Kind kind = gdi_Kind::Free;
    bool stock = false;
    bool deletePending = false; // DeleteObject came while it was selected
    std::uint32_t generation = 1;
    std::uint32_t slot = 0;
    int selections = 0;         // contexts it is selected into

    // Pens and brushes. A hollow one draws nothing.
    bool hollow = false;
    COLORREF color = 0;

    // Bitmaps: 32 bits per pixel, or 1 (monochrome, kept as 0 or 0xFFFFFF).
    int width = 0;
    int height = 0;
    int bitsPixel = 0;
    bool dibSection = false;
    long pitch = 0; // in pixels
    std::uint32_t* bits = nullptr; // the pixels: ours (below) or lent by the backend
    std::unique_ptr<std::uint32_t[], gdi_PixelsDeleter> pixels;
    void* lent = nullptr; // the backend's name for memory it lent (see gdi_WindowHooks)
    std::unique_ptr<gdi_Damage> damage; // lent bitmaps; null: all of it changes every time
    // Figures not yet drawn into a compatible bitmap's pixels (see
    // gdi_TargetOf). A DIB section's pixels are the caller's to read at any
    // time, so figures go into them at once.
    std::unique_ptr<gdi_Batch> batch;
    bool waiting = false; // listed for GdiFlush

    // Contexts.
    bool windowDC = false;
    HWND window = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ bitmap = nullptr; // memory contexts only
    POINT position = {0, 0};
    int stretchMode = BLACKONWHITE;
};

// The object a handle names, if it is live and of the kind asked for
// (Free: any kind); else null.
gdi_Object* gdi_Find(HGDIOBJ handle, gdi_Kind kind);

// Where a context draws: the selected bitmap's pixels or the window's.
// False when there is nothing to draw on. The pixels are settled: every
// figure asked for before has been drawn. With batch given, a figure may
// instead be added to *batch (set when the target takes figures in
// batches, else null), which is drawn when someone next looks at the
// pixels.
// reading: the caller only looks at the pixels and changes none.
bool gdi_TargetOf(const gdi_Object& dc, gdi_Target* target, bool* monochrome, gdi_Batch** batch = nullptr,
                  bool reading = false);

// Draws what is waiting in a bitmap's batch; in every bitmap's (GdiFlush).
void gdi_Settle(gdi_Object& bitmap);
void gdi_SettleAll();
// Where a bitmap draws, as it is now.
gdi_Target gdi_BitmapTarget(const gdi_Object& bitmap);
// The bitmap selected into a memory context, or null.
gdi_Object* gdi_BitmapOf(const gdi_Object& dc);

// The window hooks, or null.
const gdi_WindowHooks* gdi_Hooks();

// --- lent memory and what windows show of it (lent.cpp) ---------------------
// Before the pixels of a bitmap change. coversAll: the change paints every
// pixel anew, so the old ones need not be kept. figures: the change is
// exactly these figures drawn in order (a batch); null: anything may change.
void gdi_BeforeWrite(gdi_Object& bitmap, bool coversAll, const std::vector<gdi_Op>* figures = nullptr);
// --- the record of what changed (changes.cpp) --------------------------------
// Notes a change to a lent bitmap's pixels, as gdi_BeforeWrite has it.
void gdi_NoteChange(gdi_Object& bitmap, bool coversAll, const std::vector<gdi_Op>* figures);
// Joins the rectangles of what changed for a presentation (where one put
// costs the display less, or, for a backend that converts the pixels,
// where few pixels are added); false when all of the bitmap counts as
// changed.
bool gdi_JoinChanges(gdi_Damage& damage, bool forConverting);
// The bitmap was presented: nothing has changed since.
void gdi_ChangesPresented(gdi_Damage& damage);
// The figures of the batch just drawn, which the record of what changed may
// take (leaving figures with what was there, to be emptied).
void gdi_TakeFigures(gdi_Object& bitmap, std::vector<gdi_Op>& figures);
// Room to tell a lent bitmap's changes apart; without it every presentation
// shows all of it.
void gdi_TrackDamage(gdi_Object& bitmap);
// A one-to-one SRCCOPY of source's bitmap into a window context shown
// straight from lent memory; false when the copy must go the usual way.
bool gdi_PresentLent(const gdi_Object& destination, const gdi_Object& source, int destX, int destY, int width,
                     int height, int sourceX, int sourceY);
// Draws the first count figures clipped to each of the rectangles (inside
// the target): the pixels there are those of drawing them whole.
void gdi_DrawWithin(const std::vector<gdi_Op>& figures, std::size_t count, const std::vector<RECT>& rects,
                    const gdi_Target& target);
// Something is about to draw into a window's own pixels.
void gdi_WindowPixelsWritten();
// Brings a window's own pixels up to what it shows.
void gdi_SettleWindow(HWND window);
// A bitmap going away: windows that show it get its pixels, the memory goes back.
void gdi_ForgetLent(gdi_Object& bitmap);
// Gives back the room kept for what windows show, when none is shown.
void gdi_ReleaseLentMemory();

// Figures a batch holds at most before it is drawn.
const std::size_t gdi_kBatchLimit = 16384;

// A COLORREF as the pixel that a target of that depth holds.
std::uint32_t gdi_PixelOf(COLORREF color, bool monochrome);
COLORREF gdi_ColorOf(std::uint32_t pixel);

// Tells the window system which part of a window context's pixels changed.
void gdi_Drawn(const gdi_Object& dc, int left, int top, int right, int bottom);
